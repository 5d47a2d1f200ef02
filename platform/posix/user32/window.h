// Windows of the layer: their rectangles, procedures, pixel surfaces and invalid areas.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "common/handles.h"

typedef struct _cairo_surface cairo_surface_t;

namespace posix {

struct DcDamage;

struct Window : Object {
    Window() : Object(Kind::Window) {}
    ~Window() override;

    RECT rect{}; // screen coordinates, exactly as the program set them
    DWORD style = 0;
    DWORD exstyle = 0;
    WNDPROC proc = nullptr;
    DLGPROC dlgproc = nullptr;
    bool dialog = false;
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    std::string text;
    LONG_PTR userdata = 0;
    // Dialogs: DWLP_USER, the dialog procedure's own value; DWLP_MSGRESULT, what the
    // procedure answers to the message it handles; and EndDialog's result, kept for the
    // modal loop, which ends once `ended` is set.
    LONG_PTR dlg_user = 0;
    LONG_PTR dlg_result = 0;
    INT_PTR end_result = 0;
    bool ended = false;
    HICON icon_big = nullptr;
    HICON icon_small = nullptr;
    DWORD thread = 0;
    bool destroying = false;
    bool minimized = false;
    // Set by the window's creator: registered class, background brush, extra bytes, id.
    std::string class_name;
    HBRUSH class_brush = nullptr;
    std::vector<unsigned char> extra;
    LONG_PTR id = 0;
    // Dialogs: the font the template asked for (owned: deleted with the window), the
    // default push-button id and the window that owns a modal loop.
    HFONT dialog_font = nullptr;
    UINT default_id = 0;

    // Pixels of the client area, which is the whole window (the layer draws no frame).
    cairo_surface_t* surface = nullptr;
    // The part still to be painted (client coordinates), and whether it is to be erased.
    RECT invalid{};
    bool has_invalid = false;
    bool erase = false;
};

Window* window_from(HWND hwnd);
HWND hwnd_of(Window* w);

// Makes the layer's window object with the given screen rectangle, its surface black; no
// message is sent (win32_create_window, window_api.h, does CreateWindowExA's whole sequence).
HWND new_window_object(DWORD exstyle, DWORD style, const RECT& screen_rect, WNDPROC proc,
                       HWND parent);
// Gives a window a new rectangle, keeping the pixels that still fit.
void window_set_rect(Window* w, const RECT& screen_rect);
// Width and height of the client area.
int client_width(const Window* w);
int client_height(const Window* w);
// Adds a client-area rectangle to the window's invalid area.
void window_invalidate(Window* w, const RECT* area, bool erase);

// Every live window, in creation order (the oldest first).
const std::vector<HWND>& window_list();
bool window_visible(const Window* w);
// True when `hwnd` is `ancestor` or lies below it.
bool window_within(HWND hwnd, HWND ancestor);

// Calls a window's procedure (DefWindowProcA when it has none).
LRESULT window_call(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Sends WM_ERASEBKGND for a pending erase now, as Windows does when a window is shown, moved
// or sized: the background is there at once, the WM_PAINT comes later through the queue.
void window_erase_now(HWND hwnd);
// Shows what a window DC drew on the window's surface.
void present_damage(HWND hwnd, cairo_surface_t* surface, const DcDamage& damage);

// The dialog procedure's default: what DefDlgProcA does after the DLGPROC declined.
LRESULT dialog_default(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Drops the queued messages of a window that is going away.
void queue_purge_window(HWND hwnd);
// Focus and activation bookkeeping when a window is hidden, disabled or destroyed.
void focus_window_gone(HWND hwnd);
// The top-level window a window belongs to.
HWND window_root(HWND hwnd);

// Called when a message loop would wait for input that the driver says will never come
// (the headless driver with an empty script). The seam installs one; without it the loop
// keeps waiting.
using IdleHandler = void (*)();
void set_idle_handler(IdleHandler handler);
void run_idle_handler();
// Where the pointer was last seen, in screen coordinates.
POINT cursor_position();

} // namespace posix
