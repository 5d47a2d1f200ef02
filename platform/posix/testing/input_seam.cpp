// The keyboard path's test seam, over the input sink, the hook table and the key states.
#include "testing/input_seam.h"

#include "drivers/headless/headless.h"
#include "drivers/input.h"
#include "user32/input_testing.h"
#include "user32/keyboard_internal.h"

namespace seam {
namespace {

struct KeyCode {
    UINT vk;
    UINT scan;
    bool extended;
};
// Scan codes of a PC keyboard (set 1) for the keys tests press; letters and digits follow.
constexpr KeyCode kKeys[] = {
    {VK_ESCAPE, 0x01, false},  {VK_TAB, 0x0F, false},    {VK_RETURN, 0x1C, false},
    {VK_SPACE, 0x39, false},   {VK_BACK, 0x0E, false},   {VK_LCONTROL, 0x1D, false},
    {VK_RCONTROL, 0x1D, true}, {VK_LSHIFT, 0x2A, false}, {VK_RSHIFT, 0x36, false},
    {VK_LMENU, 0x38, false},   {VK_RMENU, 0x38, true},   {VK_LWIN, 0x5B, true},
    {VK_RWIN, 0x5C, true},     {VK_APPS, 0x5D, true},    {VK_PAUSE, 0x45, false},
    {VK_CANCEL, 0x46, true},   {VK_DELETE, 0x53, true},  {VK_INSERT, 0x52, true},
    {VK_HOME, 0x47, true},     {VK_END, 0x4F, true},     {VK_LEFT, 0x4B, true},
    {VK_RIGHT, 0x4D, true},    {VK_UP, 0x48, true},      {VK_DOWN, 0x50, true},
    {VK_CAPITAL, 0x3A, false}, {VK_F1, 0x3B, false},     {VK_F2, 0x3C, false},
    {VK_F3, 0x3D, false},      {VK_F4, 0x3E, false},     {VK_F5, 0x3F, false},
    {VK_F6, 0x40, false},      {VK_F7, 0x41, false},     {VK_F8, 0x42, false},
    {VK_F9, 0x43, false},      {VK_F10, 0x44, false},    {VK_F11, 0x57, false},
    {VK_F12, 0x58, false},     {'A', 0x1E, false},       {'B', 0x30, false},
    {'C', 0x2E, false},        {'D', 0x20, false},       {'E', 0x12, false},
    {'Q', 0x10, false},        {'X', 0x2D, false},       {'Z', 0x2C, false},
    {'1', 0x02, false},        {'2', 0x03, false},       {'0', 0x0B, false},
};

KeyCode code_of(UINT vk) {
    for (const KeyCode& k : kKeys) {
        if (k.vk == vk) {
            return k;
        }
    }
    return KeyCode{vk, 0, false};
}

} // namespace

void ResetKeyboard() {
    posix::remove_all_hooks();
    posix::reset_key_states();
}

void PressKey(UINT vk) {
    KeyCode k = code_of(vk);
    posix::input_key(vk, k.scan, k.extended, false);
}

void ReleaseKey(UINT vk) {
    KeyCode k = code_of(vk);
    posix::input_key(vk, k.scan, k.extended, true);
}

void InjectKey(UINT vk, UINT scan, bool extended, bool up) {
    posix::input_key(vk, scan, extended, up);
}

bool KeyEventDropped() {
    return posix::last_key_event().dropped;
}

KeyMessage LastKeyMessage() {
    const posix::KeyEventOutcome& e = posix::last_key_event();
    return KeyMessage{e.message, e.wparam, e.lparam};
}

void SetAsyncKeyState(UINT vk, bool down) {
    posix::async_key_event(vk, !down);
}

bool RunThreadKeyboardHooks(WPARAM vk, LPARAM lparam) {
    return posix::run_thread_keyboard_hooks(vk, lparam);
}

void RetrieveKeyMessage(const KeyMessage& msg) {
    posix::thread_key_message(msg.message, msg.wparam, msg.lparam);
}

int InstalledHooks(int idHook) {
    return posix::hook_count(idHook);
}

bool KeyboardGrabbed() {
    return posix::headless::state().keyboard_grabbed;
}

} // namespace seam
