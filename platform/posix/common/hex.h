// One hex digit's value, for the text formats the layer reads (the hive, the state file).
#pragma once

namespace posix {

// 0 to 15 for a hex digit of either case, -1 for anything else.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace posix
