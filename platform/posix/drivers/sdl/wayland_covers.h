// Black, inert surfaces over every output of a Wayland desktop but the canvas's.
#pragma once

#include <SDL.h>

namespace posix::sdl {

// Covers every output other than the one the window is on, for as long as the toy runs: each
// cover is a fullscreen toplevel of our own on SDL's connection showing one black buffer, as
// small as the compositor allows (one pixel scaled up where it offers the viewporter). Outputs
// added later are covered too. Nothing on a desktop that is not Wayland's.
void wayland_cover_outputs(SDL_Window* window);
// Answers the compositor's requests to the covers (configure, ping): call it often.
void wayland_covers_dispatch();
// Takes the covers down (they go with the connection too, however the process ends).
void wayland_uncover();

} // namespace posix::sdl
