// The input sink: what a driver calls when the desktop reports something.
#pragma once

#include <windows.h>

namespace posix {

// The window layer above the drivers handles what the desktop reports. It fills this table and
// start-up registers it, so that a driver reaches that layer through the table only.
struct InputSink {
    // A physical key went down (or repeated) or up. vk is the virtual-key code; scan the
    // scan code; extended the extended-key flag. Runs the low-level hooks, then queues the
    // key message for the focus window.
    void (*key)(UINT vk, UINT scan, bool extended, bool up);
    // The window manager asked to close a top-level window.
    void (*close_request)(HWND hwnd);
    // Part of a window (client coordinates) was uncovered and must be repainted.
    void (*expose)(HWND hwnd, const RECT* area);
    // The pointer moved to a screen position.
    void (*mouse_move)(int x, int y);
};

// The sink in use: the window layer's (user32/input_sink.h), or a test's own.
void set_input_sink(const InputSink* sink);

// What a driver calls: each hands the event to the sink's entry of the same name.
void input_key(UINT vk, UINT scan, bool extended, bool up);
void input_close_request(HWND hwnd);
void input_expose(HWND hwnd, const RECT* area);
void input_mouse_move(int x, int y);

} // namespace posix
