// X errors noted instead of ending the process: Xlib's default handler exits, and SDL's hands
// errors on to it. Set only around a module's own requests; traps may nest.
#pragma once

#include <X11/Xlib.h>

namespace posix {

class XErrorTrap {
  public:
    // `settle`: first wait for the answers to earlier requests, so that their errors reach the
    // handler they were meant for. A connection whose every request is trapped needs no wait.
    explicit XErrorTrap(Display* d, bool settle = true) : d_(d) {
        if (settle) {
            XSync(d_, False);
        }
        before_ = errors();
        previous_ = XSetErrorHandler(count);
    }
    // Waits for the server's answers; true when none was an error since the trap was set.
    bool ok() {
        XSync(d_, False);
        answered_ = true;
        return errors() == before_;
    }
    ~XErrorTrap() {
        if (!answered_) {
            XSync(d_, False); // the errors of what was sent still come here
        }
        XSetErrorHandler(previous_);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

  private:
    static int& errors() {
        static int n = 0;
        return n;
    }
    static int count(Display*, XErrorEvent*) {
        ++errors();
        return 0;
    }

    Display* d_;
    int before_ = 0;
    bool answered_ = false;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

} // namespace posix
