// The headless driver: memory surfaces, scripted input, recorded tones, virtual time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <windows.h>

#include "common/surface_fill.h"

namespace posix::headless {

struct Tone {
    DWORD frequency;
    DWORD duration_ms;
};

struct State {
    int screen_width = 1024;
    int screen_height = 768;
    RECT work_area{0, 0, 1024, 768};
    uint64_t clock_ms = 0;                   // virtual: advances only by tones and waits
    std::vector<Tone> tones;                 // every tone asked for, in order
    std::deque<std::function<void()>> input; // scripted desktop events, delivered by pump
    bool screensaver_inhibited = false;
    bool keyboard_grabbed = false;
    int presents = 0;
    std::vector<RECT> last_present;    // the boxes of the last present
    std::vector<SolidFill> last_fills; // and its fills
};

State& state();
void reset();

} // namespace posix::headless
