// The key input sink: a physical key event passes the low-level hooks, then becomes a message.
#include <windows.h>

#include "drivers/driver.h"
#include "user32/input_sink.h"
#include "user32/input_testing.h"
#include "user32/keyboard_internal.h"

namespace posix {
namespace {

KeyEventOutcome g_last;

// Whether a generic modifier will be down once this event has happened: hooks run before
// the async state changes, yet Windows reports Alt as down in the Alt press itself.
bool down_after(UINT generic, UINT vk, bool up) {
    const Modifier* m = modifier_of(vk);
    if (!m || m->generic != generic) {
        return async_key_down(generic);
    }
    UINT key = vk == m->generic ? m->left : vk;
    UINT other = key == m->left ? m->right : m->left;
    return async_key_down(other) || !up;
}

} // namespace

const KeyEventOutcome& last_key_event() {
    return g_last;
}

void sink_key(UINT vk, UINT scan, bool extended, bool up) {
    if (vk == 0 || vk > 0xFE) {
        return; // no virtual key for it: nothing a program could be told
    }
    bool alt = down_after(VK_MENU, vk, up);
    bool ctrl = down_after(VK_CONTROL, vk, up);
    const Modifier* mod = modifier_of(vk);
    bool is_alt = mod && mod->generic == VK_MENU;
    // System keys: what the window manager reads as commands (F10, Alt and Alt+key); a
    // held Ctrl makes them ordinary keys again, so that Ctrl+Alt+key reaches the window.
    bool sys = !ctrl && (vk == VK_F10 || alt || is_alt);
    UINT message = sys ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);

    KBDLLHOOKSTRUCT info{};
    info.vkCode = vk;
    info.scanCode = scan & 0xFF;
    info.flags = (extended ? LLKHF_EXTENDED : 0) | (alt ? LLKHF_ALTDOWN : 0) | (up ? LLKHF_UP : 0);
    info.time = static_cast<DWORD>(driver().now_ms());
    info.dwExtraInfo = 0;

    g_last = KeyEventOutcome{};
    if (run_lowlevel_keyboard_hooks(message, &info)) {
        g_last.dropped = true;
        return; // swallowed: the key did not happen, not even in the async state
    }

    UINT key = (mod && vk == mod->generic) ? mod->left : vk;
    bool was_down = async_key_down(key);
    async_key_event(vk, up);

    LPARAM lparam = 1; // repeat count: each event is its own message
    lparam |= static_cast<LPARAM>(scan & 0xFF) << 16;
    if (extended) {
        lparam |= LPARAM{1} << 24;
    }
    if (alt) {
        lparam |= LPARAM{1} << 29;
    }
    if (was_down || up) {
        lparam |= LPARAM{1} << 30; // already down: an auto-repeat; always set on release
    }
    if (up) {
        lparam |= LPARAM{1} << 31;
    }
    // Keep the message's lParam a 32-bit pattern, as a Windows key message carries it.
    lparam = static_cast<LPARAM>(static_cast<DWORD>(lparam));
    WPARAM wparam = mod ? mod->generic : vk;

    g_last.message = message;
    g_last.wparam = wparam;
    g_last.lparam = lparam;
    g_last.queued = queue_key_message(message, wparam, lparam);
}

} // namespace posix
