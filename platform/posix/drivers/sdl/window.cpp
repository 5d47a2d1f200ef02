// The SDL driver's display window: which layer window it shows, its pixels, icon and grab.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cairo.h>

#include "common/diag.h"
#include "common/surface_fill.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/x11_covers.h"
#include "drivers/sdl/wayland_bare.h"
#include "drivers/sdl/wayland_present.h"
#include "drivers/sdl/x11_display.h"
#include "drivers/sdl/x11_hold.h"
#include "drivers/sdl/x11_present.h"
#include "drivers/sdl/wayland_covers.h"
#include "drivers/sdl/wayland_globals.h"
#include "drivers/sdl/xwayland.h"

namespace posix::sdl {
namespace {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<Uint32> pixels; // straight (not premultiplied) ARGB
};

// How the layer's pixels reach the screen, chosen at open. A surface that a way of shared
// memory cannot take (made in ordinary memory) is copied instead; the compositor's refusal
// of its shared memory turns the Wayland way into copying for good.
enum class Way {
    x11_shared,  // the X server takes them from the layer's own memory (x11_present.h)
    wayland_shm, // so does the Wayland compositor (wayland_present.h)
    copy,        // copied into SDL's window surface, or a texture of ours where SDL has none
};

// The display window's state, from the driver's open to its close.
struct WindowState {
    Icon icon;
    Way way = Way::copy;
    // Where the window's own surface is not to be had (SDL 2 on Wayland when the surface may
    // not be emulated): a renderer and one streaming texture holding the whole canvas.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool present_failed = false; // said once on standard error
};

WindowState& state() {
    static WindowState* s = new WindowState;
    return *s;
}

void apply_icon() {
    DriverState& d = driver_state();
    Icon& icon = state().icon;
    if (!d.window || icon.pixels.empty()) {
        return;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        icon.pixels.data(), icon.width, icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (s) {
        SDL_SetWindowIcon(d.window, s);
        SDL_FreeSurface(s);
    }
}

// Says once why nothing can be shown, rather than leaving the screen as it was.
void report_present_failure(const char* why) {
    WindowState& s = state();
    if (s.present_failed) {
        return;
    }
    s.present_failed = true;
    const char* detail = SDL_GetError();
    say(std::string("the canvas cannot be shown on this display: ") + why +
        (detail && detail[0] ? std::string(": ") + detail : std::string()));
}

// The renderer's texture, made on first use. Only where the window has no surface of its own.
bool ensure_texture() {
    DriverState& d = driver_state();
    WindowState& s = state();
    if (s.texture) {
        return true;
    }
    if (on_x11() || s.present_failed) {
        return false;
    }
    if (!s.renderer) {
        s.renderer = SDL_CreateRenderer(d.window, -1, 0);
        if (!s.renderer) {
            report_present_failure("no window surface and no renderer");
            return false;
        }
    }
    // Cairo's RGB24 is a native-endian 32-bit xRGB word, which SDL calls RGB888.
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  d.bounds.w, d.bounds.h);
    if (!s.texture) {
        report_present_failure("no window surface and no texture");
        return false;
    }
    // What the layer has not painted yet is black, like a new window surface.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(s.texture, nullptr, &pixels, &pitch) == 0) {
        std::memset(pixels, 0, static_cast<size_t>(pitch) * d.bounds.h);
        SDL_UnlockTexture(s.texture);
    }
    return true;
}

// A box on the screen all of one colour (COLORREF).
struct ScreenFill {
    SDL_Rect box;
    COLORREF color;
};

