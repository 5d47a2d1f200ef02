// Windows of the layer: their rectangles, procedures, pixel surfaces and invalid areas.
#pragma once

#include <string>

#include <windows.h>

#include "common/handles.h"

typedef struct _cairo_surface cairo_surface_t;

namespace posix {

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
    LONG_PTR dlg_user = 0;
    LONG_PTR dlg_result = 0;
    INT_PTR end_result = 0;
    bool ended = false;
    HICON icon_big = nullptr;
    HICON icon_small = nullptr;
    DWORD thread = 0;
    bool destroying = false;
    bool minimized = false;

    // Pixels of the client area, which is the whole window (the layer draws no frame).
    cairo_surface_t* surface = nullptr;
    // The part still to be painted (client coordinates), and whether it is to be erased.
    RECT invalid{};
    bool has_invalid = false;
    bool erase = false;
};

Window* window_from(HWND hwnd);
HWND hwnd_of(Window* w);

// Creates a window with the given screen rectangle; its surface starts black.
HWND window_create(DWORD exstyle, DWORD style, const RECT& screen_rect, WNDPROC proc, HWND parent);
// Gives a window a new rectangle, keeping the pixels that still fit.
void window_set_rect(Window* w, const RECT& screen_rect);
// Width and height of the client area.
int client_width(const Window* w);
int client_height(const Window* w);
// Adds a client-area rectangle to the window's invalid area.
void window_invalidate(Window* w, const RECT* area, bool erase);

} // namespace posix
