// The SDL driver's events: keys (with the raw X keys SDL has no code for), the pointer,
// exposures, focus and close requests, handed to the input sink.
#include <cerrno>
#include <map>
#include <poll.h>
#include <set>
#include <thread>

#include "drivers/escapes/state.h"
#include "drivers/input.h"
#include "drivers/sdl/keys.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/wayland_present.h"
#include "drivers/sdl/x11_events.h"

namespace posix::sdl {
namespace {

// The events' state, from the driver's open to its close.
struct EventState {
    // The code each held key went down with, so that its release matches even when the
    // modifiers changed in between (Ctrl let go before Pause, say).
    std::map<SDL_Scancode, KeyCode> down;
    // SDL drops keys it has no code for. On X11 the raw press is seen first: when no SDL key
    // event follows it, the key is one of those and is delivered here instead.
    bool raw_pending = false;
    unsigned raw_keycode = 0;
    std::set<unsigned> raw_down;
    bool event_watch = false; // the watch that ends our wait for another thread's event
    // When the display window was last mapped or resized. The exposures that follow (one or
    // several, as the window manager settles it) only ask for the pixels the layer keeps;
    // they are not an uncovering that the program must repaint, which would erase what it
    // painted when it showed the window.
    uint64_t settled_after_ms = 0;
    // The first exposure since then belongs to the mapping however late it comes: a busy
    // compositor may answer after the settling time.
    bool first_exposure_pending = false;
};

EventState& state() {
    static EventState* s = new EventState;
    return *s;
}

void key_event(const SDL_KeyboardEvent& e) {
    EventState& s = state();
    const SDL_Scancode sc = e.keysym.scancode;
    if (e.type == SDL_KEYDOWN) {
        auto held = s.down.find(sc);
        KeyCode code = (e.repeat && held != s.down.end())
                           ? held->second
                           : translate_key(sc, e.keysym.sym, e.keysym.mod);
        s.down[sc] = code;
        input_key(code.vk, code.scan, code.extended, false);
        return;
    }
    auto held = s.down.find(sc);
    KeyCode code =
        held != s.down.end() ? held->second : translate_key(sc, e.keysym.sym, e.keysym.mod);
    if (held != s.down.end()) {
        s.down.erase(held);
    }
    input_key(code.vk, code.scan, code.extended, true);
}

// X key codes are the kernel's key codes plus 8, which match PC scan codes for most keys.
UINT raw_scan(unsigned keycode) {
    return (keycode - 8) & 0xFF;
}

void flush_unknown_key() {
    EventState& s = state();
    if (!s.raw_pending) {
        return;
    }
    s.raw_pending = false;
    s.raw_down.insert(s.raw_keycode);
    input_key(kUnassignedVk, raw_scan(s.raw_keycode), false, false);
}

void raw_event(const SDL_SysWMmsg* msg) {
    EventState& s = state();
    flush_unknown_key();
    x_grab_event(msg);
    unsigned keycode = 0;
    bool press = false;
    if (!x11_key_event(msg, &keycode, &press)) {
        return;
    }
    if (press) {
        s.raw_pending = true;
        s.raw_keycode = keycode;
    } else if (s.raw_down.erase(keycode)) {
        input_key(kUnassignedVk, raw_scan(keycode), false, true);
    }
}

// One desktop event into the input sink. `closing` is set once a close request went out,
// so that the window manager's close and SDL's quit that follows it count once.
void dispatch(const SDL_Event& e, bool* closing) {
    DriverState& d = driver_state();
    EventState& s = state();
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        s.raw_pending = false; // SDL knew this key
        key_event(e.key);
        break;
    case SDL_SYSWMEVENT:
        if (x11_mapping_event(e.syswm.msg)) {
            escapes::poll(true); // a new keymap: its console keys go at once
        }
        raw_event(e.syswm.msg);
        break;
    case SDL_MOUSEMOTION:
        input_mouse_move(e.motion.x, e.motion.y);
        break;
    case SDL_QUIT:
        if (!*closing && d.shown) {
            *closing = true;
            input_close_request(d.shown);
        }
        break;
    case SDL_KEYMAPCHANGED:
        escapes::poll(true);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            if (d.shown) {
                show_all();
                if (SDL_GetTicks64() >= s.settled_after_ms && !s.first_exposure_pending) {
                    input_expose(d.shown, nullptr);
                }
                s.first_exposure_pending = false;
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            unsettle();
            show_all();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            if (!*closing && d.shown) {
                *closing = true;
                input_close_request(d.shown);
            }
            break;
        case SDL_WINDOWEVENT_SHOWN:
            unsettle();
            apply_hold();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            apply_hold();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_HIDDEN:
            x_grabs_may_be_lost(); // SDL let its grab go
            break;
        default:
            break;
        }
        keep_x_grabs();
        break;
    default:
        break;
    }
}

// SDL's own wait ends when another thread adds an event (the audio subsystem's device notices):
// so does ours. The watch runs in the adding thread before the event is queued.
SDL_threadID g_waiting_thread = 0;

int SDLCALL on_event_added(void*, SDL_Event*) {
    if (SDL_ThreadID() != g_waiting_thread) {
        x11_wake_wait();
    }
    return 0;
}

// As SDL_WaitEventTimeout, but on X11 a wait of our own on SDL's connection: SDL's wait costs a
// round for every event another thread queues meanwhile (it sends itself a wake-up message
// through a second connection, then reads it back as one more event); ours is woken by an
// eventfd instead, and by a signal's request to end.
// Where SDL itself waits, a signal's request to end must come to the wait as an event: a
// thread of its own waits for the request and queues one (SDL's wait then wakes).
void watch_end_requests() {
    static bool watching = false;
    const int fd = escapes::end_request_fd();
    if (watching || fd < 0) {
        return;
    }
    watching = true;
    std::thread([fd] {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        SDL_Event e{};
        e.type = SDL_USEREVENT; // nothing is dispatched for it: the next pump ends the program
        SDL_PushEvent(&e);
    }).detach();
}

// A wait of a number of milliseconds from now (negative: without end) taken in slices.
class Deadline {
  public:
    explicit Deadline(int ms) : ms_(ms), start_(SDL_GetTicks64()) {}
    // False once the time is up; else *rest is what is left of it (negative: without end).
    bool left(int* rest) const {
        if (ms_ < 0) {
            *rest = ms_;
            return true;
        }
        const uint64_t waited = SDL_GetTicks64() - start_;
        if (waited >= static_cast<uint64_t>(ms_)) {
            return false;
        }
        *rest = static_cast<int>(static_cast<uint64_t>(ms_) - waited);
        return true;
    }

