// Threads, errors, time and arithmetic helpers of kernel32.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <windows.h>

namespace {
thread_local DWORD t_last_error = 0;
}

extern "C" {

DWORD WINAPI GetLastError(void) {
    return t_last_error;
}
void WINAPI SetLastError(DWORD code) {
    t_last_error = code;
}

DWORD WINAPI GetCurrentThreadId(void) {
    return static_cast<DWORD>(syscall(SYS_gettid));
}
DWORD WINAPI GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

DWORD WINAPI GetTickCount(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                              static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void WINAPI Sleep(DWORD ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    int64_t p = static_cast<int64_t>(number) * numerator;
    int64_t d = denominator;
    if (d < 0) {
        p = -p;
        d = -d;
    }
    // Rounds half away from zero, as Windows does.
    int64_t q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
    if (q > INT32_MAX || q < INT32_MIN) {
        return -1;
    }
    return static_cast<int>(q);
}

void WINAPI ExitProcess(UINT code) {
    std::exit(static_cast<int>(code));
}

} // extern "C"