uint32_t xrgb_of(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// What a present puts on the screen, in screen coordinates: boxes of the window's pixels and
// boxes all of one colour.
struct Visible {
    std::vector<SDL_Rect> boxes;
    std::vector<ScreenFill> fills;
};

// The part of `in` (screen coordinates) that can be seen of a window's client pixels: the
// window may overhang the display, and its client area may end before the display does.
bool visible_part(const TopLevel& top, cairo_surface_t* surface, const SDL_Rect& in,
                  SDL_Rect* out) {
    const SDL_Rect on_display{0, 0, driver_state().bounds.w, driver_state().bounds.h};
    const SDL_Rect client_on_screen{static_cast<int>(top.rect.left), static_cast<int>(top.rect.top),
                                    cairo_image_surface_get_width(surface),
                                    cairo_image_surface_get_height(surface)};
    return SDL_IntersectRect(&in, &on_display, out) &&
           SDL_IntersectRect(out, &client_on_screen, out);
}

// The visible parts of the boxes `screen` and of `fills`. Each box stays on its own: a shape
// and the banner far from it cost their two boxes, not the box around both.
Visible visible_boxes(const TopLevel& top, cairo_surface_t* surface,
                      const std::vector<ScreenFill>& fills, const SDL_Rect* screen, int count) {
    Visible v;
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        if (visible_part(top, surface, screen[i], &r)) {
            v.boxes.push_back(r);
        }
    }
    for (const ScreenFill& f : fills) {
        SDL_Rect r;
        if (visible_part(top, surface, f.box, &r)) {
            v.fills.push_back(ScreenFill{r, f.color});
        }
    }
    COLORREF all_of = 0;
    if (surface_uniform(surface, &all_of)) {
        // Every pixel holds one colour: each box is that colour, whatever drew it.
        for (const SDL_Rect& r : v.boxes) {
            v.fills.push_back(ScreenFill{r, all_of});
        }
        v.boxes.clear();
    }
    if (!top.presented && top.black_background) {
        // The server shows black until the first pixels come: black fills change nothing.
        v.fills.erase(std::remove_if(v.fills.begin(), v.fills.end(),
                                     [](const ScreenFill& f) { return f.color == 0; }),
                      v.fills.end());
    }
    return v;
}

// Where the pixel at the screen point (r.x, r.y) lies in a window's client pixels.
const unsigned char* pixels_at(const TopLevel& top, cairo_surface_t* surface, const SDL_Rect& r) {
    return cairo_image_surface_get_data(surface) +
           static_cast<ptrdiff_t>(r.y - top.rect.top) * cairo_image_surface_get_stride(surface) +
           static_cast<ptrdiff_t>(r.x - top.rect.left) * 4;
}

// X11 shared memory: the server fills the fills itself and takes the pixels from the layer's
// own memory, no copy here. False when the window cannot take them (another visual).
bool present_x11_shared(const TopLevel& top, cairo_surface_t* surface, const Visible& v) {
    SDL_Window* window = driver_state().window;
    std::vector<SDL_Rect> at; // the window's coordinates are the display's
    std::vector<uint32_t> colors;
    for (const ScreenFill& f : v.fills) {
        at.push_back(f.box);
        colors.push_back(xrgb_of(f.color));
    }
    std::vector<SDL_Rect> from = v.boxes;
    for (SDL_Rect& r : from) {
        r.x -= static_cast<int>(top.rect.left);
        r.y -= static_cast<int>(top.rect.top);
    }
    return (at.empty() ||
            x11_fill(window, at.data(), colors.data(), static_cast<int>(at.size()))) &&
           (from.empty() ||
            x11_put_shared(window, surface, from.data(), static_cast<int>(from.size()),
                           static_cast<int>(-top.rect.left), static_cast<int>(-top.rect.top)));
}

// Wayland shared memory: the compositor takes the boxes from the layer's own memory, the
// fills among them. False when it refuses them.
bool present_wayland_shm(const TopLevel& top, cairo_surface_t* surface, const Visible& v) {
    std::vector<SDL_Rect> from = v.boxes;
    for (const ScreenFill& f : v.fills) {
        from.push_back(f.box);
    }
    for (SDL_Rect& r : from) {
        r.x -= static_cast<int>(top.rect.left);
        r.y -= static_cast<int>(top.rect.top);
    }
    // The window is the display: where it lies on the client's pixels.
    const SDL_Rect view{static_cast<int>(-top.rect.left), static_cast<int>(-top.rect.top),
                        driver_state().bounds.w, driver_state().bounds.h};
    return wayland_present(driver_state().window, surface, view, from.data(),
                           static_cast<int>(from.size()));
}

