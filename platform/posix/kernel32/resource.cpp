// FindResourceA and friends over the embedded .res, and the decoding of icon resources.
#include "kernel32/resource.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/diag.h"
#include "common/handles.h"

#include "kernel32/bytes.h"

namespace posix {
namespace {

// Plain pointers, constant-initialised: register_resources may run from another file's static
// initialiser before any constructor of this file.
const void* g_data = nullptr;
size_t g_size = 0;

// What FindResourceA hands out: one handle per entry of the parsed set.
struct ResourceObject : Object {
    ResourceObject(const uint8_t* d, uint32_t s) : Object(Kind::Resource), data(d), size(s) {}
    const uint8_t* data;
    uint32_t size;
};

struct Index {
    const void* data = nullptr;
    size_t size = 0;
    bool built = false;
    bool usable = false; // registered and undamaged
    std::vector<ResourceEntry> entries;
    std::vector<void*> handles; // parallel to entries
};

Index& resource_index() {
    static Index* idx = new Index; // reachable to the end, like the handle table it fills
    Index& i = *idx;
    if (!i.built || i.data != g_data || i.size != g_size) {
        for (void* h : i.handles) {
            handle_remove(h); // handles of a replaced set go stale instead of dangling
        }
        i.handles.clear();
        i.data = g_data;
        i.size = g_size;
        i.built = true;
        i.usable = g_data != nullptr && parse_res(g_data, g_size, &i.entries);
        for (const ResourceEntry& e : i.entries) {
            i.handles.push_back(handle_add(std::make_unique<ResourceObject>(e.data, e.size)));
        }
    }
    return i;
}

bool is_executable(HMODULE module) {
    return module == nullptr || module == GetModuleHandleA(nullptr);
}

bool read_id(const uint8_t* base, size_t* off, size_t end, ResourceId* id) {
    if (end - *off < 2) {
        return false;
    }
    if (rd16(base + *off) == 0xFFFF) {
        if (end - *off < 4) {
            return false;
        }
        id->is_ordinal = true;
        id->ordinal = rd16(base + *off + 2);
        *off += 4;
        return true;
    }
    id->is_ordinal = false;
    id->text.clear();
    for (;;) {
        if (end - *off < 2) {
            return false; // no terminator inside the header
        }
        uint16_t c = rd16(base + *off);
        *off += 2;
        if (c == 0) {
            return true;
        }
        id->text.push_back(static_cast<char16_t>(c));
    }
}

char16_t fold(char16_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
}

struct GroupEntry {
    int width;
    int bits;
    uint16_t id;
    size_t order;
};

} // namespace

void register_resources(const void* data, size_t size) {
    g_data = data;
    g_size = data ? size : 0;
}

ResourceBlob registered_resources() {
    return ResourceBlob{g_data, g_size};
}

bool parse_res(const void* data, size_t size, std::vector<ResourceEntry>* out) {
    out->clear();
    const uint8_t* base = static_cast<const uint8_t*>(data);
    std::vector<ResourceEntry> entries;
    size_t off = 0;
    bool first = true;
    while (off < size) {
        if (size - off < 8) {
            return false;
        }
        uint32_t data_size = rd32(base + off);
        uint32_t header_size = rd32(base + off + 4);
        // Two DWORD sizes, two ordinals at least, then 16 bytes of fixed fields.
        if (header_size < 32 || header_size > size - off) {
            return false;
        }
        size_t header_end = off + header_size;
        size_t p = off + 8;
        ResourceEntry e;
        if (!read_id(base, &p, header_end, &e.type) || !read_id(base, &p, header_end, &e.name)) {
            return false;
        }
        p = align4(p);
        if (p > header_end || header_end - p < 16) {
            return false;
        }
        e.language = rd16(base + p + 6);
        if (data_size > size - header_end) {
            return false;
        }
        e.data = base + header_end;
        e.size = data_size;
        bool empty = e.type.is_ordinal && e.type.ordinal == 0;
        if (first && (!empty || data_size != 0)) {
            return false; // a 32-bit .res opens with an empty record
        }
        if (!empty) {
            entries.push_back(std::move(e));
        }
        first = false;
        // Records are DWORD-aligned; the padding after the last one may be missing.
        off = std::min(align4(header_end + data_size), size);
    }
    *out = std::move(entries);
    return true;
}

bool resource_id_matches(const ResourceId& id, LPCSTR name) {
    if (IS_INTRESOURCE(name)) {
        return id.is_ordinal &&
               id.ordinal == static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    }
    if (name[0] == '#' && name[1] != '\0') { // "#102" names ordinal 102
        unsigned long value = 0;
        const char* c = name + 1;
        while (*c >= '0' && *c <= '9' && value <= 0xFFFF) {
            value = value * 10 + static_cast<unsigned long>(*c - '0');
            ++c;
        }
        if (*c == '\0' && value <= 0xFFFF) {
            return id.is_ordinal && id.ordinal == value;
        }
    }
    if (id.is_ordinal) {
        return false;
    }
    size_t n = std::strlen(name);
    if (n != id.text.size()) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char16_t c = static_cast<unsigned char>(name[i]);
        if (fold(c) != fold(id.text[i])) {
            return false;
        }
    }
    return true;
}

