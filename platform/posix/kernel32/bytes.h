// Little-endian reads from resource data, which is laid out in DWORD-aligned records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posix {

inline uint16_t rd16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline size_t align4(size_t n) {
    return (n + 3) & ~static_cast<size_t>(3);
}

} // namespace posix
