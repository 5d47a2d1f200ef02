// Translation of desktop key events into virtual-key codes and PC scan codes.
#pragma once

#include <SDL.h>

#include <windows.h>

namespace posix::sdl {

struct KeyCode {
    UINT vk;       // the virtual-key code
    UINT scan;     // the PC (set 1) scan code, without its E0 prefix
    bool extended; // the key's code carries the E0 prefix
};

// Code given to a key the table does not know, so that it still arrives as a key.
constexpr UINT kUnassignedVk = 0xE8;

// The key code of one key event: sc is the physical key, sym the layout's symbol for it (a
// letter or digit there names the key as the layout does), mod the modifier and lock state.
KeyCode translate_key(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod);

} // namespace posix::sdl
