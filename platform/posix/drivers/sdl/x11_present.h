// Showing the layer's pixels on X11 without a copy in this process: surfaces in memory the
// X server reads itself (MIT-SHM), apart because Xlib's names clash with Win32's.
#pragma once

#include <SDL.h>

typedef struct _cairo_surface cairo_surface_t;

namespace posix::sdl {

// A black xRGB (Cairo RGB24) surface in memory shared with the X server of $DISPLAY, or
// nullptr where that cannot be had (no MIT-SHM, a remote server, pixels of another layout):
// the caller then makes an ordinary one.
cairo_surface_t* x11_shared_surface(int width, int height);
bool x11_is_shared(cairo_surface_t* surface);
// Puts boxes of a shared surface on the window (box i from (src[i].x, src[i].y) of the
// surface to (src[i].x - dx, src[i].y - dy) of the window) and waits until the server has
// taken the pixels, so that they are on the screen before the caller goes on. False when the
// window cannot take them (another visual); then nothing was put.
bool x11_put_shared(SDL_Window* window, cairo_surface_t* surface, const SDL_Rect* src, int count,
                    int dx, int dy);
// Fills boxes of the window (window coordinates), box i all of xRGB colour xrgb[i], in order,
// on the server: no pixels need be sent. False when the window cannot take xRGB words as they
// are; then nothing was filled.
bool x11_fill(SDL_Window* window, const SDL_Rect* boxes, const uint32_t* xrgb, int count);
// Has this process's pages of a shared surface made and mapped now rather than one by one at
// the first pixels painted on each.
void x11_map_memory(cairo_surface_t* surface);
// Lets the X server fill what the window has not been given yet with black, by itself: no
// pixels need be sent before the first that were painted.
bool x11_black_background(SDL_Window* window);
// Ends the connection; surfaces still alive keep their memory until they are destroyed.
void x11_close_presenter();

} // namespace posix::sdl
