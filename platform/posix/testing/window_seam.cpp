// The test seam of the window layer over user32's internals and the headless driver.
#include "testing/window_seam.h"

#include "drivers/headless/headless.h"
#include "drivers/input.h"
#include "user32/window.h"
#include "user32/window_testing.h"

namespace seam {
namespace {
int g_stalls = 0;

void on_stall() {
    ++g_stalls;
    PostQuitMessage(kStallQuitCode);
}
} // namespace

void ResetWindows() {
    posix::user32_reset();
    g_stalls = 0;
    posix::set_idle_handler(on_stall);
}

void Later(std::function<void()> event) {
    posix::headless::state().input.push_back(std::move(event));
}

void CloseRequest(HWND hwnd) {
    posix::input_close_request(hwnd);
}

void Expose(HWND hwnd, const RECT* area) {
    posix::input_expose(hwnd, area);
}

void MoveMouse(int x, int y) {
    posix::input_mouse_move(x, y);
}

void StartMessageLog() {
    posix::message_log_enable(true);
}

void StopMessageLog() {
    posix::message_log_enable(false);
}

std::vector<Message> MessageLog() {
    std::vector<Message> out;
    for (const auto& m : posix::message_log()) {
        out.push_back(Message{m.hwnd, m.message, m.wparam, m.lparam});
    }
    return out;
}

size_t CountMessages(HWND hwnd, UINT message) {
    size_t n = 0;
    for (const auto& m : posix::message_log()) {
        n += m.hwnd == hwnd && m.message == message;
    }
    return n;
}

int IdleStalls() {
    return g_stalls;
}

bool ScreensaverInhibited() {
    return posix::headless::state().screensaver_inhibited;
}

} // namespace seam
