// The keyboard path's test seam, over the input sink, the hook table and the key states.
#include "testing/input_seam.h"

#include <array>
#include <optional>

#include "drivers/headless/headless.h"
#include "drivers/input.h"
#include "drivers/sdl/keys.h"
#include "user32/input_testing.h"
#include "user32/keyboard_internal.h"

namespace seam {
namespace {

using posix::sdl::KeyCode;

// A key's usual codes are the desktop driver's: those of the first physical key that gives the
// virtual-key code with no modifier held and Num Lock on (with Ctrl or Alt for the few codes
// only they give, such as VK_CANCEL).
KeyCode code_of(UINT vk) {
    static const std::array<std::optional<KeyCode>, 256> table = [] {
        std::array<std::optional<KeyCode>, 256> t{};
        const Uint16 mods[] = {KMOD_NUM, KMOD_NUM | KMOD_LCTRL, KMOD_NUM | KMOD_LALT};
        for (Uint16 mod : mods) {
            for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
                const KeyCode k =
                    posix::sdl::translate_key(static_cast<SDL_Scancode>(sc), SDLK_UNKNOWN, mod);
                if (k.vk < t.size() && k.vk != posix::sdl::kUnassignedVk && !t[k.vk]) {
                    t[k.vk] = k;
                }
            }
        }
        return t;
    }();
    return vk < table.size() && table[vk] ? *table[vk] : KeyCode{vk, 0, false};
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
