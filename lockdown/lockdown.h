// The task-key hooks that keep a child inside the program while the canvas window exists.
#pragma once

#include <windows.h>

// Installed hooks, or NULL.
extern HHOOK g_hLowLevelHook;
extern HHOOK g_hKeyboardHook;

// Exported from the executable under these plain names.
extern "C" {
// Non-zero installs both hooks (each only if not yet installed), zero removes them. Returns 1.
__declspec(dllexport) int DisableTaskKeys(int bDisable);
// The desktop-wide hook: swallows task switching, the Start menu and Ctrl+Break.
__declspec(dllexport) LRESULT CALLBACK
    MyTaskKeyHookLowLevel(int nCode, WPARAM wParam, LPARAM lParam);
// The thread's own hook: swallows Ctrl+Break.
__declspec(dllexport) LRESULT CALLBACK MyTaskKeyHook(int nCode, WPARAM wParam, LPARAM lParam);
}
