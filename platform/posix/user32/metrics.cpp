// System metrics of the display the driver reports.
#include <windows.h>

#include "drivers/driver.h"

using namespace posix;

extern "C" {

int WINAPI GetSystemMetrics(int index) {
    int w = 0, h = 0;
    driver().screen_size(&w, &h);
    RECT work{};
    driver().work_area(&work);
    switch (index) {
    case SM_CXSCREEN:
        return w;
    case SM_CYSCREEN:
        return h;
    case SM_CXFULLSCREEN: // the work area: the screen less the desktop's panels
        return work.right - work.left;
    case SM_CYFULLSCREEN:
        return work.bottom - work.top;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

} // extern "C"
