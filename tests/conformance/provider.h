// What the conformance suite needs from the provider under test beyond the Win32 subset.
#pragma once

#include <windows.h>

namespace provider {

// True when the Win32 implementation under test is Wine.
bool IsWine();
// A physical key event, as the keyboard would send it.
void InjectKey(UINT vk, bool up);

} // namespace provider

// A check that fails on Wine by a known gap of Wine's: on Wine the failure is expected, and a
// pass there is reported so the mark can go. Elsewhere the check holds as usual.
#define EXPECT_TRUE_EXCEPT_ON_WINE(cond, why)                                                      \
    do {                                                                                           \
        bool ok_ = (cond);                                                                         \
        if (provider::IsWine()) {                                                                  \
            EXPECT_FALSE(ok_) << "known divergence of Wine now passes, remove its mark: " << why;  \
        } else {                                                                                   \
            EXPECT_TRUE(ok_) << why;                                                               \
        }                                                                                          \
    } while (0)
