#include "common/surface_fill.h"

#include <cstdint>

#include <cairo.h>

namespace posix {
namespace {

const cairo_user_data_key_t kUniformKey{};

} // namespace

void surface_set_uniform(cairo_surface_t* surface, COLORREF color) {
    if (!surface) {
        return;
    }
    // The colour travels in the pointer itself, one above it so that black is not null.
    void* tag = reinterpret_cast<void*>(static_cast<uintptr_t>(color & 0xFFFFFF) + 1);
    cairo_surface_set_user_data(surface, &kUniformKey, tag, nullptr);
}

void surface_forget_uniform(cairo_surface_t* surface) {
    if (surface && cairo_surface_get_user_data(surface, &kUniformKey)) {
        cairo_surface_set_user_data(surface, &kUniformKey, nullptr, nullptr);
    }
}

bool surface_uniform(cairo_surface_t* surface, COLORREF* color) {
    void* tag = surface ? cairo_surface_get_user_data(surface, &kUniformKey) : nullptr;
    if (!tag) {
        return false;
    }
    *color = static_cast<COLORREF>(reinterpret_cast<uintptr_t>(tag) - 1);
    return true;
}

} // namespace posix
