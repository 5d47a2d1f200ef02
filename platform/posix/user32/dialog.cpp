// Dialogs: templates, creation, DefDlgProcA, IsDialogMessageA, EndDialog and modal boxes.
#include <cstdint>
#include <cstring>

#include <windows.h>

#include "user32/window_api.h"
#include "user32/dialog_template.h"
#include "user32/window.h"

namespace posix {
namespace {

// Bounds-checked reading of the little-endian fields of a template.
class Reader {
  public:
    Reader(const void* data, size_t size)
        : begin_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    bool ok() const { return ok_; }

    WORD word() {
        uint8_t b[2] = {};
        take(b, 2);
        return static_cast<WORD>(b[0] | (b[1] << 8));
    }
    DWORD dword() {
        uint8_t b[4] = {};
        take(b, 4);
        return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) |
               (static_cast<DWORD>(b[2]) << 16) | (static_cast<DWORD>(b[3]) << 24);
    }
    short int16() { return static_cast<short>(word()); }
    BYTE byte() {
        uint8_t b = 0;
        take(&b, 1);
        return b;
    }
    void skip(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return;
        }
        pos_ += n;
    }
    void align(size_t to) { skip((to - pos_ % to) % to); }

    // A zero-terminated UTF-16 string, as UTF-8.
    std::string text() {
        std::string out;
        for (;;) {
            WORD c = word();
            if (!ok_ || c == 0) {
                return out;
            }
            if (c >= 0xD800 && c <= 0xDBFF) { // a surrogate pair
                WORD low = word();
                uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
                              (static_cast<uint32_t>(low) - 0xDC00);
                append_utf8(&out, cp);
            } else {
                append_utf8(&out, c);
            }
        }
    }

    NameOrOrdinal name_or_ordinal() {
        NameOrOrdinal n;
        WORD first = word();
        if (!ok_ || first == 0) {
            return n;
        }
        n.present = true;
        if (first == 0xFFFF) {
            n.ordinal = true;
            n.id = word();
            return n;
        }
        pos_ -= 2;
        n.text = text();
        return n;
    }

