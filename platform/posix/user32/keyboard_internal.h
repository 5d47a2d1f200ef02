// How a key event travels inside user32: hooks, key states and the message queue meet here.
#pragma once

#include <windows.h>

namespace posix {

// --- hooks (user32/hook.cpp) ---
// Runs the low-level keyboard chain, newest hook first, for one physical key event.
// Returns true when a hook returned non-zero: the event is dropped.
bool run_lowlevel_keyboard_hooks(WPARAM message, KBDLLHOOKSTRUCT* info);
// Runs the calling thread's WH_KEYBOARD chain for a key message being retrieved
// (code HC_ACTION, wParam the virtual key, lParam the message's lParam). Returns true when a
// hook returned non-zero: the message is discarded.
bool run_thread_keyboard_hooks(WPARAM vk, LPARAM lparam);
// Number of installed WH_KEYBOARD_LL hooks (the first one grabs the desktop's keyboard).
int lowlevel_hook_count();

// --- key states (user32/keystate.cpp) ---
// Shift, Ctrl and Alt: each has a generic code and a code for either side.
struct Modifier {
    UINT generic, left, right;
};
// The modifier that vk is one of the codes of, or nullptr.
const Modifier* modifier_of(UINT vk);
// The physical state, as GetAsyncKeyState reports it. Specific keys (VK_LCONTROL ...) also
// set their generic key (VK_CONTROL ...).
void async_key_event(UINT vk, bool up);
bool async_key_down(UINT vk);
// The thread's state, as GetKeyState reports it: updated when a key message is retrieved.
void thread_key_message(UINT message, WPARAM vk, LPARAM lparam);
// The key a key message is about: its virtual key, with the side of a modifier (VK_RSHIFT ...).
UINT message_key(WPARAM vk, LPARAM lparam);
void reset_key_states();

// --- message queue (user32/message.cpp) ---
// Queues a key message from the input sink for the focus window (or the active window) of
// the thread that owns it. An auto-repeat joins its key's key-down still waiting there; past
// the queue's limit a press is dropped, but no change of a key's state is. False when there is
// no such window or the message was dropped.
bool queue_key_message(UINT message, WPARAM vk, LPARAM lparam);

} // namespace posix
