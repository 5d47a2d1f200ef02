/* Keys into KWin for the end-to-end test, through its fake-input protocol, and the keymap
 * KWin gives its clients, read back through a wl_keyboard of our own.
 *
 *   kwin_keys [CODE+|CODE-]...   press (+) or release (-) the evdev key codes, then exit
 *   kwin_keys                    commands on standard input, one a line, each answered "ok"
 *                                (or "error: ...") once KWin has handled it:
 *     press CODE | release CODE  one key
 *     keymap FILE                the latest keymap KWin sent, written to FILE
 *     move X Y                   the pointer to X, Y of the whole workspace
 *     click BUTTON               a pointer button pressed and released (evdev: 272 the left)
 *
 * WAYLAND_DISPLAY names the compositor. KWin grants the protocol only to a client that has
 * authenticated and, outside a test, that the user allowed (KWIN_WAYLAND_NO_PERMISSION_CHECKS
 * lifts that). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"

struct state {
    struct org_kde_kwin_fake_input* fake;
    struct wl_seat* seat;
    struct wl_keyboard* keyboard;
    char* keymap;
    size_t keymap_size;
};

static void keymap_event(void* data, struct wl_keyboard* kb, uint32_t format, int32_t fd,
                         uint32_t size) {
    struct state* s = data;
    (void)kb;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            char* copy = malloc(size);
            if (copy) {
                memcpy(copy, map, size);
                free(s->keymap);
                s->keymap = copy;
                /* The text ends in a NUL that is not part of it. */
                s->keymap_size = strnlen(copy, size);
            }
            munmap(map, size);
        }
    }
    close(fd);
}

static void enter_event(void* data, struct wl_keyboard* kb, uint32_t serial,
                        struct wl_surface* surface, struct wl_array* keys) {
    (void)data, (void)kb, (void)serial, (void)surface, (void)keys;
}

static void leave_event(void* data, struct wl_keyboard* kb, uint32_t serial,
                        struct wl_surface* surface) {
    (void)data, (void)kb, (void)serial, (void)surface;
}

static void key_event(void* data, struct wl_keyboard* kb, uint32_t serial, uint32_t time,
                      uint32_t key, uint32_t state) {
    (void)data, (void)kb, (void)serial, (void)time, (void)key, (void)state;
}

static void modifiers_event(void* data, struct wl_keyboard* kb, uint32_t serial, uint32_t depressed,
                            uint32_t latched, uint32_t locked, uint32_t group) {
    (void)data, (void)kb, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}

static void repeat_event(void* data, struct wl_keyboard* kb, int32_t rate, int32_t delay) {
    (void)data, (void)kb, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
    keymap_event, enter_event, leave_event, key_event, modifiers_event, repeat_event,
};

static void capabilities_event(void* data, struct wl_seat* seat, uint32_t caps) {
    struct state* s = data;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s->keyboard) {
        s->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s->keyboard, &keyboard_listener, s);
    }
}

static void name_event(void* data, struct wl_seat* seat, const char* name) {
    (void)data, (void)seat, (void)name;
}

static const struct wl_seat_listener seat_listener = {capabilities_event, name_event};

static void global_event(void* data, struct wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version) {
    struct state* s = data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        s->fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !s->seat) {
        s->seat = wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5);
        wl_seat_add_listener(s->seat, &seat_listener, s);
    }
}

static void global_remove_event(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {global_event, global_remove_event};

/* A key code of 1..767 (the evdev range); 0 when the text is not one. */
static unsigned parse_code(const char* text, char** rest) {
    char* end = NULL;
    errno = 0;
    unsigned long v = strtoul(text, &end, 10);
    if (errno || end == text || v == 0 || v > 767) {
        return 0;
    }
    *rest = end;
    return (unsigned)v;
}

static int key(struct wl_display* display, struct state* s, unsigned code, int pressed) {
    org_kde_kwin_fake_input_keyboard_key(s->fake, code, pressed ? 1 : 0);
    return wl_display_roundtrip(display) < 0 ? -1 : 0;
}

static int write_keymap(const struct state* s, const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        return -1;
    }
    size_t n = fwrite(s->keymap, 1, s->keymap_size, f);
    return fclose(f) != 0 || n != s->keymap_size ? -1 : 0;
}

static int run_commands(struct wl_display* display, struct state* s) {
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        char* rest = NULL;
        unsigned code = 0;
        const char* error = NULL;
        int x = 0, y = 0;
        if (strncmp(line, "press ", 6) == 0 || strncmp(line, "release ", 8) == 0) {
            const int pressed = line[0] == 'p';
            code = parse_code(line + (pressed ? 6 : 8), &rest);
            if (!code || *rest) {
                error = "not a key code";
            } else if (key(display, s, code, pressed) < 0) {
                error = "the compositor went away";
            }
        } else if (sscanf(line, "move %d %d", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(s->fake, wl_fixed_from_int(x),
                                                            wl_fixed_from_int(y));
            if (wl_display_roundtrip(display) < 0) {
                error = "the compositor went away";
            }
        } else if (sscanf(line, "click %d", &x) == 1) {
            org_kde_kwin_fake_input_button(s->fake, (uint32_t)x, WL_POINTER_BUTTON_STATE_PRESSED);
            org_kde_kwin_fake_input_button(s->fake, (uint32_t)x, WL_POINTER_BUTTON_STATE_RELEASED);
            if (wl_display_roundtrip(display) < 0) {
                error = "the compositor went away";
            }
        } else if (strncmp(line, "keymap ", 7) == 0) {
            /* A second round trip lets a keymap sent in answer to the first one arrive. */
            if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
                error = "the compositor went away";
            } else if (!s->keymap) {
                error = "no keymap was sent";
            } else if (write_keymap(s, line + 7) < 0) {
                error = "the keymap could not be written";
            }
        } else {
            error = "unknown command";
        }
        if (error) {
            printf("error: %s\n", error);
        } else {
            printf("ok\n");
        }
        fflush(stdout);
        if (error && strcmp(error, "the compositor went away") == 0) {
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_keys: no Wayland compositor to connect to\n");
        return 2;
    }
    struct state s = {0};
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &s);
    /* The globals, then the seat's capabilities, then the keyboard's keymap. */
    for (int i = 0; i < 3; ++i) {
        wl_display_roundtrip(display);
    }
    if (!s.fake) {
        fprintf(stderr, "kwin_keys: the compositor offers no fake input (version 4)\n");
        wl_display_disconnect(display);
        return 2;
    }
    org_kde_kwin_fake_input_authenticate(s.fake, "Bonkaboo tests", "end-to-end keys");
    wl_display_roundtrip(display);

    int status = 0;
    if (argc > 1) {
        for (int i = 1; i < argc && status == 0; ++i) {
            char* rest = NULL;
            unsigned code = parse_code(argv[i], &rest);
            if (!code || (strcmp(rest, "+") != 0 && strcmp(rest, "-") != 0)) {
                fprintf(stderr, "kwin_keys: %s is not CODE+ or CODE-\n", argv[i]);
                status = 2;
            } else if (key(display, &s, code, *rest == '+') < 0) {
                status = 1;
            }
        }
    } else {
        status = run_commands(display, &s);
    }
    free(s.keymap);
    wl_display_disconnect(display);
    return status;
}
