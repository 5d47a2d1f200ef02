// The process entry point on POSIX: starts the platform with its driver, then calls WinMain.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <windows.h>

#include "drivers/driver.h"
#include "user32/input_sink.h"

namespace {

// Standard input, output or error that the starter left closed get /dev/null, before anything
// opens a file: otherwise the next file, pipe or connection would take the number, and
// whatever is written to standard error would land in it.
void OpenMissingStandardFiles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int null = open("/dev/null", O_RDWR); // the lowest free number: this one
        if (null < 0) {
            return;
        }
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// BONKABOO_DRIVER=headless picks the headless driver; it exists for tests. Anything else set
// there is a mistake worth reporting; unset means the desktop.
posix::Driver* ChooseDriver(std::string* error) {
    const char* name = std::getenv("BONKABOO_DRIVER");
    if (name != nullptr && std::strcmp(name, "headless") == 0) {
        return posix::headless_driver();
    }
    if (name != nullptr && *name != '\0' && std::strcmp(name, "sdl") != 0) {
        *error = std::string("unknown BONKABOO_DRIVER \"") + name +
                 "\" (the only other choice is \"headless\", for tests)";
        return nullptr;
    }
    return posix::sdl_driver();
}

} // namespace

int main(int argc, char** argv) {
    OpenMissingStandardFiles();
    std::string error;
    posix::Driver* driver = ChooseDriver(&error);
    if (driver == nullptr) {
        std::fprintf(stderr, "bonkaboo: %s\n", error.c_str());
        return 1;
    }
    // Without a display, say so and stop: never fall back to the headless driver in silence.
    if (!driver->open(&error)) {
        std::fprintf(stderr, "bonkaboo: no display available: %s\n",
                     error.empty() ? "the desktop could not be opened" : error.c_str());
        return 1;
    }
    posix::set_driver(driver);
    posix::set_input_sink(posix::window_input_sink());

    // The command line as Windows hands it to WinMain: the arguments after the program name.
    std::string cmdline;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            cmdline += ' ';
        }
        cmdline += argv[i];
    }
    int code = WinMain(GetModuleHandleA(NULL), NULL, &cmdline[0], SW_SHOWNORMAL);
    driver->close();
    return code;
}