  private:
    int ms_;
    uint64_t start_;
};

bool wait_event(SDL_Event* e, int wait_ms) {
    DriverState& d = driver_state();
    if (!on_x11() || !d.window || wait_ms == 0) {
        if (wait_ms != 0) {
            watch_end_requests();
            // A present waiting for a buffer the compositor still holds: that wakes it too.
            if (wayland_wait_event(e, &wait_ms)) {
                return true;
            }
            if (wait_ms == 0) {
                return false;
            }
        }
        return SDL_WaitEventTimeout(e, wait_ms);
    }
    if (!state().event_watch) { // SDL_Quit drops its watches
        g_waiting_thread = SDL_ThreadID();
        SDL_AddEventWatch(on_event_added, nullptr);
        state().event_watch = true;
    }
    const Deadline deadline(wait_ms);
    for (;;) {
        escapes::end_if_asked();
        int left = 0;
        if (!deadline.left(&left)) {
            return false;
        }
        // Our own calls may have queued events since SDL last looked.
        const XWait how = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)
                              ? XWait::input
                              : x11_wait_input(d.window, left);
        switch (how) {
        case XWait::input:
            if (SDL_PollEvent(e)) {
                return true;
            }
            break; // nothing SDL passes on (or a signal): wait for the rest of the time
        case XWait::timeout:
            return false;
        case XWait::woken:
            // The other thread's event may not be queued yet: only SDL's wait is sure to see it.
        case XWait::unavailable:
            watch_end_requests();
            return SDL_WaitEventTimeout(e, left);
        }
    }
}

} // namespace

bool pump(int timeout_ms) {
    if (!driver_state().open) {
        return false;
    }
    escapes::poll();
    flush_presents();
    wayland_dispatch(); // buffers given back, and what waited for them
    SDL_Event e;
    if (!SDL_PollEvent(&e)) {
        if (timeout_ms == 0) {
            return false;
        }
        idle_work();
        // Nothing wakes the wait but an event: a keymap loaded meanwhile comes as one too (the
        // server tells every client of a mapping change). Only while the keyboard is wanted
        // and another client still holds it is the wait cut into slices, to try again.
        const Deadline deadline(timeout_ms);
        for (;;) {
            int wait = 0; // negative: without limit
            if (!deadline.left(&wait)) {
                return false;
            }
            const bool retrying = x_grabs_pending();
            if (retrying) {
                wait = wait < 0 ? 250 : std::min(wait, 250);
            }
            if (wait_event(&e, wait)) {
                break;
            }
            escapes::end_if_asked();
            if (!retrying) {
                return false;
            }
            keep_x_grabs(); // another client may have let the keyboard go
        }
    }
    bool closing = false;
    do {
        dispatch(e, &closing);
    } while (SDL_PollEvent(&e));
    flush_unknown_key();
    return true;
}

void unsettle() {
    state().settled_after_ms = SDL_GetTicks64() + 500;
    state().first_exposure_pending = true;
}

void reset_event_state() {
    state() = EventState{};
}

} // namespace posix::sdl
