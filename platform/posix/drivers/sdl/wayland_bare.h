// A Wayland window that SDL leaves bare: a wl_surface without EGL, for the canvas presented
// from shared memory.
#pragma once

namespace posix::sdl {

// Prepares SDL to make the next window bare; true: create it with SDL_WINDOW_VULKAN. False
// (nothing changed) where the stand-in cannot be loaded: the window is then SDL's usual EGL
// window and the driver's shared-memory present works on it as well, at the GL driver's cost.
bool wayland_prepare_bare_window();
// After the bare window is destroyed: what the preparation loaded goes.
void wayland_release_bare_window();

} // namespace posix::sdl
