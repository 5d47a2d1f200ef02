// Showing the layer's pixels on Wayland from memory the compositor reads itself: the damaged
// boxes are attached from the canvas's buffers to SDL's own wl_surface, so SDL never makes a
// GL context or a texture for them.
#include "drivers/sdl/wayland_present.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <SDL_syswm.h>
#include <cairo.h>
#include <poll.h>
#include <wayland-client.h>

#include "common/diag.h"
#include "drivers/escapes/state.h"
#include "drivers/sdl/wayland_chain.h"
#include "drivers/sdl/wayland_queue.h"

namespace posix::sdl {
namespace {

struct Canvas;

// Our own objects on SDL's connection, on a queue of our own: SDL dispatches its queue and
// we ours, so neither sees the other's events.
struct Presenter {
    bool tried = false;
    bool refused = false;
    OwnQueue q;
    wl_shm* shm = nullptr;
    SDL_Window* window = nullptr; // the window whose surface is below
    wl_surface* surface = nullptr;
    int scale = 0; // the buffer scale last committed
    std::set<Canvas*> canvases;
};

Presenter& presenter() {
    static Presenter* p = new Presenter;
    return *p;
}

// A surface's memory and the compositor's buffers of it.
struct Canvas;
struct BufferTag {
    Canvas* canvas = nullptr;
    int slot = 0;
};

struct Canvas : ShmChain::Link {
    ShmChain* chain = nullptr;
    wl_buffer* buffers[ShmChain::kSlots] = {};
    // The part of the canvas that is the window (canvas coordinates): the buffers show it.
    SDL_Rect view{};
    BufferTag tags[ShmChain::kSlots];

