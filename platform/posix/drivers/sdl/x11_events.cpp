// The raw X key events behind SDL's events, apart because Xlib's names clash with Win32's.
#include "drivers/sdl/x11_events.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "drivers/x11_error_trap.h"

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

bool x11_mapping_event(const SDL_SysWMmsg* msg) {
#if defined(SDL_VIDEO_DRIVER_X11)
    return msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == MappingNotify;
#else
    (void)msg;
    return false;
#endif
}

namespace {

// The window named by the root's (or that window's own) _NET_SUPPORTING_WM_CHECK, or None.
::Window check_window(Display* d, ::Window of, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window found = None;
    if (XGetWindowProperty(d, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data) {
        found = *reinterpret_cast<::Window*>(data);
    }
    if (data) {
        XFree(data);
    }
    return found;
}

} // namespace

bool x11_window_manager_running(const char* name) {
    Display* d = XOpenDisplay(name);
    if (!d) {
        return false;
    }
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    bool running = false;
    {
        XErrorTrap trap(d, false); // a stale check window is no error
        ::Window w = check_window(d, DefaultRootWindow(d), check);
        // A live manager's check window names itself; a dead one's is gone or names nothing.
        running = w != None && check_window(d, w, check) == w;
        trap.ok();
    }
    XCloseDisplay(d);
    return running;
}

} // namespace posix::sdl
