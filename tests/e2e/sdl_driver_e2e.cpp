// The desktop driver on a private X server: screen, input, beep, and the keymap while held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <cairo.h>

#include "common/surface_fill.h"
#include "drivers/driver.h"
#include "drivers/input.h"
#include "drivers/escapes/state.h"
#include "drivers/sdl/keys.h"
#include "drivers/sdl/x11_events.h"
#include "drivers/sdl/x11_present.h"
#include "drivers/escapes/x11_keymap.h"
#include "support/eventually.h"
#include "support/process_files.h"
#include "support/x_server.h"
#include "user32/window.h"

// The input sink, recording what the driver delivers instead of acting on it.
namespace {
struct Key {
    UINT vk, scan;
    bool extended, up;
};
struct Sink {
    std::vector<Key> keys;
    std::vector<HWND> closes;
    std::vector<HWND> exposes;
    std::vector<POINT> moves;
};
Sink g_sink;
const posix::InputSink kRecordingSink{
    [](UINT vk, UINT scan, bool extended, bool up) {
        g_sink.keys.push_back({vk, scan, extended, up});
    },
    [](HWND hwnd) { g_sink.closes.push_back(hwnd); },
    [](HWND hwnd, const RECT*) { g_sink.exposes.push_back(hwnd); },
    [](int x, int y) {
        g_sink.moves.push_back(POINT{x, y});
    },
};
} // namespace

