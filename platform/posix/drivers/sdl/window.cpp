// The SDL driver's display window: which layer window it shows, its pixels, icon and grab.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <cairo.h>

#include "common/diag.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/x11_events.h"
#include "drivers/sdl/x11_hold.h"

namespace posix::sdl {
namespace {

void apply_icon() {
    Desktop& d = desk();
    if (!d.window || d.icon.pixels.empty()) {
        return;
    }
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(d.icon.pixels.data(), d.icon.width, d.icon.height, 32,
                                           d.icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (s) {
        SDL_SetWindowIcon(d.window, s);
        SDL_FreeSurface(s);
    }
}

// Says once why nothing can be shown, rather than leaving the screen as it was.
void report_present_failure(const char* why) {
    Desktop& d = desk();
    if (d.present_failed) {
        return;
    }
    d.present_failed = true;
    const char* detail = SDL_GetError();
    say(std::string("the canvas cannot be shown on this display: ") + why +
        (detail && detail[0] ? std::string(": ") + detail : std::string()));
}

// The renderer's texture, made on first use. Only where the window has no surface of its own.
bool ensure_texture() {
    Desktop& d = desk();
    if (d.texture) {
        return true;
    }
    if (on_x11() || d.present_failed) {
        return false;
    }
    if (!d.renderer) {
        d.renderer = SDL_CreateRenderer(d.window, -1, 0);
        if (!d.renderer) {
            report_present_failure("no window surface and no renderer");
            return false;
        }
    }
    // Cairo's RGB24 is a native-endian 32-bit xRGB word, which SDL calls RGB888.
    d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  d.bounds.w, d.bounds.h);
    if (!d.texture) {
        report_present_failure("no window surface and no texture");
        return false;
    }
    // What the layer has not painted yet is black, like a new window surface.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(d.texture, nullptr, &pixels, &pitch) == 0) {
        std::memset(pixels, 0, static_cast<size_t>(pitch) * d.bounds.h);
        SDL_UnlockTexture(d.texture);
    }
    return true;
}

// Copies the part of a window's client pixels that lies in `screen` (screen coordinates)
// to the display and shows it.
void show_pixels(const TopLevel& top, cairo_surface_t* surface, SDL_Rect screen) {
    Desktop& d = desk();
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    SDL_Surface* target = d.texture ? nullptr : SDL_GetWindowSurface(d.window);
    if (!target && !ensure_texture()) {
        if (on_x11()) {
            report_present_failure("no window surface");
        }
        return;
    }
    // The window may overhang the display; its client area may end before the display does.
    const int sw = cairo_image_surface_get_width(surface);
    const int sh = cairo_image_surface_get_height(surface);
    SDL_Rect on_target{0, 0, target ? target->w : d.bounds.w, target ? target->h : d.bounds.h};
    SDL_Rect client_on_screen{static_cast<int>(top.rect.left), static_cast<int>(top.rect.top), sw,
                              sh};
    SDL_Rect r;
    if (!SDL_IntersectRect(&screen, &on_target, &r) ||
        !SDL_IntersectRect(&r, &client_on_screen, &r)) {
        return;
    }
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* src = cairo_image_surface_get_data(surface) +
                               static_cast<ptrdiff_t>(r.y - top.rect.top) * stride +
                               static_cast<ptrdiff_t>(r.x - top.rect.left) * 4;
    if (!target) {
        // The texture keeps the whole canvas; a present shows all of it.
        if (SDL_UpdateTexture(d.texture, &r, src, stride) != 0 ||
            SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr) != 0) {
            report_present_failure("the renderer refused the canvas");
            return;
        }
        SDL_RenderPresent(d.renderer);
        return;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
        return;
    }
    unsigned char* dst = static_cast<unsigned char*>(target->pixels) +
                         static_cast<ptrdiff_t>(r.y) * target->pitch +
                         static_cast<ptrdiff_t>(r.x) * target->format->BytesPerPixel;
    SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, src, stride, target->format->format, dst,
                      target->pitch);
    if (SDL_MUSTLOCK(target)) {
        SDL_UnlockSurface(target);
    }
    SDL_UpdateWindowSurfaceRects(d.window, &r, 1);
}

