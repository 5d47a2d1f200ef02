// Showing, hiding, moving and sizing windows, with the messages Windows sends for each.
#include <windows.h>

#include "drivers/driver.h"
#include "user32/window.h"

using namespace posix;

namespace {

// Where a window sits in the coordinates SetWindowPos uses: its parent's client area for a
// child, the screen for any other.
POINT position_origin(const Window* w) {
    if (w->style & WS_CHILD) {
        if (Window* p = window_from(w->parent)) {
            return POINT{p->rect.left, p->rect.top};
        }
    }
    return POINT{0, 0};
}

void set_minimized(HWND hwnd, bool on) {
    Window* w = window_from(hwnd);
    if (!w || w->minimized == on) {
        return;
    }
    w->minimized = on;
    if (on) {
        w->style |= WS_MINIMIZE;
    } else {
        w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    }
    window_invalidate(w, nullptr, true); // the picture changes between icon and window
    SendMessageA(hwnd, WM_SIZE, on ? SIZE_MINIMIZED : SIZE_RESTORED,
                 on ? 0 : MAKELPARAM(client_width(w), client_height(w)));
}

} // namespace

extern "C" {

BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT origin = position_origin(w);
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    if (flags & SWP_NOMOVE) {
        wp.x = w->rect.left - origin.x;
        wp.y = w->rect.top - origin.y;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = client_width(w);
        wp.cy = client_height(w);
    }
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
        w = window_from(hwnd);
        if (!w) {
            return FALSE;
        }
    }
    RECT old = w->rect;
    // Kept exactly as asked, even where it lies off the screen.
    RECT next{origin.x + wp.x, origin.y + wp.y, origin.x + wp.x + (wp.cx > 0 ? wp.cx : 0),
              origin.y + wp.y + (wp.cy > 0 ? wp.cy : 0)};
    bool moved = next.left != old.left || next.top != old.top;
    bool sized = (next.right - next.left) != (old.right - old.left) ||
                 (next.bottom - next.top) != (old.bottom - old.top);
    bool was_visible = (w->style & WS_VISIBLE) != 0;
    if (wp.flags & SWP_SHOWWINDOW) {
        w->style |= WS_VISIBLE;
    }
    if (wp.flags & SWP_HIDEWINDOW) {
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    bool visible = (w->style & WS_VISIBLE) != 0;
    window_set_rect(w, next);
    if (!moved) {
        wp.flags |= SWP_NOCLIENTMOVE;
    }
    if (!sized) {
        wp.flags |= SWP_NOCLIENTSIZE;
    }
    bool top = !(w->style & WS_CHILD);
    if (top && (moved || sized || visible != was_visible)) {
        driver().window_changed(hwnd, w->rect, visible, w->surface);
    }
    if (was_visible && !visible) {
        focus_window_gone(hwnd);
    }
    if (visible && !(flags & SWP_NOREDRAW) &&
        (moved || sized || !was_visible || (flags & SWP_FRAMECHANGED))) {
        window_invalidate(w, nullptr, true);
    }
    if (visible && top && !(flags & SWP_NOACTIVATE) && !(w->style & WS_DISABLED)) {
        SetActiveWindow(hwnd);
    }
    window_erase_now(hwnd);
    if (!window_from(hwnd)) {
        return FALSE;
    }
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, cx, cy,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    UINT keep = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
    if (cmd == SW_HIDE) {
        if (was_visible) {
            SendMessageA(hwnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_HIDEWINDOW | SWP_NOACTIVATE);
        }
        return was_visible;
    }
    bool activate = cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_RESTORE ||
                    cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWDEFAULT;
    if (!was_visible) {
        SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
    }
    if (!window_from(hwnd)) {
        return was_visible;
    }
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 keep | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
    switch (cmd) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        set_minimized(hwnd, true);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        set_minimized(hwnd, false);
        break;
    default:
        break;
    }
    return was_visible;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        Window* w = window_from(hwnd);
        if (!window_visible(w)) {
            return FALSE;
        }
        if (!(w->style & WS_CHILD)) {
            return TRUE;
        }
        hwnd = w->parent;
    }
    return FALSE;
}

BOOL WINAPI IsIconic(HWND hwnd) {
    Window* w = window_from(hwnd);
    return w && w->minimized;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->has_invalid && window_visible(w)) {
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

} // extern "C"