namespace {

using Clock = std::chrono::steady_clock;
using test_support::ChildrenOf;
using test_support::Eventually;
using test_support::Gone;
using test_support::ReadAll;
using test_support::Shell;
using test_support::XServer;

// A present of boxes only, as a DC that filled nothing gives.
posix::Damage Boxes(const RECT* boxes, int count) {
    posix::Damage d;
    d.boxes = boxes;
    d.count = count;
    return d;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Whether thread `tid` of this process waits for desktop events: blocked in poll(2) with a
// timeout, as the driver's own wait and SDL's wait on a shown window are (Xlib waits for a
// reply without one), or asleep, as SDL's wait without a shown window is between its looks.
bool WaitingForEvents(pid_t tid) {
    std::istringstream in(ReadAll("/proc/self/task/" + std::to_string(tid) + "/syscall"));
    long number = -1;
    unsigned long fds = 0, count = 0, timeout = 0;
    if (!(in >> number >> std::hex >> fds >> count >> timeout)) {
        return false; // "running"
    }
    if (number == SYS_clock_nanosleep || number == SYS_nanosleep) {
        return true;
    }
#ifdef SYS_poll
    if (number == SYS_poll) {
        return static_cast<int32_t>(timeout & 0xffffffffu) > 0;
    }
#endif
    return number == SYS_ppoll && timeout != 0; // a pointer to the time, or none
}

// Keymap dumps are long: on a difference, show the first line that differs.
::testing::AssertionResult SameKeymap(const std::string& want, const std::string& got) {
    if (want == got) {
        return ::testing::AssertionSuccess();
    }
    std::istringstream a(want), b(got);
    std::string la, lb;
    int line = 1;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) {
        ++line;
    }
    return ::testing::AssertionFailure()
           << "keymaps differ from line " << line << ": \"" << la << "\" became \"" << lb << "\"";
}

class SdlDriverE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // A run started in the background inherits ignored SIGINT and SIGQUIT (and SIGHUP
        // under nohup), which the driver rightly leaves ignored; the signal cases need their
        // own actions, set once before the first hold installs its handlers.
        static const bool default_actions = [] {
            for (int sig : {SIGINT, SIGQUIT, SIGHUP}) {
                signal(sig, SIG_DFL);
            }
            return true;
        }();
        (void)default_actions;
        if (!server_.Start()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        setenv("DISPLAY", server_.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string tmpl = std::filesystem::temp_directory_path() / "bonkaboo-sdl-e2e-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
        dir_ = tmpl;
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        // The layer's windows get their pixels from the driver under test, as in the program.
        posix::set_driver(posix::sdl_driver());
        posix::set_input_sink(&kRecordingSink);
        xdisplay_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(nullptr, xdisplay_);
        g_sink = Sink{};
    }
    void TearDown() override {
        if (opened_) {
            driver().close();
        }
        if (xdisplay_) {
            XCloseDisplay(xdisplay_);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    posix::Driver& driver() { return *posix::sdl_driver(); }
    void Open() {
        std::string error;
        ASSERT_TRUE(driver().open(&error)) << error;
        opened_ = true;
    }
    // Pumps desktop events until `done` holds or two seconds have passed.
    bool PumpUntil(const std::function<bool()>& done) {
        return Eventually(
            [&] {
                driver().pump(20);
                return done();
            },
            std::chrono::seconds(2), std::chrono::milliseconds(0));
    }
    // Whether the display window is mapped and can be seen.
    bool Viewable() {
        Window w = FindWindow("Bonkaboo");
        XWindowAttributes a;
        return w && XGetWindowAttributes(xdisplay_, w, &a) && a.map_state == IsViewable;
    }
    std::string Keymap() { return Shell("xkbcomp -xkb " + server_.display() + " - 2>/dev/null"); }
    std::string StateFile() { return posix::escapes::state_file_path(); }

    // How many of F1..F12 switch the console on some level, as the server will act on it.
    int ConsoleSwitchKeys() {
        XkbDescPtr xkb = XkbGetMap(xdisplay_, XkbAllMapComponentsMask, XkbUseCoreKbd);
        if (!xkb) {
            return -1;
        }
        int count = 0;
        for (int i = 0; i < 12; ++i) {
            KeyCode kc = XKeysymToKeycode(xdisplay_, XK_F1 + i);
            bool switches = false;
            for (int a = 0; XkbKeyHasActions(xkb, kc) && a < XkbKeyNumActions(xkb, kc); ++a) {
                switches = switches || XkbKeyActionsPtr(xkb, kc)[a].type == XkbSA_SwitchScreen;
            }
            const KeySym* syms = XkbKeySymsPtr(xkb, kc);
            for (int s = 0; s < XkbKeyNumSyms(xkb, kc); ++s) {
                switches =
                    switches || (syms[s] >= XF86XK_Switch_VT_1 && syms[s] <= XF86XK_Switch_VT_12);
            }
            count += switches;
        }
        XkbFreeKeyboard(xkb, 0, True);
        return count;
    }
    // How many keys end the X server on some level (Terminate_Server), as the server will act.
    int ServerEndKeys() {
        XkbDescPtr xkb = XkbGetMap(xdisplay_, XkbAllMapComponentsMask, XkbUseCoreKbd);
        if (!xkb) {
            return -1;
        }
        int count = 0;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            bool ends = false;
            for (int a = 0; XkbKeyHasActions(xkb, kc) && a < XkbKeyNumActions(xkb, kc); ++a) {
                ends = ends || XkbKeyActionsPtr(xkb, kc)[a].type == XkbSA_Terminate;
            }
            const KeySym* syms = XkbKeySymsPtr(xkb, kc);
            for (int s = 0; s < XkbKeyNumSyms(xkb, kc); ++s) {
                ends = ends || syms[s] == XK_Terminate_Server;
            }
            count += ends;
        }
        XkbFreeKeyboard(xkb, 0, True);
        return count;
    }
    bool KeyboardTakenByOthers() {
        int r = XGrabKeyboard(xdisplay_, DefaultRootWindow(xdisplay_), False, GrabModeAsync,
                              GrabModeAsync, CurrentTime);
        if (r == GrabSuccess) {
            XUngrabKeyboard(xdisplay_, CurrentTime);
        }
        XSync(xdisplay_, False);
        return r == AlreadyGrabbed;
    }
    bool PointerTakenByOthers() {
        int r = XGrabPointer(xdisplay_, DefaultRootWindow(xdisplay_), False, ButtonPressMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (r == GrabSuccess) {
            XUngrabPointer(xdisplay_, CurrentTime);
        }
        XSync(xdisplay_, False);
        return r == AlreadyGrabbed;
    }
    // The mapped monitor covers, by their class, with where they lie.
    std::vector<XWindowAttributes> Covers() {
        std::vector<XWindowAttributes> found;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(xdisplay_, DefaultRootWindow(xdisplay_), &root, &parent, &children, &n);
        for (unsigned i = 0; i < n; ++i) {
            XClassHint cls{};
            XWindowAttributes a;
            if (XGetClassHint(xdisplay_, children[i], &cls)) {
                if (std::string(cls.res_class) == "Bonkaboo-cover" &&
                    XGetWindowAttributes(xdisplay_, children[i], &a) && a.map_state == IsViewable) {
                    found.push_back(a);
                }
                XFree(cls.res_name);
                XFree(cls.res_class);
            }
        }
        if (children) {
            XFree(children);
        }
        std::sort(found.begin(), found.end(),
                  [](const XWindowAttributes& a, const XWindowAttributes& b) { return a.x < b.x; });
        return found;
    }
    void Pump(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            driver().pump(20);
        }
    }
    // Past the settling of the window's mapping, a white window of another client comes over
    // the top-left 300 x 300 and goes again; false if it never showed.
    bool CoverAndUncover() {
        PumpUntil([] { return false; });
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = WhitePixel(xdisplay_, DefaultScreen(xdisplay_));
        Window cover = XCreateWindow(xdisplay_, DefaultRootWindow(xdisplay_), 0, 0, 300, 300, 0,
                                     CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &attrs);
        XMapRaised(xdisplay_, cover);
        XSync(xdisplay_, False);
        const bool shown = PumpUntil([&] { return ScreenPixel(0, 0) == 0xFFFFFFu; });
        XDestroyWindow(xdisplay_, cover);
        XSync(xdisplay_, False);
        return shown;
    }
    unsigned long ScreenPixel(int x, int y) {
        XSync(xdisplay_, False);
        XImage* img =
            XGetImage(xdisplay_, DefaultRootWindow(xdisplay_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) {
            return ~0ul;
        }
        unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }
    Window FindWindow(const char* name) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        XQueryTree(xdisplay_, DefaultRootWindow(xdisplay_), &root, &parent, &children, &n);
        for (unsigned i = 0; i < n && !found; ++i) {
            char* title = nullptr;
            if (XFetchName(xdisplay_, children[i], &title) && title) {
                found = std::string(title) == name ? children[i] : 0;
                XFree(title);
            }
        }
        if (children) {
            XFree(children);
        }
        return found;
    }
    std::vector<unsigned long> IconProperty(Window w) {
        std::vector<unsigned long> values;
        Atom type;
        int format;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        if (w &&
            XGetWindowProperty(xdisplay_, w, XInternAtom(xdisplay_, "_NET_WM_ICON", False), 0,
                               1 << 20, False, XA_CARDINAL, &type, &format, &count, &left,
                               &data) == Success &&
            data && format == 32) {
            // Xlib hands 32-bit items out as longs.
            const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        if (data) {
            XFree(data);
        }
        return values;
    }
    // A window of the layer, with the program's placement: the screen plus 100, at (-10, -10).
    HWND ShowLayerWindow() {
        const RECT rect{-10, -10, 1114, 858};
        HWND h = posix::new_window_object(0, 0, rect, nullptr, nullptr);
        driver().window_changed(h, rect, true, posix::window_from(h)->surface);
        return h;
    }
    // Holds the keyboard in a child process, which then waits to be killed.
    pid_t ChildHolding() {
        int fds[2];
        if (pipe(fds) != 0) {
            return -1;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string error;
            if (driver().open(&error)) {
                ShowLayerWindow();
                driver().hold_keyboard(true);
                (void)!write(fds[1], "r", 1);
                for (;;) {
                    driver().pump(100);
                }
            }
            _exit(1);
        }
        close(fds[1]);
        char c = 0;
        bool ready = read(fds[0], &c, 1) == 1;
        close(fds[0]);
        return ready ? pid : -1;
    }

    XServer server_;
    std::string dir_;
    Display* xdisplay_ = nullptr;
    bool opened_ = false;
};

TEST_F(SdlDriverE2E, ShowsTheOnScreenPartOfTheWindowAndOnlyTheDamage) {
    Open();
    int w = 0, h = 0;
    driver().screen_size(&w, &h);
    EXPECT_EQ(1024, w);
    EXPECT_EQ(768, h);
    RECT work{};
    driver().work_area(&work);
    EXPECT_EQ(0, work.left);
    EXPECT_EQ(0, work.top);
    EXPECT_EQ(1024, work.right) << "no panels: the whole screen";
    EXPECT_EQ(768, work.bottom);

    const RECT rect{-10, -10, 1114, 858};
    HWND hwnd = posix::new_window_object(0, 0, rect, nullptr, nullptr);
    cairo_surface_t* s = posix::window_from(hwnd)->surface;
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 0); // off the screen's left edge: never shown
    cairo_rectangle(cr, 0, 0, 10, 40);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 10, 10, 50, 30);
    cairo_fill(cr);
    cairo_destroy(cr);
    posix::surface_forget_uniform(s); // drawn here, not through a DC of the layer

    driver().window_changed(hwnd, rect, true, s);
    // The layer presents what it draws, as it would after painting.
    const RECT whole{0, 0, 1124, 868};
    driver().present(hwnd, s, Boxes(&whole, 1));
    // Screen pixel (x, y) is client pixel (x + 10, y + 10).
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(0, 0) == 0xFF0000u; }));
    EXPECT_EQ(0xFF0000u, ScreenPixel(0, 0));
    EXPECT_EQ(0xFF0000u, ScreenPixel(49, 29));
    EXPECT_EQ(0x000000u, ScreenPixel(50, 29));
    EXPECT_EQ(0x000000u, ScreenPixel(49, 30));

    // Only the damaged part goes to the screen.
    cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 200, 200, 20, 20);
    cairo_fill(cr);
    cairo_destroy(cr);
    const RECT damage{200, 200, 210, 220};
    driver().present(hwnd, s, Boxes(&damage, 1));
    EXPECT_EQ(0x00FF00u, ScreenPixel(190, 190));
    EXPECT_EQ(0x00FF00u, ScreenPixel(199, 209));
    EXPECT_EQ(0x000000u, ScreenPixel(200, 190)) << "outside the damage: not yet shown";
    EXPECT_TRUE(g_sink.exposes.empty()) << "the window's own mapping is no uncovering";

    // Another window comes and goes over the corner: the pixels come back from the layer's
    // copy, and the window is told it was uncovered.
    ASSERT_TRUE(CoverAndUncover());
    ASSERT_TRUE(PumpUntil([&] { return !g_sink.exposes.empty(); })) << "no exposure reported";
    EXPECT_EQ(hwnd, g_sink.exposes.front());
    EXPECT_EQ(0xFF0000u, ScreenPixel(0, 0));
    EXPECT_EQ(0x00FF00u, ScreenPixel(190, 190));

    driver().window_destroyed(hwnd);
    posix::handle_remove(hwnd);
}

