// Showing the layer's pixels on X11 from memory shared with the X server (MIT-SHM): the
// server copies the damaged boxes straight from the layer's surface, and this process copies
// nothing and keeps no second copy of the screen.
#include "drivers/sdl/x11_present.h"

#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/mman.h>

#include "drivers/sdl/x11_window.h"
#include "drivers/x11_error_trap.h"

namespace posix::sdl {
namespace {

// Our own connection, used only to attach memory and put pixels: SDL's is SDL's.
struct Presenter {
    Display* display = nullptr;
    bool tried = false;
    unsigned generation = 0; // which connection a segment was attached on
    ::Window window = None;  // the window that `gc` and `fits` were made for
    GC gc = nullptr;
    bool fits = false; // the window's visual takes Cairo's xRGB words as they are
};

Presenter& presenter() {
    static Presenter p;
    return p;
}

struct Segment {
    XShmSegmentInfo info{};
    unsigned generation = 0;
    size_t size = 0;
};

const cairo_user_data_key_t kSegmentKey{};

// Whether the default visual keeps a pixel as Cairo's RGB24 does: a native-endian 32-bit
// word with red, green and blue in bits 16..23, 8..15, 0..7.
bool xrgb_visual(Display* d, Visual* v, int depth) {
    const bool little = [] {
        const uint32_t one = 1;
        unsigned char first;
        std::memcpy(&first, &one, 1);
        return first == 1;
    }();
    if (depth != 24 || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF ||
        ImageByteOrder(d) != (little ? LSBFirst : MSBFirst)) {
        return false;
    }
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
    bool ok = false;
    for (int i = 0; i < count; ++i) {
        ok = ok || (formats[i].depth == 24 && formats[i].bits_per_pixel == 32);
    }
    if (formats) {
        XFree(formats);
    }
    return ok;
}

Display* connection() {
    Presenter& p = presenter();
    if (p.display || p.tried) {
        return p.display;
    }
    p.tried = true;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return nullptr;
    }
    int major = 0, minor = 0;
    Bool pixmaps = False;
    const int screen = DefaultScreen(d);
    // Shared memory only reaches a server on this machine; a remote one says no here.
    if (!XShmQueryVersion(d, &major, &minor, &pixmaps) ||
        !xrgb_visual(d, DefaultVisual(d, screen), DefaultDepth(d, screen))) {
        XCloseDisplay(d);
        return nullptr;
    }
    p.display = d;
    ++p.generation;
    return d;
}

void release_segment(void* data) {
    auto* seg = static_cast<Segment*>(data);
    Presenter& p = presenter();
    if (p.display && seg->generation == p.generation) {
        XErrorTrap trap(p.display, false);
        XShmDetach(p.display, &seg->info);
        trap.ok();
    }
    shmdt(seg->info.shmaddr);
    delete seg;
}

// The window's GC, and whether its visual takes the surfaces' xRGB words as they are. SDL
// may choose another visual than the default, a DirectColor one of the same layout: it puts
// the same words there through its own surface, so they show the same.
bool prepare(::Window w) {
    Presenter& p = presenter();
    if (p.window == w) {
        return p.fits;
    }
    if (p.gc) {
        XFreeGC(p.display, p.gc);
        p.gc = nullptr;
    }
    p.window = w;
    p.fits = false;
    XErrorTrap trap(p.display, false);
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(p.display, w, &attrs) && attrs.visual &&
        (attrs.visual->c_class == TrueColor || attrs.visual->c_class == DirectColor) &&
        xrgb_visual(p.display, attrs.visual, attrs.depth)) {
        p.gc = XCreateGC(p.display, w, 0, nullptr);
        p.fits = p.gc != nullptr;
    }
    p.fits = trap.ok() && p.fits;
    return p.fits;
}

} // namespace

cairo_surface_t* x11_shared_surface(int width, int height) {
    Display* d = connection();
    if (!d || width <= 0 || height <= 0) {
        return nullptr;
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    auto* seg = new Segment;
    seg->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (seg->info.shmid < 0) {
        delete seg;
        return nullptr;
    }
    void* addr = shmat(seg->info.shmid, nullptr, 0);
    bool attached = false;
    if (addr != reinterpret_cast<void*>(-1)) {
        seg->info.shmaddr = static_cast<char*>(addr);
        seg->info.readOnly = True;
        XErrorTrap trap(d, false); // a server that cannot reach the memory refuses the attach
        attached = XShmAttach(d, &seg->info) && trap.ok();
    }
    // Marked for removal at once: it goes away with the last process that has it attached,
    // however this one ends.
    shmctl(seg->info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (addr != reinterpret_cast<void*>(-1)) {
            shmdt(addr);
        }
        delete seg;
        return nullptr;
    }
    seg->generation = presenter().generation;
    seg->size = size;
    // New shared memory is zeroed: the surface starts black.
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(seg->info.shmaddr),
                                            CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &kSegmentKey, seg, release_segment) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        release_segment(seg);
        return nullptr;
    }
    return s;
}