const ResourceEntry* find_resource_entry(const std::vector<ResourceEntry>& entries, LPCSTR type,
                                         LPCSTR name, DWORD* error) {
    bool type_seen = false;
    for (const ResourceEntry& e : entries) {
        if (!resource_id_matches(e.type, type)) {
            continue;
        }
        type_seen = true;
        if (resource_id_matches(e.name, name)) {
            return &e;
        }
    }
    *error = type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
}

bool decode_icon_image(const void* data, size_t size, IconPicture* out) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 40 || std::memcmp(p, kPng, sizeof kPng) == 0) {
        return false;
    }
    uint32_t header_size = rd32(p);
    int32_t width = static_cast<int32_t>(rd32(p + 4));
    int32_t double_height = static_cast<int32_t>(rd32(p + 8));
    uint16_t planes = rd16(p + 12);
    uint16_t bits = rd16(p + 14);
    uint32_t compression = rd32(p + 16);
    uint32_t colours_used = rd32(p + 32);
    if (header_size < 40 || header_size > size || width < 1 || width > 256 || double_height < 2 ||
        double_height > 512 || planes != 1 || compression != 0 /* BI_RGB */) {
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return false;
    }
    int height = double_height / 2; // the XOR bitmap, then the AND mask of the same height
    size_t palette_size = 0;
    if (bits <= 8) {
        palette_size = colours_used ? colours_used : (1u << bits);
        if (palette_size > (1u << bits)) {
            return false;
        }
    }
    size_t xor_stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    size_t and_stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    size_t palette_at = header_size;
    size_t xor_at = palette_at + palette_size * 4;
    size_t and_at = xor_at + xor_stride * height;
    bool has_mask = and_at + and_stride * height <= size;
    if (and_at > size || (!has_mask && bits != 32)) {
        return false; // only 32-bit images may leave out the mask: their alpha says it all
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = p + xor_at + xor_stride * (height - 1 - y); // rows are bottom-up
        for (int x = 0; x < width; ++x) {
            uint32_t argb = 0;
            if (bits <= 8) {
                unsigned bit = static_cast<unsigned>(x) * bits;
                unsigned shift = 8 - bits - (bit % 8); // leftmost pixel in the high bits
                unsigned index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
                if (index < palette_size) {
                    const uint8_t* q = p + palette_at + index * 4; // blue, green, red, reserved
                    argb = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
                } else {
                    argb = 0xFF000000u;
                }
            } else {
                const uint8_t* q = row + static_cast<size_t>(x) * (bits / 8);
                uint32_t alpha = bits == 32 ? q[3] : 0xFF;
                any_alpha = any_alpha || (bits == 32 && alpha != 0);
                argb = (alpha << 24) | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            }
            pixels[static_cast<size_t>(y) * width + x] = argb;
        }
    }
    // The mask decides transparency unless a 32-bit image carries a real alpha channel.
    if (has_mask && !(bits == 32 && any_alpha)) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = p + and_at + and_stride * (height - 1 - y);
            for (int x = 0; x < width; ++x) {
                bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
                uint32_t& px = pixels[static_cast<size_t>(y) * width + x];
                px = (px & 0x00FFFFFFu) | (transparent ? 0u : 0xFF000000u);
            }
        }
    }
    out->width = width;
    out->height = height;
    out->argb = std::move(pixels);
    return true;
}

