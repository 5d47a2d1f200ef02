// The compositor's globals, read on SDL's connection, and what they say about the hold.
#include "drivers/sdl/wayland_globals.h"

#include <cstring>

#include <SDL_syswm.h>
#include <gio/gio.h>
#include <wayland-client.h>

#include "common/diag.h"
#include "drivers/sdl/wayland_covers.h"
#include "drivers/sdl/wayland_queue.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"

namespace posix::sdl {
namespace {

// An interface announced more than once, as wl_output is with two monitors, keeps a single entry
// holding the version announced last.
void global_added(void* data, wl_registry*, uint32_t, const char* interface, uint32_t version) {
    (*static_cast<std::map<std::string, uint32_t>*>(data))[interface] = version;
}

// Shared by both registry listeners here: the map is a snapshot and the hold keeps what it bound,
// so a global going away changes nothing.
void global_removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {global_added, global_removed};

// Whether the session bus has the screen saver service through which SDL inhibits it.
bool screen_saver_service() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        return false;
    }
    // NameHasOwner is answered by the bus itself, so asking does not start the service. The call
    // blocks for at most 1000 ms; an error or a timeout leaves no reply and counts as no service.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.ScreenSaver"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

} // namespace

std::map<std::string, uint32_t> wayland_globals(SDL_Window* window) {
    std::map<std::string, uint32_t> found;
    SDL_SysWMinfo info;
    // SDL fills the struct only for a caller that states which version it was built with.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        !info.info.wl.display) {
        return found;
    }
    OwnQueue q;
    // The listener writes into this function's own map, so the registry has to be gone before the
    // return. One round trip is enough, since the globals are announced as soon as the registry is
    // made.
    if (q.open(info.info.wl.display, &kRegistryListener, &found)) {
        q.roundtrip();
        q.close();
    }
    return found;
}

void wayland_check_hold(SDL_Window* window) {
    static bool checked = false;
    if (checked) {
        return;
    }
    const std::map<std::string, uint32_t> globals = wayland_globals(window);
    if (globals.empty()) {
        return; // not on Wayland, or not yet: asked again at the next grab
    }
    checked = true;
    if (!globals.count("zwp_keyboard_shortcuts_inhibit_manager_v1")) {
        say("this compositor cannot be asked to hold its own shortcuts (it offers no keyboard "
            "shortcuts inhibition): they stay active while the toy runs");
    }
    // SDL asks the session's screen saver service first, and the compositor only without one.
    if (!globals.count("zwp_idle_inhibit_manager_v1") && !screen_saver_service()) {
        // The bus is asked only when the compositor lacks the interface, which spares the blocking
        // call otherwise.
        say("this compositor offers no idle inhibition: the screen saver may start while the "
            "toy runs");
    }
}

namespace {

constexpr const char* kInhibitManager = "zwp_keyboard_shortcuts_inhibit_manager_v1";
// How long the compositor may take to grant the inhibition (GNOME asks its permission store).
constexpr uint64_t kGrantWithinMs = 1000;

// Our own objects on SDL's connection, all on our queue.
struct Hold {
    SDL_Window* window = nullptr;
    OwnQueue q;
    wl_seat* seat = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* manager = nullptr;
    zwp_keyboard_shortcuts_inhibitor_v1* inhibitor = nullptr;
    // The compositor's last word on the current inhibitor; false until it says otherwise.
    bool active = false;
    uint64_t asked_ms = 0;
    // Unlike the other fields, this one outlives wayland_release.
    bool told = false;
    // Whether on_event is registered: the keyboard hold and the pointer's confinement share one
    // watch.
    bool watching = false;
    SDL_Window* confined = nullptr; // the window whose pointer is kept
};

Hold& hold() {
    // Never freed, and reset in place by wayland_release, so the address the listeners hold as
    // their data stays good.
    static Hold* h = new Hold;
    return *h;
}

void hold_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                 uint32_t) {
    Hold& h = *static_cast<Hold*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && !h.seat) {
        // A bound object inherits the registry's queue, and an inhibitor inherits the manager's,
        // so their events come to our queue and not to SDL's. The first seat announced is kept.
        h.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, kInhibitManager) == 0 && !h.manager) {
        h.manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(wl_registry_bind(
            registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    }
}

const wl_registry_listener kHoldRegistryListener = {hold_global, global_removed};

void inhibitor_active(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
    static_cast<Hold*>(data)->active = true;
}

void inhibitor_inactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
    static_cast<Hold*>(data)->active = false;
}

const zwp_keyboard_shortcuts_inhibitor_v1_listener kInhibitorListener = {inhibitor_active,
                                                                         inhibitor_inactive};