// SDL's window surface: the boxes converted into it. False where SDL gives the window none;
// true otherwise, even when the surface could not be locked (nothing is shown then).
bool present_window_surface(const TopLevel& top, cairo_surface_t* surface,
                            const std::vector<SDL_Rect>& boxes) {
    SDL_Window* window = driver_state().window;
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) {
        return false;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
        return true;
    }
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<SDL_Rect> shown;
    for (const SDL_Rect& r : boxes) {
        SDL_Rect t;
        const SDL_Rect on_target{0, 0, target->w, target->h};
        if (!SDL_IntersectRect(&r, &on_target, &t)) {
            continue;
        }
        unsigned char* dst = static_cast<unsigned char*>(target->pixels) +
                             static_cast<ptrdiff_t>(t.y) * target->pitch +
                             static_cast<ptrdiff_t>(t.x) * target->format->BytesPerPixel;
        SDL_ConvertPixels(t.w, t.h, SDL_PIXELFORMAT_RGB888, pixels_at(top, surface, t), stride,
                          target->format->format, dst, target->pitch);
        shown.push_back(t);
    }
    if (SDL_MUSTLOCK(target)) {
        SDL_UnlockSurface(target);
    }
    if (!shown.empty()) {
        SDL_UpdateWindowSurfaceRects(window, shown.data(), static_cast<int>(shown.size()));
    }
    return true;
}

// The renderer: the texture keeps the whole canvas; a present shows all of it.
void present_renderer(const TopLevel& top, cairo_surface_t* surface,
                      const std::vector<SDL_Rect>& boxes) {
    WindowState& s = state();
    const int stride = cairo_image_surface_get_stride(surface);
    for (const SDL_Rect& r : boxes) {
        if (SDL_UpdateTexture(s.texture, &r, pixels_at(top, surface, r), stride) != 0) {
            report_present_failure("the renderer refused the canvas");
            return;
        }
    }
    if (SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr) != 0) {
        report_present_failure("the renderer refused the canvas");
        return;
    }
    SDL_RenderPresent(s.renderer);
}

// Copying: into SDL's window surface, or from the first time SDL gives none (Wayland without
// its emulated surface), into the renderer's texture.
void present_copied(const TopLevel& top, cairo_surface_t* surface,
                    const std::vector<SDL_Rect>& boxes) {
    if (!state().texture) {
        if (present_window_surface(top, surface, boxes)) {
            return;
        }
        if (!ensure_texture()) {
            if (on_x11()) {
                report_present_failure("no window surface");
            }
            return;
        }
    }
    present_renderer(top, surface, boxes);
}

// Shows the parts of a window's client pixels that lie in the boxes `screen` (screen
// coordinates), after the boxes of `fills`, each of its colour, the way chosen at open.
void show_pixels(TopLevel& top, cairo_surface_t* surface, const std::vector<ScreenFill>& fills,
                 const SDL_Rect* screen, int count) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    Visible v = visible_boxes(top, surface, fills, screen, count);
    if (v.boxes.empty() && v.fills.empty()) {
        return;
    }
    top.presented = true;
    cairo_surface_flush(surface);
    WindowState& s = state();
    if (s.way == Way::wayland_shm && !wayland_shm_wanted()) {
        s.way = Way::copy; // the compositor refused a buffer since
    }
    if (s.way == Way::wayland_shm && wayland_is_shm(surface)) {
        if (present_wayland_shm(top, surface, v)) {
            return;
        }
        // Refused: the canvas is copied from now on, the whole of it first.
        s.way = Way::copy;
        v = Visible{};
        SDL_Rect all;
        if (visible_part(top, surface,
                         SDL_Rect{0, 0, driver_state().bounds.w, driver_state().bounds.h}, &all)) {
            v.boxes.push_back(all);
        }
    }
    if (s.way == Way::x11_shared && x11_is_shared(surface) && present_x11_shared(top, surface, v)) {
        return;
    }
    // Copied, the fills go like the rest: the surface holds their colours, or what was drawn
    // over them since.
    for (const ScreenFill& f : v.fills) {
        v.boxes.push_back(f.box);
    }
    present_copied(top, surface, v.boxes);
}