// A damage of several boxes shows each of them and nothing between, where a box lies wholly
// on the screen, overhangs its edge or lies partly off the client area; the same whether the
// window's pixels are the driver's own (shown without a copy) or a surface made elsewhere.
TEST_F(SdlDriverE2E, SeveralDamagedBoxesShowEachAndNothingBetween) {
    Open();
    const RECT rect{-10, -10, 1114, 858};
    HWND hwnd = posix::new_window_object(0, 0, rect, nullptr, nullptr);
    cairo_surface_t* own = posix::window_from(hwnd)->surface;
    EXPECT_TRUE(posix::sdl::x11_is_shared(own)) << "a local X server reads the pixels itself";
    cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1124, 868);
    // Client boxes; screen (x, y) is client (x + 10, y + 10).
    const RECT boxes[] = {{0, 0, 40, 30}, {500, 300, 520, 320}, {1000, 740, 1124, 868}};
    const RECT undamaged{600, 100, 640, 140};
    const RECT whole{0, 0, 1124, 868};
    for (cairo_surface_t* s : {own, made}) {
        SCOPED_TRACE(s == own ? "the driver's surface" : "a surface made elsewhere");
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        posix::surface_forget_uniform(s);
        driver().window_changed(hwnd, rect, true, s);
        driver().present(hwnd, s, Boxes(&whole, 1));
        ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(0, 0) == 0; }));
        cairo_set_source_rgb(cr, 0, 0, 1);
        for (const RECT& b : boxes) {
            cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
        }
        cairo_rectangle(cr, undamaged.left, undamaged.top, 40, 40);
        cairo_fill(cr);
        cairo_destroy(cr);
        driver().present(hwnd, s, Boxes(boxes, 3));
        EXPECT_EQ(0x0000FFu, ScreenPixel(0, 0)) << "the box over the top-left corner";
        EXPECT_EQ(0x0000FFu, ScreenPixel(29, 19));
        EXPECT_EQ(0x000000u, ScreenPixel(30, 19));
        EXPECT_EQ(0x0000FFu, ScreenPixel(490, 290));
        EXPECT_EQ(0x0000FFu, ScreenPixel(509, 309));
        EXPECT_EQ(0x000000u, ScreenPixel(510, 309));
        EXPECT_EQ(0x000000u, ScreenPixel(250, 150)) << "between the boxes";
        EXPECT_EQ(0x0000FFu, ScreenPixel(990, 730)) << "the box over the bottom-right corner";
        EXPECT_EQ(0x0000FFu, ScreenPixel(1023, 767));
        EXPECT_EQ(0x000000u, ScreenPixel(989, 767));
        EXPECT_EQ(0x000000u, ScreenPixel(610, 110)) << "painted, not damaged: not yet shown";
        if (s == own) {
            // The window's own pixels are the only shared memory: the server read them
            // there, and SDL made no window surface of its own, a second copy of the screen.
            std::ifstream maps("/proc/self/maps");
            int segments = 0;
            for (std::string line; std::getline(maps, line);) {
                segments += line.find("/SYSV") != std::string::npos;
            }
            EXPECT_EQ(1, segments);
        }
    }
    driver().window_destroyed(hwnd);
    cairo_surface_destroy(made);
    posix::handle_remove(hwnd);
}

// A present's fills are filled by the server before the boxes are put, in their own colours;
// and an uncovered window whose pixels are all of one colour comes back in that colour.
TEST_F(SdlDriverE2E, FillsComeFirstInTheirColourAndAOneColourWindowComesBackInIt) {
    Open();
    const RECT rect{-10, -10, 1114, 858};
    HWND hwnd = posix::new_window_object(0, 0, rect, nullptr, nullptr);
    cairo_surface_t* s = posix::window_from(hwnd)->surface;
    driver().window_changed(hwnd, rect, true, s);
    // As a DC leaves it: all of it one colour, then a box drawn over it.
    const COLORREF fill_color = RGB(200, 30, 10);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 10 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 110, 110, 40, 40);
    cairo_fill(cr);
    cairo_destroy(cr);
    posix::surface_forget_uniform(s);
    const posix::SolidFill fill{RECT{0, 0, 1124, 868}, fill_color};
    const RECT box{110, 110, 150, 150};
    posix::Damage damage = Boxes(&box, 1);
    damage.fills = &fill;
    damage.fill_count = 1;
    driver().present(hwnd, s, damage);
    // Shown once the present returns, before any other event is handled.
    EXPECT_EQ(0xC81E0Au, ScreenPixel(0, 0)) << std::hex << ScreenPixel(0, 0);
    EXPECT_EQ(0xC81E0Au, ScreenPixel(1023, 767));
    EXPECT_EQ(0x0000FFu, ScreenPixel(100, 100)) << "the box, put after the fill";
    EXPECT_EQ(0x0000FFu, ScreenPixel(139, 139));
    EXPECT_EQ(0xC81E0Au, ScreenPixel(140, 140));

    // All of it one colour now, as the layer knows: covered and uncovered, it comes back so.
    cr = cairo_create(s);
    cairo_set_source_rgb(cr, 10 / 255.0, 200 / 255.0, 30 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    posix::surface_set_uniform(s, RGB(10, 200, 30));
    const posix::SolidFill all_green{RECT{0, 0, 1124, 868}, RGB(10, 200, 30)};
    posix::Damage green;
    green.fills = &all_green;
    green.fill_count = 1;
    driver().present(hwnd, s, green);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(120, 120) == 0x0AC81Eu; }));
    ASSERT_TRUE(CoverAndUncover());
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(0, 0) == 0x0AC81Eu; }))
        << std::hex << ScreenPixel(0, 0);
    EXPECT_EQ(0x0AC81Eu, ScreenPixel(299, 299));
    EXPECT_EQ(0x0AC81Eu, ScreenPixel(120, 120));

    driver().window_destroyed(hwnd);
    posix::handle_remove(hwnd);
}

