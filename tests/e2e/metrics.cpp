// Prints the full-screen metrics the Win32 provider reports, for the end-to-end expectations.
#include <windows.h>

#include <cstdio>

int main() {
    std::printf("%d %d\n", GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN));
    return 0;
}