// Makes SDL's window, which shows the top-level window `top` on the display.
bool open_display_window(const TopLevel& top) {
    DriverState& d = driver_state();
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
        // The canvas comes from shared memory: SDL need not bring up a GL driver for it.
        if (wayland_shm_wanted() && wayland_prepare_bare_window()) {
            flags |= SDL_WINDOW_VULKAN;
        }
    }
    d.window = SDL_CreateWindow(title, d.bounds.x, d.bounds.y, d.bounds.w, d.bounds.h, flags);
    if (!d.window) {
        return false;
    }
    if (ask_after_map) {
        SDL_SetWindowFullscreen(d.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (x11) {
        x11_stick(d.window);
        x11_watch(d.window);
        // Nothing of another monitor to be seen or reached while the canvas is up.
        x11_cover_monitors(d.window, d.bounds);
        xwayland_allow_grab(d.window); // before the first grab, which the compositor then keeps
    }
    unsettle();
    apply_icon();
    SDL_RaiseWindow(d.window);
    apply_hold();
    return true;
}

// Puts the most recently shown visible window on the display, or hides the display window.
void choose_shown() {
    DriverState& d = driver_state();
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
        if (!open_display_window(d.windows[best])) {
            return;
        }
    } else if (changed || !(SDL_GetWindowFlags(d.window) & SDL_WINDOW_SHOWN)) {
        unsettle();
        SDL_ShowWindow(d.window);
        SDL_RaiseWindow(d.window);
        apply_hold();
    }
    show_all();
}

} // namespace

// SDL grabs only a shown, focused window and does not try again: ask anew each time.
void apply_hold() {
    DriverState& d = driver_state();
    if (!d.window) {
        return;
    }
    if (on_x11() && (SDL_GetWindowFlags(d.window) & SDL_WINDOW_SHOWN)) {
        // A window manager forgets it when the window was unmapped.
        x11_stick(d.window);
    }
    // On Wayland the compositor's inhibition is asked for by the driver itself, which hears
    // whether it was granted; SDL's grab asks the same without listening.
    if (on_x11() || !wayland_hold_keyboard(d.window, hold_wanted())) {
        SDL_SetWindowKeyboardGrab(d.window, SDL_FALSE);
        if (hold_wanted()) {
            SDL_SetWindowKeyboardGrab(d.window, SDL_TRUE);
        }
    }
    if (!on_x11()) {
        wayland_confine_pointer(d.window, hold_wanted());
        wayland_cover_outputs(d.window); // once, for the toy's lifetime
    }
    if (hold_wanted()) {
        wayland_check_hold(d.window); // what the compositor lacks for the hold, said once
    }
    // SDL's grab, or its letting go, may have replaced ours.
    x_grabs_may_be_lost();
    keep_x_grabs();
}

// Puts the whole visible part of the shown window on the display again, from its pixels.
void show_all() {
    DriverState& d = driver_state();
    auto it = d.windows.find(d.shown);
    if (!d.window || it == d.windows.end()) {
        return;
    }
    TopLevel& top = it->second;
    // A surface of shared memory starts black and the layer presents all it draws there:
    // until it has, the server's own black background shows the same for nothing.
    // Once set, the server itself fills what is uncovered before then with black.
    if (!top.presented && state().way == Way::x11_shared && x11_is_shared(top.surface) &&
        (top.black_background || x11_black_background(d.window))) {
        top.black_background = true;
        return;
    }
    const SDL_Rect all{0, 0, d.bounds.w, d.bounds.h};
    show_pixels(top, top.surface, {}, &all, 1);
}

void flush_presents() {
    if (!wayland_flush()) {
        show_all(); // refused: the canvas is shown whole the other way
    }
}

