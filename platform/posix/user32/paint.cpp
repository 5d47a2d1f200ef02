// Invalid areas and WM_PAINT: BeginPaint/EndPaint, erasing, FillRect and the system colours.
#include <algorithm>
#include <cmath>

#include <cairo.h>

#include <windows.h>

#include "drivers/driver.h"
#include "gdi32/gdi.h"
#include "user32/window.h"
#include "user32/window_testing.h"

namespace posix {
namespace {

// The default colours of a current Windows desktop, by COLOR_* index.
constexpr COLORREF kSysColors[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
    RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
    RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
    RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
    RGB(215, 228, 242), RGB(51, 153, 255),  RGB(240, 240, 240)};
constexpr int kSysColorCount = sizeof kSysColors / sizeof kSysColors[0];

HBRUSH g_sys_brushes[kSysColorCount] = {};

// A device context on the window's surface that draws only inside `area`.
HDC clipped_dc(HWND hwnd, Window* w, const RECT& area) {
    HDC hdc = dc_create(hwnd, w->surface);
    DC* dc = dc_from(hdc);
    cairo_new_path(dc->cr);
    cairo_rectangle(dc->cr, area.left, area.top, std::max<LONG>(0, area.right - area.left),
                    std::max<LONG>(0, area.bottom - area.top));
    cairo_clip(dc->cr);
    return hdc;
}

// Gives a paint DC back and shows what was drawn through it.
void finish_dc(HWND hwnd, HDC hdc) {
    DcDamage damage;
    dc_destroy(hdc, &damage);
    if (!damage.empty()) {
        if (Window* w = window_from(hwnd)) {
            present_damage(hwnd, w->surface, damage);
        }
    }
}

void validate(Window* w, const RECT* area) {
    if (!w->has_invalid) {
        return;
    }
    RECT& inv = w->invalid;
    if (!area) {
        inv = RECT{};
        w->has_invalid = false;
        w->erase = false;
        return;
    }
    // The invalid area is one rectangle: a validated band across it shrinks it, a
    // rectangle that covers it clears it, anything else leaves it (over-painting is safe).
    const RECT& a = *area;
    bool spans_x = a.left <= inv.left && a.right >= inv.right;
    bool spans_y = a.top <= inv.top && a.bottom >= inv.bottom;
    if (spans_x && spans_y) {
        validate(w, nullptr);
    } else if (spans_x && a.top <= inv.top && a.bottom > inv.top) {
        inv.top = a.bottom;
    } else if (spans_x && a.bottom >= inv.bottom && a.top < inv.bottom) {
        inv.bottom = a.top;
    } else if (spans_y && a.left <= inv.left && a.right > inv.left) {
        inv.left = a.right;
    } else if (spans_y && a.right >= inv.right && a.left < inv.right) {
        inv.right = a.left;
    }
}

} // namespace

void window_erase_now(HWND hwnd) {
    Window* w = window_from(hwnd);
    if (!w || !w->erase || !w->has_invalid || !window_visible(w)) {
        return;
    }
    HDC hdc = clipped_dc(hwnd, w, w->invalid);
    LRESULT erased = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    if (Window* still = window_from(hwnd); still && erased) {
        still->erase = false;
    }
    finish_dc(hwnd, hdc);
}

size_t system_brush_count() {
    return static_cast<size_t>(
        std::count_if(std::begin(g_sys_brushes), std::end(g_sys_brushes),
                      [](HBRUSH b) { return b && handle_cast<Brush>(b, Kind::Brush); }));
}

} // namespace posix

using namespace posix;

extern "C" {

DWORD WINAPI GetSysColor(int index) {
    return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0;
}

HBRUSH WINAPI GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColorCount) {
        return nullptr;
    }
    HBRUSH& b = g_sys_brushes[index];
    if (!handle_cast<Brush>(b, Kind::Brush)) {
        // Made once and never freed: like a stock object, DeleteObject leaves it alone.
        auto brush = std::make_unique<Brush>();
        brush->color = kSysColors[index];
        brush->stock = true;
        b = static_cast<HBRUSH>(handle_add(std::move(brush)));
    }
    return b;
}

int WINAPI FillRect(HDC hdc, const RECT* r, HBRUSH hbr) {
    DC* dc = dc_from(hdc);
    if (!dc || !r) {
        return 0;
    }
    COLORREF color = 0;
    uintptr_t value = reinterpret_cast<uintptr_t>(hbr);
    if (value > 0 && value <= static_cast<uintptr_t>(kSysColorCount)) {
        color = kSysColors[value - 1]; // a system colour index plus one stands for its brush
    } else if (Brush* b = handle_cast<Brush>(hbr, Kind::Brush)) {
        if (b->hollow) {
            return 1;
        }
        color = b->color;
    } else {
        return 0;
    }
    if (r->right <= r->left || r->bottom <= r->top) {
        return 1;
    }
    const RECT extent = dc_fill_extent(dc, *r);
    if (dc_fill_changes_nothing(dc, extent, color)) {
        dc_add_fill(dc, extent, color); // shown all the same: the screen may differ
        return 1;
    }
    cairo_t* cr = dc->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0,
                         GetBValue(color) / 255.0);
    cairo_fill(cr);
    cairo_surface_flush(dc->surface);
    dc_add_fill(dc, extent, color);
    return 1;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    Window* w = window_from(hwnd);
    if (!w || !ps) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    RECT area = w->has_invalid ? w->invalid : RECT{};
    bool erase = w->erase && w->has_invalid;
    validate(w, nullptr);
    HDC hdc = clipped_dc(hwnd, w, area);
    *ps = PAINTSTRUCT{};
    ps->hdc = hdc;
    ps->rcPaint = area;
    if (erase) {
        // fErase tells the painter that the background is still to be erased.
        ps->fErase =
            SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    }
    return hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    DC* dc = ps ? dc_from(ps->hdc) : nullptr;
    if (!dc || dc->hwnd != hwnd) {
        return FALSE;
    }
    finish_dc(hwnd, ps->hdc);
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
    if (!hwnd) {
        for (HWND each : window_list()) {
            if (Window* w = window_from(each); window_visible(w)) {
                window_invalidate(w, nullptr, erase != FALSE);
            }
        }
        return TRUE;
    }
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window_visible(w)) { // a hidden window has nothing on screen to repaint
        window_invalidate(w, r, erase != FALSE);
    }
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* r) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    validate(w, r);
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT r, BOOL erase) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!w->has_invalid) {
        if (r) {
            SetRectEmpty(r);
        }
        return FALSE;
    }
    if (r) {
        *r = w->invalid;
    }
    if (erase) {
        window_erase_now(hwnd);
    }
    return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* r, HRGN, UINT flags) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((flags & RDW_INVALIDATE) && window_visible(w)) {
        window_invalidate(w, r, (flags & RDW_ERASE) != 0);
    }
    if (flags & RDW_VALIDATE) {
        validate(w, r);
    }
    if (flags & RDW_NOERASE) {
        w->erase = false;
    }
    if (flags & (RDW_ERASENOW | RDW_UPDATENOW)) {
        window_erase_now(hwnd);
    }
    if (flags & RDW_UPDATENOW) {
        UpdateWindow(hwnd);
    }
    return TRUE;
}

} // extern "C"
