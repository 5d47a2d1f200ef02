// The task-key hooks: what a child could press to leave the program goes no further.
#include "lockdown.h"

#include "framework/afxwin.h"

HHOOK g_hLowLevelHook = NULL;
HHOOK g_hKeyboardHook = NULL;

int DisableTaskKeys(int bDisable) {
    if (bDisable) {
        HINSTANCE hInstance = AfxGetInstanceHandle();
        // A failed install leaves NULL behind, so the next call tries again.
        if (g_hLowLevelHook == NULL) {
            // Low-level hooks exist only for the whole desktop: thread 0.
            g_hLowLevelHook =
                SetWindowsHookExA(WH_KEYBOARD_LL, MyTaskKeyHookLowLevel, hInstance, 0);
        }
        if (g_hKeyboardHook == NULL) {
            g_hKeyboardHook =
                SetWindowsHookExA(WH_KEYBOARD, MyTaskKeyHook, hInstance, GetCurrentThreadId());
        }
    } else {
        if (g_hLowLevelHook != NULL) {
            UnhookWindowsHookEx(g_hLowLevelHook);
            g_hLowLevelHook = NULL;
        }
        if (g_hKeyboardHook != NULL) {
            UnhookWindowsHookEx(g_hKeyboardHook);
            g_hKeyboardHook = NULL;
        }
    }
    return TRUE;
}

LRESULT CALLBACK MyTaskKeyHookLowLevel(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode == HC_ACTION) {
        bool bCtrlKeyDown = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
        const KBDLLHOOKSTRUCT* pkh = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        bool bAltDown = (pkh->flags & LLKHF_ALTDOWN) != 0;
        // Presses and releases alike: wParam is not looked at.
        if ((pkh->vkCode == VK_ESCAPE && bCtrlKeyDown) ||       // Start menu
            (pkh->vkCode == VK_TAB && bAltDown) ||              // task switching
            (pkh->vkCode == VK_ESCAPE && bAltDown) ||           // window cycling
            pkh->vkCode == VK_LWIN || pkh->vkCode == VK_RWIN || // Start menu
            pkh->vkCode == VK_CANCEL) {                         // Ctrl+Break
            return 1;
        }
    }
    return CallNextHookEx(g_hLowLevelHook, nCode, wParam, lParam);
}

LRESULT CALLBACK MyTaskKeyHook(int nCode, WPARAM wParam, LPARAM lParam) {
    // Ctrl+Break would end a console-style program; it is refused whatever the code.
    if (wParam == VK_CANCEL) {
        return 1;
    }
    return CallNextHookEx(g_hKeyboardHook, nCode, wParam, lParam);
}