// The icon reaches the window manager with its alpha straight, as the desktop wants it:
// half-transparent pure red, which Cairo keeps as half-dark red.
TEST_F(SdlDriverE2E, IconReachesTheWindowManagerWithStraightAlpha) {
    Open();
    HWND hwnd = ShowLayerWindow();
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(icon);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    driver().set_icon(hwnd, icon);
    cairo_surface_destroy(icon);
    // SDL's own connection sends the property when it next flushes: pump until it is there.
    std::vector<unsigned long> prop;
    PumpUntil([&] {
        prop = IconProperty(FindWindow("Bonkaboo"));
        return !prop.empty();
    });
    ASSERT_EQ(2u + 16 * 16, prop.size());
    EXPECT_EQ(16u, prop[0]);
    EXPECT_EQ(16u, prop[1]);
    EXPECT_NEAR(0x80, (prop[2] >> 24) & 0xFF, 1);
    EXPECT_EQ(0xFFu, (prop[2] >> 16) & 0xFF);
    EXPECT_EQ(0u, prop[2] & 0xFFFF);

    posix::handle_remove(hwnd);
}

// A close leaves nothing of its run to the next open: opened again, the driver holds no
// keyboard and puts no icon on its new window until the program asks for them again.
TEST_F(SdlDriverE2E, ADriverOpenedAgainStartsAfresh) {
    Open();
    HWND first = ShowLayerWindow();
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    driver().set_icon(first, icon);
    cairo_surface_destroy(icon);
    driver().hold_keyboard(true);
    ASSERT_TRUE(PumpUntil(
        [&] { return KeyboardTakenByOthers() && !IconProperty(FindWindow("Bonkaboo")).empty(); }));
    posix::handle_remove(first);
    driver().close();
    opened_ = false;
    ASSERT_FALSE(KeyboardTakenByOthers());

    Open();
    HWND second = ShowLayerWindow();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
    PumpUntil([] { return false; }); // time for a grab or an icon to come, if one would
    EXPECT_FALSE(KeyboardTakenByOthers()) << "the last run's hold was taken again unasked";
    EXPECT_TRUE(IconProperty(FindWindow("Bonkaboo")).empty()) << "the last run's icon came back";
    posix::handle_remove(second);
}

TEST_F(SdlDriverE2E, KeysPointerAndCloseRequestReachTheSink) {
    Open();
    HWND hwnd = ShowLayerWindow();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
    // Keys go to the window under the pointer on a server without a window manager. Where
    // the server's keymap has no F24, xdotool puts it on a spare key code that SDL has no
    // code for: it must arrive all the same, under the unassigned code.
    const UINT f24 = XKeysymToKeycode(xdisplay_, XK_F24) ? VK_F24 : posix::sdl::kUnassignedVk;
    Shell("xdotool mousemove 300 200 key a ctrl+Pause Pause F24 KP_Enter Super_L");
    ASSERT_TRUE(PumpUntil([&] { return g_sink.keys.size() >= 14; })) << g_sink.keys.size();
    std::vector<UINT> downs, ups;
    for (const Key& k : g_sink.keys) {
        (k.up ? ups : downs).push_back(k.vk);
    }
    EXPECT_EQ((std::vector<UINT>{'A', VK_LCONTROL, VK_CANCEL, VK_PAUSE, f24, VK_RETURN, VK_LWIN}),
              downs);
    // Every key is released under the code it went down with: Break stays Break even when
    // Ctrl was let go first.
    std::sort(downs.begin(), downs.end());
    std::sort(ups.begin(), ups.end());
    EXPECT_EQ(downs, ups);
    ASSERT_FALSE(g_sink.moves.empty());
    EXPECT_EQ(300, g_sink.moves.back().x);
    EXPECT_EQ(200, g_sink.moves.back().y);

    // The window manager's close button: one close request, no more.
    Window xw = FindWindow("Bonkaboo");
    ASSERT_NE(0u, xw);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xw;
    e.xclient.message_type = XInternAtom(xdisplay_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(xdisplay_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(xdisplay_, xw, False, NoEventMask, &e);
    XSync(xdisplay_, False);
    ASSERT_TRUE(PumpUntil([&] { return !g_sink.closes.empty(); }));
    PumpUntil([] { return false; });
    EXPECT_EQ(std::vector<HWND>{hwnd}, g_sink.closes);
    posix::handle_remove(hwnd);
}

// Two monitors, the primary right of the other: the pointer is held with the keyboard and
// kept on the canvas, also through a click; the other monitor is under an unmanaged black
// window that comes back above a window mapped there; the covers follow monitors that come
// and go; the pointer goes with the keyboard's release and the covers with the driver.
TEST_F(SdlDriverE2E, ThePointerStaysOnTheCanvasAndTheOtherMonitorsAreCovered) {
    const std::string xrandr = "xrandr --display " + server_.display();
    // xrandr talks on standard output as it sets a monitor: its exit status says.
    ASSERT_EQ("set\n",
              Shell(xrandr + " --setmonitor '*A' 624/156x768/192+400+0 screen >/dev/null && " +
                    xrandr + " --setmonitor B 400/100x768/192+0+0 none >/dev/null && echo set"));
    Open();
    HWND hwnd = ShowLayerWindow();
    driver().hold_keyboard(true);
    ASSERT_TRUE(PumpUntil([&] { return PointerTakenByOthers(); }));
    EXPECT_TRUE(KeyboardTakenByOthers());

    Window root = DefaultRootWindow(xdisplay_);
    auto pointer_x = [&] {
        Window r, child;
        int x = -1, y = -1, wx, wy;
        unsigned mask;
        XQueryPointer(xdisplay_, root, &r, &child, &x, &y, &wx, &wy, &mask);
        return x;
    };
    // Moved onto the other monitor (with no window manager a move may get out before the
    // confinement holds), the pointer is back on the canvas at once: before and after a click,
    // at whose press and release SDL lets the pointer go by itself.
    auto back_on_canvas = [&](const char* how) {
        Shell(std::string("xdotool ") + how + " mousemove 20 300");
        Pump(300);
        return pointer_x() >= 400;
    };
    EXPECT_TRUE(back_on_canvas("")) << "the pointer stays on the other monitor";
    EXPECT_TRUE(back_on_canvas("mousemove 700 300 click 1 click 3"))
        << "after a click, the pointer stays on the other monitor";
    EXPECT_TRUE(PointerTakenByOthers()) << "a click on the canvas freed the pointer";

    std::vector<XWindowAttributes> covers = Covers();
    ASSERT_EQ(1u, covers.size());
    EXPECT_EQ(0, covers[0].x);
    EXPECT_EQ(0, covers[0].y);
    EXPECT_EQ(400, covers[0].width);
    EXPECT_EQ(768, covers[0].height);
    EXPECT_TRUE(covers[0].override_redirect) << "a window manager would place and focus it";
    EXPECT_EQ(0u, ScreenPixel(200, 400));
    // Another client's window mapped there comes under the cover again.
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(xdisplay_, DefaultScreen(xdisplay_));
    Window other =
        XCreateWindow(xdisplay_, root, 100, 100, 200, 200, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(xdisplay_, other);
    XSync(xdisplay_, False);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(150, 150) == 0; }))
        << "another window shows on the other monitor";

    // Monitors removed and added while held: the covers follow, the canvas stays.
    Shell(xrandr + " --delmonitor B >/dev/null");
    EXPECT_TRUE(PumpUntil([&] { return Covers().empty(); }));
    Shell(xrandr + " --setmonitor B1 200/50x768/192+0+0 none >/dev/null && " + xrandr +
          " --setmonitor B2 200/50x768/192+200+0 none >/dev/null");
    ASSERT_TRUE(PumpUntil([&] { return Covers().size() == 2; }));
    covers = Covers();
    EXPECT_EQ(0, covers[0].x);
    EXPECT_EQ(200, covers[1].x);
    EXPECT_EQ(200, covers[1].width);
    EXPECT_EQ(0u, ScreenPixel(150, 150));
    EXPECT_EQ(0u, ScreenPixel(350, 150));

    driver().hold_keyboard(false);
    EXPECT_FALSE(PointerTakenByOthers());
    EXPECT_FALSE(KeyboardTakenByOthers());
    posix::handle_remove(hwnd);
    driver().close();
    opened_ = false;
    EXPECT_TRUE(Covers().empty());
    XDestroyWindow(xdisplay_, other);
}

