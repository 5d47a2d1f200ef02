// The test seam of the keyboard path: physical keys, key states, hook chains and the grab.
#pragma once

#include <windows.h>

namespace seam {

// No hooks installed, every key up in both states, the keyboard not held.
void ResetKeyboard();

// A physical key event as the desktop driver reports it, with the key's usual scan code and
// extended flag (VK_LCONTROL, VK_RMENU ... for the modifiers). A second press without a
// release is an auto-repeat.
void PressKey(UINT vk);
void ReleaseKey(UINT vk);
void InjectKey(UINT vk, UINT scan, bool extended, bool up);
// Whether a low-level hook swallowed the latest injected event.
bool KeyEventDropped();

// The key message the latest event became, if it got past the low-level hooks.
struct KeyMessage {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
KeyMessage LastKeyMessage();

// Sets the physical state directly, without running any hook.
void SetAsyncKeyState(UINT vk, bool down);
// What retrieving a key message does: run the thread's keyboard hooks (true: a hook
// discarded it), and update the thread's key state.
bool RunThreadKeyboardHooks(WPARAM vk, LPARAM lparam);
void RetrieveKeyMessage(const KeyMessage& msg);

int InstalledHooks(int idHook);
bool KeyboardGrabbed();

} // namespace seam
