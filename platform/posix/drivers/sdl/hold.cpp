// The keyboard and pointer hold on X11, kept as a screen locker keeps it: active grabs taken
// again whenever something may have ended them, and retried while another client holds either.
#include "common/diag.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/x11_covers.h"
#include "drivers/sdl/x11_hold.h"

namespace posix::sdl {
namespace {

// The hold's state, from the driver's open to its close.
struct HoldState {
    bool hold_wanted = false; // the keyboard is to be held, whether or not it is had
    // On X11 the hold is an active keyboard grab of our own: whether it is had, and whether
    // something may have ended it since it was last taken.
    bool x_held = false;
    bool x_hold_dirty = false;
    bool x_pointer_held = false; // the pointer's grab, taken with the keyboard's
};

HoldState& state() {
    static HoldState* s = new HoldState;
    return *s;
}

// Whether a grab was had; says once why not where another client holds it.
bool taken(X11Grab grab, const char* what) {
    switch (grab) {
    case X11Grab::held:
        return true;
    case X11Grab::busy:
        say(std::string("the ") + what +
            " could not be taken yet: another program holds it; trying again until it lets go");
        return false;
    case X11Grab::not_viewable:
    case X11Grab::failed:
        return false;
    }
    return false;
}

} // namespace

// SDL lets its grabs go when its window loses the focus (a window manager focuses every new
// window of another client) and does not ask again; another client may hold the keyboard or
// the pointer when ours is wanted. Cheap when both are had and nothing happened since.
void keep_x_grabs() {
    DriverState& d = driver_state();
    HoldState& h = state();
    if (!h.hold_wanted || !d.window || !on_x11()) {
        if (h.x_pointer_held && d.window && on_x11()) {
            SDL_SetWindowMouseGrab(d.window, SDL_FALSE);
            x11_release_pointer(d.window);
        }
        h.x_held = false;
        h.x_pointer_held = false;
        return;
    }
    if (h.x_held && !h.x_hold_dirty) {
        return;
    }
    h.x_hold_dirty = false;
    // The pointer with the keyboard: held, it cannot reach another monitor's windows, and the
    // window manager's button and wheel bindings (desktop switches among them) never fire.
    h.x_held = taken(x11_grab_keyboard(d.window), "keyboard");
    h.x_pointer_held = h.x_held && taken(x11_grab_pointer(d.window), "pointer");
    if (h.x_pointer_held && !(SDL_GetWindowFlags(d.window) & SDL_WINDOW_MOUSE_GRABBED)) {
        // Without a grab of its own in mind, SDL lets the pointer go at moments of its choosing
        // (a button, the pointer's crossings). Asked only once ours is had: while another
        // client holds the pointer, SDL's own attempt would wait five seconds for it.
        SDL_SetWindowMouseGrab(d.window, SDL_TRUE);
        h.x_pointer_held = taken(x11_grab_pointer(d.window), "pointer");
    }
    h.x_held = h.x_held && h.x_pointer_held;
}

bool x_grabs_pending() {
    const DriverState& d = driver_state();
    const HoldState& h = state();
    return h.hold_wanted && d.window && on_x11() && !h.x_held;
}

void x_grab_event(const SDL_SysWMmsg* msg) {
    DriverState& d = driver_state();
    if (d.window && x11_covers_event(msg)) {
        // A monitor came or went: the covers follow; the canvas stays where it is.
        x11_cover_monitors(d.window, d.bounds);
    }
    HoldState& h = state();
    if (!h.hold_wanted || !d.window) {
        return;
    }
    if (x11_hold_threatened(d.window, msg)) {
        x11_reclaim(d.window);
        h.x_hold_dirty = true;
    } else if (x11_pointer_grab_touched(d.window, msg)) {
        // The event's own handling in SDL came first: the grabs are taken again after it.
        h.x_hold_dirty = true;
    }
    keep_x_grabs();
}

void set_hold_wanted(bool on) {
    state().hold_wanted = on;
}

bool hold_wanted() {
    return state().hold_wanted;
}

void x_grabs_may_be_lost() {
    state().x_hold_dirty = true;
}

void reset_hold_state() {
    state() = HoldState{};
}

} // namespace posix::sdl