// With no window manager to hand the focus round, another program's window mapped over the
// held canvas, whether or not it takes the focus, ends up below the canvas, and keys still
// come to the program.
TEST_F(SdlDriverE2E, AWindowMappedOverTheHeldCanvasEndsUpBelowIt) {
    Open();
    HWND hwnd = ShowLayerWindow();
    driver().hold_keyboard(true);
    ASSERT_TRUE(PumpUntil([&] { return Viewable() && KeyboardTakenByOthers(); }));
    PumpUntil([] { return false; }); // past the settling of the window's mapping
    const Window canvas = FindWindow("Bonkaboo");
    ASSERT_NE(0u, canvas);
    // Bottom to top, the order the server shows them in.
    auto above = [&](Window upper, Window lower) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        int up = -1, low = -1;
        XQueryTree(xdisplay_, DefaultRootWindow(xdisplay_), &root, &parent, &children, &n);
        for (unsigned i = 0; i < n; ++i) {
            up = children[i] == upper ? static_cast<int>(i) : up;
            low = children[i] == lower ? static_cast<int>(i) : low;
        }
        if (children) {
            XFree(children);
        }
        return up >= 0 && low >= 0 && up > low;
    };
    const unsigned long white = WhitePixel(xdisplay_, DefaultScreen(xdisplay_));
    for (const bool takes_focus : {false, true}) {
        SCOPED_TRACE(takes_focus ? "a popup that takes the focus" : "a window mapped on top");
        g_sink.keys.clear();
        Window popup = XCreateSimpleWindow(xdisplay_, DefaultRootWindow(xdisplay_), 100, 100, 300,
                                           200, 0, white, white);
        XMapRaised(xdisplay_, popup);
        XSync(xdisplay_, False);
        ASSERT_TRUE(above(popup, canvas)) << "the window did not come over the canvas";
        if (takes_focus) {
            XSetInputFocus(xdisplay_, popup, RevertToParent, CurrentTime);
            XSync(xdisplay_, False);
        }
        EXPECT_TRUE(PumpUntil([&] { return above(canvas, popup); }))
            << "the other program's window stays over the canvas";
        EXPECT_NE(0xFFFFFFul, ScreenPixel(200, 200)) << "the window is still seen";
        Shell("xdotool key b");
        EXPECT_TRUE(PumpUntil([&] { return g_sink.keys.size() >= 2; })) << "the key went elsewhere";
        EXPECT_TRUE(KeyboardTakenByOthers());
        XDestroyWindow(xdisplay_, popup);
        XSync(xdisplay_, False);
        PumpUntil([] { return false; });
    }
    driver().hold_keyboard(false);
    posix::handle_remove(hwnd);
}

// The canvas lies on the primary monitor wherever that is: right of, or below, the other one
// (one X screen split into two RandR monitors, as a laptop beside a larger screen).
TEST_F(SdlDriverE2E, TheCanvasCoversThePrimaryMonitorWhereverItLies) {
    const struct {
        const char* where;
        const char* other; // xrandr --setmonitor geometries: w/mmw x h/mmh + x + y
        const char* primary;
        int x, y, w, h;
    } cases[] = {
        {"right of the other", "424/112x768/203+0+0", "600/159x768/203+424+0", 424, 0, 600, 768},
        {"below the other", "1024/270x300/79+0+0", "1024/270x468/124+0+300", 0, 300, 1024, 468},
    };
    const std::string xrandr = "xrandr --display " + server_.display();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("the primary monitor ") + c.where);
        Shell(xrandr + " --setmonitor other " + c.other + " none");
        Shell(xrandr + " --setmonitor '*primary' " + c.primary + " none");
        ASSERT_NE(std::string::npos, Shell(xrandr + " --listmonitors").find("*primary"));
        Open();
        int w = 0, h = 0;
        driver().screen_size(&w, &h);
        EXPECT_EQ(c.w, w);
        EXPECT_EQ(c.h, h);
        HWND hwnd = ShowLayerWindow();
        ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
        const Window canvas = FindWindow("Bonkaboo");
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(xdisplay_, canvas, &a));
        int x = -1, y = -1;
        Window child;
        XTranslateCoordinates(xdisplay_, canvas, DefaultRootWindow(xdisplay_), 0, 0, &x, &y,
                              &child);
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.w, a.width);
        EXPECT_EQ(c.h, a.height);
        posix::handle_remove(hwnd);
        driver().close();
        opened_ = false;
        Shell(xrandr + " --delmonitor other");
        Shell(xrandr + " --delmonitor primary");
    }
}

