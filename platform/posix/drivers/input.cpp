// The input sink in use, and the calls a driver makes into it.
#include "drivers/input.h"

#include <cstdlib>

#include "common/diag.h"

namespace posix {
namespace {

const InputSink* g_sink = nullptr;

const InputSink& sink() {
    if (!g_sink) {
        // A program error, as with the driver: an event came before start-up registered where
        // events go. Dropping it would lose a key without a trace.
        say("the desktop reported an event before an input sink was registered");
        std::abort();
    }
    return *g_sink;
}

} // namespace

void set_input_sink(const InputSink* s) {
    g_sink = s;
}

void input_key(UINT vk, UINT scan, bool extended, bool up) {
    sink().key(vk, scan, extended, up);
}

void input_close_request(HWND hwnd) {
    sink().close_request(hwnd);
}

void input_expose(HWND hwnd, const RECT* area) {
    sink().expose(hwnd, area);
}

void input_mouse_move(int x, int y) {
    sink().mouse_move(x, y);
}

} // namespace posix
