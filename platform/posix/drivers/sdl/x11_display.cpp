// What the SDL driver reads of the X display itself: the primary monitor, the Xft.dpi resource
// and the window manager's check window.
#include "drivers/sdl/x11_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include "drivers/x11_error_trap.h"

namespace posix::sdl {
namespace {

// The window named by the root's (or that window's own) _NET_SUPPORTING_WM_CHECK, or None.
::Window check_window(Display* d, ::Window of, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window found = None;
    // Reads at most one 32-bit unit. The type, format and count tests reject a property that is
    // absent or of another shape, which leaves the result at None.
    if (XGetWindowProperty(d, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data) {
        // Xlib hands format 32 data back as an array of C longs, the width of a Window, so the
        // cast reads one whole id.
        found = *reinterpret_cast<::Window*>(data);
    }
    // Apart from the test above, since Xlib can allocate data for a property that fails it.
    if (data) {
        XFree(data);
    }
    return found;
}

} // namespace

// Works on a short-lived connection of its own. On false, rect is left as it was.
bool x11_primary_monitor(SDL_Rect* rect) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    bool found = false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
        const XRRMonitorInfo* chosen = nullptr;
        // The first monitor with an area is the fallback, and the first primary one replaces it.
        // With A plain, B primary and C primary, chosen goes A, B and stays at B.
        for (int i = 0; i < count; ++i) {
            if (monitors[i].width > 0 && monitors[i].height > 0 &&
                (!chosen || (monitors[i].primary && !chosen->primary))) {
                chosen = &monitors[i];
            }
        }
        if (chosen) {
            *rect = SDL_Rect{chosen->x, chosen->y, chosen->width, chosen->height};
            found = true;
        }
        if (monitors) {
            XRRFreeMonitors(monitors);
        }
    }
    XCloseDisplay(d);
    return found;
}

int logical_dpi_from_resources(const char* resources) {
    if (!resources) {
        return 96;
    }
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) {
        return 96;
    }
    int dpi = 96;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        char* end = nullptr;
        const double v = std::strtod(value.addr, &end);
        // strtod also accepts "inf" and "nan", hence isfinite. The clamp comes before the
        // rounding, so the cast always fits: 20 gives 48, 143.6 gives 144, 1000 gives 480.
        if (end != value.addr && std::isfinite(v) && v > 0) {
            dpi = static_cast<int>(std::lround(std::min(480.0, std::max(48.0, v))));
        }
    }
    // value.addr points into the database, so this must follow the parsing.
    XrmDestroyDatabase(db);
    return dpi;
}

int x11_logical_dpi() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return 96;
    }
    // The string belongs to the display, so it is parsed before the connection closes.
    const int dpi = logical_dpi_from_resources(XResourceManagerString(d));
    XCloseDisplay(d);
    return dpi;
}

// A null name means the display in the DISPLAY variable.
bool x11_window_manager_running(const char* name) {
    Display* d = XOpenDisplay(name);
    if (!d) {
        return false;
    }
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    bool running = false;
    {
        XErrorTrap trap(d, false); // a stale check window is no error
        ::Window w = check_window(d, DefaultRootWindow(d), check);
        // A live manager's check window names itself; a dead one's is gone or names nothing.
        running = w != None && check_window(d, w, check) == w;
        trap.ok();
    }
    XCloseDisplay(d);
    return running;
}

} // namespace posix::sdl
