// The headless driver: chosen only on demand, it shows nothing and records what it would do.
#include "drivers/headless/headless.h"

#include "drivers/driver.h"

namespace posix::headless {

State& state() {
    static State* s = new State;
    return *s;
}

void reset() {
    state() = State{};
}

namespace {

bool open(std::string*) {
    return true;
}
void close() {}
void screen_size(int* w, int* h) {
    *w = state().screen_width;
    *h = state().screen_height;
}
void work_area(RECT* r) {
    *r = state().work_area;
}
cairo_surface_t* create_surface(int, int) {
    return nullptr;
}
void window_changed(HWND, const RECT&, bool, cairo_surface_t*) {}
void set_title(HWND, const char*) {}
void window_destroyed(HWND) {}
void set_icon(HWND, cairo_surface_t*) {}
void present(HWND, cairo_surface_t*, const Damage& damage) {
    ++state().presents;
    state().last_present.assign(damage.boxes, damage.boxes + damage.count);
    state().last_fills.assign(damage.fills, damage.fills + damage.fill_count);
}
bool pump(int timeout_ms) {
    State& s = state();
    if (s.input.empty()) {
        if (timeout_ms > 0) {
            s.clock_ms += static_cast<uint64_t>(timeout_ms);
        }
        return false;
    }
    auto event = std::move(s.input.front());
    s.input.pop_front();
    event();
    return true;
}
void tone(DWORD frequency, DWORD duration_ms) {
    state().tones.push_back(Tone{frequency, duration_ms});
    state().clock_ms += duration_ms;
}
void inhibit_screensaver(bool on) {
    state().screensaver_inhibited = on;
}
void hold_keyboard(bool on) {
    state().keyboard_grabbed = on;
}
int logical_dpi() {
    return 96;
}
uint64_t now_ms() {
    return state().clock_ms;
}

Driver make_table() {
    Driver t{};
    t.name = "headless";
#define FILL(entry) t.entry = entry;
    POSIX_DRIVER_ENTRIES(FILL)
#undef FILL
    return t;
}

Driver g_headless = make_table();

} // namespace
} // namespace posix::headless

namespace posix {
Driver* headless_driver() {
    return &headless::g_headless;
}
} // namespace posix
