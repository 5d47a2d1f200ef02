// The least any program pays on X11 for a stroke: a bare client that, on each key press, puts
// the boxes that stroke changes on screen from memory shared with the server (one
// XShmPutImage per box) and waits for the server (XSync), as the toy presents. desktop_bench
// --limits times it on the toy's strokes, so that what a key's trip through the server and the
// damage's trip back cost can be told apart from what the toy itself spends.
//
//   bench_x11_floor [--fill] BOXES
//
// BOXES has one line per stroke: "x0 y0 x1 y1" for each of its boxes (x1 and y1 excluded).
// The window is titled "Bonkaboo" and covers the screen; it shows a white box in its top band
// at start, so that a first frame can be seen. The pixels put are left as they are: writing
// them is the work the bench's memcpy limit stands for. With --fill, each stroke first writes
// its boxes' pixels too (a memset per row, a grey that changes with each stroke), to weigh
// that writing where the server then reads it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

typedef struct {
    int x0, y0, x1, y1;
} Box;

typedef struct {
    Box* boxes;
    int count;
} Stroke;

static Stroke* read_strokes(const char* path, int* count) {
    FILE* f = fopen(path, "r");
    if (!f) {
        return NULL;
    }
    Stroke* strokes = NULL;
    int n = 0;
    char line[1 << 16];
    while (fgets(line, sizeof line, f)) {
        Stroke* grown = realloc(strokes, sizeof *strokes * (size_t)(n + 1));
        if (!grown) {
            break;
        }
        strokes = grown;
        Stroke* s = &strokes[n++];
        s->boxes = NULL;
        s->count = 0;
        char* p = line;
        Box b;
        int used = 0;
        while (sscanf(p, "%d %d %d %d%n", &b.x0, &b.y0, &b.x1, &b.y1, &used) == 4) {
            Box* more = realloc(s->boxes, sizeof *more * (size_t)(s->count + 1));
            if (!more) {
                break;
            }
            s->boxes = more;
            s->boxes[s->count++] = b;
            p += used;
        }
    }
    fclose(f);
    *count = n;
    return strokes;
}

static void fill(XImage* image, const Box* b, int value) {
    for (int y = b->y0; y < b->y1; ++y) {
        memset(image->data + (size_t)y * (size_t)image->bytes_per_line + (size_t)b->x0 * 4, value,
               (size_t)(b->x1 - b->x0) * 4);
    }
}

static void put(Display* d, Window w, GC gc, XImage* image, const Box* b) {
    XShmPutImage(d, w, gc, image, b->x0, b->y0, b->x0, b->y0, (unsigned)(b->x1 - b->x0),
                 (unsigned)(b->y1 - b->y0), False);
}

int main(int argc, char** argv) {
    int fill_pixels = 0;
    const char* path = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--fill") == 0) {
            fill_pixels = 1;
        } else {
            path = argv[i];
        }
    }
    int nstrokes = 0;
    Stroke* strokes = path ? read_strokes(path, &nstrokes) : NULL;
    if (!strokes) {
        fprintf(stderr, "usage: bench_x11_floor [--fill] BOXES\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "bench_x11_floor: no X display\n");
        return 2;
    }
    const int screen = DefaultScreen(d);
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    if (!XShmQueryExtension(d) || DefaultDepth(d, screen) != 24) {
        fprintf(stderr, "bench_x11_floor: needs MIT-SHM and a 24-bit screen\n");
        return 2;
    }
    for (int i = 0; i < nstrokes; ++i) {
        for (int j = 0; j < strokes[i].count; ++j) {
            Box* b = &strokes[i].boxes[j];
            if (b->x0 < 0 || b->y0 < 0 || b->x1 > width || b->y1 > height || b->x0 >= b->x1 ||
                b->y0 >= b->y1) {
                fprintf(stderr, "bench_x11_floor: box %d %d %d %d is not on the screen\n", b->x0,
                        b->y0, b->x1, b->y1);
                return 2;
            }
        }
    }

    XShmSegmentInfo info;
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, NULL, &info,
                                    (unsigned)width, (unsigned)height);
    if (!image) {
        fprintf(stderr, "bench_x11_floor: no shared image\n");
        return 2;
    }
    info.shmid =
        shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        fprintf(stderr, "bench_x11_floor: no shared memory\n");
        return 2;
    }
    info.shmaddr = image->data = shmat(info.shmid, NULL, 0);
    info.readOnly = True;
    const int attached = image->data != (char*)-1 && XShmAttach(d, &info);
    XSync(d, False);
    // Gone with the last process attached to it, however this one ends.
    shmctl(info.shmid, IPC_RMID, NULL);
    if (!attached) {
        fprintf(stderr, "bench_x11_floor: the server did not attach the memory\n");
        return 2;
    }

    const unsigned long black = BlackPixel(d, screen);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, (unsigned)width,
                                   (unsigned)height, 0, black, black);
    XStoreName(d, w, "Bonkaboo");
    XSelectInput(d, w, KeyPressMask | ExposureMask | StructureNotifyMask);
    GC gc = XCreateGC(d, w, 0, NULL);
    XMapWindow(d, w);

    // Black, with the white box that shows the first frame. New shared memory is zeroed, but
    // its pages are only made on their first write: writing them all now keeps those page
    // faults, which a program can avoid, out of the strokes.
    memset(image->data, 0, (size_t)image->bytes_per_line * (size_t)height);
    const Box banner = {width / 4, 8, width * 3 / 4, 40};
    fill(image, &banner, 0xFF);

    int next = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) {
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
        } else if (e.type == Expose) {
            const Box b = {e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                           e.xexpose.y + e.xexpose.height};
            put(d, w, gc, image, &b);
            XSync(d, False);
        } else if (e.type == KeyPress && next < nstrokes) {
            const Stroke* s = &strokes[next++];
            for (int i = 0; i < s->count; ++i) {
                if (fill_pixels) {
                    fill(image, &s->boxes[i], 0x20 + (next * 37) % 0xC0);
                }
                put(d, w, gc, image, &s->boxes[i]);
            }
            // The server has read the pixels once this returns, as the toy waits for it.
            XSync(d, False);
        }
    }
}
