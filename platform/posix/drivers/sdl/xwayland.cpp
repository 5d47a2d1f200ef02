// Asking Xwayland's compositor to let the toy's X11 keyboard grab hold the desktop's shortcuts.
#include "drivers/sdl/xwayland.h"

#include <cstring>

#include <X11/extensions/Xrandr.h>

#include "drivers/sdl/x11_window.h"
#include "drivers/x11_error_trap.h"

namespace posix::sdl {

bool x11_on_xwayland(SDL_Window* window) {
    XWindow w = x_window_of(window);
    if (!w.display) {
        return false;
    }
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(w.display, "XWAYLAND", &opcode, &event, &error)) {
        return true; // Xwayland 23 and later say so
    }
    // Before that, its outputs are its mark: XWAYLAND0, XWAYLAND1...
    if (!XRRQueryExtension(w.display, &event, &error)) {
        return false;
    }
    bool xwayland = false;
    XErrorTrap trap(w.display);
    if (XRRScreenResources* res =
            XRRGetScreenResourcesCurrent(w.display, DefaultRootWindow(w.display))) {
        for (int i = 0; i < res->noutput && !xwayland; ++i) {
            if (XRROutputInfo* out = XRRGetOutputInfo(w.display, res, res->outputs[i])) {
                xwayland = std::strncmp(out->name, "XWAYLAND", 8) == 0;
                XRRFreeOutputInfo(out);
            }
        }
        XRRFreeScreenResources(res);
    }
    trap.ok();
    return xwayland;
}

void xwayland_allow_grab(SDL_Window* window) {
    XWindow w = x_window_of(window);
    if (!w.display || !x11_on_xwayland(window)) {
        return;
    }
    // A message to the root window naming ours, as the window manager hears requests: GNOME's
    // compositor marks the window as one that may grab the keyboard.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.window;
    e.xclient.message_type = XInternAtom(w.display, "_XWAYLAND_MAY_GRAB_KEYBOARD", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    XErrorTrap trap(w.display);
    XSendEvent(w.display, DefaultRootWindow(w.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    trap.ok();
}

} // namespace posix::sdl
