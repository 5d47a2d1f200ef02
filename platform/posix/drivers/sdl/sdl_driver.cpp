// The desktop driver on SDL2: full-screen window, keys, beep, screen saver, keyboard hold.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <SDL.h>
#include <cairo.h>

#include "drivers/driver.h"
#include "drivers/input.h"
#include "drivers/sdl/desktop_state.h"
#include "drivers/sdl/keys.h"
#include "drivers/sdl/tone.h"
#include "drivers/sdl/x11_events.h"
#include "user32/window.h"

namespace posix::sdl {
namespace {

struct TopLevel {
    RECT rect{};
    bool visible = false;
    uint64_t shown_order = 0; // the most recently shown visible window is the one on screen
};

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<Uint32> pixels; // straight (not premultiplied) ARGB
};

struct Desktop {
    bool open = false;
    SDL_Window* window = nullptr;
    SDL_Rect bounds{};
    HWND shown = nullptr;
    std::map<HWND, TopLevel> windows;
    uint64_t order = 0;
    Icon icon;
    bool grab_wanted = false;
    // When the display window was last mapped or resized. The exposures that follow (one or
    // several, as the window manager settles it) only ask for the pixels the layer keeps;
    // they are not an uncovering that the program must repaint, which would erase what it
    // painted when it showed the window.
    uint64_t settled_after_ms = 0;
    // The code each held key went down with, so that its release matches even when the
    // modifiers changed in between (Ctrl let go before Pause, say).
    std::map<SDL_Scancode, KeyCode> down;
    // SDL drops keys it has no code for. On X11 the raw press is seen first: when no SDL key
    // event follows it, the key is one of those and is delivered here instead.
    bool raw_pending = false;
    unsigned raw_keycode = 0;
    std::set<unsigned> raw_down;
    // Sound: opened at the first tone; not retried once it failed.
    SDL_AudioDeviceID audio = 0;
    bool audio_tried = false;
    int audio_rate = 0;
};

Desktop& desk() {
    static Desktop* d = new Desktop;
    return *d;
}

bool on_x11() {
    const char* name = SDL_GetCurrentVideoDriver();
    return name && std::strcmp(name, "x11") == 0;
}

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
}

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

// Copies the part of a window's client pixels that lies in `screen` (screen coordinates)
// to the display and shows it.
void show_pixels(const TopLevel& top, cairo_surface_t* surface, SDL_Rect screen) {
    Desktop& d = desk();
    SDL_Surface* target = SDL_GetWindowSurface(d.window);
    if (!target || !surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    // The window may overhang the display; its client area may end before the display does.
    const int sw = cairo_image_surface_get_width(surface);
    const int sh = cairo_image_surface_get_height(surface);
    SDL_Rect on_target{0, 0, target->w, target->h};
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
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
        return;
    }
    unsigned char* dst = static_cast<unsigned char*>(target->pixels) +
                         static_cast<ptrdiff_t>(r.y) * target->pitch +
                         static_cast<ptrdiff_t>(r.x) * target->format->BytesPerPixel;
    // Cairo's RGB24 is a native-endian 32-bit xRGB word, which SDL calls RGB888.
    SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, src, stride, target->format->format, dst,
                      target->pitch);
    if (SDL_MUSTLOCK(target)) {
        SDL_UnlockSurface(target);
    }
    SDL_UpdateWindowSurfaceRects(d.window, &r, 1);
}

void unsettle() {
    desk().settled_after_ms = SDL_GetTicks64() + 500;
}

// Puts the whole visible part of the shown window on the display again, from its pixels.
void show_all() {
    Desktop& d = desk();
    auto it = d.windows.find(d.shown);
    Window* w = window_from(d.shown);
    if (!d.window || it == d.windows.end() || !w) {
        return;
    }
    show_pixels(it->second, w->surface, SDL_Rect{0, 0, d.bounds.w, d.bounds.h});
}

