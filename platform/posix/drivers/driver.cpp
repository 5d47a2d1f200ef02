// The driver in use.
#include "drivers/driver.h"

namespace posix {
namespace {
Driver* g_driver = nullptr;
}

Driver& driver() {
    if (!g_driver) {
        g_driver = headless_driver(); // only reached by code that runs before start-up
    }
    return *g_driver;
}

void set_driver(Driver* d) {
    g_driver = d;
}

} // namespace posix
