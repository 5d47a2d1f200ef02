// The keyboard hold on X11, kept as a screen locker keeps it: an active grab taken again
// whenever something may have ended it, and retried while another client holds the keyboard.
#include "common/diag.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/x11_hold.h"

namespace posix::sdl {

// SDL lets its grab go when its window loses the focus (a window manager focuses every new
// window of another client) and does not ask again; another client may hold the keyboard
// when ours is wanted. Cheap when the grab is had and nothing happened since.
void keep_hold() {
    Desktop& d = desk();
    if (!d.grab_wanted || !d.window || !on_x11()) {
        d.x_held = false;
        return;
    }
    if (d.x_held && !d.x_hold_dirty) {
        return;
    }
    d.x_hold_dirty = false;
    switch (x11_grab_keyboard(d.window)) {
    case X11Grab::held:
        d.x_held = true;
        break;
    case X11Grab::busy:
        d.x_held = false;
        say("the keyboard could not be taken yet: another program holds it; trying again until "
            "it lets go");
        break;
    case X11Grab::not_viewable:
    case X11Grab::failed:
        d.x_held = false;
        break;
    }
}

bool hold_pending() {
    const Desktop& d = desk();
    return d.grab_wanted && d.window && on_x11() && !d.x_held;
}

void hold_event(const SDL_SysWMmsg* msg) {
    Desktop& d = desk();
    if (!d.grab_wanted || !d.window || !x11_hold_threatened(d.window, msg)) {
        return;
    }
    x11_reclaim(d.window);
    d.x_hold_dirty = true;
    keep_hold();
}

} // namespace posix::sdl