  private:
    static void append_utf8(std::string* s, uint32_t cp) {
        if (cp < 0x80) {
            s->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    void take(uint8_t* out, size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return;
        }
        std::memcpy(out, begin_ + pos_, n);
        pos_ += n;
    }

    const uint8_t* begin_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Messages whose answer is the dialog procedure's return value itself, not DWLP_MSGRESULT.
bool answers_directly(UINT m) {
    return (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) || m == WM_INITDIALOG ||
           m == WM_QUERYDRAGICON || m == 0x0039 /* WM_COMPAREITEM */ ||
           m == 0x002E /* WM_VKEYTOITEM */ || m == 0x002F /* WM_CHARTOITEM */;
}

// Children that take the focus by Tab, in creation order.
std::vector<HWND> tab_stops(HWND dlg) {
    std::vector<HWND> out;
    for (HWND hwnd : window_list()) {
        Window* w = window_from(hwnd);
        if (w && w->parent == dlg && (w->style & WS_CHILD) && (w->style & WS_TABSTOP) &&
            !(w->style & WS_DISABLED) && window_visible(w)) {
            out.push_back(hwnd);
        }
    }
    return out;
}

// Moves the focus to the next (or previous) tab stop; with none, it stays where it is.
void next_control(HWND dlg, bool previous) {
    std::vector<HWND> stops = tab_stops(dlg);
    if (stops.empty()) {
        return;
    }
    HWND focus = GetFocus();
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i) {
        if (stops[i] == focus) {
            at = i;
        }
    }
    size_t n = stops.size();
    size_t next = at == n ? (previous ? n - 1 : 0) : (previous ? (at + n - 1) % n : (at + 1) % n);
    SetFocus(stops[next]);
}

void send_command(HWND dlg, WORD id) {
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

HWND create_dialog(HINSTANCE instance, const void* data, size_t size, HWND owner, DLGPROC proc,
                   LPARAM param) {
    DialogTemplate t;
    if (!parse_dialog_template(data, size, &t)) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    SIZE base = dialog_base_units(t);
    int x = MulDiv(t.x, base.cx, 4);
    int y = MulDiv(t.y, base.cy, 8);
    int cx = MulDiv(t.cx, base.cx, 4);
    int cy = MulDiv(t.cy, base.cy, 8);
    Window* ow = window_from(owner);
    if (owner && !ow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (t.style & DS_CENTER) {
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        x = work.left + (work.right - work.left - cx) / 2;
        y = work.top + (work.bottom - work.top - cy) / 2;
    } else if (ow && !(t.style & (DS_ABSALIGN | WS_CHILD))) {
        x += ow->rect.left; // a popup's position is relative to its owner's client area
        y += ow->rect.top;
    }
    std::string cls_name;
    LPCSTR cls = WC_DIALOG;
    if (t.window_class.present) {
        if (t.window_class.ordinal) {
            cls = MAKEINTATOM(t.window_class.id);
        } else {
            cls_name = t.window_class.text;
            cls = cls_name.c_str();
        }
    }
    HWND hwnd = win32_create_window(t.exstyle, cls, t.title.c_str(), t.style & ~WS_VISIBLE, x, y,
                                    cx, cy, owner, nullptr, instance, nullptr, true);
    Window* w = window_from(hwnd);
    if (!w) {
        return nullptr;
    }
    w->dlgproc = proc; // its first message is WM_SETFONT, then WM_INITDIALOG
    if (t.has_font) {
        LOGFONTA lf{};
        WORD points = t.point_size == 0x7FFF ? 8 : t.point_size;
        lf.lfHeight = -MulDiv(points, 96, 72);
        lf.lfWeight = t.weight;
        lf.lfItalic = t.italic;
        lf.lfCharSet = t.charset;
        std::strncpy(lf.lfFaceName, t.face.c_str(), sizeof lf.lfFaceName - 1);
        HFONT font = CreateFontIndirectA(&lf);
        w->dialog_font = font;
        if (font) {
            SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }
    // The controls of a template are read but not made: the program's dialogs have none.
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    std::vector<HWND> stops = tab_stops(hwnd);
    HWND first = stops.empty() ? nullptr : stops.front();
    LRESULT focus_default =
        SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    if (focus_default) {
        // With no control to take it, the dialog itself has the keyboard.
        SetFocus(first ? first : hwnd);
    }
    if ((t.style & WS_VISIBLE) && IsWindow(hwnd)) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// The dialog template of a module's resources, with its size.
const void* find_template(HINSTANCE instance, LPCSTR name, DWORD* size) {
    HRSRC res = FindResourceA(instance, name, RT_DIALOG);
    if (!res) {
        return nullptr;
    }
    *size = SizeofResource(instance, res);
    return LockResource(LoadResource(instance, res));
}

} // namespace

bool parse_dialog_template(const void* data, size_t size, DialogTemplate* out) {
    Reader r(data, size);
    DialogTemplate t;
    WORD version = r.word();
    WORD signature = r.word();
    t.extended = r.ok() && version == 1 && signature == 0xFFFF;
    if (t.extended) {
        t.help_id = r.dword();
        t.exstyle = r.dword();
        t.style = r.dword();
    } else {
        t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
        t.exstyle = r.dword();
    }
    WORD count = r.word();
    t.x = r.int16();
    t.y = r.int16();
    t.cx = r.int16();
    t.cy = r.int16();
    t.menu = r.name_or_ordinal();
    t.window_class = r.name_or_ordinal();
    t.title = r.text();
    if (t.style & DS_SETFONT) {
        t.has_font = true;
        t.point_size = r.word();
        if (t.extended) {
            t.weight = r.word();
            t.italic = r.byte();
            t.charset = r.byte();
        }
        t.face = r.text();
    }
    for (WORD i = 0; i < count && r.ok(); ++i) {
        DialogItem item;
        r.align(4);
        if (t.extended) {
            item.help_id = r.dword();
            item.exstyle = r.dword();
            item.style = r.dword();
        } else {
            item.style = r.dword();
            item.exstyle = r.dword();
        }
        item.x = r.int16();
        item.y = r.int16();
        item.cx = r.int16();
        item.cy = r.int16();
        item.id = t.extended ? r.dword() : r.word();
        item.window_class = r.name_or_ordinal();
        item.title = r.name_or_ordinal();
        WORD extra = r.word();
        // DLGITEMTEMPLATEEX counts the creation data after its count; DLGITEMTEMPLATE
        // counts its own count word too.
        if (!t.extended && extra >= 2) {
            extra = static_cast<WORD>(extra - 2);
        }
        r.skip(extra);
        t.items.push_back(item);
    }
    if (!r.ok()) {
        return false;
    }
    *out = std::move(t);
    return true;
}

SIZE dialog_base_units(const DialogTemplate& t) {
    // The usual base units: 6 x 13 pixels for the 8-point dialog font ("MS Sans Serif") at
    // 96 dpi, scaled for other sizes; 8 x 16, the system font's, without DS_SETFONT.
    if (!t.has_font) {
        return SIZE{8, 16};
    }
    int points = t.point_size == 0x7FFF || t.point_size == 0 ? 8 : t.point_size;
    return SIZE{MulDiv(6, points, 8), MulDiv(13, points, 8)};
}

LRESULT dialog_default(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = window_from(hwnd);
    if (!w) {
        return 0;
    }
    switch (message) {
    case WM_ERASEBKGND: {
        // The background is the brush the dialog gives for WM_CTLCOLORDLG.
        HDC hdc = reinterpret_cast<HDC>(wparam);
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageA(hwnd, WM_CTLCOLORDLG, wparam, reinterpret_cast<LPARAM>(hwnd)));
        if (!brush) {
            brush = GetSysColorBrush(COLOR_3DFACE);
        }
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(hdc, &r, brush);
        return 1;
    }
    case WM_CLOSE:
        // A dialog closes as if its Cancel button were pressed.
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_GETDLGCODE:
    case WM_INITDIALOG:
    case WM_COMMAND:
        return 0;
    case WM_SETFONT:
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->dialog_font);
    case DM_GETDEFID:
        return w->default_id ? MAKELONG(w->default_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        w->default_id = static_cast<UINT>(wparam);
        return TRUE;
    case WM_NEXTDLGCTL:
        if (LOWORD(lparam)) {
            SetFocus(reinterpret_cast<HWND>(wparam));
        } else {
            next_control(hwnd, wparam != 0);
        }
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

} // namespace posix

using namespace posix;

extern "C" {

LRESULT WINAPI DefDlgProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = window_from(hwnd);
    if (!w) {
        return 0;
    }
    if (DLGPROC proc = w->dialog ? w->dlgproc : nullptr) {
        w->dlg_result = 0;
        INT_PTR handled = proc(hwnd, message, wparam, lparam);
        w = window_from(hwnd);
        if (answers_directly(message) && handled) {
            return handled;
        }
        if (!w) {
            return 0; // the procedure destroyed its dialog
        }
        if (handled) {
            return w->dlg_result;
        }
    }
    return dialog_default(hwnd, message, wparam, lparam);
}

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner,
                                       DLGPROC proc, LPARAM param) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return create_dialog(instance, tmpl, SIZE_MAX, owner, proc, param);
}

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                               LPARAM param) {
    DWORD size = 0;
    const void* data = find_template(instance, name, &size);
    if (!data) {
        return nullptr; // FindResourceA said why
    }
    return create_dialog(instance, data, size, owner, proc, param);
}

BOOL WINAPI IsDialogMessageA(HWND dlg, LPMSG msg) {
    if (!msg || !window_from(dlg) || !window_within(msg->hwnd, dlg)) {
        return FALSE;
    }
    if (msg->message == WM_KEYDOWN) {
        LRESULT code =
            SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!window_from(dlg)) {
            return TRUE;
        }
        if (!(code & DLGC_WANTMESSAGE)) {
            switch (msg->wParam) {
            case VK_TAB:
                if (code & DLGC_WANTTAB) {
                    break;
                }
                SendMessageA(dlg, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (code & DLGC_WANTARROWS) {
                    break;
                }
                next_control(dlg, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                return TRUE;
            case VK_ESCAPE:
                send_command(dlg, IDCANCEL);
                return TRUE;
            case VK_RETURN:
            case VK_EXECUTE: {
                LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
                send_command(dlg, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
                return TRUE;
            }
            default:
                break;
            }
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

BOOL WINAPI EndDialog(HWND dlg, INT_PTR result) {
    Window* w = window_from(dlg);
    if (!w || !w->dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->ended = true;
    w->end_result = result;
    HWND owner = w->parent;
    if (window_from(owner) && !(w->style & WS_CHILD)) {
        EnableWindow(owner, TRUE);
    }
    ShowWindow(dlg, SW_HIDE);
    PostMessageA(dlg, WM_NULL, 0, 0); // wakes the modal loop
    return TRUE;
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                               LPARAM param) {
    DWORD size = 0;
    const void* data = find_template(instance, name, &size);
    if (!data) {
        return -1;
    }
    bool owner_was_enabled = owner && IsWindowEnabled(owner);
    if (owner_was_enabled) {
        EnableWindow(owner, FALSE);
    }
    HWND dlg = create_dialog(instance, data, size, owner, proc, param);
    INT_PTR result = -1;
    if (dlg) {
        if (!IsWindowVisible(dlg)) {
            ShowWindow(dlg, SW_SHOWNORMAL);
        }
        MSG msg;
        for (;;) {
            Window* w = window_from(dlg);
            if (!w || w->ended) {
                break;
            }
            BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
                break;
            }
            if (got == -1) {
                break;
            }
            if (!IsDialogMessageA(dlg, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (Window* w = window_from(dlg)) {
            result = w->ended ? w->end_result : -1;
            DestroyWindow(dlg);
        }
    }
    if (owner_was_enabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
    }
    return result;
}

} // extern "C"
