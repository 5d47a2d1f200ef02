// Window classes, window creation and destruction, and the values kept with each window.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "common/handles.h"
#include "drivers/driver.h"
#include "user32/window_api.h"
#include "user32/window.h"

namespace posix {
namespace {

struct WndClass {
    std::string name;
    ATOM atom;
    UINT style;
    WNDPROC proc;
    int wnd_extra;
    HINSTANCE instance;
    HICON icon;
    HBRUSH background;
};

std::vector<WndClass>& classes() {
    static auto* list = new std::vector<WndClass>{
        // The system's dialog class, "#32770": what a template without a class uses.
        WndClass{"#32770", 0x8002, 0, DefDlgProcA, DLGWINDOWEXTRA, nullptr, nullptr, nullptr}};
    return *list;
}

ATOM g_next_atom = 0xC000;

bool is_ordinal(LPCSTR name) {
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

const WndClass* find_class(LPCSTR name) {
    if (!name) {
        return nullptr;
    }
    for (const WndClass& c : classes()) {
        if (is_ordinal(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                             : strcasecmp(c.name.c_str(), name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

bool is_top_level(const Window* w) {
    return !(w->style & WS_CHILD);
}

// WM_DESTROY to the window, then its children and owned windows are destroyed, then
// WM_NCDESTROY; after that the handle is gone.
void destroy_tree(HWND hwnd) {
    Window* w = window_from(hwnd);
    if (!w) {
        return;
    }
    w->destroying = true;
    bool was_visible = (w->style & WS_VISIBLE) != 0;
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (is_top_level(w) && was_visible) {
        driver().window_changed(hwnd, w->rect, false, w->surface);
    }
    focus_window_gone(hwnd);
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> below;
    for (HWND other : window_list()) {
        Window* o = window_from(other);
        if (o && o->parent == hwnd && other != hwnd) {
            below.push_back(other);
        }
    }
    for (HWND child : below) {
        destroy_tree(child);
    }
    if (!window_from(hwnd)) {
        return;
    }
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    queue_purge_window(hwnd);
    w = window_from(hwnd);
    if (!w) {
        return;
    }
    bool top = is_top_level(w);
    HFONT font = w->dialog_font;
    w->dialog_font = nullptr;
    handle_remove(hwnd);
    if (top) {
        driver().window_destroyed(hwnd);
    }
    if (font) {
        DeleteObject(font); // the dialog font belongs to the dialog
    }
}

} // namespace

HWND win32_create_window(DWORD exstyle, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                         int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                         bool dialog) {
    const WndClass* cls = find_class(class_name);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Window* pw = nullptr;
    if (parent) {
        pw = window_from(parent);
        if (!pw) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if (style & WS_CHILD) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE); // a child needs its parent
        return nullptr;
    }
    if (x == CW_USEDEFAULT) {
        x = y = 0;
    }
    if (cx == CW_USEDEFAULT) {
        cx = cy = 0;
    }
    cx = cx < 0 ? 0 : cx;
    cy = cy < 0 ? 0 : cy;
    // A child is placed in its parent's client area; anything else on the screen.
    int ox = (pw && (style & WS_CHILD)) ? pw->rect.left : 0;
    int oy = (pw && (style & WS_CHILD)) ? pw->rect.top : 0;
    RECT rect{ox + x, oy + y, ox + x + cx, oy + y + cy};
    DWORD visible = style & WS_VISIBLE;
    HWND hwnd = new_window_object(exstyle, style & ~static_cast<DWORD>(WS_VISIBLE), rect, cls->proc,
                                  parent);
    Window* w = window_from(hwnd);
    w->class_name = cls->name;
    w->class_brush = cls->background;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->wnd_extra > 0 ? cls->wnd_extra : 0), 0);
    w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    if (dialog) {
        w->dialog = true;
        if (w->extra.size() < DLGWINDOWEXTRA) {
            w->extra.resize(DLGWINDOWEXTRA, 0);
        }
    }
    if (is_top_level(w)) {
        driver().window_changed(hwnd, w->rect, false, w->surface);
    }

    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = cx;
    cs.cy = cy;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = title;
    cs.lpszClass = class_name;
    cs.dwExStyle = exstyle;
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (window_from(hwnd)) {
            SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
            handle_remove(hwnd);
            if (!(style & WS_CHILD)) {
                driver().window_destroyed(hwnd);
            }
        }
        return nullptr;
    }
    if (!window_from(hwnd) ||
        SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (window_from(hwnd)) {
            DestroyWindow(hwnd);
        }
        return nullptr;
    }
    if (!window_from(hwnd)) {
        return nullptr;
    }
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    if (visible && window_from(hwnd)) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return window_from(hwnd) ? hwnd : nullptr;
}

} // namespace posix

using namespace posix;

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || is_ordinal(wc->lpszClassName) || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (find_class(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = g_next_atom++;
    classes().push_back(WndClass{wc->lpszClassName, atom, wc->style, wc->lpfnWndProc,
                                 wc->cbWndExtra, wc->hInstance, wc->hIcon, wc->hbrBackground});
    return atom;
}

HWND WINAPI CreateWindowExA(DWORD exstyle, LPCSTR class_name, LPCSTR title, DWORD style, int x,
                            int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
    return win32_create_window(exstyle, class_name, title, style, x, y, cx, cy, parent, menu,
                               instance, param, false);
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (w->destroying) {
        return TRUE; // already on its way out (DestroyWindow from its own WM_DESTROY)
    }
    destroy_tree(hwnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
    return window_from(hwnd) != nullptr;
}

HWND WINAPI GetParent(HWND hwnd) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window_from(w->parent) ? w->parent : nullptr; // a child's parent, or the owner
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
    return hwnd != parent && window_from(parent) && window_within(hwnd, parent);
}

HWND WINAPI GetDlgItem(HWND dlg, int id) {
    for (HWND hwnd : window_list()) {
        Window* w = window_from(hwnd);
        if (w && w->parent == dlg && (w->style & WS_CHILD) && w->id == id) {
            return hwnd;
        }
    }
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
    Window* w = window_from(hwnd);
    return w ? static_cast<int>(w->id) : 0;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exstyle);
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc ? w->proc : DefWindowProcA);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_USERDATA:
        return w->userdata;
    case GWLP_ID:
        return w->id;
    }
    if (w->dialog) {
        switch (index) {
        case DWLP_MSGRESULT:
            return w->dlg_result;
        case DWLP_DLGPROC:
            return reinterpret_cast<LONG_PTR>(w->dlgproc);
        case DWLP_USER:
            return w->dlg_user;
        }
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v = 0;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWL_STYLE:
        w->style = static_cast<DWORD>(value);
        return old;
    case GWL_EXSTYLE:
        w->exstyle = static_cast<DWORD>(value);
        return old;
    case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        w->parent = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_USERDATA:
        w->userdata = value;
        return old;
    case GWLP_ID:
        w->id = value;
        return old;
    }
    if (w->dialog) {
        switch (index) {
        case DWLP_MSGRESULT:
            w->dlg_result = value;
            return old;
        case DWLP_DLGPROC:
            w->dlgproc = reinterpret_cast<DLGPROC>(value);
            return old;
        case DWLP_USER:
            w->dlg_user = value;
            return old;
        }
    }
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!window_from(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!window_from(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD process) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (process) {
        *process = GetCurrentProcessId();
    }
    return w->thread;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    Window* w = window_from(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool was_disabled = (w->style & WS_DISABLED) != 0;
    if (enable) {
        w->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
        w->style |= WS_DISABLED;
        HWND focus = GetFocus();
        if (focus && window_within(focus, hwnd)) {
            SetFocus(nullptr); // a disabled window gives up the keyboard
        }
    }
    if (was_disabled == !enable) {
        return was_disabled;
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

} // extern "C"
