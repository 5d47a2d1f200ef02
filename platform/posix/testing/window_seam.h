// The test seam of the window layer: desktop events, a message log, stalled message loops.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <windows.h>

namespace seam {

// No windows, no queued messages, no focus, screen saver not marked running, no log
// (seam::Reset calls this too).
void ResetWindows();

// Queues a desktop event for the headless driver: a message loop delivers it when it pumps,
// one event per pump, as if it arrived while the program was running.
void Later(std::function<void()> event);

// Desktop events delivered now: the window manager's close button, an uncovered area (NULL:
// all of the client area), the pointer moving to a screen point.
void CloseRequest(HWND hwnd);
void Expose(HWND hwnd, const RECT* area);
void MoveMouse(int x, int y);

// Every message given to a window procedure (sent or dispatched), in order.
struct Message {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
void StartMessageLog();
void StopMessageLog();
std::vector<Message> MessageLog();
// How many times a window received a message since the log started.
size_t CountMessages(HWND hwnd, UINT message);

// A message loop that would wait for input the headless driver will never deliver gets
// WM_QUIT with this code instead of hanging, and the stall is counted.
constexpr int kStallQuitCode = 0x5EA1;
int IdleStalls();

// Whether the desktop was asked to keep its screen saver away.
bool ScreensaverInhibited();

} // namespace seam