// The usual keymap, and one where Ctrl+Alt+BackSpace ends the X server (where zapping is on,
// one chord would end the whole session): held, neither leaves the program; released, the
// keymap is exactly as before.
TEST_F(SdlDriverE2E, HoldingTakesTheConsoleSwitchAndServerEndOutAndReleasePutsThemBack) {
    Open();
    HWND hwnd = ShowLayerWindow();
    for (const bool zap : {false, true}) {
        SCOPED_TRACE(zap ? "Terminate_Server on Ctrl+Alt+BackSpace" : "the usual keymap");
        Shell("setxkbmap -display " + server_.display() + " -layout us -option ''" +
              (zap ? " -option terminate:ctrl_alt_bksp" : ""));
        const std::string before = Keymap();
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(12, ConsoleSwitchKeys());
        ASSERT_EQ(zap ? 1 : 0, ServerEndKeys());
        driver().hold_keyboard(true);
        PumpUntil([&] { return KeyboardTakenByOthers(); });
        EXPECT_TRUE(KeyboardTakenByOthers()) << "the desktop's keyboard is held";
        EXPECT_EQ(0, ConsoleSwitchKeys()) << "Ctrl+Alt+F1..F12 would still leave the program";
        EXPECT_EQ(0, ServerEndKeys()) << "Ctrl+Alt+BackSpace would still end the X server";
        EXPECT_FALSE(SameKeymap(before, Keymap()));
        posix::escapes::State state;
        ASSERT_TRUE(posix::escapes::parse_state(ReadAll(StateFile()), &state));
        EXPECT_EQ(static_cast<long>(getpid()), state.pid);
        EXPECT_EQ(zap ? 13u : 12u, state.keymap.keys.size());

        driver().hold_keyboard(false);
        EXPECT_TRUE(SameKeymap(before, Keymap()));
        EXPECT_EQ(12, ConsoleSwitchKeys());
        EXPECT_EQ(zap ? 1 : 0, ServerEndKeys());
        EXPECT_FALSE(Exists(StateFile()));
        EXPECT_FALSE(KeyboardTakenByOthers());
    }
    posix::handle_remove(hwnd);
}

// What the user changes while the keyboard is held stays at release: only keys that still
// hold exactly what the program left there are put back.
TEST_F(SdlDriverE2E, TheUsersOwnKeyChangesMadeWhileHeldStay) {
    Open();
    driver().hold_keyboard(true);
    ASSERT_EQ(0, ConsoleSwitchKeys());
    // The console keys switched off for good, and F1 made to type 'a'.
    Shell("setxkbmap -display " + server_.display() + " -layout us -option srvrkeys:none");
    PumpUntil([] { return false; });
    const KeyCode f1 = XKeysymToKeycode(xdisplay_, XK_F1);
    Shell("xmodmap -display " + server_.display() + " -e 'keycode " + std::to_string(f1) + " = a'");
    PumpUntil([] { return false; });
    driver().hold_keyboard(false);
    EXPECT_EQ(0, ConsoleSwitchKeys()) << "the console keys came back";
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(xdisplay_, f1, 1, &per);
    ASSERT_NE(nullptr, syms);
    EXPECT_EQ(static_cast<KeySym>(XK_a), syms[0]) << "F1's own new meaning was undone";
    XFree(syms);
}

TEST_F(SdlDriverE2E, AKeymapLoadedWhileHeldIsMadeHarmlessAndKeptOnRelease) {
    Shell("setxkbmap -display " + server_.display() + " -layout us,de");
    const std::string two_layouts = Keymap();
    Shell("setxkbmap -display " + server_.display() + " -layout us");
    ASSERT_FALSE(SameKeymap(two_layouts, Keymap()));

    Open();
    driver().hold_keyboard(true);
    ASSERT_EQ(0, ConsoleSwitchKeys());
    PumpUntil([] { return false; }); // nothing else left to wake the wait below
    // Loaded while the driver waits: the change itself ends the wait, no polling finds it.
    const pid_t waiter = gettid();
    bool waited = false;
    std::thread loader([&] {
        waited = Eventually([&] { return WaitingForEvents(waiter); }, std::chrono::seconds(10));
        Shell("setxkbmap -display " + server_.display() + " -layout us,de");
    });
    const bool woken = driver().pump(20000);
    loader.join();
    EXPECT_TRUE(waited) << "the driver never waited for events";
    EXPECT_TRUE(woken) << "the wait ended without the mapping change";
    EXPECT_EQ(0, ConsoleSwitchKeys()) << "not dealt with when it ended the wait";
    EXPECT_TRUE(PumpUntil([&] { return ConsoleSwitchKeys() == 0; }))
        << "the new keymap's console keys were left in";
    driver().hold_keyboard(false);
    EXPECT_TRUE(SameKeymap(two_layouts, Keymap()))
        << "release puts back the keymap the desktop chose last";
}

// The wait on an X connection ends for events that an earlier round trip already read into
// Xlib's queue, which leave nothing on the socket to wake a poll, and for a wake-up asked
// before it began; otherwise it runs its time.
TEST_F(SdlDriverE2E, TheWaitEndsForEventsXlibAlreadyReadAndForAWakeUp) {
    using posix::sdl::XWait;
    Window w = XCreateSimpleWindow(xdisplay_, DefaultRootWindow(xdisplay_), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(xdisplay_, w, PropertyChangeMask);
    XChangeProperty(xdisplay_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("x"), 1);
    XSync(xdisplay_, False);
    ASSERT_EQ(1, XEventsQueued(xdisplay_, QueuedAlready)) << "the property change is not queued";
    EXPECT_EQ(XWait::input, posix::sdl::x11_wait_input(xdisplay_, 10000));
    XEvent e;
    XNextEvent(xdisplay_, &e);
    posix::sdl::x11_wake_wait();
    EXPECT_EQ(XWait::woken, posix::sdl::x11_wait_input(xdisplay_, 10000));
    EXPECT_EQ(XWait::timeout, posix::sdl::x11_wait_input(xdisplay_, 50));
    XDestroyWindow(xdisplay_, w);
}

// An event that another thread adds (as SDL's audio subsystem does when a device comes or
// goes) ends the wait, as desktop input does.
TEST_F(SdlDriverE2E, AnotherThreadsEventEndsTheWait) {
    Open();
    HWND hwnd = ShowLayerWindow();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
    PumpUntil([] { return false; }); // nothing else left to wake the wait below
    const pid_t waiter = gettid();
    bool waited = false;
    std::thread adder([&] {
        waited = Eventually([&] { return WaitingForEvents(waiter); }, std::chrono::seconds(10));
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
    });
    const bool woken = driver().pump(20000);
    adder.join();
    EXPECT_TRUE(waited) << "the driver never waited for events";
    EXPECT_TRUE(woken) << "the wait ran out its time";
    posix::handle_remove(hwnd);
}

TEST_F(SdlDriverE2E, KilledWhileHoldingTheWatchdogPutsTheKeymapBack) {
    const std::string before = Keymap();
    pid_t child = ChildHolding();
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, ConsoleSwitchKeys());
    EXPECT_TRUE(Exists(StateFile()));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Eventually([&] { return Keymap() == before; }, std::chrono::seconds(5));
    EXPECT_TRUE(SameKeymap(before, Keymap()));
    EXPECT_TRUE(Eventually([&] { return !Exists(StateFile()); }, std::chrono::seconds(5)))
        << "the watchdog removes the state it restored";
}

