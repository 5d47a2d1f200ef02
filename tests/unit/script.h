// Test steps run inside a message loop, each once the loop has nothing left to handle.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include <windows.h>

#include "user32/window.h"
#include "user32/window_testing.h"

namespace script {

inline std::deque<std::function<void()>>& Steps() {
    static std::deque<std::function<void()>> steps;
    return steps;
}

// Runs when the loop would wait for input that never comes. With no step left the test forgot
// to end the loop: ending it with quit code 99 makes the test fail instead of hang.
inline void RunNextStep() {
    if (Steps().empty()) {
        PostQuitMessage(99);
        return;
    }
    std::function<void()> step = std::move(Steps().front());
    Steps().pop_front();
    step();
}

// Call after the seam's reset, which forgets the idle handler.
inline void Start() {
    Steps().clear();
    posix::set_idle_handler(&RunNextStep);
}

inline void Then(std::function<void()> step) {
    Steps().push_back(std::move(step));
}

} // namespace script
