// Keyboard focus, the active window and the foreground window of the program's one desktop.
#include <windows.h>

#include "user32/window.h"
#include "user32/window_testing.h"

namespace posix {
namespace {
HWND g_focus = nullptr;
HWND g_active = nullptr;
HWND g_foreground = nullptr;

HWND live(HWND hwnd) {
    return window_from(hwnd) ? hwnd : nullptr;
}

HWND activate(HWND top) {
    HWND old = live(g_active);
    if (old == top) {
        return old;
    }
    g_active = top;
    g_foreground = top;
    if (old) {
        SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
    }
    if (top) {
        // DefWindowProc gives the focus to the window being activated.
        SendMessageA(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    }
    return old;
}
} // namespace

HWND window_root(HWND hwnd) {
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        Window* w = window_from(hwnd);
        if (!w) {
            return nullptr;
        }
        if (!(w->style & WS_CHILD) || !w->parent) {
            return hwnd;
        }
        hwnd = w->parent;
    }
    return hwnd;
}

void focus_window_gone(HWND hwnd) {
    if (g_focus && window_within(g_focus, hwnd)) {
        Window* w = window_from(hwnd);
        // A child hands the focus back to its parent; a top-level window takes it along.
        g_focus = (w && (w->style & WS_CHILD)) ? live(w->parent) : nullptr;
    }
    if (g_active == hwnd) {
        g_active = nullptr;
    }
    if (g_foreground == hwnd) {
        g_foreground = nullptr;
    }
}

void focus_reset() {
    g_focus = g_active = g_foreground = nullptr;
}

} // namespace posix

using namespace posix;

extern "C" {

HWND WINAPI GetFocus(void) {
    return live(g_focus);
}

HWND WINAPI SetFocus(HWND hwnd) {
    if (hwnd && !window_from(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (Window* w = window_from(hwnd); w && (w->style & WS_DISABLED)) {
        return nullptr; // a disabled window takes no keys
    }
    HWND old = live(g_focus);
    if (hwnd) {
        HWND top = window_root(hwnd);
        if (top != live(g_active)) {
            activate(top);
        }
        if (!window_from(hwnd)) {
            return old; // activation destroyed it
        }
    }
    HWND before = live(g_focus); // activation may already have moved it
    if (before == hwnd) {
        return old;
    }
    g_focus = hwnd;
    if (before) {
        SendMessageA(before, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    if (hwnd && window_from(hwnd)) {
        SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(before), 0);
    }
    return old;
}

HWND WINAPI GetActiveWindow(void) {
    return live(g_active);
}

HWND WINAPI SetActiveWindow(HWND hwnd) {
    if (hwnd && !window_from(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return activate(window_root(hwnd));
}

HWND WINAPI GetForegroundWindow(void) {
    return live(g_foreground);
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
    if (!window_from(hwnd)) {
        return FALSE;
    }
    activate(window_root(hwnd));
    return TRUE;
}

} // extern "C"