bool create_window(HWND hwnd) {
    Desktop& d = desk();
    Window* w = window_from(hwnd);
    const char* title = (w && !w->text.empty()) ? w->text.c_str() : "Bonkaboo";
    Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN;
    // With no window manager on an X display, a borderless window on the display's bounds is
    // already the whole screen, and a full-screen request would only wait for an answer.
    const char* video = SDL_GetCurrentVideoDriver();
    if (video && std::strcmp(video, "x11") == 0 && !x11_window_manager_running(nullptr)) {
        flags &= ~static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    d.window = SDL_CreateWindow(title, d.bounds.x, d.bounds.y, d.bounds.w, d.bounds.h, flags);
    if (!d.window) {
        return false;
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
        if (!create_window(best)) {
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

// ---- the driver table ----

bool open(std::string* error) {
    Desktop& d = desk();
    if (d.open) {
        return true;
    }
    // Desktops only: left to itself SDL falls back to an invisible off-screen display. Native
    // Wayland where there is one, so that the compositor's shortcut inhibition is asked for.
    // A user's own SDL_VIDEODRIVER still wins.
    if (!std::getenv("SDL_VIDEODRIVER")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("WAYLAND_DISPLAY") ? "wayland,x11" : "x11");
    }
    SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
    // The screen saver is the program's to switch off, not SDL's at start-up.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A toy that minimised when something else took the focus would leave the child at the
    // desktop.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Signals end the process through our own handlers, which put the keymap back first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The canvas is copied as plain pixels: a GL context (a software one on many machines)
    // would cost start-up time, CPU for every present and tens of megabytes for nothing.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (error) {
            // The caller says "no display available"; this is why, in SDL's words.
            *error = SDL_GetError();
            if (error->empty()) {
                *error = "SDL could not start its video";
            }
        }
        return false;
    }
    if (SDL_GetDisplayBounds(0, &d.bounds) != 0 || d.bounds.w <= 0 || d.bounds.h <= 0) {
        if (error) {
            *error = std::string("the display has no usable size: ") + SDL_GetError();
        }
        SDL_Quit();
        return false;
    }
    // Keys only: no input method composing text from them.
    SDL_StopTextInput();
    if (on_x11()) {
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    d.open = true;
    return true;
}

void close() {
    Desktop& d = desk();
    if (!d.open) {
        return;
    }
    desktop::release();
    if (d.audio) {
        SDL_CloseAudioDevice(d.audio);
    }
    if (d.window) {
        SDL_DestroyWindow(d.window);
    }
    SDL_Quit();
    d = Desktop{};
}

void screen_size(int* width, int* height) {
    Desktop& d = desk();
    *width = d.bounds.w;
    *height = d.bounds.h;
}

void work_area(RECT* area) {
    Desktop& d = desk();
    SDL_Rect usable;
    if (!d.open || SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        *area = RECT{0, 0, d.bounds.w, d.bounds.h};
        return;
    }
    // Screen coordinates start at the primary display's corner.
    *area = RECT{usable.x - d.bounds.x, usable.y - d.bounds.y, usable.x - d.bounds.x + usable.w,
                 usable.y - d.bounds.y + usable.h};
}

void window_changed(HWND hwnd, const RECT& screen_rect, bool visible) {
    Desktop& d = desk();
    TopLevel& top = d.windows[hwnd];
    const bool newly_shown = visible && !top.visible;
    top.rect = screen_rect;
    top.visible = visible;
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

void key_event(const SDL_KeyboardEvent& e) {
    Desktop& d = desk();
    const SDL_Scancode sc = e.keysym.scancode;
    if (e.type == SDL_KEYDOWN) {
        auto held = d.down.find(sc);
        KeyCode code = (e.repeat && held != d.down.end())
                           ? held->second
                           : translate_key(sc, e.keysym.sym, e.keysym.mod);
        d.down[sc] = code;
        input_key(code.vk, code.scan, code.extended, false);
        return;
    }
    auto held = d.down.find(sc);
    KeyCode code =
        held != d.down.end() ? held->second : translate_key(sc, e.keysym.sym, e.keysym.mod);
    if (held != d.down.end()) {
        d.down.erase(held);
    }
    input_key(code.vk, code.scan, code.extended, true);
}

// X key codes are the kernel's key codes plus 8, which match PC scan codes for most keys.
UINT raw_scan(unsigned keycode) {
    return (keycode - 8) & 0xFF;
}

void flush_unknown_key() {
    Desktop& d = desk();
    if (!d.raw_pending) {
        return;
    }
    d.raw_pending = false;
    d.raw_down.insert(d.raw_keycode);
    input_key(kUnassignedVk, raw_scan(d.raw_keycode), false, false);
}

void raw_event(const SDL_SysWMmsg* msg) {
    Desktop& d = desk();
    flush_unknown_key();
    unsigned keycode = 0;
    bool press = false;
    if (!x11_key_event(msg, &keycode, &press)) {
        return;
    }
    if (press) {
        d.raw_pending = true;
        d.raw_keycode = keycode;
    } else if (d.raw_down.erase(keycode)) {
        input_key(kUnassignedVk, raw_scan(keycode), false, true);
    }
}

// One desktop event into the input sink. `closing` is set once a close request went out,
// so that the window manager's close and SDL's quit that follows it count once.
void dispatch(const SDL_Event& e, bool* closing) {
    Desktop& d = desk();
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        d.raw_pending = false; // SDL knew this key
        key_event(e.key);
        break;
    case SDL_SYSWMEVENT:
        raw_event(e.syswm.msg);
        break;
    case SDL_MOUSEMOTION:
        input_mouse_move(e.motion.x, e.motion.y);
        break;
    case SDL_QUIT:
        if (!*closing && d.shown) {
            *closing = true;
            input_close_request(d.shown);
        }
        break;
    case SDL_KEYMAPCHANGED:
        desktop::poll();
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            if (d.shown) {
                show_all();
                if (SDL_GetTicks64() >= d.settled_after_ms) {
                    input_expose(d.shown, nullptr);
                }
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            unsettle();
            show_all();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            if (!*closing && d.shown) {
                *closing = true;
                input_close_request(d.shown);
            }
            break;
        case SDL_WINDOWEVENT_SHOWN:
            unsettle();
            apply_grab();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            apply_grab();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

bool pump(int timeout_ms) {
    if (!desk().open) {
        return false;
    }
    desktop::poll();
    SDL_Event e;
    if (!SDL_PollEvent(&e)) {
        if (timeout_ms == 0) {
            return false;
        }
        // Wait in slices, so that a keymap loaded while nothing happens is still dealt with.
        const uint64_t start = SDL_GetTicks64();
        for (;;) {
            int slice = 250;
            if (timeout_ms > 0) {
                const uint64_t waited = SDL_GetTicks64() - start;
                if (waited >= static_cast<uint64_t>(timeout_ms)) {
                    return false;
                }
                slice = static_cast<int>(std::min<uint64_t>(250, timeout_ms - waited));
            }
            if (SDL_WaitEventTimeout(&e, slice)) {
                break;
            }
            desktop::poll();
        }
    }
    bool closing = false;
    do {
        dispatch(e, &closing);
    } while (SDL_PollEvent(&e));
    flush_unknown_key();
    return true;
}

bool open_audio() {
    Desktop& d = desk();
    if (d.audio_tried) {
        return d.audio != 0;
    }
    d.audio_tried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512; // a small buffer: the beep starts right after its shape appears
    SDL_AudioSpec have{};
    d.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!d.audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    d.audio_rate = have.freq;
    SDL_PauseAudioDevice(d.audio, 0);
    return true;
}

void tone(DWORD frequency, DWORD duration_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(duration_ms);
    Desktop& d = desk();
    if (open_audio()) {
        std::vector<int16_t> samples = synthesize_tone(frequency, duration_ms, d.audio_rate);
        if (!samples.empty() &&
            SDL_QueueAudio(d.audio, samples.data(),
                           static_cast<Uint32>(samples.size() * sizeof(int16_t))) == 0) {
            // Until the device has taken it all, with a margin in case it stalls.
            const Clock::time_point limit = end + std::chrono::milliseconds(250);
            while (SDL_GetQueuedAudioSize(d.audio) > 0 && Clock::now() < limit) {
                SDL_Delay(1);
            }
        }
    }
    // The call lasts the tone's length even without a sound device.
    std::this_thread::sleep_until(end);
}

void inhibit_screensaver(bool on) {
    if (!desk().open) {
        return;
    }
    if (on) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

void grab_keyboard(bool on) {
    Desktop& d = desk();
    d.grab_wanted = on;
    apply_grab();
    if (on && d.open) {
        // On Wayland only the desktop's own bindings are changed, not an X keymap.
        desktop::hold(nullptr, on_x11());
    } else if (!on) {
        desktop::release();
    }
}

uint64_t now_ms() {
    return SDL_GetTicks64();
}

Driver g_sdl{
    "sdl",    open,    close, screen_size, work_area,           window_changed, window_destroyed,
    set_icon, present, pump,  tone,        inhibit_screensaver, grab_keyboard,  now_ms};

} // namespace
} // namespace posix::sdl

namespace posix {
Driver* sdl_driver() {
    return &sdl::g_sdl;
}
} // namespace posix
