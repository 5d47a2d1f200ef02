// Window and client rectangles, and point conversion between client and screen.
#include <windows.h>

#include "user32/window.h"

using namespace posix;

extern "C" {

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT r) {
    Window* w = window_from(hwnd);
    if (!w || !r) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *r = w->rect;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT r) {
    Window* w = window_from(hwnd);
    if (!w || !r) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *r = RECT{0, 0, client_width(w), client_height(w)};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT p) {
    Window* w = window_from(hwnd);
    if (!w || !p) {
        return FALSE;
    }
    p->x += w->rect.left;
    p->y += w->rect.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT p) {
    Window* w = window_from(hwnd);
    if (!w || !p) {
        return FALSE;
    }
    p->x -= w->rect.left;
    p->y -= w->rect.top;
    return TRUE;
}

} // extern "C"
