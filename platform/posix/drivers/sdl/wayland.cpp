// What the SDL driver asks of a Wayland desktop beyond SDL itself.
#include <cstdlib>

#include "drivers/sdl/sdl_internal.h"

namespace posix::sdl {

int wayland_logical_dpi() {
    // SDL 2.26 sizes the window in the output's logical units and the compositor scales its
    // pixels by the output's scale, as Windows stretches a program that is not DPI-aware: the
    // canvas is already as large as the desktop's own text. What remains is the user's own
    // scale for programs of this kind, GDK_SCALE (a whole number, as GTK reads it).
    const char* scale = std::getenv("GDK_SCALE");
    if (scale && scale[0]) {
        char* end = nullptr;
        const long v = std::strtol(scale, &end, 10);
        if (*end == 0 && v >= 1 && v <= 8) {
            return static_cast<int>(96 * v);
        }
    }
    return 96;
}

} // namespace posix::sdl
