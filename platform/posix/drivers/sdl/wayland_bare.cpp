// SDL 2 makes every Wayland window an EGL window, except a window for Vulkan, which is a bare
// wl_surface. EGL brings up the GL driver (in software, where there is no GPU: Mesa and LLVM,
// some 45 MB and 50–80 ms at start) only for SDL's own frame, which the canvas never uses:
// its boxes go to the compositor from shared memory (wayland_present.cpp). Before making the
// canvas's window for "Vulkan", SDL loads a Vulkan loader and checks that it offers Wayland
// surfaces, nothing more. The program carries a stand-in that says just that
// (bare_surface/loader.c) and hands it to SDL from memory, so that nothing is installed for it
// or read from disk; nothing is ever drawn through it.
#include "drivers/sdl/wayland_bare.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include <SDL.h>
#include <SDL_vulkan.h>

extern const unsigned char bonkaboo_bare_loader[];
extern const std::size_t bonkaboo_bare_loader_size;

namespace posix::sdl {
namespace {

bool g_loaded = false;

// The stand-in's bytes in a file of memory, or -1.
int loader_file() {
    const int fd = memfd_create("bonkaboo-bare-surface", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t done = 0;
    while (done < bonkaboo_bare_loader_size) {
        const ssize_t n = write(fd, bonkaboo_bare_loader + done, bonkaboo_bare_loader_size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

} // namespace

bool wayland_prepare_bare_window() {
    if (g_loaded) {
        return true;
    }
    const int fd = loader_file();
    if (fd < 0) {
        return false;
    }
    // SDL opens the library by name; the mapping it makes outlives the file.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    g_loaded = SDL_Vulkan_LoadLibrary(path.c_str()) == 0;
    close(fd);
    return g_loaded;
}

void wayland_release_bare_window() {
    if (g_loaded) {
        SDL_Vulkan_UnloadLibrary();
        g_loaded = false;
    }
}

} // namespace posix::sdl
