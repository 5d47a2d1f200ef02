// The provider is platform/posix on the headless driver.
#include "provider.h"

#include "drivers/input.h"

namespace provider {

bool IsWine() {
    return false;
}

void InjectKey(UINT vk, bool up) {
    posix::input_key(vk, 0, false, up);
}

} // namespace provider
