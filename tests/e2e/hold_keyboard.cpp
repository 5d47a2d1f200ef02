// Another X client holding the keyboard (or, given "pointer", the pointer): takes an active
// grab, says "held", and lets go when a line or the end of its standard input comes, then says
// "released". Exits 1 when the grab is refused, as when another client holds it.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool pointer = argc > 1 && std::strcmp(argv[1], "pointer") == 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "hold_keyboard: no X display\n");
        return 2;
    }
    int status = pointer ? XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask,
                                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
                         : XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync,
                                         GrabModeAsync, CurrentTime);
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
    if (pointer) {
        XUngrabPointer(d, CurrentTime);
    } else {
        XUngrabKeyboard(d, CurrentTime);
    }
    XSync(d, False);
    std::printf("released\n");
    std::fflush(stdout);
    XCloseDisplay(d);
    return 0;
}