// At each key: the compositor's answers, read meanwhile by SDL, are taken from our queue, and
// an inhibition still not granted is said once. Keys are what a held keyboard is for.
int on_event(void*, SDL_Event* e) {
    Hold& h = hold();
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_ENTER && h.confined &&
        e->window.windowID == SDL_GetWindowID(h.confined)) {
        // Letting go first makes the next line a fresh request, as SDL does nothing for a grab
        // that is already set.
        SDL_SetWindowMouseGrab(h.confined, SDL_FALSE);
        SDL_SetWindowMouseGrab(h.confined, SDL_TRUE);
        return 0;
    }
    if (e->type != SDL_KEYDOWN || !h.inhibitor || h.told) {
        return 0;
    }
    // Handles only what is already queued, so it never waits; it may set h.active just before the
    // test below.
    wl_display_dispatch_queue_pending(h.q.display, h.q.queue);
    // Asked at 5000 ms, a key at 5400 is too early to judge; one at 6000, with the focus and no
    // grant, brings the message. Without the focus nothing is concluded, as a grant needs it.
    if (!h.active && SDL_GetKeyboardFocus() == h.window &&
        SDL_GetTicks64() - h.asked_ms >= kGrantWithinMs) {
        h.told = true;
        say("the compositor has not let the toy hold its shortcuts (the keyboard shortcuts "
            "inhibition is not active): they stay active while the toy runs");
    }
    return 0;
}

bool connect(Hold& h, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        !info.info.wl.display) {
        return false;
    }
    // Same connection as before: a missing manager or seat is remembered too, so the compositor is
    // not asked again.
    if (h.q.display == info.info.wl.display) {
        return h.manager && h.seat;
    }
    // A first call or a new connection starts from nothing. This also takes the covers down and
    // forgets the confined window, so a caller sets those up after the keyboard.
    wayland_release();
    if (!h.q.open(info.info.wl.display, &kHoldRegistryListener, &h)) {
        return false;
    }
    // hold_global runs inside this round trip and sets the two pointers tested next.
    h.q.roundtrip();
    return h.manager && h.seat;
}

} // namespace

bool wayland_hold_keyboard(SDL_Window* window, bool on) {
    Hold& h = hold();
    if (!window || !connect(h, window)) {
        return false;
    }
    // The protocol allows one inhibitor for a surface and seat, and a second is an error that ends
    // the connection: the old one goes before another is asked for.
    if (h.inhibitor) {
        zwp_keyboard_shortcuts_inhibitor_v1_destroy(h.inhibitor);
        h.inhibitor = nullptr;
        h.active = false;
    }
    if (on) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        // The old inhibitor is already gone here, so a false return leaves none of ours behind.
        if (!SDL_GetWindowWMInfo(window, &info) || !info.info.wl.surface) {
            return false;
        }
        h.window = window;
        h.inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
            h.manager, info.info.wl.surface, h.seat);
        zwp_keyboard_shortcuts_inhibitor_v1_add_listener(h.inhibitor, &kInhibitorListener, &h);
        // Each new request starts the waiting time again.
        h.asked_ms = SDL_GetTicks64();
        // Without a flush the request could sit in the client's buffer until something else sends
        // it.
        wl_display_flush(h.q.display);
        if (!h.watching) {
            h.watching = true;
            SDL_AddEventWatch(on_event, nullptr);
        }
    } else {
        wl_display_flush(h.q.display);
    }
    return true;
}

void wayland_confine_pointer(SDL_Window* window, bool on) {
    Hold& h = hold();
    if (!window) {
        return;
    }
    SDL_SetWindowMouseGrab(window, on ? SDL_TRUE : SDL_FALSE);
    // on_event asks for the grab anew on this window's enter events; null stops that.
    h.confined = on ? window : nullptr;
    if (on && !h.watching) {
        h.watching = true;
        SDL_AddEventWatch(on_event, nullptr);
    }
}

void wayland_release() {
    wayland_uncover();
    Hold& h = hold();
    // The watch goes before the objects its callback uses.
    if (h.watching) {
        SDL_DelEventWatch(on_event, nullptr);
    }
    if (h.inhibitor) {
        zwp_keyboard_shortcuts_inhibitor_v1_destroy(h.inhibitor);
    }
    if (h.manager) {
        zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(h.manager);
    }
    if (h.seat) {
        wl_seat_destroy(h.seat);
    }
    // Closed after the objects above, since a queue must outlive the proxies on it.
    h.q.close();
    const bool told = h.told;
    h = Hold{};
    h.told = told; // once per run
}

} // namespace posix::sdl