    bool adopt(int slot, int fd, int width, int height, int stride) override;
    bool show(int slot, const std::vector<SDL_Rect>& damage) override;
    void drop_buffers() {
        for (wl_buffer*& b : buffers) {
            if (b) {
                wl_buffer_destroy(b);
                b = nullptr;
            }
        }
        chain->forget_link();
    }
};

const cairo_user_data_key_t kCanvasKey{};

bool little_endian() {
    const uint32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

void refuse(const std::string& why) {
    Presenter& p = presenter();
    if (p.refused) {
        return;
    }
    p.refused = true;
    say("the compositor's shared memory cannot show the canvas (" + why +
        "): it is drawn through SDL's renderer");
}

void on_release(void* data, wl_buffer*) {
    auto* tag = static_cast<BufferTag*>(data);
    tag->canvas->chain->released(tag->slot);
    // What waited for this buffer goes now.
    if (tag->canvas->chain->waiting() && !presenter().refused &&
        tag->canvas->chain->flush(*tag->canvas) == ShmChain::Result::failed) {
        refuse("a buffer was refused");
    }
}

const wl_buffer_listener kBufferListener{on_release};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* p = static_cast<Presenter*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !p->shm) {
        // Version 1 has all that is used here; XRGB8888 is a format every compositor takes.
        p->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{on_global, on_global_remove};

bool Canvas::adopt(int slot, int fd, int width, int height, int stride) {
    Presenter& p = presenter();
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, stride * height);
    if (!pool || view.x < 0 || view.y < 0 || view.x + view.w > width || view.y + view.h > height) {
        if (pool) {
            wl_shm_pool_destroy(pool);
        }
        return false;
    }
    // The window's part of the canvas, in place: the same memory, from its first pixel.
    buffers[slot] = wl_shm_pool_create_buffer(pool, view.y * stride + view.x * 4, view.w, view.h,
                                              stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory.
    wl_shm_pool_destroy(pool);
    if (!buffers[slot]) {
        return false;
    }
    tags[slot] = BufferTag{this, slot};
    wl_buffer_add_listener(buffers[slot], &kBufferListener, &tags[slot]);
    return true;
}

bool Canvas::show(int slot, const std::vector<SDL_Rect>& damage) {
    Presenter& p = presenter();
    if (!buffers[slot] || !p.surface) {
        return false;
    }
    const uint32_t version = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(p.surface));
    wl_surface_attach(p.surface, buffers[slot], 0, 0);
    // The canvas is in the desktop's logical pixels as they were at the start, one buffer
    // pixel each, the compositor stretching it by the output's scale. When the scale changes
    // meanwhile, the window's logical size shrinks by the same whole factor: the canvas keeps
    // its pixels on the screen as they were, now as that many buffer pixels a point.
    int scale = 1;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p.window, &ww, &wh);
    if (ww > 0 && wh > 0 && view.w % ww == 0 && view.h % wh == 0 && view.w / ww == view.h / wh &&
        version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        scale = view.w / ww;
    }
    const bool rescaled = scale != p.scale;
    if (rescaled && version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(p.surface, scale);
    }
    p.scale = scale;
    // Another size on the screen: all of it is new there.
    const std::vector<SDL_Rect> all(1, view);
    for (const SDL_Rect& box : rescaled ? all : damage) {
        SDL_Rect r;
        if (!SDL_IntersectRect(&box, &view, &r)) {
            continue;
        }
        r.x -= view.x;
        r.y -= view.y;
        if (version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
            wl_surface_damage_buffer(p.surface, r.x, r.y, r.w, r.h);
        } else {
            wl_surface_damage(p.surface, r.x / scale, r.y / scale, r.w / scale + 2,
                              r.h / scale + 2);
        }
    }
    wl_surface_commit(p.surface);
    return wl_display_flush(p.q.display) >= 0 || errno == EAGAIN;
}

void free_canvas(void* data) {
    auto* c = static_cast<Canvas*>(data);
    presenter().canvases.erase(c);
    c->drop_buffers();
    delete c->chain;
    delete c;
}

// Our registry on SDL's display, and the window's surface. False where SDL or the compositor
// gives neither.
bool connect(SDL_Window* window) {
    Presenter& p = presenter();
    if (p.refused) {
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (p.window != window) {
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
            !info.info.wl.display || !info.info.wl.surface) {
            refuse("SDL gives no Wayland surface");
            return false;
        }
        if (p.q.display && p.q.display != info.info.wl.display) {
            refuse("another connection");
            return false;
        }
        if (p.window) {
            // Another surface: the old one's buffers are its no longer.
            for (Canvas* c : p.canvases) {
                c->chain->forget_link();
            }
        }
        p.window = window;
        p.surface = info.info.wl.surface;
        p.scale = 0;
        p.q.display = info.info.wl.display;
    }
    if (p.tried) {
        return p.shm != nullptr;
    }
    p.tried = true;
    if (!p.q.open(p.q.display, &kRegistryListener, &p)) {
        refuse("no event queue");
        return false;
    }
    // Once, before the first frame: the globals come in one round trip.
    if (p.q.roundtrip() < 0 || !p.shm) {
        refuse("no wl_shm");
        return false;
    }
    return true;
}

Canvas* canvas_of(cairo_surface_t* surface) {
    return surface ? static_cast<Canvas*>(cairo_surface_get_user_data(surface, &kCanvasKey))
                   : nullptr;
}

// Reads what came for our queue without waiting, and handles it.
void read_queue(int timeout_ms, int end_fd, bool* end_asked) {
    Presenter& p = presenter();
    while (wl_display_prepare_read_queue(p.q.display, p.q.queue) != 0) {
        wl_display_dispatch_queue_pending(p.q.display, p.q.queue);
    }
    wl_display_flush(p.q.display);
    pollfd fds[2] = {{wl_display_get_fd(p.q.display), POLLIN, 0}, {end_fd, POLLIN, 0}};
    const int n = poll(fds, end_fd >= 0 ? 2 : 1, timeout_ms);
    if (n > 0 && (fds[0].revents & POLLIN)) {
        wl_display_read_events(p.q.display);
    } else {
        wl_display_cancel_read(p.q.display);
    }
    if (end_asked) {
        *end_asked = n > 0 && end_fd >= 0 && (fds[1].revents & POLLIN);
    }
    wl_display_dispatch_queue_pending(p.q.display, p.q.queue);
}

bool any_waiting() {
    for (Canvas* c : presenter().canvases) {
        if (c->chain->waiting()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool wayland_shm_wanted() {
    const char* v = std::getenv("BONKABOO_WAYLAND_SHM");
    return little_endian() && !presenter().refused && !(v && std::strcmp(v, "0") == 0);
}

cairo_surface_t* wayland_shm_surface(int width, int height) {
    ShmChain* chain = ShmChain::create(width, height);
    if (!chain) {
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(chain->pixels(), CAIRO_FORMAT_RGB24,
                                                             width, height, chain->stride());
    auto* c = new Canvas;
    c->chain = chain;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &kCanvasKey, c, free_canvas) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        delete chain;
        delete c;
        return nullptr;
    }
    presenter().canvases.insert(c);
    return s;
}

bool wayland_is_shm(cairo_surface_t* surface) {
    return canvas_of(surface) != nullptr;
}

bool wayland_present(SDL_Window* window, cairo_surface_t* surface, const SDL_Rect& view,
                     const SDL_Rect* boxes, int count) {
    Canvas* c = canvas_of(surface);
    if (!c || !window || !connect(window)) {
        return false;
    }
    cairo_surface_flush(surface);
    if (!SDL_RectEquals(&view, &c->view)) {
        // The window moved on the canvas: new buffers, shown whole at first.
        c->drop_buffers();
        c->view = view;
        c->chain->damage(&view, 1);
    }
    c->chain->damage(boxes, count);
    return true;
}

bool wayland_flush() {
    Presenter& p = presenter();
    if (p.refused) {
        return true; // said already; the canvas is shown another way
    }
    for (Canvas* c : p.canvases) {
        if (c->chain->waiting() && c->chain->flush(*c) == ShmChain::Result::failed) {
            refuse("a buffer was refused");
            return false;
        }
    }
    return true;
}

void wayland_dispatch() {
    Presenter& p = presenter();
    if (p.q.queue && !p.refused) {
        read_queue(0, -1, nullptr);
    }
}

bool wayland_wait_event(SDL_Event* e, int* wait_ms) {
    Presenter& p = presenter();
    const uint64_t start = SDL_GetTicks64();
    const int wanted = *wait_ms;
    auto left = [&] {
        if (wanted < 0) {
            return -1;
        }
        const uint64_t waited = SDL_GetTicks64() - start;
        return waited >= static_cast<uint64_t>(wanted) ? 0 : static_cast<int>(wanted - waited);
    };
    while (p.q.queue && !p.refused && any_waiting()) {
        if (SDL_PollEvent(e)) {
            return true;
        }
        *wait_ms = left();
        if (*wait_ms == 0) {
            return false;
        }
        bool end_asked = false;
        read_queue(*wait_ms, escapes::end_request_fd(), &end_asked);
        if (end_asked) {
            *wait_ms = 0;
            return false;
        }
    }
    *wait_ms = left();
    return false;
}

void wayland_close_presenter() {
    Presenter& p = presenter();
    // The buffers go before the connection does; the canvases keep their memory.
    for (Canvas* c : p.canvases) {
        c->drop_buffers();
    }
    if (p.shm) {
        wl_shm_destroy(p.shm);
    }
    p.q.close();
    std::set<Canvas*> canvases = std::move(p.canvases);
    p = Presenter{};
    p.canvases = std::move(canvases);
}

} // namespace posix::sdl
