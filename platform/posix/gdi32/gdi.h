// GDI objects and device contexts as the layer keeps them.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "common/handles.h"
#include "common/surface_fill.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace posix {

struct GdiObject : Object {
    explicit GdiObject(Kind k) : Object(k) {}
    bool stock = false;          // stock objects are never destroyed
    int selected = 0;            // number of device contexts it is selected into
    bool delete_pending = false; // DeleteObject came while it was selected
};

struct Brush : GdiObject {
    Brush() : GdiObject(Kind::Brush) {}
    COLORREF color = 0;
    bool hollow = false;
};

struct Pen : GdiObject {
    Pen() : GdiObject(Kind::Pen) {}
    COLORREF color = 0;
    int width = 1;
    bool null = false;
};

struct Font : GdiObject {
    Font() : GdiObject(Kind::Font) {}
    ~Font() override;
    LOGFONTA lf{};
    cairo_scaled_font_t* scaled = nullptr; // resolved on first use
};

struct DC : Object {
    DC() : Object(Kind::DC) {}
    ~DC() override;
    HWND hwnd = nullptr;
    cairo_surface_t* surface = nullptr; // a reference of the window's surface
    cairo_t* cr = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF bk_color = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    std::vector<RECT> damage;     // a few boxes, apart where joining them would waste pixels
    std::vector<SolidFill> fills; // boxes filled with one colour, in the order they were
};

// What a DC drew: the fills, to be shown first and in order, then the boxes to be copied
// from the surface as they are now.
struct DcDamage {
    std::vector<RECT> boxes;
    std::vector<SolidFill> fills;
    bool empty() const { return boxes.empty() && fills.empty(); }
};

DC* dc_from(HDC hdc);
// A device context on a surface (NULL for the screen's, which draws nowhere), with the
// default objects selected: white brush, black one-pixel pen, system font.
HDC dc_create(HWND hwnd, cairo_surface_t* surface);
// Deselects its objects and destroys it; the damage it drew is returned first (empty when it
// drew nothing).
void dc_destroy(HDC hdc, DcDamage* damage);
// Adds a device rectangle to the damage of a DC (clipped to its surface).
void dc_add_damage(DC* dc, int left, int top, int right, int bottom);
// The part of a box that a fill through the DC reaches: clipped to its surface and its clip.
RECT dc_fill_extent(DC* dc, const RECT& box);
// Whether filling `extent` (from dc_fill_extent) with `color` would change no pixel: it
// covers the surface and the surface holds that colour everywhere already.
bool dc_fill_changes_nothing(DC* dc, const RECT& extent, COLORREF color);
// Adds a box just filled with one colour (or found to hold it: see above) to the damage.
void dc_add_fill(DC* dc, const RECT& extent, COLORREF color);
// Adds a rectangle to a list of damaged boxes: joined with a box it overlaps or nearly
// touches when their joint box wastes few pixels, kept apart otherwise (a shape far from the
// banner costs its own box, not the box around both). The list stays short.
void damage_add(std::vector<RECT>* boxes, const RECT& r);

// Fonts.
cairo_scaled_font_t* font_resolve(Font* f);
struct LineMetrics {
    int ascent;
    int descent;
    int height;
};
LineMetrics font_metrics(Font* f);
int text_width(Font* f, const char* text, int length);
void draw_text_run(DC* dc, Font* f, int x, int y, const char* text, int length);

} // namespace posix
