// The X display and window behind SDL's window, for the files of this folder that speak Xlib.
#pragma once

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace posix::sdl {

struct XWindow {
    Display* display = nullptr;
    ::Window window = None;
};

// Both null where the window is not an X11 one.
inline XWindow x_window_of(SDL_Window* window) {
    XWindow w;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        w.display = info.info.x11.display;
        w.window = info.info.x11.window;
    }
    return w;
}

// Asks the window manager, as EWMH has it, for a change of a mapped window's `what` (such as
// _NET_WM_STATE or _NET_WM_DESKTOP), the request coming from an application.
inline void x_ask_window_manager(Display* d, ::Window w, const char* what, long l0, long l1) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) {
        return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, what, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[3] = 1;
    XSendEvent(d, RootWindowOfScreen(a.screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

} // namespace posix::sdl
