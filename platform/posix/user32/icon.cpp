// LoadIconA, DrawIcon and DestroyIcon: icons from the module's resources or built in.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <cairo.h>

#include <windows.h>

#include "common/handles.h"
#include "gdi32/gdi.h"
#include "kernel32/resource.h"
#include "user32/icon.h"

namespace posix {
namespace {

constexpr int kIconSize = 32;

struct Icon : Object {
    Icon() : Object(Kind::Icon) {}
    ~Icon() override {
        if (picture) {
            cairo_surface_destroy(picture);
        }
    }
    cairo_surface_t* picture = nullptr;
};

// Loaded icons are shared, as LoadIcon's are: one handle per module and name.
std::map<std::string, HICON>& loaded() {
    static auto* m = new std::map<std::string, HICON>;
    return *m;
}

std::string key_of(HINSTANCE module, LPCSTR name) {
    uintptr_t n = reinterpret_cast<uintptr_t>(name);
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(module)) + "/";
    if (n < 0x10000) {
        return key + "#" + std::to_string(n);
    }
    for (const char* p = name; *p; ++p) {
        key += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    }
    return key;
}

HICON add_icon(cairo_surface_t* picture) {
    auto icon = std::make_unique<Icon>();
    icon->picture = picture;
    return static_cast<HICON>(handle_add(std::move(icon)));
}

cairo_surface_t* surface_from_argb(const std::vector<uint32_t>& argb) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < kIconSize; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < kIconSize; ++x) {
            uint32_t p = argb[static_cast<size_t>(y * kIconSize + x)];
            uint32_t a = p >> 24;
            // Cairo keeps colours premultiplied by their alpha.
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) |
                     pre(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// The system's application icon: a small window with a title bar.
cairo_surface_t* builtin_picture() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_rectangle(cr, 2, 4, 28, 24);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 3, 10, 26, 17);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.0, 0.47, 0.84);
    cairo_rectangle(cr, 3, 5, 26, 5);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

} // namespace

cairo_surface_t* icon_picture(HICON icon) {
    Icon* i = handle_cast<Icon>(icon, Kind::Icon);
    return i ? i->picture : nullptr;
}

} // namespace posix

using namespace posix;

extern "C" {

HICON WINAPI LoadIconA(HINSTANCE module, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string key = key_of(module, name);
    auto it = loaded().find(key);
    if (it != loaded().end() && handle_cast<Icon>(it->second, Kind::Icon)) {
        return it->second;
    }
    cairo_surface_t* picture = nullptr;
    if (!module) {
        uintptr_t id = reinterpret_cast<uintptr_t>(name);
        if (id < 32512 || id > 32517) { // IDI_APPLICATION .. IDI_WINLOGO
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        picture = builtin_picture();
    } else {
        std::vector<uint32_t> argb;
        if (!load_icon_pixels(module, name, kIconSize, &argb) ||
            argb.size() != static_cast<size_t>(kIconSize * kIconSize)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        picture = surface_from_argb(argb);
    }
    HICON icon = add_icon(picture);
    loaded()[key] = icon;
    return icon;
}

BOOL WINAPI DestroyIcon(HICON icon) {
    // Every icon here is a shared one from LoadIconA: it stays for the process's life.
    if (!handle_cast<Icon>(icon, Kind::Icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DrawIcon(HDC hdc, int x, int y, HICON icon) {
    DC* dc = dc_from(hdc);
    cairo_surface_t* picture = icon_picture(icon);
    if (!dc || !picture) {
        return FALSE;
    }
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_source_surface(cr, picture, x, y);
    cairo_rectangle(cr, x, y, kIconSize, kIconSize);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_flush(dc->surface);
    dc_add_damage(dc, x, y, x + kIconSize, y + kIconSize);
    return TRUE;
}

} // extern "C"