bool create_window(const TopLevel& top) {
    Desktop& d = desk();
    const char* title = top.title.empty() ? "Bonkaboo" : top.title.c_str();
    // Above the windows of other programs, which a window manager would otherwise stack over it.
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP;
    // With no window manager on an X display, a borderless window on the primary monitor is
    // already full screen, and a full-screen request would only wait for an answer. A window
    // manager puts a window that is full screen before it maps on a monitor of its own choosing
    // (Openbox: not the primary one), so there it asks once the window lies on that monitor.
    const bool x11 = on_x11();
    const bool ask_after_map = x11 && x11_window_manager_running(nullptr);
    if (!x11) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    d.window = SDL_CreateWindow(title, d.bounds.x, d.bounds.y, d.bounds.w, d.bounds.h, flags);
    if (!d.window) {
        return false;
    }
    if (ask_after_map) {
        SDL_SetWindowFullscreen(d.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (x11) {
        x11_watch(d.window);
    }
    unsettle();
    apply_icon();
    SDL_RaiseWindow(d.window);
    apply_grab();
    return true;
}

// Puts the most recently shown visible window on the display, or hides the display window.
void choose_shown() {
    Desktop& d = desk();
    HWND best = nullptr;
    uint64_t order = 0;
    for (const auto& [hwnd, top] : d.windows) {
        if (top.visible && top.shown_order >= order) {
            best = hwnd;
            order = top.shown_order;
        }
    }
    const bool changed = best != d.shown;
    d.shown = best;
    if (!best) {
        if (d.window) {
            SDL_HideWindow(d.window);
        }
        return;
    }
    if (!d.window) {
        if (!create_window(d.windows[best])) {
            return;
        }
    } else if (changed || !(SDL_GetWindowFlags(d.window) & SDL_WINDOW_SHOWN)) {
        unsettle();
        SDL_ShowWindow(d.window);
        SDL_RaiseWindow(d.window);
        apply_grab();
    }
    show_all();
}

} // namespace

// SDL grabs only a shown, focused window and does not try again: ask anew each time.
void apply_grab() {
    Desktop& d = desk();
    if (!d.window) {
        return;
    }
    SDL_SetWindowKeyboardGrab(d.window, SDL_FALSE);
    if (d.grab_wanted) {
        SDL_SetWindowKeyboardGrab(d.window, SDL_TRUE);
    }
    // SDL's grab, or its letting go, may have replaced ours.
    d.x_hold_dirty = true;
    keep_hold();
}

void unsettle() {
    desk().settled_after_ms = SDL_GetTicks64() + 500;
}

// Puts the whole visible part of the shown window on the display again, from its pixels.
void show_all() {
    Desktop& d = desk();
    auto it = d.windows.find(d.shown);
    if (!d.window || it == d.windows.end()) {
        return;
    }
    show_pixels(it->second, it->second.surface, SDL_Rect{0, 0, d.bounds.w, d.bounds.h});
}

void window_changed(HWND hwnd, const RECT& screen_rect, bool visible, cairo_surface_t* surface) {
    Desktop& d = desk();
    TopLevel& top = d.windows[hwnd];
    const bool newly_shown = visible && !top.visible;
    top.rect = screen_rect;
    top.visible = visible;
    top.surface = surface;
    if (newly_shown) {
        top.shown_order = ++d.order;
    }
    if (d.open) {
        choose_shown();
    }
}

void window_destroyed(HWND hwnd) {
    Desktop& d = desk();
    d.windows.erase(hwnd);
    if (d.open) {
        choose_shown();
    }
}

void set_title(HWND hwnd, const char* title) {
    Desktop& d = desk();
    TopLevel& top = d.windows[hwnd];
    top.title = title ? title : "";
    if (d.window && hwnd == d.shown && !top.title.empty()) {
        SDL_SetWindowTitle(d.window, top.title.c_str());
    }
}

void set_icon(HWND, cairo_surface_t* picture) {
    Desktop& d = desk();
    if (!picture || cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32) {
        return;
    }
    cairo_surface_flush(picture);
    const int w = cairo_image_surface_get_width(picture);
    const int h = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    Icon icon{w, h, std::vector<Uint32>(static_cast<size_t>(w) * h)};
    // Cairo keeps colour premultiplied by alpha; the desktop wants it straight.
    for (int y = 0; y < h; ++y) {
        const Uint32* row =
            reinterpret_cast<const Uint32*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            Uint32 p = row[x];
            Uint32 a = p >> 24;
            auto un = [a](Uint32 c) {
                return a ? std::min<Uint32>(255, (c * 255 + a / 2) / a) : 0;
            };
            icon.pixels[static_cast<size_t>(y) * w + x] = (a << 24) | (un((p >> 16) & 0xFF) << 16) |
                                                          (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
        }
    }
    d.icon = std::move(icon);
    apply_icon();
}

void destroy_presenter() {
    Desktop& d = desk();
    if (d.texture) {
        SDL_DestroyTexture(d.texture);
    }
    if (d.renderer) {
        SDL_DestroyRenderer(d.renderer);
    }
    d.texture = nullptr;
    d.renderer = nullptr;
}

void present(HWND hwnd, cairo_surface_t* surface, const RECT& damage) {
    Desktop& d = desk();
    auto it = d.windows.find(hwnd);
    if (!d.window || hwnd != d.shown || it == d.windows.end()) {
        return;
    }
    const RECT& r = it->second.rect;
    show_pixels(it->second, surface,
                SDL_Rect{static_cast<int>(r.left + damage.left),
                         static_cast<int>(r.top + damage.top),
                         static_cast<int>(damage.right - damage.left),
                         static_cast<int>(damage.bottom - damage.top)});
}

} // namespace posix::sdl
