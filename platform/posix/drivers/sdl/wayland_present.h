// Showing the layer's pixels on Wayland without a GL context: surfaces in memory the
// compositor reads itself (wl_shm), attached to the canvas's own wl_surface.
#pragma once

#include <SDL.h>

typedef struct _cairo_surface cairo_surface_t;

namespace posix::sdl {

// Whether surfaces of shared memory are to be tried: not when BONKABOO_WAYLAND_SHM=0 asks for
// the renderer, nor once the compositor or SDL refused them.
bool wayland_shm_wanted();
// A black xRGB (Cairo RGB24) surface in memory the compositor can read, or nullptr (the
// caller then makes an ordinary one).
cairo_surface_t* wayland_shm_surface(int width, int height);
bool wayland_is_shm(cairo_surface_t* surface);
// Shows boxes of such a surface (surface coordinates) on the window, which is the part `view`
// of the surface (it must lie inside it; else false, and nothing more is shown), at the next
// wayland_flush. False when the compositor or SDL refuses (said once on standard error): the
// caller shows the canvas its own way from then on.
bool wayland_present(SDL_Window* window, cairo_surface_t* surface, const SDL_Rect& view,
                     const SDL_Rect* boxes, int count);
// Hands the compositor what the presents since the last call left, one commit for all of
// them: at once where it has a buffer free, else as soon as it gives one back; never waits for
// it. False when it refused a buffer (said once): the canvas is to be shown another way.
bool wayland_flush();
// Handles what the compositor said to us (buffers given back) without waiting.
void wayland_dispatch();
// While a present waits for a buffer: waits for one and for SDL's events together, up to
// *wait_ms (negative: without limit). True with an event in *e. Otherwise *wait_ms is what
// is left of it (0: the time is up, or the program is asked to end) and nothing waits any
// more.
bool wayland_wait_event(SDL_Event* e, int* wait_ms);
// Ends our part of the connection; surfaces still alive keep their memory.
void wayland_close_presenter();

} // namespace posix::sdl
