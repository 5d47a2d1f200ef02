// Compares the messages a window received with the ones expected, and says where they part.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace conformance {

inline std::string MessageName(UINT msg) {
    switch (msg) {
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_NCDESTROY:
        return "WM_NCDESTROY";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_PAINT:
        return "WM_PAINT";
    case WM_SYSCOMMAND:
        return "WM_SYSCOMMAND";
    case WM_COMMAND:
        return "WM_COMMAND";
    case WM_HELP:
        return "WM_HELP";
    case WM_KEYDOWN:
        return "WM_KEYDOWN";
    case WM_SYSKEYDOWN:
        return "WM_SYSKEYDOWN";
    case WM_INITDIALOG:
        return "WM_INITDIALOG";
    case WM_QUIT:
        return "WM_QUIT";
    default:
        break;
    }
    char buf[32];
    if (msg >= WM_USER && msg < WM_USER + 0x100) {
        std::snprintf(buf, sizeof buf, "WM_USER+%u", msg - WM_USER);
    } else {
        std::snprintf(buf, sizeof buf, "0x%04x", msg);
    }
    return buf;
}

inline std::string Names(const std::vector<UINT>& seq) {
    std::string out;
    for (UINT m : seq) {
        out += (out.empty() ? "" : ", ") + MessageName(m);
    }
    return "{" + out + "}";
}

// Exactly the expected messages in the expected order; on a difference, both sequences by
// name and the first position where they differ.
inline ::testing::AssertionResult OkSequence(const std::vector<UINT>& expected,
                                             const std::vector<UINT>& seen) {
    if (expected == seen) {
        return ::testing::AssertionSuccess();
    }
    size_t i = 0;
    while (i < expected.size() && i < seen.size() && expected[i] == seen[i]) {
        ++i;
    }
    auto at = [&](const std::vector<UINT>& s) {
        return i < s.size() ? MessageName(s[i]) : std::string("nothing more");
    };
    return ::testing::AssertionFailure()
           << "the sequences part at message " << i << ": expected " << at(expected) << ", seen "
           << at(seen) << "\n  expected " << Names(expected) << "\n  seen     " << Names(seen);
}

} // namespace conformance
