// Another X client holding the keyboard: takes an active grab, says "held", and lets go when a
// line or the end of its standard input comes, then says "released".
#include <X11/Xlib.h>

#include <cstdio>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "hold_keyboard: no X display\n");
        return 2;
    }
    int status =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status != GrabSuccess) {
        std::fprintf(stderr, "hold_keyboard: the grab was refused (%d)\n", status);
        return 1;
    }
    XSync(d, False);
    std::printf("held\n");
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        line[0] = '\0';
    }
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    std::printf("released\n");
    std::fflush(stdout);
    XCloseDisplay(d);
    return 0;
}
