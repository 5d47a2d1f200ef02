// The X11 side of holding the keyboard and the pointer, apart because Xlib's names clash with
// Win32's.
#pragma once

#include <SDL.h>

namespace posix::sdl {

enum class X11Grab {
    held,         // the display window has the keyboard
    busy,         // another client holds it, or froze it
    not_viewable, // the window is not on screen (yet)
    failed,       // not an X window, or the server refused for another reason
};

// Takes the keyboard for the display window with an active grab on SDL's own connection, so
// that every key comes to it whichever window the window manager makes active.
X11Grab x11_grab_keyboard(SDL_Window* window);

// Takes the pointer for the display window the same way, confined to it: its events still come
// to the window, and no button or wheel reaches another window or the window manager.
X11Grab x11_grab_pointer(SDL_Window* window);

// Lets the pointer go, where this connection holds it.
void x11_release_pointer(SDL_Window* window);

// Asks the window manager to show the display window on every virtual desktop, where it does
// not already.
void x11_stick(SDL_Window* window);

// Whether a raw event says that another window took the focus from the display window or
// covers part of it.
bool x11_hold_threatened(SDL_Window* window, const SDL_SysWMmsg* msg);

// Whether a raw event is one after which SDL may have let the pointer's grab go without a
// word (it does so itself at a button press or release and at a crossing of the window).
bool x11_pointer_grab_touched(SDL_Window* window, const SDL_SysWMmsg* msg);

// Puts the display window above the others again and gives it back the input focus.
void x11_reclaim(SDL_Window* window);

// Asks for the display window's visibility changes, so that a window mapped above it is seen.
void x11_watch(SDL_Window* window);

} // namespace posix::sdl
