// Waiting in a test for something another thread or process brings about, instead of sleeping
// a fixed time and hoping it came.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// Looks at `condition` until it holds or `timeout` has passed; true when it held. The last look
// comes after the deadline, so that a condition met just then still counts. `interval` is the
// pause between looks; zero where the condition itself waits (a pump with a timeout).
template <typename Condition, typename Rep, typename Period>
bool Eventually(Condition&& condition, std::chrono::duration<Rep, Period> timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        if (interval.count() > 0) {
            std::this_thread::sleep_for(interval);
        }
    }
}

} // namespace test_support
