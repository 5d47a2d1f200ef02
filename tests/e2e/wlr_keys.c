/* Keys into a wlroots compositor for the end-to-end test, through the virtual-keyboard
 * protocol, with a keymap of evdev codes as a real keyboard has (a tool that makes its own
 * keymap per run sends other codes, which SDL reads as other keys).
 *
 *   wlr_keys     commands on standard input, one a line, each answered "ok" (or "error: ...")
 *                once the compositor has handled it:
 *     press CODE | release CODE   one evdev key code
 *
 * WAYLAND_DISPLAY names the compositor. The protocol's two interfaces are described here by
 * hand, as the protocol describes them: it is not in wayland-protocols. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

static const struct wl_interface virtual_keyboard_interface;

static const struct wl_interface* create_types[] = {&wl_seat_interface,
                                                    &virtual_keyboard_interface};
static const struct wl_interface* no_types[] = {NULL, NULL, NULL, NULL};

static const struct wl_message manager_requests[] = {
    {"create_virtual_keyboard", "on", create_types},
};
static const struct wl_interface manager_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, manager_requests, 0, NULL,
};

enum { KEYBOARD_KEYMAP, KEYBOARD_KEY, KEYBOARD_MODIFIERS, KEYBOARD_DESTROY };
static const struct wl_message keyboard_requests[] = {
    {"keymap", "uhu", no_types},
    {"key", "uuu", no_types},
    {"modifiers", "uuuu", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface virtual_keyboard_interface = {
    "zwp_virtual_keyboard_v1", 1, 4, keyboard_requests, 0, NULL,
};

struct state {
    struct wl_proxy* manager;
    struct wl_seat* seat;
};

static void global_added(void* data, struct wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version) {
    struct state* s = data;
    (void)version;
    if (strcmp(interface, manager_interface.name) == 0) {
        s->manager = wl_registry_bind(registry, name, &manager_interface, 1);
    } else if (strcmp(interface, "wl_seat") == 0 && !s->seat) {
        s->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    }
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "wlr_keys: no Wayland display\n");
        return 1;
    }
    struct state s = {0};
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &s);
    wl_display_roundtrip(display);
    if (!s.manager || !s.seat) {
        fprintf(stderr, "wlr_keys: the compositor offers no virtual keyboard\n");
        return 1;
    }
    /* The default keymap of the rules, as a US keyboard has it. */
    struct xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    struct xkb_keymap* keymap =
        ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    if (!text) {
        fprintf(stderr, "wlr_keys: no keymap could be made\n");
        return 1;
    }
    const size_t size = strlen(text) + 1;
    FILE* f = tmpfile();
    if (!f || fwrite(text, 1, size, f) != size || fflush(f) != 0) {
        fprintf(stderr, "wlr_keys: the keymap could not be written\n");
        return 1;
    }
    struct wl_proxy* kb =
        wl_proxy_marshal_constructor(s.manager, 0, &virtual_keyboard_interface, s.seat, NULL);
    wl_proxy_marshal(kb, KEYBOARD_KEYMAP, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fileno(f),
                     (uint32_t)size);
    wl_display_roundtrip(display);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned code = 0;
        char verb[32];
        if (sscanf(line, "%31s %u", verb, &code) == 2 &&
            (strcmp(verb, "press") == 0 || strcmp(verb, "release") == 0)) {
            wl_proxy_marshal(kb, KEYBOARD_KEY, now_ms(), code,
                             strcmp(verb, "press") == 0 ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                        : WL_KEYBOARD_KEY_STATE_RELEASED);
            if (wl_display_roundtrip(display) < 0) {
                printf("error: the compositor went away\n");
            } else {
                printf("ok\n");
            }
        } else {
            printf("error: unknown command\n");
        }
        fflush(stdout);
    }
    wl_proxy_marshal(kb, KEYBOARD_DESTROY);
    wl_proxy_destroy(kb);
    wl_display_roundtrip(display);
    free(text);
    fclose(f);
    xkb_keymap_unref(keymap);
    xkb_context_unref(ctx);
    wl_display_disconnect(display);
    return 0;
}
