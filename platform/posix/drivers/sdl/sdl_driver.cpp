// The desktop driver on SDL2: connecting, the display's size, the screen saver and the
// keyboard hold, and the driver table that the other files of this folder fill in.
#include <cstdlib>
#include <cstring>

#include "drivers/escapes/gnome_permission.h"
#include "drivers/escapes/state.h"
#include "drivers/driver.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/wayland_bare.h"
#include "drivers/sdl/x11_covers.h"
#include "drivers/sdl/wayland_globals.h"
#include "drivers/sdl/x11_display.h"

namespace posix::sdl {

DriverState& driver_state() {
    static DriverState* d = new DriverState;
    return *d;
}

bool on_x11() {
    const char* name = SDL_GetCurrentVideoDriver();
    return name && std::strcmp(name, "x11") == 0;
}

namespace {

int g_dpi = 0; // the desktop's logical resolution, read once

bool open(std::string* error) {
    DriverState& d = driver_state();
    if (d.open) {
        return true;
    }
    // Desktops only: left to itself SDL falls back to an invisible off-screen display. Native
    // Wayland where there is one, so that the compositor's shortcut inhibition is asked for.
    // A user's own SDL_VIDEODRIVER still wins.
    if (!std::getenv("SDL_VIDEODRIVER")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("WAYLAND_DISPLAY") ? "wayland,x11" : "x11");
    }
    // The window's app id (Wayland) and class (X11) name the installed desktop file, by which
    // the desktop knows the application and its permissions. SDL 2.26 reads these from the
    // environment; a user's own value wins.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", escapes::gnome::kAppName, 0);
    setenv("SDL_VIDEO_X11_WMCLASS", escapes::gnome::kAppName, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "Bonkaboo");
    SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
    // The screen saver is the program's to switch off, not SDL's at start-up.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A toy that minimised when something else took the focus would leave the child at the
    // desktop.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Signals end the process through our own handlers, which put the keymap back first.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SDL's own pointer grab at a button press would take the place of the hold's, unconfined,
    // and let it go at the release.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // The canvas has no decorations: no decoration library to look for (and say it is not
    // there).
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (error) {
            // The caller says "no display available"; this is why, in SDL's words.
            *error = SDL_GetError();
            if (error->empty()) {
                *error = "SDL could not start its video";
            }
        }
        return false;
    }
    if (SDL_GetDisplayBounds(0, &d.bounds) != 0 || d.bounds.w <= 0 || d.bounds.h <= 0) {
        if (error) {
            *error = std::string("the display has no usable size: ") + SDL_GetError();
        }
        SDL_Quit();
        return false;
    }
    // SDL reads this when the window's surface is first asked for, so the video driver in use
    // decides. On X11 the canvas is copied as plain pixels: a GL context (a software one on
    // many machines) would cost start-up time, CPU for every present and tens of megabytes for
    // nothing. Wayland has no plain window surface in SDL 2: where the compositor's shared memory
    // is not had (wayland_present.h), SDL's own choice, a surface emulated through a renderer,
    // shows the canvas.
    if (on_x11()) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
    // The primary monitor, where SDL's first display spans several (one X screen split into
    // RandR monitors).
    SDL_Rect primary;
    if (on_x11() && x11_primary_monitor(&primary) &&
        SDL_IntersectRect(&primary, &d.bounds, &primary)) {
        d.bounds = primary;
    }
    // Keys only: no input method composing text from them.
    SDL_StopTextInput();
    if (on_x11()) {
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    choose_presenter();
    d.open = true;
    start_audio(); // the stream runs before the first beep
    return true;
}

void close() {
    DriverState& d = driver_state();
    if (!d.open) {
        return;
    }
    escapes::give_back();
    const bool audio_closed = close_audio();
    destroy_presenter();
    x11_uncover();
    wayland_release(); // before SDL closes the connection it lives on
    if (d.window) {
        SDL_DestroyWindow(d.window);
    }
    wayland_release_bare_window();
    if (audio_closed) {
        SDL_Quit();
    } else {
        // SDL_Quit would wait for SDL's audio thread, which waits on the sound server: end
        // the rest only (the audio driver was started apart from SDL's subsystems).
        SDL_QuitSubSystem(SDL_INIT_EVERYTHING);
    }
    d = DriverState{};
    reset_window_state();
    reset_hold_state();
    reset_event_state();
    g_dpi = 0;
}

void screen_size(int* width, int* height) {
    DriverState& d = driver_state();
    *width = d.bounds.w;
    *height = d.bounds.h;
}

void work_area(RECT* area) {
    DriverState& d = driver_state();
    SDL_Rect usable;
    // The desktop's work area may span every monitor: keep the primary one's part.
    if (!d.open || SDL_GetDisplayUsableBounds(0, &usable) != 0 ||
        !SDL_IntersectRect(&usable, &d.bounds, &usable)) {
        *area = RECT{0, 0, d.bounds.w, d.bounds.h};
        return;
    }
    // Screen coordinates start at the primary display's corner.
    *area = RECT{usable.x - d.bounds.x, usable.y - d.bounds.y, usable.x - d.bounds.x + usable.w,
                 usable.y - d.bounds.y + usable.h};
}

void inhibit_screensaver(bool on) {
    if (!driver_state().open) {
        return;
    }
    if (on) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

void hold_keyboard(bool on) {
    DriverState& d = driver_state();
    set_hold_wanted(on);
    // The desktop's permission comes first: GNOME looks it up when the grab asks for the
    // shortcut inhibition.
    if (on && d.open) {
        // On Wayland only the desktop's own bindings are changed, not an X keymap.
        escapes::take_away(nullptr, on_x11());
    }
    apply_hold();
    if (!on) {
        escapes::give_back();
    }
}

// The desktop's logical resolution, as Windows reports it to a program that does not scale
// itself: read once, since such a program never hears of a change either.
int logical_dpi() {
    if (!driver_state().open) {
        return 96;
    }
    if (g_dpi == 0) {
        g_dpi = on_x11() ? x11_logical_dpi() : wayland_logical_dpi();
    }
    return g_dpi;
}

uint64_t now_ms() {
    return SDL_GetTicks64();
}

Driver make_table() {
    Driver t{};
    t.name = "sdl";
#define FILL(entry) t.entry = entry;
    POSIX_DRIVER_ENTRIES(FILL)
#undef FILL
    return t;
}

Driver g_sdl = make_table();

} // namespace
} // namespace posix::sdl

namespace posix {
Driver* sdl_driver() {
    return &sdl::g_sdl;
}
} // namespace posix
