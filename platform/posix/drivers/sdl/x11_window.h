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

} // namespace posix::sdl
