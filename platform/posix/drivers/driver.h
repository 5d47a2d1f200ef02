// The one table of functions a display, input and sound backend fills in.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "common/surface_fill.h"

typedef struct _cairo_surface cairo_surface_t;

namespace posix {

// What a present shows of a window's pixels, in client coordinates: first the fills, in the
// order they were made, each box all of its colour; then the boxes, copied from the surface.
// A driver may copy a fill's box from the surface as well: the surface holds its colour there,
// or what was drawn over it since, which a later fill or a box shows anyway.
struct Damage {
    const RECT* boxes = nullptr;
    int count = 0;
    const SolidFill* fills = nullptr;
    int fill_count = 0;
};

struct Driver {
    const char* name;
    // Connects to the desktop; on failure returns false and says why in *error.
    bool (*open)(std::string* error);
    void (*close)();
    // Size of the primary display, and the part of it not taken by panels.
    void (*screen_size)(int* width, int* height);
    void (*work_area)(RECT* area);
    // A black xRGB (Cairo RGB24) pixel surface for a window, in memory the desktop shows
    // without a copy; nullptr when it has none such (the layer then makes an ordinary one).
    // The layer presents whatever it draws there.
    cairo_surface_t* (*create_surface)(int width, int height);
    // A top-level window appeared, moved, was shown or hidden, or went away. `surface` holds
    // its client pixels; it stays the window's until the next change or its destruction.
    void (*window_changed)(HWND hwnd, const RECT& screen_rect, bool visible,
                           cairo_surface_t* surface);
    void (*window_destroyed)(HWND hwnd);
    // A top-level window's title changed.
    void (*set_title)(HWND hwnd, const char* title);
    void (*set_icon)(HWND hwnd, cairo_surface_t* picture);
    // Shows what was drawn on a window's pixels.
    void (*present)(HWND hwnd, cairo_surface_t* surface, const Damage& damage);
    // Moves pending desktop events into the input sink (input.h); waits up to timeout_ms
    // (negative: without limit) when none are pending. Returns false when nothing came.
    bool (*pump)(int timeout_ms);
    // Plays a tone and returns when it is over.
    void (*tone)(DWORD frequency, DWORD duration_ms);
    void (*inhibit_screensaver)(bool on);
    // The keyboard held for the program's windows (on: from the first low-level keyboard
    // hook), or let go. More than a grab: holding also takes the desktop's ways out away (the
    // X keymap's console-switch and server-kill keys, GNOME's and KDE's own bindings; see
    // drivers/escapes/) and starts the watchdog process that gives them back if this one dies.
    void (*hold_keyboard)(bool on);
    // Milliseconds on a monotonic clock.
    uint64_t (*now_ms)();
    // The desktop's logical resolution in dots per inch (96 at 100 % scale).
    int (*logical_dpi)();
};

// The table's entries by name, for a driver that fills it from functions of the same names:
//   #define FILL(entry) t.entry = entry;  POSIX_DRIVER_ENTRIES(FILL)
// clang-format off
#define POSIX_DRIVER_ENTRIES(X) \
    X(open) \
    X(close) \
    X(screen_size) \
    X(work_area) \
    X(create_surface) \
    X(window_changed) \
    X(window_destroyed) \
    X(set_title) \
    X(set_icon) \
    X(present) \
    X(pump) \
    X(tone) \
    X(inhibit_screensaver) \
    X(hold_keyboard) \
    X(now_ms) \
    X(logical_dpi)
// clang-format on

// The driver in use; chosen once by platform start-up (or by the test seam).
Driver& driver();
void set_driver(Driver* d);

Driver* headless_driver();
// The desktop driver (SDL2: X11 and Wayland).
Driver* sdl_driver();

} // namespace posix
