// The window layer's input sink: keys (key_sink.cpp), close requests, uncovered areas and
// pointer motion (event_sink.cpp). Start-up registers it with the drivers (drivers/input.h).
#pragma once

#include <windows.h>

#include "drivers/input.h"

namespace posix {

// The handlers, each for the sink's entry of the same name.
void sink_key(UINT vk, UINT scan, bool extended, bool up);
void sink_close_request(HWND hwnd);
void sink_expose(HWND hwnd, const RECT* area);
void sink_mouse_move(int x, int y);

// The table of them, for set_input_sink.
const InputSink* window_input_sink();

} // namespace posix
