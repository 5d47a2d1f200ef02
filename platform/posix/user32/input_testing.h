// What the test seam reads back from, and resets in, the keyboard path.
#pragma once

#include <windows.h>

namespace posix {

// Removes every installed hook (and releases the keyboard grab with the last low-level one).
void remove_all_hooks();
// Number of installed hooks of one type (WH_KEYBOARD, WH_KEYBOARD_LL).
int hook_count(int id_hook);

// The outcome of the latest physical key event: dropped by a low-level hook, or the key
// message it became (queued or not).
struct KeyEventOutcome {
    bool dropped = false;
    bool queued = false;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
};
const KeyEventOutcome& last_key_event();

} // namespace posix
