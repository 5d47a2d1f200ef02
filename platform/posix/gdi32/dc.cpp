// Device contexts: creation on a window's surface, default objects, colours, modes, pixels.
#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "common/diag.h"
#include "drivers/driver.h"
#include "gdi32/gdi.h"

namespace posix {

// Makes and destroys device contexts on cairo image surfaces, keeps their colours and background
// mode, and reads and writes single pixels. The entry points resolve the HDC with dc_from and
// return their failure value when that gives null. Drawing code reports what it painted to
// dc_add_damage or dc_add_fill, which gather it in the DC until dc_destroy hands it over. Both
// also keep the surface's one-colour mark true, because dc_fill_changes_nothing relies on it to
// skip a fill.
void gdi_deselect(HGDIOBJ h);
void gdi_select_default(HGDIOBJ h);

DC::~DC() {
    if (cr) {
        cairo_destroy(cr);
    }
    if (surface) {
        cairo_surface_destroy(surface);
    }
}

DC* dc_from(HDC hdc) {
    return handle_cast<DC>(hdc, Kind::DC);
}

static cairo_surface_t* nowhere_surface() {
    // Shared 1 x 1 target of the screen DC and memory DCs: what is drawn there is dropped.
    static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    return s;
}

HDC dc_create(HWND hwnd, cairo_surface_t* surface) {
    auto dc = std::make_unique<DC>();
    dc->hwnd = hwnd;
    // The DC holds a reference of its own, so its destructor releases neither the caller's surface
    // nor the shared 1 x 1 one.
    dc->surface = cairo_surface_reference(surface ? surface : nowhere_surface());
    dc->cr = cairo_create(dc->surface);
    // Shapes get hard edges, with no blended pixels; the smoothing of text is set in the options
    // of its scaled font instead.
    cairo_set_antialias(dc->cr, CAIRO_ANTIALIAS_NONE);
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->pen = GetStockObject(BLACK_PEN);
    dc->font = GetStockObject(SYSTEM_FONT);
    // Counted like a selection, because SelectObject and dc_destroy later take one off for
    // whatever object the slot holds.
    gdi_select_default(dc->brush);
    gdi_select_default(dc->pen);
    gdi_select_default(dc->font);
    return static_cast<HDC>(handle_add(std::move(dc)));
}

void dc_destroy(HDC hdc, DcDamage* damage) {
    DC* dc = dc_from(hdc);
    if (!dc) {
        return;
    }
    // Moved out while the DC still exists; with a null `damage` the lists are dropped along with
    // it.
    if (damage) {
        damage->boxes = std::move(dc->damage);
        damage->fills = std::move(dc->fills);
    }
    HGDIOBJ objs[] = {dc->brush, dc->pen, dc->font};
    dc->brush = dc->pen = dc->font = nullptr;
    // An object whose DeleteObject came while it was selected is destroyed here if this was the
    // last DC holding it.
    for (HGDIOBJ h : objs) {
        gdi_deselect(h);
    }
    // Comes last: `dc` must not be used after this.
    handle_remove(hdc);
}

void dc_add_damage(DC* dc, int left, int top, int right, int bottom) {
    int w = cairo_image_surface_get_width(dc->surface);
    int h = cairo_image_surface_get_height(dc->surface);
    // On a 100 x 50 surface, (-5, 10, 20, 60) becomes (0, 10, 20, 50). A box wholly outside comes
    // out empty and leaves the one-colour mark alone.
    RECT r{std::max(left, 0), std::max(top, 0), std::min(right, w), std::min(bottom, h)};
    if (r.left >= r.right || r.top >= r.bottom) {
        return;
    }
    surface_forget_uniform(dc->surface);
    damage_add(&dc->damage, r);
}

RECT dc_fill_extent(DC* dc, const RECT& box) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(dc->cr, &x1, &y1, &x2, &y2);
    const int w = cairo_image_surface_get_width(dc->surface);
    const int h = cairo_image_surface_get_height(dc->surface);
    // The clip's edges are fractional and are rounded outwards: a clip from 2.5 to 7.5 gives 2 to
    // 8.
    RECT r{std::max<LONG>({box.left, 0, static_cast<LONG>(std::floor(x1))}),
           std::max<LONG>({box.top, 0, static_cast<LONG>(std::floor(y1))}),
           std::min<LONG>({box.right, w, static_cast<LONG>(std::ceil(x2))}),
           std::min<LONG>({box.bottom, h, static_cast<LONG>(std::ceil(y2))})};
    if (r.left >= r.right || r.top >= r.bottom) {
        // An empty extent, which dc_add_fill ignores.
        return RECT{};
    }
    return r;
}

namespace {

// Tests for equality, so `r` must already be clipped to the surface, as dc_fill_extent does.
bool covers_surface(DC* dc, const RECT& r) {
    return r.left == 0 && r.top == 0 && r.right == cairo_image_surface_get_width(dc->surface) &&
           r.bottom == cairo_image_surface_get_height(dc->surface);
}

bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

constexpr size_t kMaxFills = 8;

} // namespace

// The colour's high byte is masked off before comparing, so only red, green and blue count. A DC
// without a window never qualifies.
bool dc_fill_changes_nothing(DC* dc, const RECT& extent, COLORREF color) {
    COLORREF now = 0;
    return dc->hwnd && covers_surface(dc, extent) && surface_uniform(dc->surface, &now) &&
           now == (color & 0xFFFFFF);
}

