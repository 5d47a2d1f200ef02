// The black covers over the monitors beside the canvas's.
#include "drivers/sdl/x11_covers.h"

#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include "drivers/sdl/x11_window.h"
#include "drivers/x11_error_trap.h"

namespace posix::sdl {
namespace {

struct Cover {
    SDL_Rect rect;
    ::Window window;
};

struct Covers {
    Display* display = nullptr;
    ::Window root = None;
    ::Window canvas = None;
    int randr_event = -1; // RandR's first event code; -1: no RandR
    std::vector<Cover> list;
};

Covers& covers() {
    static Covers* c = new Covers;
    return *c;
}

// The monitors RandR names for the screen, where it has monitors at all (1.5 on).
std::vector<SDL_Rect> monitors(Display* d, ::Window root) {
    std::vector<SDL_Rect> found;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor) ||
        !(major > 1 || (major == 1 && minor >= 5))) {
        return found;
    }
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(d, root, True, &count);
    for (int i = 0; i < count; ++i) {
        if (info[i].width > 0 && info[i].height > 0) {
            found.push_back(SDL_Rect{info[i].x, info[i].y, info[i].width, info[i].height});
        }
    }
    if (info) {
        XRRFreeMonitors(info);
    }
    return found;
}

::Window make_cover(Display* d, ::Window root, int screen, const SDL_Rect& r) {
    XSetWindowAttributes attrs{};
    // The server paints the window black itself: no pixels of ours, no exposures to answer.
    attrs.background_pixel = BlackPixel(d, screen);
    attrs.border_pixel = BlackPixel(d, screen);
    attrs.event_mask = VisibilityChangeMask;
    // Not the window manager's: it would place the window by its own rules (a tiling one next
    // to the canvas; one that knows fewer monitors than RandR, as one that sees only monitors
    // with outputs of their own, on one of those), may give it the focus, and takes it off the
    // screen at a switch of desktop. Unmanaged, it lies exactly on its monitor, on every
    // desktop, and is never focused.
    attrs.override_redirect = True;
    ::Window w =
        XCreateWindow(d, root, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), 0,
                      CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWBorderPixel | CWEventMask | CWOverrideRedirect, &attrs);
    if (!w) {
        return None;
    }
    XClassHint cls{const_cast<char*>("bonkaboo-cover"), const_cast<char*>("Bonkaboo-cover")};
    XSetClassHint(d, w, &cls);
    XMapRaised(d, w);
    return w;
}

// Where a window is on the screen, in root coordinates.
bool on_screen(Display* d, ::Window root, ::Window w, SDL_Rect* r) {
    ::Window ignored_root = None, child = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, w, &ignored_root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) {
        return false;
    }
    *r = SDL_Rect{x, y, static_cast<int>(width), static_cast<int>(height)};
    return true;
}

bool meets_canvas(const Covers& c, ::Window cover) {
    SDL_Rect a, b;
    XErrorTrap trap(c.display);
    return on_screen(c.display, c.root, c.canvas, &a) && on_screen(c.display, c.root, cover, &b) &&
           SDL_HasIntersection(&a, &b);
}

bool same(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

} // namespace

void x11_cover_monitors(SDL_Window* window, const SDL_Rect& canvas) {
    XWindow w = x_window_of(window);
    Covers& c = covers();
    if (!w.display) {
        return;
    }
    XWindowAttributes canvas_attrs;
    if (!XGetWindowAttributes(w.display, w.window, &canvas_attrs)) {
        return;
    }
    XErrorTrap trap(w.display);
    if (c.display != w.display || c.canvas != w.window) {
        c = Covers{};
        c.display = w.display;
        c.canvas = w.window;
        c.root = RootWindowOfScreen(canvas_attrs.screen);
        // Monitors set by a client come as a ConfigureNotify of the root, outputs and modes as
        // RandR's own events (SDL asks for the outputs': kept).
        XWindowAttributes root_attrs;
        if (XGetWindowAttributes(c.display, c.root, &root_attrs)) {
            XSelectInput(c.display, c.root, root_attrs.your_event_mask | StructureNotifyMask);
        }
        int error_base = 0;
        if (XRRQueryExtension(c.display, &c.randr_event, &error_base)) {
            XRRSelectInput(c.display, c.root, RRScreenChangeNotifyMask | RROutputChangeNotifyMask);
        } else {
            c.randr_event = -1;
        }
    }
    // The monitors that do not meet the canvas nor a cover already chosen: a monitor that
    // mirrors another is covered once, and no cover lies over the canvas (both would keep
    // raising themselves above the other).
    std::vector<SDL_Rect> wanted;
    for (const SDL_Rect& m : monitors(c.display, c.root)) {
        bool meets = SDL_HasIntersection(&m, &canvas);
        for (const SDL_Rect& other : wanted) {
            meets = meets || SDL_HasIntersection(&m, &other);
        }
        if (!meets) {
            wanted.push_back(m);
        }
    }
    std::vector<Cover> kept;
    for (const Cover& cover : c.list) {
        bool still = false;
        for (const SDL_Rect& m : wanted) {
            still = still || same(m, cover.rect);
        }
        if (still) {
            kept.push_back(cover);
        } else {
            XDestroyWindow(c.display, cover.window);
        }
    }
    for (const SDL_Rect& m : wanted) {
        bool had = false;
        for (const Cover& cover : kept) {
            had = had || same(m, cover.rect);
        }
        if (!had) {
            if (::Window made =
                    make_cover(c.display, c.root, XScreenNumberOfScreen(canvas_attrs.screen), m)) {
                kept.push_back(Cover{m, made});
            }
        }
    }
    c.list = kept;
    trap.ok();
}

bool x11_covers_event(const SDL_SysWMmsg* msg) {
    Covers& c = covers();
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || !c.display) {
        return false;
    }
    const XEvent& e = msg->msg.x11.event;
    if ((e.type == ConfigureNotify && e.xconfigure.window == c.root) ||
        (c.randr_event >= 0 &&
         (e.type == c.randr_event + RRScreenChangeNotify || e.type == c.randr_event + RRNotify))) {
        return true;
    }
    for (const Cover& cover : c.list) {
        if (e.xany.window != cover.window) {
            continue;
        }
        // Raised above what came over it, but never above the canvas, where a window manager
        // put it over the canvas (both would keep raising themselves).
        if (e.type == VisibilityNotify && e.xvisibility.state != VisibilityUnobscured &&
            !meets_canvas(c, cover.window)) {
            XRaiseWindow(c.display, cover.window);
            XFlush(c.display);
        }
        break;
    }
    return false;
}

void x11_uncover() {
    Covers& c = covers();
    if (c.display) {
        for (const Cover& cover : c.list) {
            XDestroyWindow(c.display, cover.window);
        }
        XFlush(c.display);
    }
    c = Covers{};
}

} // namespace posix::sdl
