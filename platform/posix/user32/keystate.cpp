// Key states: the physical (async) state of the desktop and each thread's message-time state.
#include <cstdint>
#include <cstring>

#include <windows.h>

#include "user32/keyboard_internal.h"

namespace posix {
namespace {

constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

uint8_t g_async[256];
// As of the key message the thread last retrieved.
thread_local uint8_t t_thread[256];

// A generic modifier is down while either side is.
void update_generic(uint8_t* state, const Modifier& s) {
    bool down = (state[s.left] | state[s.right]) & kDown;
    state[s.generic] = static_cast<uint8_t>((state[s.generic] & ~kDown) | (down ? kDown : 0));
}

void set_key(uint8_t* state, UINT vk, bool down, bool toggle) {
    uint8_t v = state[vk];
    v = static_cast<uint8_t>(down ? (v | kDown) : (v & ~kDown));
    if (toggle) {
        v ^= kToggled;
    }
    state[vk] = v;
}

} // namespace

// Key messages carry the generic code for modifiers; the side is in the lParam, as Windows
// encodes it: the right Ctrl and Alt are extended keys, the right Shift has its own scan code.
UINT message_key(WPARAM vk, LPARAM lparam) {
    bool extended = (lparam >> 24) & 1;
    UINT scan = (lparam >> 16) & 0xFF;
    switch (vk) {
    case VK_SHIFT:
        return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return extended ? VK_RMENU : VK_LMENU;
    default:
        return static_cast<UINT>(vk);
    }
}

const Modifier* modifier_of(UINT vk) {
    static constexpr Modifier kModifiers[] = {
        {VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
        {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
        {VK_MENU, VK_LMENU, VK_RMENU},
    };
    for (const Modifier& m : kModifiers) {
        if (vk == m.generic || vk == m.left || vk == m.right) {
            return &m;
        }
    }
    return nullptr;
}

void async_key_event(UINT vk, bool up) {
    if (vk > 0xFF) {
        return;
    }
    const Modifier* s = modifier_of(vk);
    if (s && vk == s->generic) {
        vk = s->left; // a generic code from a caller stands for the left key
    }
    set_key(g_async, vk, !up, false);
    if (s) {
        update_generic(g_async, *s);
    }
}

bool async_key_down(UINT vk) {
    return vk <= 0xFF && (g_async[vk] & kDown);
}

void thread_key_message(UINT message, WPARAM vk, LPARAM lparam) {
    bool down;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        down = true;
    } else if (message == WM_KEYUP || message == WM_SYSKEYUP) {
        down = false;
    } else {
        return;
    }
    if (vk > 0xFF) {
        return;
    }
    UINT key = message_key(vk, lparam);
    // A key toggles when it goes down, not on the auto-repeats that follow.
    bool was_down = (lparam >> 30) & 1;
    bool toggle = down && !was_down;
    set_key(t_thread, key, down, toggle);
    if (const Modifier* s = modifier_of(key)) {
        if (toggle) {
            t_thread[s->generic] ^= kToggled;
        }
        update_generic(t_thread, *s);
    }
}

void reset_key_states() {
    std::memset(g_async, 0, sizeof g_async);
    std::memset(t_thread, 0, sizeof t_thread);
}

} // namespace posix

extern "C" {

SHORT WINAPI GetAsyncKeyState(int vKey) {
    if (vKey < 0 || vKey > 0xFF) {
        return 0;
    }
    return posix::async_key_down(static_cast<UINT>(vKey)) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetKeyState(int nVirtKey) {
    if (nVirtKey < 0 || nVirtKey > 0xFF) {
        return 0;
    }
    // The state byte sign-extended, as Windows returns it: down reads as a negative SHORT.
    return static_cast<SHORT>(static_cast<int8_t>(posix::t_thread[nVirtKey]));
}

} // extern "C"
