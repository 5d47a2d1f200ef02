// The input sink: what a driver calls when the desktop reports something.
#pragma once

#include <windows.h>

namespace posix {

// A physical key went down (or repeated) or up. vk is the virtual-key code; scan the
// scan code; extended the extended-key flag. Runs the low-level hooks, then queues the
// key message for the focus window.
void input_key(UINT vk, UINT scan, bool extended, bool up);
// The window manager asked to close a top-level window.
void input_close_request(HWND hwnd);
// Part of a window (client coordinates) was uncovered and must be repainted.
void input_expose(HWND hwnd, const RECT* area);
// The pointer moved to a screen position.
void input_mouse_move(int x, int y);

} // namespace posix
