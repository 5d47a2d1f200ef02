// What the SDL driver's files share: the display window and the windows the layer shows, and
// the functions each file offers the others.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <SDL.h>

#include <windows.h>

#include "drivers/driver.h"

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

// What the files of the driver share, from its open to its close; each file keeps the rest
// of its state itself, with a reset that close() calls.
struct DriverState {
    bool open = false;
    SDL_Window* window = nullptr;
    SDL_Rect bounds{}; // what the canvas covers: the primary monitor, in SDL's coordinates
    HWND shown = nullptr;
    std::map<HWND, TopLevel> windows;
    uint64_t order = 0; // the last shown_order given
};

DriverState& driver_state();
bool on_x11();

// window.cpp: the display window and what it shows. apply_hold: SDL's grabs, and on Wayland the
// compositor's inhibition, as the hold wants them.
void apply_hold();
void show_all();
void window_changed(HWND hwnd, const RECT& screen_rect, bool visible, cairo_surface_t* surface);
void window_destroyed(HWND hwnd);
void set_title(HWND hwnd, const char* title);
void set_icon(HWND hwnd, cairo_surface_t* picture);
void present(HWND hwnd, cairo_surface_t* surface, const Damage& damage);
// Before the driver waits (for events, or a tone's length): what was presented since the last
// wait goes to a compositor that takes it in commits (Wayland), all of it in one.
void flush_presents();
// Work left from the first frame, done when nothing else is waiting: the memory of a window's
// shared pixels, mapped at once here and by the server rather than page by page at strokes.
void idle_work();
// A window's pixels where the display can take them without a copy; nullptr: make your own.
cairo_surface_t* create_surface(int width, int height);
// How the pixels reach the screen, decided once the video driver is known (at open).
void choose_presenter();
void destroy_presenter();
void reset_window_state();

// hold.cpp: the keyboard and pointer kept whatever window the desktop makes active, and the
// covers of the other monitors kept up to date.
void keep_x_grabs();
// Whether the keyboard is wanted but not had yet (another client holds it): the event wait
// then wakes now and then to try again.
bool x_grabs_pending();
void x_grab_event(const SDL_SysWMmsg* msg);
// Whether the keyboard is to be held (the driver's hold_keyboard says).
void set_hold_wanted(bool on);
bool hold_wanted();
// Something (SDL's grab or its letting go, a focus change) may have ended the hold: the next
// keep_x_grabs takes it again.
void x_grabs_may_be_lost();
void reset_hold_state();

// wayland.cpp: the logical resolution of a Wayland desktop.
int wayland_logical_dpi();

// events.cpp: desktop events into the input sink.
bool pump(int timeout_ms);
// The display window was mapped or resized: the exposures that follow are not uncoverings.
void unsettle();
void reset_event_state();

// sound.cpp: the device is opened off the UI thread, from the driver's start; a tone never
// waits on the sound server. close_audio returns false when the device could not be closed
// in a short time (SDL's audio thread waits on a server that does not answer): SDL's audio
// must then be left alone.
void start_audio();
void tone(DWORD frequency, DWORD duration_ms);
bool close_audio();

} // namespace posix::sdl
