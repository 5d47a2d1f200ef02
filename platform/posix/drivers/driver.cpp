// The driver in use.
#include "drivers/driver.h"

#include <cstdlib>

#include "common/diag.h"

namespace posix {
namespace {
Driver* g_driver = nullptr;
}

Driver& driver() {
    if (!g_driver) {
        // A program error, not a user's: the desktop was used before start-up chose a driver.
        // Carrying on headless would paint where nobody sees it.
        say("the desktop was used before a driver was chosen");
        std::abort();
    }
    return *g_driver;
}

void set_driver(Driver* d) {
    g_driver = d;
}

} // namespace posix
