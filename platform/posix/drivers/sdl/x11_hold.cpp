// The X11 side of the keyboard and pointer hold.
#include "drivers/sdl/x11_hold.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "drivers/sdl/x11_window.h"
#include "drivers/x11_error_trap.h"

namespace posix::sdl {
namespace {

bool viewable(const XWindow& w) {
    XWindowAttributes a;
    return XGetWindowAttributes(w.display, w.window, &a) && a.map_state == IsViewable;
}

X11Grab grab_result(int status) {
    switch (status) {
    case GrabSuccess:
        return X11Grab::held;
    case AlreadyGrabbed:
    case GrabFrozen:
        return X11Grab::busy;
    case GrabNotViewable:
        return X11Grab::not_viewable;
    default:
        return X11Grab::failed;
    }
}

} // namespace

X11Grab x11_grab_keyboard(SDL_Window* window) {
    XWindow w = x_window_of(window);
    if (!w.display) {
        return X11Grab::failed;
    }
    int status = GrabNotViewable;
    {
        XErrorTrap trap(w.display);
        status =
            XGrabKeyboard(w.display, w.window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        trap.ok();
    }
    return grab_result(status);
}

X11Grab x11_grab_pointer(SDL_Window* window) {
    XWindow w = x_window_of(window);
    if (!w.display) {
        return X11Grab::failed;
    }
    int status = GrabNotViewable;
    {
        XErrorTrap trap(w.display);
        // Owner events: what SDL asked of its window keeps coming as before. A button press of
        // SDL's own would grab the pointer again without the confinement and let it go at the
        // release; the driver turns that off.
        status = XGrabPointer(w.display, w.window, True,
                              ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                              GrabModeAsync, GrabModeAsync, w.window, None, CurrentTime);
        trap.ok();
    }
    return grab_result(status);
}

void x11_release_pointer(SDL_Window* window) {
    XWindow w = x_window_of(window);
    if (!w.display) {
        return;
    }
    XUngrabPointer(w.display, CurrentTime);
    XFlush(w.display);
}

void x11_stick(SDL_Window* window) {
    XWindow w = x_window_of(window);
    if (!w.display) {
        return;
    }
    const unsigned long kAllDesktops = 0xFFFFFFFFul;
    bool stuck = false;
    {
        XErrorTrap trap(w.display);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(w.display, w.window,
                               XInternAtom(w.display, "_NET_WM_DESKTOP", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 1) {
            stuck = (*reinterpret_cast<unsigned long*>(data) & kAllDesktops) == kAllDesktops;
        }
        if (data) {
            XFree(data);
        }
        trap.ok();
    }
    if (stuck) {
        return;
    }
    // So that a switch of desktop that gets through still leaves the canvas showing and held;
    // a window manager that will not changes nothing else.
    x_ask_window_manager(w.display, w.window, "_NET_WM_DESKTOP", static_cast<long>(kAllDesktops),
                         1);
    x_ask_window_manager(w.display, w.window, "_NET_WM_STATE", 1 /* add */,
                         static_cast<long>(XInternAtom(w.display, "_NET_WM_STATE_STICKY", False)));
    XFlush(w.display);
}

namespace {

// The X event a window-system message carries when it is about `window`'s own X window.
const XEvent* event_on(SDL_Window* window, const SDL_SysWMmsg* msg) {
    if (!msg || msg->subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    const XWindow w = x_window_of(window);
    const XEvent* e = &msg->msg.x11.event;
    return w.display && e->xany.window == w.window ? e : nullptr;
}

} // namespace

bool x11_hold_threatened(SDL_Window* window, const SDL_SysWMmsg* msg) {
    const XEvent* event = event_on(window, msg);
    if (!event) {
        return false;
    }
    const XEvent& e = *event;
    switch (e.type) {
    case FocusOut:
        // The grab's own focus events, and the pointer's moves inside the window, are not a
        // change of the active window.
        return e.xfocus.mode != NotifyGrab && e.xfocus.mode != NotifyUngrab &&
               e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer;
    case VisibilityNotify:
        return e.xvisibility.state != VisibilityUnobscured;
    case UnmapNotify:
        return true;
    case LeaveNotify:
        // The pointer held stays inside: it left only where the pointer's grab was lost. SDL
        // also lets the keyboard go then, when it did not make the window full screen itself.
        return e.xcrossing.mode == NotifyNormal && e.xcrossing.detail != NotifyInferior;
    default:
        return false;
    }
}

bool x11_pointer_grab_touched(SDL_Window* window, const SDL_SysWMmsg* msg) {
    const XEvent* event = event_on(window, msg);
    if (!event) {
        return false;
    }
    switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
    case EnterNotify:
    case LeaveNotify:
    case FocusIn:
        return true;
    default:
        return false;
    }
}

void x11_reclaim(SDL_Window* window) {
    XWindow w = x_window_of(window);
    if (!w.display || !viewable(w)) {
        return;
    }
    // A window manager hands the focus to a newly mapped window of another client, which
    // would leave the display window below it; a screen locker takes both back at once.
    XErrorTrap trap(w.display);
    XRaiseWindow(w.display, w.window);
    XSetInputFocus(w.display, w.window, RevertToParent, CurrentTime);
    trap.ok();
}

void x11_watch(SDL_Window* window) {
    XWindow w = x_window_of(window);
    XWindowAttributes a;
    if (!w.display || !XGetWindowAttributes(w.display, w.window, &a)) {
        return;
    }
    // Added to what SDL asked for, which stays.
    XSelectInput(w.display, w.window, a.your_event_mask | VisibilityChangeMask);
    XFlush(w.display);
}

} // namespace posix::sdl
