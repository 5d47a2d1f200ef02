// GDI objects: stock objects, brushes, pens, fonts, selection and deletion.
#include <cstring>

#include <cairo.h>

#include "common/diag.h"
#include "gdi32/gdi.h"

namespace posix {
namespace {

// Makes, selects and deletes brushes, pens and fonts, and counts for each the DCs that hold it.
// SelectObject and gdi_select_default raise the count; SelectObject, for the object it replaces,
// and gdi_deselect lower it. DeleteObject only marks an object that is still selected, and
// destroy_if_unused removes it once the count reaches zero. Stock objects are made on first
// request and outlive all of this. Handles pass through gdi_object, which gives null for a DC or
// an unknown handle, so those calls fail without touching anything.
GdiObject* gdi_object(HGDIOBJ h) {
    Object* o = handle_get(h);
    if (!o) {
        return nullptr;
    }
    switch (o->kind) {
    case Kind::Brush:
    case Kind::Pen:
    case Kind::Font:
        return static_cast<GdiObject*>(o);
    default:
        return nullptr;
    }
}

HGDIOBJ make_stock(int index) {
    switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH:
    case DC_BRUSH: {
        // Indexed by the stock number itself, WHITE_BRUSH (0) to NULL_BRUSH (5), so the order
        // matters: LTGRAY_BRUSH is 1 and gets 192. DC_BRUSH lies beyond the table and is handled
        // apart.
        static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                          RGB(128, 128, 128), RGB(64, 64, 64),
                                          RGB(0, 0, 0),       RGB(0, 0, 0)};
        auto b = std::make_unique<Brush>();
        b->stock = true;
        b->color = index == DC_BRUSH ? RGB(255, 255, 255) : colors[index];
        // The null brush has a colour too, but paint_figure skips the fill of a hollow brush.
        b->hollow = index == NULL_BRUSH;
        return handle_add(std::move(b));
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
    case DC_PEN: {
        auto p = std::make_unique<Pen>();
        p->stock = true;
        p->color = index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
        p->null = index == NULL_PEN;
        return handle_add(std::move(p));
    }
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT: {
        auto f = std::make_unique<Font>();
        f->stock = true;
        bool fixed =
            index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT;
        // A negative height is the em size, here 11 pixels; a positive one is the whole cell,
        // ascent plus descent, which font_resolve scales to 16 pixels.
        f->lf.lfHeight = index == DEFAULT_GUI_FONT ? -11 : 16;
        f->lf.lfWeight =
            (index == SYSTEM_FONT || index == DEVICE_DEFAULT_FONT) ? FW_BOLD : FW_NORMAL;
        std::strcpy(f->lf.lfFaceName, fixed ? "Courier New" : "Arial");
        return handle_add(std::move(f));
    }
    default:
        return nullptr;
    }
}

// Call it after lowering `selected`, and do not use `o` afterwards, as it may be gone.
void destroy_if_unused(GdiObject* o) {
    if (o && o->delete_pending && o->selected == 0 && !o->stock) {
        handle_remove(o->handle);
    }
}

} // namespace

Font::~Font() {
    // Null when the font was never measured or drawn with. Otherwise this releases the font's own
    // reference; the cache of scaled fonts keeps another.
    if (scaled) {
        cairo_scaled_font_destroy(scaled);
    }
}

} // namespace posix

using namespace posix;

extern "C" {

HGDIOBJ WINAPI GetStockObject(int i) {
    static HGDIOBJ stock[DC_PEN + 1] = {};
    if (i < 0 || i > DC_PEN) {
        return nullptr;
    }
    // Made once and then kept, so an index gives the same handle each time and programs can
    // compare them.
    if (!stock[i]) {
        stock[i] = make_stock(i);
    }
    return stock[i];
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    journal_record("CreateSolidBrush", {static_cast<long long>(color)});
    if (fault_hit(FaultPoint::CreateSolidBrush)) {
        return nullptr;
    }
    auto b = std::make_unique<Brush>();
    b->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(handle_add(std::move(b)));
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
    auto p = std::make_unique<Pen>();
    p->color = color & 0x00FFFFFF;
    // A width of 0 or less becomes one pixel.
    p->width = width < 1 ? 1 : width;
    // Of the style only PS_NULL is kept; a pen of another style draws a solid line.
    p->null = style == PS_NULL;
    return static_cast<HPEN>(handle_add(std::move(p)));
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lf) {
    if (lf) {
        // The name may fill its array without a terminator, so its length is bounded by
        // LF_FACESIZE.
        journal_record("CreateFontIndirectA", {lf->lfHeight, lf->lfWeight, lf->lfCharSet},
                       std::string_view(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE)));
    }
    if (!lf || fault_hit(FaultPoint::CreateFontIndirectA)) {
        return nullptr;
    }
    auto f = std::make_unique<Font>();
    f->lf = *lf;
    // The face is later read as a C string, so the last byte is forced to end it; a name filling
    // the whole array loses its last character.
    f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    return static_cast<HFONT>(handle_add(std::move(f)));
}

