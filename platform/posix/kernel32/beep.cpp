// Beep: a tone played by the driver; the call returns when it is over.
#include <windows.h>

#include "drivers/driver.h"

extern "C" BOOL WINAPI Beep(DWORD frequency, DWORD duration) {
    // Windows accepts 37 to 32767 Hz.
    if (frequency < 37 || frequency > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    posix::driver().tone(frequency, duration);
    return TRUE;
}