// A watchdog that dies while the keyboard is held is replaced, and the new one does its work.
TEST_F(SdlDriverE2E, AWatchdogThatDiesIsReplaced) {
    const std::string before = Keymap();
    pid_t child = ChildHolding();
    ASSERT_GT(child, 0);
    std::vector<pid_t> first = ChildrenOf(child);
    ASSERT_EQ(1u, first.size());
    kill(first[0], SIGKILL);
    ASSERT_TRUE(Gone(first[0]));
    std::vector<pid_t> now;
    Eventually(
        [&] {
            now = ChildrenOf(child);
            now.erase(std::remove(now.begin(), now.end(), first[0]), now.end());
            return !now.empty();
        },
        std::chrono::seconds(3), std::chrono::milliseconds(20));
    ASSERT_EQ(1u, now.size()) << "no new watchdog";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Eventually([&] { return Keymap() == before && !Exists(StateFile()); }, std::chrono::seconds(5),
               std::chrono::milliseconds(50));
    EXPECT_TRUE(SameKeymap(before, Keymap()));
    EXPECT_FALSE(Exists(StateFile()));
    EXPECT_TRUE(Gone(now[0]));
}

// A fatal signal puts the keymap back before the process ends, and still ends it; with the
// watchdog gone, the process does it itself. (A stopped watchdog would not do: the kernel
// resumes it as soon as its parent dies.)
TEST_F(SdlDriverE2E, FatalSignalsPutTheKeymapBackFirst) {
    const std::string before = Keymap();
    const struct {
        int sig;
        bool watchdog_killed;
    } cases[] = {{SIGTERM, false}, {SIGINT, false},  {SIGHUP, false}, {SIGQUIT, false},
                 {SIGABRT, false}, {SIGSEGV, false}, {SIGTERM, true}, {SIGSEGV, true}};
    for (const auto& c : cases) {
        const std::string what =
            std::string(strsignal(c.sig)) + (c.watchdog_killed ? ", watchdog gone" : "");
        pid_t child = ChildHolding();
        ASSERT_GT(child, 0);
        ASSERT_EQ(0, ConsoleSwitchKeys()) << what;
        std::vector<pid_t> watchdogs = ChildrenOf(child);
        ASSERT_EQ(1u, watchdogs.size()) << what;
        if (c.watchdog_killed) {
            // Stopped, the process cannot start a new watchdog before the signal arrives.
            kill(child, SIGSTOP);
            kill(watchdogs[0], SIGKILL);
            ASSERT_TRUE(Gone(watchdogs[0])) << what;
        }
        kill(child, c.sig);
        kill(child, SIGCONT);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << what;
        EXPECT_TRUE(SameKeymap(before, Keymap()))
            << what << ": not restored when the process ended";
        EXPECT_FALSE(Exists(StateFile())) << what << ": the state file outlived the restore";
        // The next case starts only once this watchdog is gone, or a late restore of this
        // one would land in the middle of it.
        ASSERT_TRUE(Gone(watchdogs[0])) << what;
    }
}

TEST_F(SdlDriverE2E, WhatADeadRunLeftBehindIsRepairedByTheNext) {
    const std::string before = Keymap();
    // A run that died with its watchdog: keys taken out, a state file naming a dead process.
    pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    waitpid(dead, nullptr, 0);
    posix::escapes::State left;
    {
        posix::escapes::x11::Keymap keymap;
        ASSERT_TRUE(keymap.connect(server_.display().c_str()));
        ASSERT_TRUE(keymap.neutralise(&left.keymap));
        left.display = keymap.display_name();
    }
    left.pid = dead;
    std::filesystem::create_directories(dir_ + "/state/bonkaboo");
    std::ofstream(StateFile()) << posix::escapes::format_state(left);
    ASSERT_EQ(0, ConsoleSwitchKeys());

    Open();
    driver().hold_keyboard(true);
    EXPECT_EQ(0, ConsoleSwitchKeys());
    driver().hold_keyboard(false);
    EXPECT_TRUE(SameKeymap(before, Keymap()));
    EXPECT_FALSE(Exists(StateFile()));
}

TEST_F(SdlDriverE2E, ADamagedStateFileIsKeptAsideNotLost) {
    std::filesystem::create_directories(dir_ + "/state/bonkaboo");
    const std::string junk = "not a state file\n\x01\x02";
    std::ofstream(StateFile()) << junk;
    const std::string before = Keymap();
    Open();
    driver().hold_keyboard(true);
    EXPECT_EQ(0, ConsoleSwitchKeys());
    EXPECT_EQ(junk, ReadAll(StateFile() + ".damaged"));
    driver().hold_keyboard(false);
    EXPECT_TRUE(SameKeymap(before, Keymap()));
}

// A state file that the program did not just write is trusted only as far as its own changes
// go: planted keys and foreign files are never applied, a file that is not a plain private one
// is never read (a FIFO must not hang the start), and none is lost or overwritten.
TEST_F(SdlDriverE2E, HostileStateFilesAreNeverTrusted) {
    const std::string before = Keymap();
    const std::string path = StateFile();
    std::filesystem::create_directories(dir_ + "/state/bonkaboo");
    pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    waitpid(dead, nullptr, 0);
    std::string display;
    {
        posix::escapes::x11::Keymap keymap;
        ASSERT_TRUE(keymap.connect(server_.display().c_str()));
        display = keymap.display_name();
    }
    const std::string victim = dir_ + "/victim";
    std::ofstream(victim) << "precious\n";
    char line[160];
    std::snprintf(line, sizeof line, "key %u 1 2 1 ALPHABETIC 2 71 51\n",
                  XKeysymToKeycode(xdisplay_, XK_a)); // 'a' would type 'q'
    std::string planted = "bonkaboo desktop state 1\npid " + std::to_string(dead) + "\ndisplay " +
                          display + "\n" + line;
    std::snprintf(line, sizeof line, "key %u 1 5 1 CTRL+ALT 5 ff08 ff08 0 0 fed5\n",
                  XKeysymToKeycode(xdisplay_, XK_BackSpace)); // Ctrl+Alt+BackSpace would end X
    planted += line;
    planted += "kxkb path " + victim + " existed 0 group 1 newline 0 blank 0\n";
    planted += "kxkb-line options 1 - Options=srvrkeys:none\nkxkb-line reset 0 - -\n";
    auto write = [](const std::string& p, const std::string& text, mode_t mode) {
        std::ofstream(p) << text;
        chmod(p.c_str(), mode);
    };
    auto lexists = [](const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0;
    };
    const struct {
        const char* what;
        std::function<void()> make;
        bool set_aside; // refused as a whole, moved out of the way
    } cases[] = {
        {"planted keys and a foreign file", [&] { write(path, planted, 0600); }, false},
        {"a FIFO", [&] { mkfifo(path.c_str(), 0600); }, true},
        {"a link to a planted file",
         [&] {
             write(dir_ + "/elsewhere", planted, 0600);
             EXPECT_EQ(0, symlink((dir_ + "/elsewhere").c_str(), path.c_str()));
         },
         true},
        {"a huge file", [&] { write(path, planted + std::string(1 << 20, '\n'), 0600); }, true},
        {"writable by others", [&] { write(path, planted, 0666); }, true},
        {"another user's",
         [&] {
             write(path, planted, 0600);
             if (geteuid() == 0) {
                 EXPECT_EQ(0, chown(path.c_str(), 65534, 65534));
             }
         },
         geteuid() == 0},
        {"damaged, beside an earlier damaged one",
         [&] {
             write(path + ".damaged", "earlier\n", 0600);
             write(path, "not a state file\n", 0600);
         },
         true},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The program removes its state folder with the last file in it.
        std::filesystem::create_directories(dir_ + "/state/bonkaboo");
        c.make();
        driver().hold_keyboard(true);
        EXPECT_EQ(0, ConsoleSwitchKeys());
        driver().hold_keyboard(false);
        EXPECT_TRUE(SameKeymap(before, Keymap())) << "nothing planted was applied";
        EXPECT_EQ("precious\n", ReadAll(victim)) << "a foreign file was touched";
        EXPECT_FALSE(lexists(path));
        if (c.set_aside) {
            EXPECT_TRUE(lexists(path + ".damaged"));
        }
        if (lexists(path + ".damaged.2")) {
            EXPECT_EQ("earlier\n", ReadAll(path + ".damaged")) << "an earlier one overwritten";
            EXPECT_EQ("not a state file\n", ReadAll(path + ".damaged.2"));
        }
        std::error_code ignored;
        for (const char* suffix : {"", ".damaged", ".damaged.2"}) {
            std::filesystem::remove(path + suffix, ignored);
        }
    }
}

