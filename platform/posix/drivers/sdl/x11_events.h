// The raw X key events behind SDL's events, for keys SDL itself has no code for.
#pragma once

#include <SDL.h>

namespace posix::sdl {

// The X key press or release carried by a window-system event; false for anything else.
bool x11_key_event(const SDL_SysWMmsg* msg, unsigned* keycode, bool* press);

// Whether a window-system event tells of a keyboard mapping change (sent to every client).
bool x11_mapping_event(const SDL_SysWMmsg* msg);

// Whether a window manager runs on the X display (null: $DISPLAY), by the EWMH check window.
// Without one nothing answers a request for full screen, and SDL waits for the answer.
bool x11_window_manager_running(const char* display);

} // namespace posix::sdl
