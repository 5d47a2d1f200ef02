// What the SDL driver's files share: the display window, the windows the layer shows, sound.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>

#include <windows.h>

#include "drivers/driver.h"
#include "drivers/sdl/keys.h"

typedef struct _cairo_surface cairo_surface_t;

namespace posix::sdl {

// A top-level window of the layer, as user32 last described it.
struct TopLevel {
    RECT rect{};
    bool visible = false;
    uint64_t shown_order = 0; // the most recently shown visible window is the one on screen
    cairo_surface_t* surface = nullptr; // user32's, valid until the next change
    bool presented = false;             // some of its pixels were put on the display
    bool black_background = false;      // the server shows black where nothing was put yet
    cairo_surface_t* mapped = nullptr;  // the surface whose memory both sides have mapped
    std::string title;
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
    // Where the window's own surface is not to be had (SDL 2 on Wayland when the surface may
    // not be emulated): a renderer and one streaming texture holding the whole canvas.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool present_failed = false; // said once on standard error
    bool grab_wanted = false;
    // On X11 the hold is an active keyboard grab of our own: whether it is had, and whether
    // something may have ended it since it was last taken.
    bool x_held = false;
    bool x_hold_dirty = false;
    bool x_pointer_held = false; // the pointer's grab, taken with the keyboard's
    int dpi = 0;                 // the desktop's logical resolution, read once
    // When the display window was last mapped or resized. The exposures that follow (one or
    // several, as the window manager settles it) only ask for the pixels the layer keeps;
    // they are not an uncovering that the program must repaint, which would erase what it
    // painted when it showed the window.
    uint64_t settled_after_ms = 0;
    // The first exposure since then belongs to the mapping however late it comes: a busy
    // compositor may answer after the settling time.
    bool first_exposure_pending = false;
    // The code each held key went down with, so that its release matches even when the
    // modifiers changed in between (Ctrl let go before Pause, say).
    std::map<SDL_Scancode, KeyCode> down;
    // SDL drops keys it has no code for. On X11 the raw press is seen first: when no SDL key
    // event follows it, the key is one of those and is delivered here instead.
    bool raw_pending = false;
    unsigned raw_keycode = 0;
    std::set<unsigned> raw_down;
    bool event_watch = false; // events.cpp's, which ends its wait for another thread's event
};

Desktop& desk();
bool on_x11();

// window.cpp: the display window and what it shows.
void apply_grab();
void show_all();
void unsettle();
void window_changed(HWND hwnd, const RECT& screen_rect, bool visible, cairo_surface_t* surface);
void window_destroyed(HWND hwnd);
void set_title(HWND hwnd, const char* title);
void set_icon(HWND hwnd, cairo_surface_t* picture);
void present(HWND hwnd, cairo_surface_t* surface, const Damage& damage);
// Work left from the first frame, done when nothing else is waiting: the memory of a window's
// shared pixels, mapped at once here and by the server rather than page by page at strokes.
void idle_work();
// A window's pixels where the display can take them without a copy; nullptr: make your own.
cairo_surface_t* create_surface(int width, int height);
void destroy_presenter();

// hold.cpp: the keyboard and pointer kept whatever window the desktop makes active, and the
// covers of the other monitors kept up to date.
void keep_hold();
// Whether the keyboard is wanted but not had yet (another client holds it): the event wait
// then wakes now and then to try again.
bool hold_pending();
void hold_event(const SDL_SysWMmsg* msg);

// wayland.cpp: the logical resolution of a Wayland desktop.
int wayland_logical_dpi();

// events.cpp: desktop events into the input sink.
bool pump(int timeout_ms);

// sound.cpp: the device is opened off the UI thread, from the driver's start; a tone never
// waits on the sound server. close_audio returns false when the device could not be closed
// in a short time (SDL's audio thread waits on a server that does not answer): SDL's audio
// must then be left alone.
void start_audio();
void tone(DWORD frequency, DWORD duration_ms);
bool close_audio();

} // namespace posix::sdl
