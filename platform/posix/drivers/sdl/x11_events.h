// The raw X key events behind SDL's events, for keys SDL itself has no code for, and the wait
// for X input.
#pragma once

#include <SDL.h>

struct _XDisplay;

namespace posix::sdl {

// The X key press or release carried by a window-system event; false for anything else.
bool x11_key_event(const SDL_SysWMmsg* msg, unsigned* keycode, bool* press);

// Whether a window-system event tells of a keyboard mapping change (sent to every client).
bool x11_mapping_event(const SDL_SysWMmsg* msg);

// How a wait for X input ended.
enum class XWait {
    input,       // something came, or a signal: let SDL read it; if no event results, wait again
    woken,       // x11_wake_wait was called
    timeout,     // the time given passed
    unavailable, // no X connection to wait on, or no way to: wait SDL's own way
};

// Waits until the X connection behind `window` (SDL's own) has events for SDL to read, whether
// still to arrive or already read into Xlib's queue by an earlier call, until x11_wake_wait is
// called, or until `timeout_ms` has passed (negative: no limit). The X connection alone is
// waited on: SDL then reads and queues the events without the wake-up message its own wait
// sends itself for every event queued while it waits.
XWait x11_wait_input(SDL_Window* window, int timeout_ms);
XWait x11_wait_input(_XDisplay* display, int timeout_ms);

// Ends the current or the next x11_wait_input from any thread.
void x11_wake_wait();

} // namespace posix::sdl
