// The covers of the other outputs on Wayland: our own toplevels on SDL's connection.
#include "drivers/sdl/wayland_covers.h"

#include <cstring>
#include <memory>
#include <vector>

#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "drivers/sdl/wayland_queue.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace posix::sdl {
namespace {

struct Output {
    uint32_t name = 0;
    wl_output* output = nullptr;
    int x = 0, y = 0;          // its place in the layout
    int width = 0, height = 0; // its current mode
    bool done = false;
};

struct Cover {
    Output* output = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wp_viewport* viewport = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 0, height = 0; // the size asked for by the last configure
};

struct Covers {
    SDL_Window* window = nullptr;
    OwnQueue q;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    wp_viewporter* viewporter = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<std::unique_ptr<Cover>> covers;
    Output* canvas = nullptr; // the output the canvas shows on, once known
};

Covers& covers() {
    static Covers* c = new Covers;
    return *c;
}

// A black buffer of width x height in shared memory (XRGB: zeros are black).
wl_buffer* black_buffer(wl_shm* shm, int width, int height) {
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    const int fd = memfd_create("bonkaboo-cover", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    wl_buffer* buffer = nullptr;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) { // a new file reads as zeros
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

void draw(Cover& c) {
    Covers& s = covers();
    if (!c.buffer) {
        // One pixel where the compositor scales it up; otherwise the whole output's size.
        c.buffer = s.viewporter ? black_buffer(s.shm, 1, 1)
                                : black_buffer(s.shm, c.width > 0 ? c.width : c.output->width,
                                               c.height > 0 ? c.height : c.output->height);
    }
    if (!c.buffer) {
        return;
    }
    if (c.viewport) {
        const int w = c.width > 0 ? c.width : c.output->width;
        const int h = c.height > 0 ? c.height : c.output->height;
        if (w > 0 && h > 0) {
            wp_viewport_set_destination(c.viewport, w, h);
        }
    }
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    wl_surface_damage_buffer(c.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(c.surface);
}

void surface_configure(void* data, xdg_surface* xsurface, uint32_t serial) {
    xdg_surface_ack_configure(xsurface, serial);
    draw(*static_cast<Cover*>(data));
}

const xdg_surface_listener kSurfaceListener = {surface_configure};

void toplevel_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    Cover& c = *static_cast<Cover*>(data);
    if (!covers().viewporter && c.buffer && (width != c.width || height != c.height)) {
        wl_buffer_destroy(c.buffer); // another size: a buffer of that size instead
        c.buffer = nullptr;
    }
    c.width = width;
    c.height = height;
}

void toplevel_close(void*, xdg_toplevel*) {} // a cover stays until the toy ends
void toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener kToplevelListener = {toplevel_configure, toplevel_close,
                                                 toplevel_bounds, toplevel_capabilities};

void wm_ping(void*, xdg_wm_base* wm, uint32_t serial) {
    xdg_wm_base_pong(wm, serial);
}

const xdg_wm_base_listener kWmListener = {wm_ping};

// Whether SDL places the window on `o`: its display's corner is the output's place.
bool sdl_shows_on(const Output& o) {
    Covers& s = covers();
    const int display = SDL_GetWindowDisplayIndex(s.window);
    SDL_Rect r;
    return display >= 0 && SDL_GetDisplayBounds(display, &r) == 0 && r.x == o.x && r.y == o.y;
}

// The output the window shows on: the first that SDL places it on, kept from then on (SDL's
// displays are not always brought up to date when outputs change).
bool is_canvas_output(Output& o) {
    Covers& s = covers();
    if (!s.canvas && o.done && sdl_shows_on(o)) {
        s.canvas = &o;
    }
    return s.canvas == &o;
}

void cover(Output& o) {
    Covers& s = covers();
    if (!s.compositor || !s.shm || !s.wm || is_canvas_output(o)) {
        return;
    }
    for (const auto& c : s.covers) {
        if (c->output == &o) {
            return;
        }
    }
    auto c = std::make_unique<Cover>();
    c->output = &o;
    c->surface = wl_compositor_create_surface(s.compositor);
    // Inert: no input region, so that the pointer and clicks pass to nothing of ours.
    wl_region* none = wl_compositor_create_region(s.compositor);
    wl_surface_set_input_region(c->surface, none);
    wl_region_destroy(none);
    if (s.viewporter) {
        c->viewport = wp_viewporter_get_viewport(s.viewporter, c->surface);
    }
    c->xsurface = xdg_wm_base_get_xdg_surface(s.wm, c->surface);
    xdg_surface_add_listener(c->xsurface, &kSurfaceListener, c.get());
    c->toplevel = xdg_surface_get_toplevel(c->xsurface);
    xdg_toplevel_add_listener(c->toplevel, &kToplevelListener, c.get());
    xdg_toplevel_set_app_id(c->toplevel, "bonkaboo");
    xdg_toplevel_set_title(c->toplevel, "Bonkaboo");
    xdg_toplevel_set_fullscreen(c->toplevel, o.output);
    wl_surface_commit(c->surface); // the first configure answers this
    s.covers.push_back(std::move(c));
}

void uncover(Cover& c) {
    if (c.toplevel) {
        xdg_toplevel_destroy(c.toplevel);
    }
    if (c.xsurface) {
        xdg_surface_destroy(c.xsurface);
    }
    if (c.viewport) {
        wp_viewport_destroy(c.viewport);
    }
    if (c.surface) {
        wl_surface_destroy(c.surface);
    }
    if (c.buffer) {
        wl_buffer_destroy(c.buffer);
    }
}

// The canvas may come to an output that was covered (its own output went away, and the
// compositor moved it): that cover goes, and an output it left gets one.
void follow_canvas() {
    Covers& s = covers();
    if (!s.window) {
        return;
    }
    for (size_t j = 0; j < s.covers.size();) {
        if (is_canvas_output(*s.covers[j]->output)) {
            uncover(*s.covers[j]);
            s.covers.erase(s.covers.begin() + static_cast<long>(j));
        } else {
            ++j;
        }
    }
    for (auto& o : s.outputs) {
        if (o->done) {
            cover(*o);
        }
    }
}

void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                     const char*, const char*, int32_t) {
    Output& o = *static_cast<Output*>(data);
    o.x = x;
    o.y = y;
}

void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        Output& o = *static_cast<Output*>(data);
        o.width = width;
        o.height = height;
    }
}

