// The embedded resources (dialog 102, icon 128, version block) and the readers behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "../expected_version.h"
#include "kernel32/resource.h"
#include "kernel32/version.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t Rd16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Rd32(const uint8_t* p) {
    return Rd16(p) | (static_cast<uint32_t>(Rd16(p + 2)) << 16);
}
void Put16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Set32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void Pad4(Bytes* b) {
    while (b->size() % 4) {
        b->push_back(0);
    }
}

// The bytes of a resource of the executable, empty when it is not found.
Bytes ExeResource(LPCSTR name, LPCSTR type) {
    HMODULE exe = GetModuleHandleA(nullptr);
    HRSRC r = FindResourceA(exe, name, type);
    if (!r) {
        return {};
    }
    const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(exe, r)));
    return p ? Bytes(p, p + SizeofResource(exe, r)) : Bytes();
}

Bytes RegisteredBytes() {
    posix::ResourceBlob blob = posix::registered_resources();
    const uint8_t* p = static_cast<const uint8_t*>(blob.data);
    return p ? Bytes(p, p + blob.size) : Bytes();
}

// A type or name for a fixture record: an ordinal or a string.
struct Id {
    Id(int n) : ordinal(n) {}
    Id(const char* s) : ordinal(-1), text(s) {}
    int ordinal;
    std::string text;
};

// Writes a 32-bit .res, record by record, as a resource compiler does.
class ResWriter {
  public:
    ResWriter() { Add(0, 0, {}); }
    ResWriter& Add(Id type, Id name, const Bytes& data) {
        Bytes header;
        PutId(&header, type);
        PutId(&header, name);
        Pad4(&header);
        Put32(&header, 0);      // data version
        Put16(&header, 0x1030); // memory flags
        Put16(&header, 0x0409); // language
        Put32(&header, 0);      // version
        Put32(&header, 0);      // characteristics
        Put32(&bytes_, static_cast<uint32_t>(data.size()));
        Put32(&bytes_, static_cast<uint32_t>(header.size() + 8));
        bytes_.insert(bytes_.end(), header.begin(), header.end());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        Pad4(&bytes_);
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    static void PutId(Bytes* b, const Id& id) {
        if (id.ordinal >= 0) {
            Put16(b, 0xFFFF);
            Put16(b, static_cast<uint32_t>(id.ordinal));
            return;
        }
        for (char c : id.text) {
            Put16(b, static_cast<unsigned char>(c));
        }
        Put16(b, 0);
    }
    Bytes bytes_;
};

// Puts a fixture's resources in place of the program's for the scope of a test.
class ScopedResources {
  public:
    explicit ScopedResources(Bytes bytes)
        : bytes_(std::move(bytes)), saved_(posix::registered_resources()) {
        posix::register_resources(bytes_.data(), bytes_.size());
    }
    ~ScopedResources() { posix::register_resources(saved_.data, saved_.size); }

