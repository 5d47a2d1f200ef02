// What user32 keeps for the test seam alone: the message log, and the reset to a fresh start.
#include <vector>

#include <windows.h>

#include "common/handles.h"
#include "user32/window.h"
#include "user32/window_testing.h"

namespace posix {
namespace {

bool g_log_on = false;

} // namespace

void message_log_enable(bool on) {
    g_log_on = on;
    if (on) {
        message_log().clear();
    }
}

bool message_log_on() {
    return g_log_on;
}

std::vector<LoggedMessage>& message_log() {
    static auto* log = new std::vector<LoggedMessage>;
    return *log;
}

void user32_reset() {
    std::vector<HWND> all = window_list();
    for (HWND hwnd : all) {
        Window* w = window_from(hwnd);
        HFONT font = w ? w->dialog_font : nullptr;
        handle_remove(hwnd);
        if (font) {
            DeleteObject(font);
        }
    }
    message_reset();
    focus_reset();
    sysparams_reset();
    sink_reset();
    g_log_on = false;
    message_log().clear();
}

} // namespace posix