void dc_add_fill(DC* dc, const RECT& extent, COLORREF color) {
    if (extent.left >= extent.right || extent.top >= extent.bottom) {
        return;
    }
    // Only a fill of the whole surface proves it is one colour. A partial fill drops the mark,
    // even when its colour is the one already there.
    if (covers_surface(dc, extent)) {
        surface_set_uniform(dc->surface, color);
    } else {
        surface_forget_uniform(dc->surface);
    }
    // A fill hides the earlier fills it covers.
    auto& fills = dc->fills;
    // Filling (0, 0, 50, 50) removes an earlier (10, 10, 20, 20). Fills that overlap only in part
    // both stay, and their order decides which shows.
    fills.erase(std::remove_if(fills.begin(), fills.end(),
                               [&](const SolidFill& f) { return inside(f.box, extent); }),
                fills.end());
    fills.push_back(SolidFill{extent, color & 0xFFFFFF});
    // The ninth fill pushes the oldest out to the damage boxes. These are shown after the fills,
    // from the finished surface, so later drawing over it is not lost.
    if (fills.size() > kMaxFills) {
        // Copied from the surface instead, the oldest shows its final pixels all the same.
        damage_add(&dc->damage, fills.front().box);
        fills.erase(fills.begin());
    }
}

// The pixel of a window DC's surface at device (x, y), or nullptr outside it.
static uint32_t* pixel_at(DC* dc, int x, int y) {
    // Memory DCs and the screen's have no window, so GetPixel and SetPixel return CLR_INVALID on
    // them.
    if (!dc->hwnd) {
        return nullptr;
    }
    int w = cairo_image_surface_get_width(dc->surface);
    int h = cairo_image_surface_get_height(dc->surface);
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return nullptr;
    }
    // Cairo must finish its pending drawing before the pixels are accessed directly.
    cairo_surface_flush(dc->surface);
    // The stride is in bytes, so the row is found on a byte pointer; `x` then counts 32-bit
    // pixels.
    unsigned char* row =
        cairo_image_surface_get_data(dc->surface) + y * cairo_image_surface_get_stride(dc->surface);
    return reinterpret_cast<uint32_t*>(row) + x;
}

} // namespace posix

using namespace posix;

extern "C" {

HDC WINAPI CreateCompatibleDC(HDC) {
    return dc_create(nullptr, nullptr);
}

BOOL WINAPI DeleteDC(HDC hdc) {
    DC* dc = dc_from(hdc);
    // A window's DC is refused here; only one made without a window can be deleted this way.
    if (!dc || dc->hwnd) {
        return FALSE;
    }
    dc_destroy(hdc, nullptr);
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    DC* dc = dc_from(hdc);
    if (!dc) {
        return 0;
    }
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return driver().logical_dpi(); // the desktop's scale, as Windows gives it to programs
    case BITSPIXEL:
        return 32;
    case HORZRES:
    case VERTRES: {
        // The screen's size from the driver, as GetSystemMetrics has it: user32 is a layer up.
        int w = 0, h = 0;
        driver().screen_size(&w, &h);
        return index == HORZRES ? w : h;
    }
    default:
        return 0;
    }
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    journal_record("SetTextColor", {static_cast<long long>(color)});
    DC* dc = dc_from(hdc);
    if (!dc) {
        return CLR_INVALID;
    }
    COLORREF old = dc->text_color;
    // With the high byte cleared, a stored colour can never equal CLR_INVALID: 0xFF123456 is kept
    // as 0x00123456.
    dc->text_color = color & 0x00FFFFFF;
    return old;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
    DC* dc = dc_from(hdc);
    return dc ? dc->text_color : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    journal_record("SetBkColor", {static_cast<long long>(color)});
    DC* dc = dc_from(hdc);
    if (!dc) {
        return CLR_INVALID;
    }
    COLORREF old = dc->bk_color;
    dc->bk_color = color & 0x00FFFFFF;
    return old;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
    DC* dc = dc_from(hdc);
    return dc ? dc->bk_color : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
    journal_record("SetBkMode", {mode});
    DC* dc = dc_from(hdc);
    // A mode that is neither of the two leaves the current one in place. Zero is neither mode, so
    // it can only mean failure.
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) {
        return 0;
    }
    int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

int WINAPI GetBkMode(HDC hdc) {
    DC* dc = dc_from(hdc);
    return dc ? dc->bk_mode : 0;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    DC* dc = dc_from(hdc);
    uint32_t* px = dc ? pixel_at(dc, x, y) : nullptr;
    if (!px) {
        return CLR_INVALID;
    }
    // The surface holds red in the high bits and a COLORREF in the low ones: pixel 0x00FF8000 is
    // returned as 0x000080FF.
    return RGB((*px >> 16) & 0xFF, (*px >> 8) & 0xFF, *px & 0xFF);
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DC* dc = dc_from(hdc);
    uint32_t* px = dc ? pixel_at(dc, x, y) : nullptr;
    if (!px) {
        return CLR_INVALID;
    }
    *px = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    // Tells cairo that the pixel was written behind its back; the damage added next also drops the
    // surface's one-colour mark.
    cairo_surface_mark_dirty_rectangle(dc->surface, x, y, 1, 1);
    dc_add_damage(dc, x, y, x + 1, y + 1);
    return color & 0x00FFFFFF;
}

// Logical and device coordinates are the same here, so the points stay as they are and only the
// handle is checked.
BOOL WINAPI DPtoLP(HDC hdc, LPPOINT, int) {
    return dc_from(hdc) != nullptr;
}
BOOL WINAPI LPtoDP(HDC hdc, LPPOINT, int) {
    return dc_from(hdc) != nullptr;
}

} // extern "C"
