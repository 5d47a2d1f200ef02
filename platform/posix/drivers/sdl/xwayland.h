// The X11 driver inside a Wayland session: what Xwayland's compositor needs of the toy.
#pragma once

#include <SDL.h>

namespace posix::sdl {

// Whether the window's X server is Xwayland (it offers the XWAYLAND extension).
bool x11_on_xwayland(SDL_Window* window);

// Asks the compositor to honour the window's keyboard grab: without this GNOME's compositor
// keeps its shortcuts (Super, Alt+F2, the console keys) for itself while an Xwayland client
// holds the keyboard. The window must be mapped, so that the compositor knows it; the grab taken
// after this is then kept as the keyboard-shortcuts inhibition of its surface. Nothing is sent
// to a plain X server.
void xwayland_allow_grab(SDL_Window* window);

} // namespace posix::sdl
