// Icons of the layer: handles holding a 32 x 32 picture.
#pragma once

#include <windows.h>

typedef struct _cairo_surface cairo_surface_t;

namespace posix {

// The picture of an icon (ARGB, 32 x 32), or nullptr for a handle that is not an icon.
cairo_surface_t* icon_picture(HICON icon);

} // namespace posix