void output_done(void* data, wl_output*) {
    Output& o = *static_cast<Output*>(data);
    o.done = true;
    follow_canvas(); // a new output gets its cover, one the canvas came to loses it
}

void output_scale(void*, wl_output*, int32_t) {}
void output_text(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {output_geometry, output_mode, output_done,
                                            output_scale,    output_text, output_text};

void global_added(void* data, wl_registry* registry, uint32_t name, const char* interface,
                  uint32_t version) {
    Covers& s = *static_cast<Covers*>(data);
    if (std::strcmp(interface, "wl_compositor") == 0 && version >= 4 && !s.compositor) {
        s.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, "wl_shm") == 0 && !s.shm) {
        s.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, "xdg_wm_base") == 0 && !s.wm) {
        s.wm =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(s.wm, &kWmListener, nullptr);
    } else if (std::strcmp(interface, "wp_viewporter") == 0 && !s.viewporter) {
        s.viewporter = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, "wl_output") == 0 && version >= 2) {
        auto o = std::make_unique<Output>();
        o->name = name;
        o->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(o->output, &kOutputListener, o.get());
        s.outputs.push_back(std::move(o));
    }
}

void global_removed(void* data, wl_registry*, uint32_t name) {
    Covers& s = *static_cast<Covers*>(data);
    for (size_t i = 0; i < s.outputs.size(); ++i) {
        if (s.outputs[i]->name != name) {
            continue;
        }
        for (size_t j = 0; j < s.covers.size(); ++j) {
            if (s.covers[j]->output == s.outputs[i].get()) {
                uncover(*s.covers[j]);
                s.covers.erase(s.covers.begin() + static_cast<long>(j));
                break;
            }
        }
        const bool canvas_gone = s.canvas == s.outputs[i].get();
        wl_output_destroy(s.outputs[i]->output);
        s.outputs.erase(s.outputs.begin() + static_cast<long>(i));
        if (canvas_gone) {
            // The compositor moves the canvas to an output left: where SDL says, else the
            // first, which is where the compositors here put it.
            s.canvas = nullptr;
            for (auto& o : s.outputs) {
                if (o->done && sdl_shows_on(*o)) {
                    s.canvas = o.get();
                }
            }
            if (!s.canvas && !s.outputs.empty()) {
                s.canvas = s.outputs.front().get();
            }
        }
        follow_canvas();
        return;
    }
}

const wl_registry_listener kRegistryListener = {global_added, global_removed};

// The compositor's requests to the covers, read from the connection by SDL meanwhile, are
// answered at each of SDL's events.
int on_event(void*, SDL_Event* e) {
    wayland_covers_dispatch();
    if (e->type == SDL_WINDOWEVENT || e->type == SDL_DISPLAYEVENT) {
        follow_canvas();
        wl_display_flush(covers().q.display);
    }
    return 0;
}

} // namespace

void wayland_cover_outputs(SDL_Window* window) {
    Covers& s = covers();
    if (s.window || !window) {
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        !info.info.wl.display) {
        return;
    }
    if (!s.q.open(info.info.wl.display, &kRegistryListener, &s)) {
        return;
    }
    // The globals, then each output's place and mode; the covers are made at each output's
    // done, then their first configure is answered.
    s.window = window;
    for (int i = 0; i < 3; ++i) {
        s.q.roundtrip();
    }
    SDL_AddEventWatch(on_event, nullptr);
}

void wayland_covers_dispatch() {
    Covers& s = covers();
    if (s.q.queue) {
        wl_display_dispatch_queue_pending(s.q.display, s.q.queue);
        wl_display_flush(s.q.display);
    }
}

void wayland_uncover() {
    Covers& s = covers();
    if (s.window) {
        SDL_DelEventWatch(on_event, nullptr);
    }
    for (auto& c : s.covers) {
        uncover(*c);
    }
    for (auto& o : s.outputs) {
        wl_output_destroy(o->output);
    }
    if (s.viewporter) {
        wp_viewporter_destroy(s.viewporter);
    }
    if (s.wm) {
        xdg_wm_base_destroy(s.wm);
    }
    if (s.shm) {
        wl_shm_destroy(s.shm);
    }
    if (s.compositor) {
        wl_compositor_destroy(s.compositor);
    }
    s.q.close();
    s.covers.clear();
    s.outputs.clear();
    s = Covers{};
}

} // namespace posix::sdl
