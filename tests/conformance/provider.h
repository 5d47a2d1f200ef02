// What the conformance suite needs from the provider under test beyond the Win32 subset.
#pragma once

#include <windows.h>

namespace provider {

// True when the Win32 implementation under test is Wine.
bool IsWine();
// A physical key event, as the keyboard would send it.
void InjectKey(UINT vk, bool up);

// A visible borderless popup at (0, 0) of its own window class, which is registered with the
// procedure on first use.
inline HWND MakePopup(const char* class_name, WNDPROC proc, int width, int height) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = class_name;
    RegisterClassA(&wc); // fails harmlessly once the class exists
    return CreateWindowExA(0, class_name, "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, NULL,
                           NULL, GetModuleHandleA(NULL), NULL);
}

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