// Uses handle_get rather than gdi_object because a DC has a type as well.
DWORD WINAPI GetObjectType(HGDIOBJ h) {
    Object* o = handle_get(h);
    if (!o) {
        return 0;
    }
    switch (o->kind) {
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Pen:
        return OBJ_PEN;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::DC:
        return OBJ_DC;
    default:
        return 0;
    }
}

int WINAPI GetObjectA(HANDLE h, int size, LPVOID out) {
    GdiObject* o = gdi_object(h);
    if (!o) {
        return 0;
    }
    if (o->kind == Kind::Font) {
        // A null buffer asks for the size needed. A buffer that is too small gets nothing written
        // and returns 0.
        if (!out) {
            return sizeof(LOGFONTA);
        }
        if (size < static_cast<int>(sizeof(LOGFONTA))) {
            return 0;
        }
        std::memcpy(out, &static_cast<Font*>(o)->lf, sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    if (o->kind == Kind::Brush) {
        if (!out) {
            return sizeof(LOGBRUSH);
        }
        if (size < static_cast<int>(sizeof(LOGBRUSH))) {
            return 0;
        }
        auto* b = static_cast<Brush*>(o);
        LOGBRUSH lb{static_cast<UINT>(b->hollow ? BS_NULL : BS_SOLID), b->color, 0};
        std::memcpy(out, &lb, sizeof lb);
        return sizeof lb;
    }
    return 0;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    DC* dc = dc_from(hdc);
    GdiObject* o = gdi_object(h);
    // The object's type is recorded, not its handle; it is 0 for a handle that names nothing.
    journal_record("SelectObject", {static_cast<long long>(GetObjectType(h))});
    // An object already marked for deletion cannot be selected again, so its count can only fall.
    if (!dc || !o || o->delete_pending) {
        return nullptr;
    }
    const FaultPoint point = o->kind == Kind::Brush ? FaultPoint::SelectBrush
                             : o->kind == Kind::Pen ? FaultPoint::SelectPen
                                                    : FaultPoint::SelectFont;
    if (fault_hit(point)) {
        return nullptr;
    }
    HGDIOBJ* slot = o->kind == Kind::Brush ? &dc->brush
                    : o->kind == Kind::Pen ? &dc->pen
                                           : &dc->font;
    HGDIOBJ prev = *slot;
    // Selecting the same object again must not count twice, since the DC lets go of it only once.
    if (prev == h) {
        return prev;
    }
    *slot = h;
    ++o->selected;
    // A brush deleted while selected goes from 1 to 0 here and is destroyed, so the handle
    // returned may no longer name an object.
    if (GdiObject* p = gdi_object(prev)) {
        --p->selected;
        destroy_if_unused(p);
    }
    return prev;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
    DC* dc = dc_from(hdc);
    if (!dc) {
        return nullptr;
    }
    switch (type) {
    case OBJ_BRUSH:
        return dc->brush;
    case OBJ_PEN:
        return dc->pen;
    case OBJ_FONT:
        return dc->font;
    default:
        return nullptr;
    }
}

BOOL WINAPI DeleteObject(HGDIOBJ h) {
    GdiObject* o = gdi_object(h);
    // Recorded before the removal below, while the handle still has a type.
    journal_record("DeleteObject", {static_cast<long long>(GetObjectType(h))});
    if (!o) {
        return FALSE;
    }
    // Reported as success, though the stock object stays usable.
    if (o->stock) {
        return TRUE;
    }
    if (o->selected > 0) {
        // Still selected somewhere: it lives on until the last DC lets go of it.
        o->delete_pending = true;
        return TRUE;
    }
    handle_remove(h);
    return TRUE;
}

} // extern "C"

namespace posix {

// For a DC being destroyed: lowers the count without putting another object in the slot.
void gdi_deselect(HGDIOBJ h) {
    if (GdiObject* o = gdi_object(h)) {
        --o->selected;
        destroy_if_unused(o);
    }
}

// Only counts; dc_create fills the slot itself. Unlike SelectObject, it writes nothing to the
// journal and meets no fault point.
void gdi_select_default(HGDIOBJ h) {
    if (GdiObject* o = gdi_object(h)) {
        ++o->selected;
    }
}

} // namespace posix
