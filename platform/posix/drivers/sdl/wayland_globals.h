// What a Wayland compositor offers, asked on SDL's own connection through a queue of our own.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <SDL.h>

namespace posix::sdl {

// The globals of the compositor behind the window, by interface name with their versions;
// empty where the window is not a Wayland one. Our requests and their answers go through a
// private queue, so SDL's own events are neither taken nor delayed.
std::map<std::string, uint32_t> wayland_globals(SDL_Window* window);

// Says once on standard error what the compositor lacks for the hold: the keyboard-shortcuts
// inhibition (without it the compositor's own shortcuts stay active) and the idle inhibition
// (without it the screen saver may start).
void wayland_check_hold(SDL_Window* window);

// Asks the compositor to keep its own shortcuts away from the window while `on` (the
// keyboard-shortcuts inhibition, as SDL's keyboard grab asks for it), or lets them go; asked
// anew at each call, since the compositor grants it only to a focused surface. Unlike SDL,
// it hears the answer: when the inhibition is not active by the time keys arrive while the
// window has the focus, that is said once on standard error. False where the window is not a
// Wayland one or the compositor offers no inhibition (SDL's own grab is then used).
bool wayland_hold_keyboard(SDL_Window* window, bool on);
// Keeps the pointer on the window's surface while `on` (SDL confines it through the
// compositor's pointer constraints): a click on another monitor would give another window the
// keyboard. SDL confines only a pointer the seat has when asked, so the confinement is asked
// anew whenever the pointer enters the window (a mouse plugged in later, or the first one).
void wayland_confine_pointer(SDL_Window* window, bool on);
// Lets go of everything asked on SDL's connection, before SDL closes it.
void wayland_release();

} // namespace posix::sdl
