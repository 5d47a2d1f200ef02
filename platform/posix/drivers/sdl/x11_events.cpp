// The raw X key events behind SDL's events, apart because Xlib's names clash with Win32's.
#include "drivers/sdl/x11_events.h"

#include <SDL_syswm.h>

namespace posix::sdl {

bool x11_key_event(const SDL_SysWMmsg* msg, unsigned* keycode, bool* press) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!msg || msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& e = msg->msg.x11.event;
    if (e.type != KeyPress && e.type != KeyRelease) {
        return false;
    }
    *keycode = e.xkey.keycode;
    *press = e.type == KeyPress;
    return true;
#else
    (void)msg;
    (void)keycode;
    (void)press;
    return false;
#endif
}

} // namespace posix::sdl