bool x11_is_shared(cairo_surface_t* surface) {
    return surface && cairo_surface_get_user_data(surface, &kSegmentKey) != nullptr;
}

bool x11_put_shared(SDL_Window* window, cairo_surface_t* surface, const SDL_Rect* src, int count,
                    int dx, int dy) {
    Presenter& p = presenter();
    auto* seg = static_cast<Segment*>(cairo_surface_get_user_data(surface, &kSegmentKey));
    const ::Window w = x_window_of(window).window;
    if (!seg || !p.display || seg->generation != p.generation || w == None || !prepare(w)) {
        return false;
    }
    XImage image{};
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.format = ZPixmap;
    image.data = seg->info.shmaddr;
    image.byte_order = ImageByteOrder(p.display);
    image.bitmap_unit = BitmapUnit(p.display);
    image.bitmap_bit_order = BitmapBitOrder(p.display);
    image.bitmap_pad = 32;
    image.depth = 24; // the window's, as prepare found it
    image.bytes_per_line = cairo_image_surface_get_stride(surface);
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0xFF00;
    image.blue_mask = 0xFF;
    image.obdata = reinterpret_cast<char*>(&seg->info);
    if (!XInitImage(&image)) {
        return false;
    }
    cairo_surface_flush(surface);
    XErrorTrap trap(p.display, false); // a window gone meanwhile
    for (int i = 0; i < count; ++i) {
        XShmPutImage(p.display, w, p.gc, &image, src[i].x, src[i].y, src[i].x - dx, src[i].y - dy,
                     static_cast<unsigned>(src[i].w), static_cast<unsigned>(src[i].h), False);
    }
    // The server reads the pixels while it handles the request: after this they are shown,
    // and the next stroke may paint over the memory.
    return trap.ok();
}

bool x11_fill(SDL_Window* window, const SDL_Rect* boxes, const uint32_t* xrgb, int count) {
    Presenter& p = presenter();
    const ::Window w = x_window_of(window).window;
    if (!p.display || w == None || !prepare(w)) {
        return false;
    }
    XErrorTrap trap(p.display, false); // a window gone meanwhile
    for (int i = 0; i < count; ++i) {
        XSetForeground(p.display, p.gc, xrgb[i] & 0xFFFFFF);
        XFillRectangle(p.display, w, p.gc, boxes[i].x, boxes[i].y,
                       static_cast<unsigned>(boxes[i].w), static_cast<unsigned>(boxes[i].h));
    }
    // Put in the same order as any pixels that follow on this connection.
    return trap.ok();
}

void x11_map_memory(cairo_surface_t* surface) {
    auto* seg = static_cast<Segment*>(cairo_surface_get_user_data(surface, &kSegmentKey));
#ifdef MADV_POPULATE_WRITE
    if (seg) {
        // Only faults the pages in, writing nothing: a kernel without it just says no.
        madvise(seg->info.shmaddr, seg->size, MADV_POPULATE_WRITE);
    }
#else
    (void)seg;
#endif
}

bool x11_black_background(SDL_Window* window) {
    Presenter& p = presenter();
    const ::Window w = x_window_of(window).window;
    if (!connection() || w == None) {
        return false;
    }
    XErrorTrap trap(p.display, false);
    XSetWindowBackground(p.display, w, BlackPixel(p.display, DefaultScreen(p.display)));
    XClearWindow(p.display, w);
    return trap.ok();
}

void x11_close_presenter() {
    Presenter& p = presenter();
    if (p.display) {
        if (p.gc) {
            XFreeGC(p.display, p.gc);
        }
        XCloseDisplay(p.display);
    }
    // Segments of the closed connection must not be taken for those of the next.
    const unsigned generation = p.generation;
    p = Presenter{};
    p.generation = generation;
}

} // namespace posix::sdl
