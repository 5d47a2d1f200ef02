// The raw X key events behind SDL's events and the wait for X input, apart because Xlib's
// names clash with Win32's.
#include "drivers/sdl/x11_events.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "drivers/escapes/state.h"
#include "drivers/sdl/x11_window.h"

namespace posix::sdl {

bool x11_key_event(const SDL_SysWMmsg* msg, unsigned* keycode, bool* press) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!msg || msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& e = msg->msg.x11.event;
    if (e.type != KeyPress && e.type != KeyRelease) {
        return false;
    }
    *keycode = e.xkey.keycode;
    *press = e.type == KeyPress;
    return true;
#else
    (void)msg;
    (void)keycode;
    (void)press;
    return false;
#endif
}

bool x11_mapping_event(const SDL_SysWMmsg* msg) {
#if defined(SDL_VIDEO_DRIVER_X11)
    return msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == MappingNotify;
#else
    (void)msg;
    return false;
#endif
}

namespace {

// What x11_wake_wait signals: for the life of the process, -1 where it could not be made.
int wake_fd() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

} // namespace

XWait x11_wait_input(SDL_Window* window, int timeout_ms) {
    Display* d = x_window_of(window).display;
    return d ? x11_wait_input(d, timeout_ms) : XWait::unavailable;
}

XWait x11_wait_input(Display* d, int timeout_ms) {
    // Sends what was asked of the server and reads what it already sent. Events that an earlier
    // call (a round trip on this connection) read into Xlib's queue leave nothing to read on the
    // socket: they would never end the poll below.
    if (XEventsQueued(d, QueuedAfterFlush) > 0) {
        return XWait::input;
    }
    // A signal's request to end makes the third readable: the caller then ends the program.
    pollfd fds[3] = {{ConnectionNumber(d), POLLIN, 0},
                     {wake_fd(), POLLIN, 0},
                     {escapes::end_request_fd(), POLLIN, 0}};
    const int ready = poll(fds, 3, timeout_ms < 0 ? -1 : timeout_ms);
    if (ready < 0) {
        // A signal: the caller pumps, then waits for what is left of its time.
        return errno == EINTR ? XWait::input : XWait::unavailable;
    }
    if (ready == 0) {
        return XWait::timeout;
    }
    if (fds[2].revents != 0) {
        return XWait::input;
    }
    if (fds[1].revents != 0) {
        uint64_t count = 0;
        (void)!read(fds[1].fd, &count, sizeof count);
        return XWait::woken;
    }
    return XWait::input;
}

void x11_wake_wait() {
    const int wake = wake_fd();
    const uint64_t one = 1;
    if (wake >= 0) {
        (void)!write(wake, &one, sizeof one);
    }
}

} // namespace posix::sdl
