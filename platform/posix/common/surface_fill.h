// What the layer knows of a window surface's pixels without reading them: whether all of them
// hold one colour (a new surface is black, a fill over all of it leaves its colour, any other
// drawing forgets), and the boxes a present may show by filling instead of copying.
#pragma once

#include <windows.h>

typedef struct _cairo_surface cairo_surface_t;

namespace posix {

// A box filled with one colour.
struct SolidFill {
    RECT box;
    COLORREF color;
};

void surface_set_uniform(cairo_surface_t* surface, COLORREF color);
void surface_forget_uniform(cairo_surface_t* surface);
// True, with the colour, when every pixel of the surface is known to hold it.
bool surface_uniform(cairo_surface_t* surface, COLORREF* color);

} // namespace posix