  private:
    Bytes bytes_;
    posix::ResourceBlob saved_;
};

// One icon image in the .ico / RT_ICON layout. `values` holds palette indices for up to 8
// bits per pixel, else 0xAARRGGBB; `mask` marks transparent pixels (may be empty).
Bytes Dib(int w, int h, int bits, const std::vector<uint32_t>& palette,
          const std::vector<uint32_t>& values, const std::vector<bool>& mask) {
    Bytes b;
    size_t xor_stride = ((w * bits + 31) / 32) * 4;
    size_t and_stride = ((w + 31) / 32) * 4;
    Put32(&b, 40);
    Put32(&b, static_cast<uint32_t>(w));
    Put32(&b, static_cast<uint32_t>(2 * h));
    Put16(&b, 1);
    Put16(&b, static_cast<uint32_t>(bits));
    Put32(&b, 0);
    Put32(&b, static_cast<uint32_t>((xor_stride + and_stride) * h));
    Put32(&b, 0);
    Put32(&b, 0);
    Put32(&b, static_cast<uint32_t>(palette.size()));
    Put32(&b, 0);
    for (uint32_t c : palette) {
        Put32(&b, c & 0x00FFFFFF); // blue, green, red, 0
    }
    for (int y = h - 1; y >= 0; --y) { // bottom row first
        Bytes row(xor_stride, 0);
        for (int x = 0; x < w; ++x) {
            uint32_t v = values[y * w + x];
            if (bits <= 8) {
                int bit = x * bits;
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            } else {
                for (int i = 0; i < bits / 8; ++i) {
                    row[x * (bits / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
                }
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(and_stride, 0);
        for (int x = 0; x < w; ++x) {
            if (!mask.empty() && mask[y * w + x]) {
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// A w x w 4-bit image of one colour.
Bytes SolidDib(int w, uint32_t rgb) {
    return Dib(w, w, 4, {0, rgb}, std::vector<uint32_t>(w * w, 1), {});
}

struct GroupItem {
    int width;
    int bits;
    uint16_t id;
};
Bytes Group(const std::vector<GroupItem>& items) {
    Bytes b;
    Put16(&b, 0);
    Put16(&b, 1);
    Put16(&b, static_cast<uint32_t>(items.size()));
    for (const GroupItem& g : items) {
        b.push_back(static_cast<uint8_t>(g.width));
        b.push_back(static_cast<uint8_t>(g.width));
        b.push_back(g.bits <= 4 ? 16 : 0);
        b.push_back(0);
        Put16(&b, 1);
        Put16(&b, static_cast<uint32_t>(g.bits));
        Put32(&b, 0);
        Put16(&b, g.id);
    }
    return b;
}

bool NothingFound() {
    HMODULE exe = GetModuleHandleA(nullptr);
    SetLastError(0);
    bool none = !FindResourceA(exe, MAKEINTRESOURCE(102), RT_DIALOG) &&
                !FindResourceA(exe, MAKEINTRESOURCE(128), RT_GROUP_ICON) &&
                !FindResourceA(exe, MAKEINTRESOURCE(1), RT_VERSION) &&
                !FindResourceA(exe, MAKEINTRESOURCE(1), RT_ICON);
    return none && GetLastError() == ERROR_RESOURCE_DATA_NOT_FOUND;
}

// ---------------------------------------------------------------------------------------------

TEST(ResourceTest, Dialog102IsABorderlessPopupTemplate) {
    Bytes t = ExeResource(MAKEINTRESOURCE(102), RT_DIALOG);
    ASSERT_GE(t.size(), 26u);
    EXPECT_EQ(Rd16(&t[0]), 1);      // dlgVer
    EXPECT_EQ(Rd16(&t[2]), 0xFFFF); // the extended form
    EXPECT_EQ(Rd32(&t[8]), 0x00040000u);
    EXPECT_EQ(Rd32(&t[12]), 0x90000040u);
    EXPECT_EQ(Rd16(&t[16]), 0); // no controls
    EXPECT_EQ(static_cast<int16_t>(Rd16(&t[18])), 0);
    EXPECT_EQ(static_cast<int16_t>(Rd16(&t[20])), 0);
    EXPECT_EQ(static_cast<int16_t>(Rd16(&t[22])), 320);
    EXPECT_EQ(static_cast<int16_t>(Rd16(&t[24])), 201);
    // No menu, the default class, an empty caption: one zero WORD each.
    ASSERT_GE(t.size(), 40u);
    EXPECT_EQ(Rd16(&t[26]), 0);
    EXPECT_EQ(Rd16(&t[28]), 0);
    EXPECT_EQ(Rd16(&t[30]), 0);
    EXPECT_EQ(Rd16(&t[32]), 8); // point size
    EXPECT_EQ(Rd16(&t[34]), 0); // weight
    EXPECT_EQ(t[36], 0);        // italic
    EXPECT_EQ(t[37], 1);        // character set
    std::string face;
    for (size_t i = 38; i + 1 < t.size() && Rd16(&t[i]) != 0; i += 2) {
        face.push_back(static_cast<char>(Rd16(&t[i])));
    }
    EXPECT_EQ(face, "MS Sans Serif");
}

TEST(ResourceTest, Icon128HasBothSizesInColour) {
    for (int size : {32, 16}) {
        SCOPED_TRACE(size);
        posix::IconPicture pic;
        ASSERT_TRUE(
            posix::icon_from_resource(GetModuleHandleA(nullptr), MAKEINTRESOURCE(128), size, &pic));
        EXPECT_EQ(pic.width, size);
        EXPECT_EQ(pic.height, size);
        ASSERT_EQ(pic.argb.size(), static_cast<size_t>(size * size));
        std::set<uint32_t> colours(pic.argb.begin(), pic.argb.end());
        EXPECT_GE(colours.size(), 2u);
        for (uint32_t px : pic.argb) {
            ASSERT_EQ(px >> 24, 0xFFu) << "the icon is opaque";
        }
        // Black corners and a red ball at the top left: rows are the right way up.
        EXPECT_EQ(pic.argb[0], 0xFF000000u);
        int c = size * 9 / 32;
        EXPECT_EQ(pic.argb[c * size + c], 0xFFFF0000u);
    }
    // A size the icon lacks is scaled from the nearest larger image.
    std::vector<uint32_t> px;
    ASSERT_TRUE(posix::load_icon_pixels(nullptr, MAKEINTRESOURCE(128), 24, &px));
    EXPECT_EQ(px.size(), 24u * 24u);
}

TEST(ResourceTest, VersionBlockCarriesTheProductIdentity) {
    Bytes v = ExeResource(MAKEINTRESOURCE(1), RT_VERSION); // VS_VERSION_INFO
    ASSERT_FALSE(v.empty());
    posix::VersionInfo info;
    ASSERT_TRUE(posix::parse_version_info(v.data(), v.size(), &info));
    ASSERT_TRUE(info.has_fixed);
    EXPECT_EQ(info.fixed.signature, 0xFEEF04BDu);
    EXPECT_EQ(posix::version_string(info.fixed.file_version_ms, info.fixed.file_version_ls),
              "1.0.0.1");
    EXPECT_EQ(posix::version_string(info.fixed.product_version_ms, info.fixed.product_version_ls),
              "1.0.0.1");
    EXPECT_EQ(info.fixed.file_flags_mask, 0x3Fu);
    EXPECT_EQ(info.fixed.file_flags, 0u);  // release
    EXPECT_EQ(info.fixed.file_os, 0x4u);   // Win32
    EXPECT_EQ(info.fixed.file_type, 0x1u); // application
    EXPECT_EQ(info.fixed.file_subtype, 0u);

    ASSERT_EQ(info.string_tables.size(), 1u);
    const posix::VersionStrings& table = info.string_tables[0];
    EXPECT_EQ(table.key, "040904B0");
    for (const auto& [name, value] : kExpectedVersionStrings) {
        const std::string* got = table.find(name);
        ASSERT_NE(got, nullptr) << name;
        EXPECT_EQ(*got, value) << name;
    }
    const std::string* notice = table.find("LegalCopyright");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->empty());
    EXPECT_EQ(table.values.size(), 9u);

    ASSERT_EQ(info.translations.size(), 1u);
    EXPECT_EQ(info.translations[0].first, 0x0409);
    EXPECT_EQ(info.translations[0].second, 1200);
}

TEST(ResourceTest, MissingResourcesSayWhy) {
    HMODULE exe = GetModuleHandleA(nullptr);
    struct Case {
        LPCSTR name;
        LPCSTR type;
        DWORD error; // 0: found
    } cases[] = {
        {MAKEINTRESOURCE(999), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"IDD_BONKABOO_DIALOG", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCE(102), MAKEINTRESOURCE(77), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCE(102), "DIALOG", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCE(128), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"#102", RT_DIALOG, 0}, // the string form of an ordinal
        {"#10x", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCE(128), RT_GROUP_ICON, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<uintptr_t>(c.name))
                                            : std::string(c.name));
        SetLastError(0);
        HRSRC r = FindResourceA(exe, c.name, c.type);
        if (c.error == 0) {
            EXPECT_NE(r, nullptr);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // A module that is not the executable has no resources of ours, and a bad HRSRC no data.
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x12340), MAKEINTRESOURCE(102), RT_DIALOG),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LoadResource(exe, reinterpret_cast<HRSRC>(0x4321)), nullptr);
    EXPECT_EQ(SizeofResource(exe, nullptr), 0u);
    posix::IconPicture pic;
    EXPECT_FALSE(posix::icon_from_resource(exe, MAKEINTRESOURCE(129), 32, &pic));
}

TEST(ResourceTest, StringNamesMatchWithoutRegardToCase) {
    ScopedResources fixture(ResWriter()
                                .Add("TUNE", "Happy", {1, 2, 3})
                                .Add("TUNE", 7, {4, 5})
                                .Add(5, "Canvas", {6}) // RT_DIALOG
                                .bytes());
    HMODULE exe = GetModuleHandleA(nullptr);
    for (LPCSTR name : {"Happy", "HAPPY", "happy"}) {
        for (LPCSTR type : {"TUNE", "tune"}) {
            HRSRC r = FindResourceA(exe, name, type);
            ASSERT_NE(r, nullptr) << name << " " << type;
            EXPECT_EQ(SizeofResource(exe, r), 3u);
            EXPECT_EQ(static_cast<const uint8_t*>(LockResource(LoadResource(exe, r)))[2], 3);
        }
    }
    HRSRC seven = FindResourceA(exe, "#7", "Tune");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(SizeofResource(exe, seven), 2u);
    EXPECT_NE(FindResourceA(exe, "canvas", RT_DIALOG), nullptr);
    EXPECT_EQ(FindResourceA(exe, "Happ", "TUNE"), nullptr);
    EXPECT_EQ(FindResourceA(exe, "Happy!", "TUNE"), nullptr);
    EXPECT_EQ(FindResourceA(exe, MAKEINTRESOURCE(7), RT_DIALOG), nullptr);
}

TEST(ResourceTest, HandlesOfAReplacedSetGoStale) {
    HMODULE exe = GetModuleHandleA(nullptr);
    HRSRC old = nullptr;
    {
        ScopedResources fixture(ResWriter().Add(5, 1, {9, 9}).bytes());
        old = FindResourceA(exe, MAKEINTRESOURCE(1), RT_DIALOG);
        ASSERT_NE(old, nullptr);
    }
    EXPECT_EQ(LoadResource(exe, old), nullptr);
    EXPECT_EQ(SizeofResource(exe, old), 0u);
    EXPECT_NE(FindResourceA(exe, MAKEINTRESOURCE(102), RT_DIALOG), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Icon images of every supported depth, through a fixture .res.

struct DepthCase {
    const char* label;
    int bits;
    std::vector<uint32_t> palette;
    std::vector<uint32_t> values; // 3 x 2 pixels, top row first
    std::vector<bool> mask;
    std::vector<uint32_t> expected;
};

TEST(IconDecodeTest, EveryDepthDecodesRowsColumnsAndMask) {
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0, O = 0xFF000000;
    std::vector<bool> corner = {true, false, false, false, false, false};
    const DepthCase cases[] = {
        {"1 bit", 1, {K, W}, {1, 0, 1, 0, 1, 1}, corner, {W, O | K, O | W, O | K, O | W, O | W}},
        {"4 bits",
         4,
         {K, R, G, B},
         {1, 2, 3, 3, 2, 1},
         corner,
         {R, O | G, O | B, O | B, O | G, O | R}},
        // A palette shorter than the depth allows, as biClrUsed says.
        {"8 bits",
         8,
         {K, R, G},
         {2, 1, 0, 0, 1, 2},
         corner,
         {G, O | R, O | K, O | K, O | R, O | G}},
        {"24 bits",
         24,
         {},
         {R, G, B, 0x123456, W, K},
         corner,
         {R, O | G, O | B, O | 0x123456, O | W, O | K}},
        // Real alpha: the mask is ignored.
        {"32 bits, alpha",
         32,
         {},
         {0x80FF0000, O | G, 0x00000000, O | B, 0x40FFFFFF, O | K},
         corner,
         {0x80FF0000, O | G, 0x00000000, O | B, 0x40FFFFFF, O | K}},
        // No alpha at all: the mask decides.
        {"32 bits, mask",
         32,
         {},
         {R, G, B, W, K, R},
         corner,
         {R, O | G, O | B, O | W, O | K, O | R}},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedResources fixture(ResWriter()
                                    .Add(3, 1, Dib(3, 2, c.bits, c.palette, c.values, c.mask))
                                    .Add(14, "Toy", Group({{3, c.bits, 1}}))
                                    .bytes());
        posix::IconPicture pic;
        ASSERT_TRUE(posix::icon_from_resource(nullptr, "TOY", 3, &pic));
        EXPECT_EQ(pic.width, 3);
        EXPECT_EQ(pic.height, 2);
        EXPECT_EQ(pic.argb, c.expected);
    }
}

TEST(IconDecodeTest, GroupEntryChoice) {
    const uint32_t kBig = 0x111111, kFew = 0x222222, kMany = 0x333333, kSmall = 0x444444;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(64, 0);
    ScopedResources fixture(
        ResWriter()
            .Add(3, 1, SolidDib(48, kBig))
            .Add(3, 2, SolidDib(32, kFew))
            .Add(3, 3, Dib(32, 32, 8, {0, kMany}, std::vector<uint32_t>(1024, 1), {}))
            .Add(3, 4, SolidDib(16, kSmall))
            .Add(3, 5, png)
            .Add(14, 1, Group({{48, 4, 1}, {32, 4, 2}, {32, 8, 3}, {16, 4, 4}}))
            // A PNG image is declined; a missing one skipped.
            .Add(14, 2, Group({{16, 32, 5}, {16, 32, 9}, {16, 4, 4}}))
            .bytes());
    struct Case {
        int group;
        int size;
        int width;
        uint32_t colour;
    } cases[] = {
        {1, 32, 32, kMany},  // exact size, most colours
        {1, 16, 16, kSmall}, // exact size
        {1, 20, 32, kFew},   // nearest larger
        {1, 64, 48, kBig},   // none large enough: the largest
        {2, 16, 16, kSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.size));
        posix::IconPicture pic;
        ASSERT_TRUE(posix::icon_from_resource(nullptr, MAKEINTRESOURCE(c.group), c.size, &pic));
        EXPECT_EQ(pic.width, c.width);
        ASSERT_FALSE(pic.argb.empty());
        EXPECT_EQ(pic.argb[0], 0xFF000000u | c.colour);
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged data: never a crash or a read outside the buffer (the sanitizer build checks that),
// and nothing found rather than something half-read.

TEST(DamagedResourceTest, TruncatedResFindsNothingOrAWholePrefix) {
    const Bytes full = RegisteredBytes();
    std::vector<posix::ResourceEntry> entries;
    ASSERT_TRUE(posix::parse_res(full.data(), full.size(), &entries));
    ASSERT_GE(entries.size(), 5u); // 2 icon images, the group, the dialog, the version
    // A cut is harmless only where a record ends (its padding may be missing).
    std::vector<std::pair<size_t, size_t>> ends = {{32, 32}}; // the leading empty record
    for (const posix::ResourceEntry& e : entries) {
        size_t end = static_cast<size_t>(e.data - full.data()) + e.size;
        ends.emplace_back(end, (end + 3) & ~size_t{3});
    }
    for (size_t n = 1; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n); // exactly n bytes: overreads are caught
        size_t whole = 0;
        bool clean = false;
        for (size_t i = 0; i < ends.size(); ++i) {
            if (n >= ends[i].first && n <= ends[i].second) {
                clean = true;
                whole = i; // records before this end, the empty one not counted
            }
        }
        std::vector<posix::ResourceEntry> got;
        ASSERT_EQ(posix::parse_res(cut.data(), cut.size(), &got), clean) << n;
        ASSERT_EQ(got.size(), whole) << n;
        if (!clean) {
            ScopedResources fixture(cut);
            ASSERT_TRUE(NothingFound()) << n;
        }
    }
}

TEST(DamagedResourceTest, BadLengthsAndNamesFindNothing) {
    const Bytes full = RegisteredBytes();
    const size_t second = 32; // the first real record, after the empty one
    struct Case {
        const char* label;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"data size past the end", second, 0x00010000},
        {"data size wrapping around", second, 0xFFFFFFF0},
        {"header size zero", second + 4, 0},
        {"header size too small for its fields", second + 4, 16},
        {"header size past the end", second + 4, 0x7FFFFFFF},
        {"header size wrapping around", second + 4, 0xFFFFFFFC},
        {"empty record carrying data", 0, 4},
        {"type string without terminator", second + 8, 0x00410041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bad = full;
        Set32(&bad, c.at, c.value);
        if (std::strcmp(c.label, "type string without terminator") == 0) {
            for (size_t i = second + 8; i < second + 32; i += 4) {
                Set32(&bad, i, 0x00410041); // "AAAA..." through the whole header
            }
        }
        std::vector<posix::ResourceEntry> got;
        EXPECT_FALSE(posix::parse_res(bad.data(), bad.size(), &got));
        EXPECT_TRUE(got.empty());
        ScopedResources fixture(bad);
        EXPECT_TRUE(NothingFound());
        posix::IconPicture pic;
        EXPECT_FALSE(posix::icon_from_resource(nullptr, MAKEINTRESOURCE(128), 32, &pic));
    }
}

TEST(DamagedResourceTest, DamagedVersionBlock) {
    const Bytes full = ExeResource(MAKEINTRESOURCE(1), RT_VERSION);
    ASSERT_FALSE(full.empty());
    posix::VersionInfo info;
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n);
        ASSERT_FALSE(posix::parse_version_info(cut.data(), cut.size(), &info)) << n;
        ASSERT_TRUE(info.string_tables.empty());
    }
    // The String block of a name, found by its key.
    auto block_of = [&full](const char16_t* key, size_t key_bytes) {
        for (size_t i = 6; i + key_bytes <= full.size(); i += 2) {
            if (std::memcmp(&full[i], key, key_bytes) == 0) {
                return i - 6;
            }
        }
        return size_t{0};
    };
    const size_t at = block_of(u"CompanyName", sizeof u"CompanyName");
    ASSERT_NE(at, 0u);
    Bytes bad = full;
    bad[at] = 0xF0; // a block longer than its parent
    bad[at + 1] = 0x7F;
    EXPECT_FALSE(posix::parse_version_info(bad.data(), bad.size(), &info));
    bad = full;
    bad[at] = 2; // shorter than a block header
    bad[at + 1] = 0;
    EXPECT_FALSE(posix::parse_version_info(bad.data(), bad.size(), &info));
    // A value length past its block is held to the block: the rest still reads.
    bad = full;
    bad[at + 2] = 0xFF;
    bad[at + 3] = 0xFF;
    ASSERT_TRUE(posix::parse_version_info(bad.data(), bad.size(), &info));
    ASSERT_EQ(info.string_tables.size(), 1u);
    ASSERT_NE(info.string_tables[0].find("ProductName"), nullptr);
    EXPECT_EQ(*info.string_tables[0].find("ProductName"), "Bonkaboo Application");
    // Nor does a value without its terminator run on past its block into the next one.
    const size_t internal = block_of(u"InternalName", sizeof u"InternalName");
    ASSERT_NE(internal, 0u);
    const size_t length = Rd16(&full[internal]);
    ASSERT_EQ(length % 4, 2u); // two bytes of padding follow it
    bad = full;
    bad[internal + 2] = 0xFF;
    bad[internal + length - 2] = 'X'; // the terminator
    bad[internal + length] = 'Y';     // the padding
    ASSERT_TRUE(posix::parse_version_info(bad.data(), bad.size(), &info));
    ASSERT_NE(info.string_tables.at(0).find("InternalName"), nullptr);
    EXPECT_EQ(*info.string_tables[0].find("InternalName"), "BonkabooX");
    // A wrong root key or fixed-part signature is not a version block.
    bad = full;
    bad[6] = 'X';
    EXPECT_FALSE(posix::parse_version_info(bad.data(), bad.size(), &info));
    bad = full;
    bad[40] ^= 0xFF; // the signature, after the 6-byte header, the key and its padding
    EXPECT_FALSE(posix::parse_version_info(bad.data(), bad.size(), &info));
}

TEST(DamagedResourceTest, DamagedIconImagesAndGroups) {
    const Bytes image = Dib(5, 5, 4, {0, 0xFF0000}, std::vector<uint32_t>(25, 1), {});
    posix::IconPicture pic;
    ASSERT_TRUE(posix::decode_icon_image(image.data(), image.size(), &pic));
    for (size_t n = 0; n < image.size(); ++n) {
        Bytes cut(image.begin(), image.begin() + n);
        ASSERT_FALSE(posix::decode_icon_image(cut.data(), cut.size(), &pic)) << n;
    }
    struct Case {
        const char* label;
        size_t at;
        uint32_t value;
        int width; // 2: a WORD, 4: a DWORD
    } cases[] = {
        {"header size past the end", 0, 0x10000, 4},
        {"header size too small", 0, 12, 4},
        {"zero width", 4, 0, 4},
        {"negative width", 4, 0xFFFFFFFB, 4},
        {"negative height", 8, 0xFFFFFFF6, 4},
        {"two planes", 12, 2, 2},
        {"3 bits per pixel", 14, 3, 2},
        {"16 bits per pixel", 14, 16, 2},
        {"run-length compressed", 16, 2, 4},
        {"palette larger than the depth allows", 32, 17, 4},
        {"huge palette", 32, 0x40000000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bad = image;
        if (c.width == 4) {
            Set32(&bad, c.at, c.value);
        } else {
            bad[c.at] = static_cast<uint8_t>(c.value);
            bad[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
        }
        EXPECT_FALSE(posix::decode_icon_image(bad.data(), bad.size(), &pic));
    }
    // Groups that claim more entries than they hold, or are not icon groups, give no picture.
    Bytes overlong = Group({{5, 4, 1}});
    overlong[4] = 200;
    Bytes cursor = Group({{5, 4, 1}});
    cursor[2] = 2;
    ScopedResources fixture(ResWriter()
                                .Add(3, 1, image)
                                .Add(14, 1, overlong)
                                .Add(14, 2, cursor)
                                .Add(14, 3, Bytes{0, 0, 1})
                                .bytes());
    for (int g = 1; g <= 3; ++g) {
        EXPECT_FALSE(posix::icon_from_resource(nullptr, MAKEINTRESOURCE(g), 5, &pic)) << g;
    }
}

} // namespace