// Samples of a raw signed 16-bit mono file, without the device's silence around the tone.
std::vector<int16_t> ToneIn(const std::string& path) {
    const std::string raw = ReadAll(path);
    std::vector<int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    size_t first = 0, last = s.size();
    while (first < s.size() && s[first] == 0) {
        ++first;
    }
    while (last > first && s[last - 1] == 0) {
        --last;
    }
    return std::vector<int16_t>(s.begin() + first, s.begin() + last);
}

TEST_F(SdlDriverE2E, ToneIsPlayedThroughTheSoundDeviceAndLastsItsLength) {
    const std::string audio = dir_ + "/audio.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
    Open();
    // The device opens off the UI thread; once it runs, its silence reaches the file.
    std::error_code ec;
    ASSERT_TRUE(Eventually(
        [&] {
            return std::filesystem::exists(audio, ec) && std::filesystem::file_size(audio, ec) > 0;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(5)))
        << "the sound device never ran";
    auto t0 = Clock::now();
    driver().tone(440, 40);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(40));
    t0 = Clock::now();
    driver().tone(30000, 40); // would alias: silence, of the same length
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(40));
    driver().close();
    opened_ = false;

    std::vector<int16_t> s = ToneIn(audio);
    // 40 ms at 48 kHz, less the quiet first and last samples of the fades.
    EXPECT_NEAR(1920.0, static_cast<double>(s.size()), 20.0);
    int crossings = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        crossings += (s[i] < 0) != (s[i + 1] < 0);
    }
    EXPECT_NEAR(440.0 * 2 * 0.040, crossings, 2.0) << "the pitch heard is the pitch asked";
}

TEST_F(SdlDriverE2E, WithoutASoundDeviceATonePlaysSilenceForItsLength) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Open();
    const auto t0 = Clock::now();
    driver().tone(440, 40);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(40));
}

// A held key is a stream of key-downs, each a stroke of its own, and one key-up.
TEST_F(SdlDriverE2E, AHeldKeyArrivesAsAStreamOfKeyDowns) {
    Open();
    HWND hwnd = ShowLayerWindow();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(); }));
    // The server repeats a held key after 100 ms, then every 20 ms.
    ASSERT_TRUE(XkbSetAutoRepeatRate(xdisplay_, XkbUseCoreKbd, 100, 20));
    XSync(xdisplay_, False);
    Shell("xdotool mousemove 300 200 keydown a sleep 0.6 keyup a");
    ASSERT_TRUE(PumpUntil([&] { return !g_sink.keys.empty() && g_sink.keys.back().up; }));
    size_t downs = 0, ups = 0;
    for (const Key& k : g_sink.keys) {
        EXPECT_EQ(static_cast<UINT>('A'), k.vk);
        EXPECT_EQ(0x1Eu, k.scan);
        (k.up ? ups : downs) += 1;
    }
    EXPECT_GE(downs, 5u) << "the repeats of the held key";
    EXPECT_EQ(1u, ups);
    posix::handle_remove(hwnd);
}

// The state of the X server's own screen saver: ScreenSaverOn, ScreenSaverOff or disabled.
int ServerSaverState(Display* display) {
    XScreenSaverInfo info{};
    XSync(display, False);
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info)) {
        return -1;
    }
    return info.state;
}

// While the screen saver is held off, the server's own saver does not start however long the
// keyboard stays idle; it starts again once the driver is gone.
TEST_F(SdlDriverE2E, TheScreenSaverIsHeldOffOnTheServerItself) {
    // No session bus: SDL asks the X server, which this test can see, not a desktop service.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_bus = bus ? bus : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus").c_str(), 1);
    Open();
    XSetScreenSaver(xdisplay_, 1, 0, DontPreferBlanking, AllowExposures);
    ASSERT_TRUE(PumpUntil([&] { return ServerSaverState(xdisplay_) == ScreenSaverOn; }))
        << "this server's saver never starts: the test would prove nothing";
    XForceScreenSaver(xdisplay_, ScreenSaverReset);
    ASSERT_EQ(ScreenSaverOff, ServerSaverState(xdisplay_));

    driver().inhibit_screensaver(true);
    PumpUntil([] { return false; }); // twice the saver's timeout, without input
    EXPECT_EQ(ScreenSaverOff, ServerSaverState(xdisplay_)) << "the saver started";
    driver().inhibit_screensaver(false);
    // SDL 2.26 lifts its hold on the X server only when its connection goes: it asks the
    // session bus first and, finding no hold of its own there, stops.
    driver().close();
    opened_ = false;
    Eventually([&] { return ServerSaverState(xdisplay_) == ScreenSaverOn; },
               std::chrono::seconds(3), std::chrono::milliseconds(50));
    EXPECT_EQ(ScreenSaverOn, ServerSaverState(xdisplay_)) << "held off after the driver closed";
    if (bus) {
        setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// Without a display the driver says so, in one line, rather than run on an invisible one.
TEST(SdlDriverNoDisplay, OpenFailsWithAOneLineReason) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    std::string error;
    EXPECT_FALSE(posix::sdl_driver()->open(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::string::npos, error.find('\n')) << error;
    if (display) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
}

} // namespace
