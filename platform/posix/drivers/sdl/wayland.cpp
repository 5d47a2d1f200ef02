// The SDL driver on a Wayland desktop.
#include "drivers/sdl/sdl_internal.h"

namespace posix::sdl {

// The compositor's output scale is read elsewhere; until then a Wayland desktop counts as
// 100 %.
int wayland_logical_dpi() {
    return 96;
}

} // namespace posix::sdl
