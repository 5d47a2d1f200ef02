// Black windows over the monitors beside the canvas's, so that nothing there can be seen or
// reached while the toy runs; apart because Xlib's names clash with Win32's.
#pragma once

#include <SDL.h>

namespace posix::sdl {

// Covers each RandR monitor of the display window's screen that does not meet `canvas` (root
// coordinates) with a black window of the server's own painting, which the window manager
// does not manage (never focused, on every virtual desktop), raised above whatever comes over
// it; takes away covers whose monitor went.
// The covers belong to SDL's connection, so the server removes them when the process ends
// however it ends. Nothing is made where there is no other monitor.
void x11_cover_monitors(SDL_Window* window, const SDL_Rect& canvas);

// Handles a raw event meant for a cover (raises it when something comes over it). True when
// the event says that the screen's monitors may have changed: then cover them again.
bool x11_covers_event(const SDL_SysWMmsg* msg);

// Takes every cover away; the next x11_cover_monitors starts afresh.
void x11_uncover();

} // namespace posix::sdl
