// Reads VS_VERSIONINFO: nested blocks of (length, value length, type, key, value, children).
#include "kernel32/version.h"

#include <algorithm>

#include "kernel32/bytes.h"

namespace posix {
namespace {

struct Block {
    uint16_t value_length = 0;
    uint16_t type = 0; // 1: the value is text, 0: binary
    std::u16string key;
    size_t value_at = 0;
    size_t value_bytes = 0;
    size_t children_at = 0;
    size_t end = 0;
};

// Reads the block at `at`, which must lie entirely before `limit`.
bool read_block(const uint8_t* base, size_t at, size_t limit, Block* b) {
    if (at > limit || limit - at < 6) {
        return false;
    }
    uint16_t length = rd16(base + at);
    if (length < 6 || length > limit - at) {
        return false;
    }
    b->end = at + length;
    b->value_length = rd16(base + at + 2);
    b->type = rd16(base + at + 4);
    b->key.clear();
    size_t p = at + 6;
    for (;;) {
        if (b->end - p < 2) {
            return false; // key without its terminator
        }
        uint16_t c = rd16(base + p);
        p += 2;
        if (c == 0) {
            break;
        }
        b->key.push_back(static_cast<char16_t>(c));
    }
    // Compilers disagree on whether a text length counts the terminator, and some write byte
    // counts: keep the value within the block rather than trust the count.
    b->value_at = std::min(align4(p), b->end);
    size_t bytes = b->type == 1 ? size_t{b->value_length} * 2 : b->value_length;
    b->value_bytes = std::min(bytes, b->end - b->value_at);
    b->children_at = std::min(align4(b->value_at + b->value_bytes), b->end);
    return true;
}

std::u16string text_value(const uint8_t* base, const Block& b) {
    std::u16string s;
    for (size_t i = 0; i + 1 < b.value_bytes; i += 2) {
        uint16_t c = rd16(base + b.value_at + i);
        if (c == 0) {
            break;
        }
        s.push_back(static_cast<char16_t>(c));
    }
    return s;
}

// Calls f(child) for each child block of `parent`; false when one is damaged.
template <class F> bool each_child(const uint8_t* base, const Block& parent, F f) {
    size_t at = parent.children_at;
    while (at < parent.end) {
        if (parent.end - at < 6) {
            break; // too short for a block: padding
        }
        Block child;
        if (!read_block(base, at, parent.end, &child) || !f(child)) {
            return false;
        }
        at = align4(child.end);
    }
    return true;
}

bool key_is(const Block& b, const char* key) {
    std::u16string k;
    for (const char* c = key; *c; ++c) {
        k.push_back(static_cast<char16_t>(*c));
    }
    return b.key == k;
}

} // namespace

const std::string* VersionStrings::find(const std::string& name) const {
    for (const auto& kv : values) {
        if (kv.first == name) {
            return &kv.second;
        }
    }
    return nullptr;
}

std::string utf8_from_utf16(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string version_string(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
           std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

bool parse_version_info(const void* data, size_t size, VersionInfo* out) {
    *out = VersionInfo();
    const uint8_t* base = static_cast<const uint8_t*>(data);
    Block root;
    if (!base || !read_block(base, 0, size, &root) || !key_is(root, "VS_VERSION_INFO")) {
        return false;
    }
    VersionInfo info;
    if (root.value_length != 0) {
        if (root.value_bytes < 52 || rd32(base + root.value_at) != 0xFEEF04BDu) {
            return false;
        }
        uint32_t f[13];
        for (int i = 0; i < 13; ++i) {
            f[i] = rd32(base + root.value_at + 4 * i);
        }
        info.has_fixed = true;
        info.fixed = FixedVersion{f[0], f[1], f[2], f[3],  f[4],  f[5], f[6],
                                  f[7], f[8], f[9], f[10], f[11], f[12]};
    }
    bool ok = each_child(base, root, [&](const Block& section) {
        if (key_is(section, "StringFileInfo")) {
            return each_child(base, section, [&](const Block& table) {
                VersionStrings strings;
                strings.key = utf8_from_utf16(table.key);
                bool read = each_child(base, table, [&](const Block& value) {
                    strings.values.emplace_back(utf8_from_utf16(value.key),
                                                utf8_from_utf16(text_value(base, value)));
                    return true;
                });
                info.string_tables.push_back(std::move(strings));
                return read;
            });
        }
        if (key_is(section, "VarFileInfo")) {
            return each_child(base, section, [&](const Block& var) {
                if (key_is(var, "Translation")) {
                    for (size_t i = 0; i + 4 <= var.value_bytes; i += 4) {
                        info.translations.emplace_back(rd16(base + var.value_at + i),
                                                       rd16(base + var.value_at + i + 2));
                    }
                }
                return true;
            });
        }
        return true; // a section of another kind is skipped
    });
    if (!ok) {
        return false;
    }
    *out = std::move(info);
    return true;
}

} // namespace posix