void idle_work() {
    DriverState& d = driver_state();
    auto it = d.windows.find(d.shown);
    if (!d.window || it == d.windows.end() || state().way != Way::x11_shared) {
        return;
    }
    TopLevel& top = it->second;
    if (!top.presented || top.mapped == top.surface || !x11_is_shared(top.surface)) {
        return;
    }
    // A 4K screen's memory is some 8,000 pages, each costing this process and the server a
    // fault the first time either touches it: tens of milliseconds, paid here once instead of
    // before the first frame or stroke by stroke. The server maps its side as it reads the
    // screen's part once, which shows what is shown already.
    top.mapped = top.surface;
    x11_map_memory(top.surface);
    const int sw = cairo_image_surface_get_width(top.surface);
    const int sh = cairo_image_surface_get_height(top.surface);
    SDL_Rect all{static_cast<int>(-top.rect.left), static_cast<int>(-top.rect.top), d.bounds.w,
                 d.bounds.h};
    const SDL_Rect client{0, 0, sw, sh};
    if (SDL_IntersectRect(&all, &client, &all)) {
        x11_put_shared(d.window, top.surface, &all, 1, static_cast<int>(-top.rect.left),
                       static_cast<int>(-top.rect.top));
    }
}

void window_changed(HWND hwnd, const RECT& screen_rect, bool visible, cairo_surface_t* surface) {
    DriverState& d = driver_state();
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
    DriverState& d = driver_state();
    d.windows.erase(hwnd);
    if (d.open) {
        choose_shown();
    }
}

void set_title(HWND hwnd, const char* title) {
    DriverState& d = driver_state();
    TopLevel& top = d.windows[hwnd];
    top.title = title ? title : "";
    if (d.window && hwnd == d.shown && !top.title.empty()) {
        SDL_SetWindowTitle(d.window, top.title.c_str());
    }
}

void set_icon(HWND, cairo_surface_t* picture) {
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
    state().icon = std::move(icon);
    apply_icon();
}

void choose_presenter() {
    state().way = on_x11() ? Way::x11_shared : wayland_shm_wanted() ? Way::wayland_shm : Way::copy;
}

void destroy_presenter() {
    WindowState& s = state();
    if (s.texture) {
        SDL_DestroyTexture(s.texture);
    }
    if (s.renderer) {
        SDL_DestroyRenderer(s.renderer);
    }
    s.texture = nullptr;
    s.renderer = nullptr;
    x11_close_presenter();
    wayland_close_presenter();
}

void reset_window_state() {
    state() = WindowState{};
}

void present(HWND hwnd, cairo_surface_t* surface, const Damage& damage) {
    DriverState& d = driver_state();
    auto it = d.windows.find(hwnd);
    if (!d.window || hwnd != d.shown || it == d.windows.end()) {
        return;
    }
    const RECT& r = it->second.rect;
    auto on_screen = [&](const RECT& b) {
        return SDL_Rect{static_cast<int>(r.left + b.left), static_cast<int>(r.top + b.top),
                        static_cast<int>(b.right - b.left), static_cast<int>(b.bottom - b.top)};
    };
    std::vector<ScreenFill> fills;
    for (int i = 0; i < damage.fill_count; ++i) {
        fills.push_back(ScreenFill{on_screen(damage.fills[i].box), damage.fills[i].color});
    }
    std::vector<SDL_Rect> screen;
    for (int i = 0; i < damage.count; ++i) {
        screen.push_back(on_screen(damage.boxes[i]));
    }
    show_pixels(it->second, surface, fills, screen.data(), damage.count);
}

cairo_surface_t* create_surface(int width, int height) {
    if (!driver_state().open) {
        return nullptr;
    }
    switch (state().way) {
    case Way::x11_shared:
        return x11_shared_surface(width, height);
    case Way::wayland_shm:
        // Not once the compositor refused a buffer.
        return wayland_shm_wanted() ? wayland_shm_surface(width, height) : nullptr;
    case Way::copy:
        break;
    }
    return nullptr;
}

} // namespace posix::sdl
