// What the SDL driver reads of the X display itself, on a connection of its own: the primary
// monitor, the desktop's logical resolution and whether a window manager runs. Apart because
// Xlib's names clash with Win32's.
#pragma once

#include <SDL.h>

namespace posix::sdl {

// The primary monitor (RandR's, or its first) of the X display, in root coordinates. False
// where the server names no monitor.
bool x11_primary_monitor(SDL_Rect* rect);

// The logical resolution that the `Xft.dpi` resource of the X display names, or 96.
int x11_logical_dpi();

// The same from a resource string as XResourceManagerString returns it (null: none): the
// value rounded and kept within 48..480; 96 where it is missing, not a number or not positive.
int logical_dpi_from_resources(const char* resources);

// Whether a window manager runs on the X display (null: $DISPLAY), by the EWMH check window.
// Without one nothing answers a request for full screen, and SDL waits for the answer.
bool x11_window_manager_running(const char* display);

} // namespace posix::sdl
