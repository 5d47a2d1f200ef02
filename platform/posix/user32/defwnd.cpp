// DefWindowProcA: what a window does with a message its procedure leaves alone.
#include <algorithm>
#include <cstring>

#include <windows.h>

#include "drivers/driver.h"
#include "user32/icon.h"
#include "user32/window.h"

using namespace posix;

namespace {

// The desktop shows a top-level window's title.
void tell_title(HWND hwnd, const Window* w) {
    if (!(w->style & WS_CHILD)) {
        driver().set_title(hwnd, w->text.c_str());
    }
}

LRESULT set_icon(HWND hwnd, Window* w, WPARAM which, HICON icon) {
    HICON& slot = which == ICON_BIG ? w->icon_big : w->icon_small;
    HICON old = slot;
    slot = icon;
    if (which == ICON_BIG && !(w->style & WS_CHILD)) {
        driver().set_icon(hwnd, icon_picture(icon));
    }
    return reinterpret_cast<LRESULT>(old);
}

LRESULT help(HWND hwnd, Window* w) {
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = static_cast<int>(w->id);
    info.hItemHandle = hwnd;
    info.dwContextId = 0;
    info.MousePos = cursor_position();
    SendMessageA(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return 0;
}

} // namespace

extern "C" {

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = window_from(hwnd);
    if (!w) {
        return 0;
    }
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        if (cs && cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) >= 0x10000) {
            w->text = cs->lpszName;
            tell_title(hwnd, w);
        }
        return TRUE;
    }
    case WM_SETTEXT:
        w->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
        tell_title(hwnd, w);
        return TRUE;
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<char*>(lparam);
        if (!out || wparam == 0) {
            return 0;
        }
        size_t n = std::min<size_t>(w->text.size(), wparam - 1);
        std::memcpy(out, w->text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) {
            EndPaint(hwnd, &ps);
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        if (!w->class_brush) {
            return 0; // nothing to erase with: BeginPaint reports fErase
        }
        RECT r{0, 0, client_width(w), client_height(w)};
        FillRect(reinterpret_cast<HDC>(wparam), &r, w->class_brush);
        return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        HDC hdc = reinterpret_cast<HDC>(wparam);
        SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(hdc, GetSysColor(field ? COLOR_WINDOW : COLOR_3DFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(field ? COLOR_WINDOW : COLOR_3DFACE));
    }
    case WM_SYSKEYDOWN:
        // Alt+F4 asks the top-level window to close, through its system command.
        if (wparam == VK_F4 && (HIWORD(lparam) & KF_ALTDOWN)) {
            PostMessageA(window_root(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_F1) {
            return help(hwnd, w);
        }
        return 0;
    case WM_HELP:
        // Help goes up to the parent of a child; a top-level window ends it here.
        if ((w->style & WS_CHILD) && window_from(w->parent)) {
            return SendMessageA(w->parent, WM_HELP, wparam, lparam);
        }
        return TRUE;
    case WM_SYSCOMMAND:
        switch (wparam & 0xFFF0) {
        case SC_CLOSE:
            return SendMessageA(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<const WINDOWPOS*>(lparam);
        if (!wp) {
            return 0;
        }
        if (!(wp->flags & SWP_NOCLIENTMOVE)) {
            SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(wp->x, wp->y));
        }
        if (!(wp->flags & SWP_NOCLIENTSIZE) && window_from(hwnd)) {
            SendMessageA(hwnd, WM_SIZE, w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                         MAKELPARAM(wp->cx, wp->cy));
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && !w->minimized) {
            HWND focus = GetFocus();
            if (!focus || !window_within(focus, hwnd)) {
                SetFocus(hwnd);
            }
        }
        return 0;
    case WM_SETICON:
        return set_icon(hwnd, w, wparam, reinterpret_cast<HICON>(lparam));
    case WM_GETICON:
        switch (wparam) {
        case ICON_BIG:
            return reinterpret_cast<LRESULT>(w->icon_big);
        case ICON_SMALL:
            return reinterpret_cast<LRESULT>(w->icon_small);
        case ICON_SMALL2:
            return reinterpret_cast<LRESULT>(w->icon_small ? w->icon_small : w->icon_big);
        default:
            return 0;
        }
    case WM_QUERYDRAGICON:
        return 0;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    default:
        return 0;
    }
}

} // extern "C"
