// A queue of our own on SDL's Wayland connection, with a registry of its own: SDL dispatches
// its queue and we ours, so neither takes or delays the other's events.
#pragma once

#include <wayland-client.h>

namespace posix::sdl {

struct OwnQueue {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* wrapper = nullptr; // the display as a proxy on our queue
    wl_registry* registry = nullptr;

    // The queue on `display` and its registry, whose globals go to `listener` with `data` at
    // the next round trip. False, and nothing held, where no queue can be had.
    bool open(wl_display* on, const wl_registry_listener* listener, void* data);
    int roundtrip() { return wl_display_roundtrip_queue(display, queue); }
    // What the caller made on the queue is to be destroyed first.
    void close();
};

} // namespace posix::sdl
