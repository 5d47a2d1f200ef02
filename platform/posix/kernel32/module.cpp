// The executable's module: its handle and file name.
#include <unistd.h>

#include <cstring>
#include <string>

#include <windows.h>

namespace {
// The one module there is: the executable (its resources are linked into it).
struct ModuleTag {
    int unused;
} g_module;
} // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    if (name == nullptr) {
        return reinterpret_cast<HMODULE>(&g_module);
    }
    SetLastError(ERROR_FILE_NOT_FOUND); // no other module is loaded
    return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR out, DWORD size) {
    if ((module && module != reinterpret_cast<HMODULE>(&g_module)) || !out || size == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) {
        n = 0;
    }
    buf[n] = '\0';
    std::string path(buf);
    if (path.size() >= size) {
        std::memcpy(out, path.data(), size - 1);
        out[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

} // extern "C"
