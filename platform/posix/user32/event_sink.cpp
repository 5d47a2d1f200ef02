// What the desktop reports besides keys: close requests, uncovered areas, pointer motion.
#include <windows.h>

#include "user32/input_sink.h"
#include "user32/keyboard_internal.h"
#include "user32/window.h"
#include "user32/window_testing.h"

namespace posix {
namespace {
POINT g_cursor{};

// The topmost visible window under a screen point: the newest top-level window that
// contains it, then its deepest child there.
HWND window_at(POINT pt) {
    const auto& all = window_list();
    HWND found = nullptr;
    for (auto it = all.rbegin(); it != all.rend() && !found; ++it) {
        Window* w = window_from(*it);
        if (w && !(w->style & WS_CHILD) && window_visible(w) && PtInRect(&w->rect, pt)) {
            found = *it;
        }
    }
    for (bool deeper = found != nullptr; deeper;) {
        deeper = false;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            Window* w = window_from(*it);
            if (w && w->parent == found && (w->style & WS_CHILD) && IsWindowVisible(*it) &&
                PtInRect(&w->rect, pt)) {
                found = *it;
                deeper = true;
                break;
            }
        }
    }
    return found;
}
} // namespace

POINT cursor_position() {
    return g_cursor;
}

void sink_reset() {
    g_cursor = POINT{};
}

// A window manager's close button is the system menu's Close: WM_SYSCOMMAND SC_CLOSE, which
// DefWindowProc turns into WM_CLOSE.
void sink_close_request(HWND hwnd) {
    if (window_from(hwnd)) {
        PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void sink_expose(HWND hwnd, const RECT* area) {
    if (Window* w = window_from(hwnd); w && window_visible(w)) {
        window_invalidate(w, area, true); // erased at the next paint
    }
}

void sink_mouse_move(int x, int y) {
    g_cursor = POINT{x, y};
    HWND target = window_at(g_cursor);
    Window* w = window_from(target);
    if (!w || (w->style & WS_DISABLED)) {
        return;
    }
    WPARAM keys =
        (async_key_down(VK_SHIFT) ? MK_SHIFT : 0) | (async_key_down(VK_CONTROL) ? MK_CONTROL : 0);
    PostMessageA(
        target, WM_MOUSEMOVE, keys,
        MAKELPARAM(static_cast<SHORT>(x - w->rect.left), static_cast<SHORT>(y - w->rect.top)));
}

} // namespace posix

extern "C" BOOL WINAPI GetCursorPos(LPPOINT pt) {
    if (!pt) {
        return FALSE;
    }
    *pt = posix::cursor_position();
    return TRUE;
}
