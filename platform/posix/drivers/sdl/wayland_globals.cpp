// The compositor's globals, read on SDL's connection, and what they say about the hold.
#include "drivers/sdl/wayland_globals.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include "common/diag.h"

namespace posix::sdl {
namespace {

void global_added(void* data, wl_registry*, uint32_t, const char* interface, uint32_t version) {
    (*static_cast<std::map<std::string, uint32_t>*>(data))[interface] = version;
}

void global_removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {global_added, global_removed};

} // namespace

std::map<std::string, uint32_t> wayland_globals(SDL_Window* window) {
    std::map<std::string, uint32_t> found;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        !info.info.wl.display) {
        return found;
    }
    wl_display* display = info.info.wl.display;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!queue || !wrapper) {
        if (wrapper) {
            wl_proxy_wrapper_destroy(wrapper);
        }
        if (queue) {
            wl_event_queue_destroy(queue);
        }
        return found;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &kRegistryListener, &found);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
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
    if (!globals.count("zwp_idle_inhibit_manager_v1")) {
        say("this compositor offers no idle inhibition: the screen saver may start while the "
            "toy runs");
    }
}

} // namespace posix::sdl