bool icon_from_resource(HMODULE module, LPCSTR name, int size, IconPicture* out) {
    HRSRC group = FindResourceA(module, name, RT_GROUP_ICON);
    if (!group) {
        return false;
    }
    const uint8_t* dir = static_cast<const uint8_t*>(LockResource(LoadResource(module, group)));
    DWORD dir_size = SizeofResource(module, group);
    // GRPICONDIR: reserved 0, type 1 (icon), count; then 14-byte entries.
    if (!dir || dir_size < 6 || rd16(dir) != 0 || rd16(dir + 2) != 1) {
        return false;
    }
    size_t count = rd16(dir + 4);
    if (count > (dir_size - 6) / 14) {
        return false;
    }
    std::vector<GroupEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = dir + 6 + 14 * i;
        entries.push_back(GroupEntry{e[0] ? e[0] : 256, rd16(e + 6), rd16(e + 12), i});
    }
    // Preference: exact size with most colours; then the nearest larger; then the largest.
    auto rank = [size](const GroupEntry& g) {
        if (g.width == size) {
            return std::make_pair(0, -g.bits);
        }
        return g.width > size ? std::make_pair(1, g.width) : std::make_pair(2, -g.width);
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const GroupEntry& a, const GroupEntry& b) { return rank(a) < rank(b); });
    for (const GroupEntry& g : entries) {
        HRSRC image = FindResourceA(module, MAKEINTRESOURCE(g.id), RT_ICON);
        if (!image) {
            continue;
        }
        const void* bytes = LockResource(LoadResource(module, image));
        if (bytes && decode_icon_image(bytes, SizeofResource(module, image), out)) {
            return true;
        }
    }
    return false;
}

bool load_icon_pixels(HMODULE module, LPCSTR name, int size, std::vector<uint32_t>* argb) {
    IconPicture pic;
    if (size < 1 || !icon_from_resource(module, name, size, &pic)) {
        return false;
    }
    argb->assign(static_cast<size_t>(size) * size, 0);
    for (int y = 0; y < size; ++y) {
        int sy = y * pic.height / size;
        for (int x = 0; x < size; ++x) {
            int sx = x * pic.width / size;
            (*argb)[static_cast<size_t>(y) * size + x] =
                pic.argb[static_cast<size_t>(sy) * pic.width + sx];
        }
    }
    return true;
}

} // namespace posix

using posix::Index;

extern "C" {

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (!posix::is_executable(module)) {
        SetLastError(ERROR_INVALID_HANDLE); // the executable is the only module there is
        return nullptr;
    }
    Index& idx = posix::resource_index();
    if (!idx.usable || posix::fault_hit(posix::FaultPoint::FindResourceA)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    DWORD error = 0;
    const posix::ResourceEntry* e = posix::find_resource_entry(idx.entries, type, name, &error);
    if (!e) {
        SetLastError(error);
        return nullptr;
    }
    return static_cast<HRSRC>(idx.handles[static_cast<size_t>(e - idx.entries.data())]);
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC res) {
    posix::resource_index(); // drops handles of a set that was replaced since they were found
    auto* obj = posix::handle_cast<posix::ResourceObject>(res, posix::Kind::Resource);
    if (!posix::is_executable(module) || !obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (posix::fault_hit(posix::FaultPoint::LoadResource)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The resources are mapped with the program: the handle is the address of the data.
    return const_cast<uint8_t*>(obj->data);
}

LPVOID WINAPI LockResource(HGLOBAL data) {
    return data;
}

DWORD WINAPI SizeofResource(HMODULE module, HRSRC res) {
    posix::resource_index();
    auto* obj = posix::handle_cast<posix::ResourceObject>(res, posix::Kind::Resource);
    if (!posix::is_executable(module) || !obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return obj->size;
}

} // extern "C"
