// Window objects: creation, rectangles in screen coordinates, pixel surfaces, client area.
#include "user32/window.h"

#include <algorithm>
#include <cstring>

#include <cairo.h>

#include "common/surface_fill.h"
#include "drivers/driver.h"

namespace posix {
namespace {
std::vector<HWND>& windows() {
    static auto* list = new std::vector<HWND>; // outlives the handle table's last removals
    return *list;
}
} // namespace

Window::~Window() {
    auto& list = windows();
    list.erase(std::remove(list.begin(), list.end(), static_cast<HWND>(handle)), list.end());
    if (surface) {
        cairo_surface_destroy(surface);
    }
}

const std::vector<HWND>& window_list() {
    return windows();
}

bool window_visible(const Window* w) {
    return w && (w->style & WS_VISIBLE) && !w->destroying;
}

bool window_within(HWND hwnd, HWND ancestor) {
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        if (hwnd == ancestor) {
            return true;
        }
        Window* w = window_from(hwnd);
        if (!w || !(w->style & WS_CHILD)) {
            return false;
        }
        hwnd = w->parent;
    }
    return false;
}

Window* window_from(HWND hwnd) {
    return handle_cast<Window>(hwnd, Kind::Window);
}

HWND hwnd_of(Window* w) {
    return w ? static_cast<HWND>(w->handle) : nullptr;
}

int client_width(const Window* w) {
    return std::max<LONG>(0, w->rect.right - w->rect.left);
}
int client_height(const Window* w) {
    return std::max<LONG>(0, w->rect.bottom - w->rect.top);
}

static cairo_surface_t* make_surface(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    cairo_surface_t* s = driver().create_surface(width, height); // already black
    if (!s) {
        s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_surface_flush(s);
        std::memset(cairo_image_surface_get_data(s), 0,
                    static_cast<size_t>(cairo_image_surface_get_stride(s)) *
                        static_cast<size_t>(std::max(height, 1)));
        cairo_surface_mark_dirty(s);
    }
    surface_set_uniform(s, RGB(0, 0, 0));
    return s;
}

HWND new_window_object(DWORD exstyle, DWORD style, const RECT& screen_rect, WNDPROC proc,
                       HWND parent) {
    auto w = std::make_unique<Window>();
    w->exstyle = exstyle;
    w->style = style;
    w->rect = screen_rect;
    w->proc = proc;
    w->parent = parent;
    w->thread = GetCurrentThreadId();
    w->surface = make_surface(client_width(w.get()), client_height(w.get()));
    HWND hwnd = static_cast<HWND>(handle_add(std::move(w)));
    windows().push_back(hwnd);
    return hwnd;
}

void window_set_rect(Window* w, const RECT& r) {
    int old_w = client_width(w);
    int old_h = client_height(w);
    w->rect = r;
    int new_w = client_width(w);
    int new_h = client_height(w);
    if (new_w != old_w || new_h != old_h) {
        cairo_surface_t* s = make_surface(new_w, new_h);
        COLORREF old_color = 0;
        // A black surface has nothing to carry over to the new, black one.
        if (!surface_uniform(w->surface, &old_color) || old_color != RGB(0, 0, 0)) {
            cairo_t* cr = cairo_create(s);
            cairo_set_source_surface(cr, w->surface, 0, 0);
            cairo_rectangle(cr, 0, 0, std::min(old_w, new_w), std::min(old_h, new_h));
            cairo_fill(cr);
            cairo_destroy(cr);
            surface_forget_uniform(s);
        }
        cairo_surface_destroy(w->surface);
        w->surface = s;
    }
}

void window_invalidate(Window* w, const RECT* area, bool erase) {
    RECT full{0, 0, client_width(w), client_height(w)};
    RECT r = area ? *area : full;
    if (!IntersectRect(&r, &r, &full)) {
        if (erase && w->has_invalid) {
            w->erase = true;
        }
        return;
    }
    if (w->has_invalid) {
        UnionRect(&w->invalid, &w->invalid, &r);
    } else {
        w->invalid = r;
        w->has_invalid = true;
    }
    w->erase = w->erase || erase;
}

} // namespace posix
