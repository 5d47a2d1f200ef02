// The filled shapes: Rectangle, Ellipse, RoundRect, Chord and Pie, crisp as on Windows.
#include <algorithm>
#include <cmath>
#include <functional>

#include <cairo.h>

#include "common/diag.h"
#include "gdi32/gdi.h"

namespace posix {
namespace {

// A figure is built twice: once at its full size for the fill, once inset by half the pen
// width for the outline, so that the outline lies inside the bounding box like GDI's.
using PathBuilder = std::function<bool(cairo_t*, double inset)>;

void set_color(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// `fills_box`: the figure covers its whole box (a rectangle). With an outline of its brush's
// colour, or none, it is then one colour, and where the surface holds that colour everywhere
// already, filling all of it changes nothing.
BOOL paint_figure(HDC hdc, int l, int t, int r, int b, const PathBuilder& build,
                  bool fills_box = false) {
    DC* dc = dc_from(hdc);
    if (!dc) {
        return FALSE;
    }
    if (l > r) {
        std::swap(l, r);
    }
    if (t > b) {
        std::swap(t, b);
    }
    if (r - l < 1 || b - t < 1) {
        return TRUE; // an empty box paints nothing
    }
    auto* brush = handle_cast<Brush>(dc->brush, Kind::Brush);
    auto* pen = handle_cast<Pen>(dc->pen, Kind::Pen);
    const bool solid =
        fills_box && brush && !brush->hollow && pen && (pen->null || pen->color == brush->color);
    const RECT extent = solid ? dc_fill_extent(dc, RECT{l, t, r, b}) : RECT{};
    if (solid && dc_fill_changes_nothing(dc, extent, brush->color)) {
        dc_add_fill(dc, extent, brush->color);
        return TRUE;
    }
    cairo_t* cr = dc->cr;
    cairo_new_path(cr);
    if (brush && !brush->hollow && build(cr, 0.0)) {
        set_color(cr, brush->color);
        cairo_fill(cr);
    }
    cairo_new_path(cr);
    if (pen && !pen->null) {
        double inset = pen->width / 2.0;
        if (build(cr, inset)) {
            set_color(cr, pen->color);
            cairo_set_line_width(cr, pen->width);
            cairo_stroke(cr);
        }
    }
    cairo_new_path(cr);
    cairo_surface_flush(dc->surface);
    if (solid) {
        dc_add_fill(dc, extent, brush->color);
    } else {
        dc_add_damage(dc, l, t, r, b);
    }
    return TRUE;
}

// An elliptic arc in the box's ellipse; angles are those of the unit circle before scaling.
bool elliptic_arc(cairo_t* cr, double cx, double cy, double rx, double ry, double a1, double a2,
                  bool negative) {
    if (rx <= 0 || ry <= 0) {
        return false; // a scale by zero would leave the context unusable
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    if (negative) {
        cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    } else {
        cairo_arc(cr, 0, 0, 1, a1, a2);
    }
    cairo_restore(cr);
    return true;
}

struct Box {
    double cx, cy, rx, ry;
};

Box box_of(int l, int t, int r, int b, double inset) {
    if (l > r) {
        std::swap(l, r);
    }
    if (t > b) {
        std::swap(t, b);
    }
    return Box{(l + r) / 2.0, (t + b) / 2.0, (r - l) / 2.0 - inset, (b - t) / 2.0 - inset};
}

// The angle at which the radial from the centre through (x, y) meets the ellipse.
double radial_angle(const Box& bx, int x, int y) {
    double dx = x - bx.cx;
    double dy = y - bx.cy;
    if (dx == 0 && dy == 0) {
        return 0;
    }
    return std::atan2(dy / std::max(bx.ry, 1e-9), dx / std::max(bx.rx, 1e-9));
}

BOOL arc_figure(HDC hdc, int l, int t, int r, int b, int x3, int y3, int x4, int y4, bool pie,
                const char* name) {
    journal_record(name, {l, t, r, b, x3, y3, x4, y4});
    return paint_figure(hdc, l, t, r, b, [=](cairo_t* cr, double inset) {
        Box bx = box_of(l, t, r, b, inset);
        if (bx.rx <= 0 || bx.ry <= 0) {
            return false;
        }
        // The radials are taken on the full ellipse so the fill and outline agree.
        Box full = box_of(l, t, r, b, 0);
        double a1 = radial_angle(full, x3, y3);
        double a2 = radial_angle(full, x4, y4);
        // Counter-clockwise on a screen whose y axis points down is cairo's negative sense.
        if (a2 >= a1) {
            a2 -= 2 * M_PI;
        }
        if (a1 - a2 < 1e-12) {
            a2 = a1 - 2 * M_PI; // the same radial twice: the whole ellipse
        }
        cairo_new_sub_path(cr);
        if (pie) {
            cairo_move_to(cr, bx.cx, bx.cy);
        }
        elliptic_arc(cr, bx.cx, bx.cy, bx.rx, bx.ry, a1, a2, true);
        cairo_close_path(cr);
        return true;
    });
}

} // namespace
} // namespace posix

using namespace posix;

extern "C" {

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    journal_record("Rectangle", {left, top, right, bottom});
    return paint_figure(
        hdc, left, top, right, bottom,
        [=](cairo_t* cr, double inset) {
            int l = std::min(left, right), r = std::max(left, right);
            int t = std::min(top, bottom), b = std::max(top, bottom);
            double w = r - l - 2 * inset, h = b - t - 2 * inset;
            if (w < 0 || h < 0) {
                return false;
            }
            cairo_rectangle(cr, l + inset, t + inset, w, h);
            return true;
        },
        true);
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    journal_record("Ellipse", {left, top, right, bottom});
    return paint_figure(hdc, left, top, right, bottom, [=](cairo_t* cr, double inset) {
        Box bx = box_of(left, top, right, bottom, inset);
        cairo_new_sub_path(cr);
        return elliptic_arc(cr, bx.cx, bx.cy, bx.rx, bx.ry, 0, 2 * M_PI, false);
    });
}

BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    journal_record("RoundRect", {left, top, right, bottom, width, height});
    return paint_figure(hdc, left, top, right, bottom, [=](cairo_t* cr, double inset) {
        double l = std::min(left, right) + inset, r = std::max(left, right) - inset;
        double t = std::min(top, bottom) + inset, b = std::max(top, bottom) - inset;
        if (r < l || b < t) {
            return false;
        }
        // The corner ellipse never exceeds the box itself.
        double rw = std::min<double>(std::abs(width), std::abs(right - left)) / 2.0 - inset;
        double rh = std::min<double>(std::abs(height), std::abs(bottom - top)) / 2.0 - inset;
        if (rw <= 0 || rh <= 0) {
            cairo_rectangle(cr, l, t, r - l, b - t);
            return true;
        }
        cairo_new_sub_path(cr);
        elliptic_arc(cr, r - rw, t + rh, rw, rh, -M_PI / 2, 0, false);
        elliptic_arc(cr, r - rw, b - rh, rw, rh, 0, M_PI / 2, false);
        elliptic_arc(cr, l + rw, b - rh, rw, rh, M_PI / 2, M_PI, false);
        elliptic_arc(cr, l + rw, t + rh, rw, rh, M_PI, 3 * M_PI / 2, false);
        cairo_close_path(cr);
        return true;
    });
}

BOOL WINAPI Chord(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    return arc_figure(hdc, x1, y1, x2, y2, x3, y3, x4, y4, false, "Chord");
}

BOOL WINAPI Pie(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    return arc_figure(hdc, x1, y1, x2, y2, x3, y3, x4, y4, true, "Pie");
}

} // extern "C"
