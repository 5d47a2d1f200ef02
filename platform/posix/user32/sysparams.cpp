// SystemParametersInfoA: the screen-saver-running flag and the work area.
#include <windows.h>

#include "drivers/driver.h"
#include "user32/window.h"
#include "user32/window_testing.h"

namespace posix {
namespace {
BOOL g_screensaver_running = FALSE;
}

void sysparams_reset() {
    g_screensaver_running = FALSE;
}

} // namespace posix

using namespace posix;

extern "C" {

BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, PVOID out, UINT) {
    switch (action) {
    case SPI_SETSCREENSAVERRUNNING: {
        BOOL previous = g_screensaver_running;
        g_screensaver_running = param ? TRUE : FALSE;
        // While "a screen saver runs" the desktop must not start its own.
        driver().inhibit_screensaver(g_screensaver_running != FALSE);
        if (out) {
            *static_cast<BOOL*>(out) = previous;
        }
        return TRUE;
    }
    case SPI_GETSCREENSAVERRUNNING:
        if (!out) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *static_cast<BOOL*>(out) = g_screensaver_running;
        return TRUE;
    case SPI_GETWORKAREA:
        if (!out) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        driver().work_area(static_cast<RECT*>(out));
        return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
        if (!out) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *static_cast<BOOL*>(out) = TRUE;
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

} // extern "C"
