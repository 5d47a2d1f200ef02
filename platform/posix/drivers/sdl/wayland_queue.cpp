// A queue of our own on SDL's Wayland connection, with its registry.
#include "drivers/sdl/wayland_queue.h"

namespace posix::sdl {

bool OwnQueue::open(wl_display* on, const wl_registry_listener* listener, void* data) {
    display = on;
    queue = wl_display_create_queue(display);
    // A registry made through the wrapper is on our queue from its birth; moving the display
    // itself would take SDL's events along.
    wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!queue || !wrapper) {
        close();
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, listener, data);
    return true;
}

void OwnQueue::close() {
    // The pointers are tested because open calls this with some still null, and the reset at the
    // end makes a second call harmless.
    if (registry) {
        wl_registry_destroy(registry);
    }
    if (wrapper) {
        wl_proxy_wrapper_destroy(wrapper);
    }
    if (display) {
        wl_display_flush(display);
    }
    if (queue) {
        wl_event_queue_destroy(queue);
    }
    *this = OwnQueue{};
}

} // namespace posix::sdl
