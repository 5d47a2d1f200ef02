// What user32 offers the test seam only: resets, the message log, live system brushes.
#pragma once

#include <cstddef>
#include <vector>

#include <windows.h>

namespace posix {

// Each file's own part of user32_reset.
void focus_reset();
void sysparams_reset();
void sink_reset();
void message_reset(); // every queue and the idle handler

// A record of every message given to a window procedure, for tests.
struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
void message_log_enable(bool on);
bool message_log_on();
std::vector<LoggedMessage>& message_log();

// Forgets every window, queued message, focus and flag of user32, without sending anything:
// the test seam's fresh start.
void user32_reset();

// Number of live system-colour brushes: like stock objects, they are the layer's own.
size_t system_brush_count();

} // namespace posix
