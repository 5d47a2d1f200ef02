// A reader of version resources (VS_VERSIONINFO): the fixed part, string tables, translations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace posix {

// VS_FIXEDFILEINFO, field by field.
struct FixedVersion {
    uint32_t signature = 0; // 0xFEEF04BD
    uint32_t struct_version = 0;
    uint32_t file_version_ms = 0;
    uint32_t file_version_ls = 0;
    uint32_t product_version_ms = 0;
    uint32_t product_version_ls = 0;
    uint32_t file_flags_mask = 0;
    uint32_t file_flags = 0;
    uint32_t file_os = 0;
    uint32_t file_type = 0;
    uint32_t file_subtype = 0;
    uint32_t file_date_ms = 0;
    uint32_t file_date_ls = 0;
};

// One block of StringFileInfo: its key ("040904B0": language and code page in hex) and its
// name/value pairs in the order they are stored, as UTF-8.
struct VersionStrings {
    std::string key;
    std::vector<std::pair<std::string, std::string>> values;
    // The value of a name, or nullptr when the table has no such name.
    const std::string* find(const std::string& name) const;
};

struct VersionInfo {
    bool has_fixed = false;
    FixedVersion fixed;
    std::vector<VersionStrings> string_tables;
    // VarFileInfo's Translation pairs: language id and code page.
    std::vector<std::pair<uint16_t, uint16_t>> translations;
};

// Reads an RT_VERSION resource. Every block length is checked against its parent; false on a
// damaged block (and *out is then left empty), never a read outside the buffer.
bool parse_version_info(const void* data, size_t size, VersionInfo* out);

// "1.0.0.1" from a pair of version DWORDs.
std::string version_string(uint32_t ms, uint32_t ls);

std::string utf8_from_utf16(const std::u16string& text);

} // namespace posix
