// Window device contexts: GetDC and ReleaseDC, which presents what was drawn.
#include <windows.h>

#include "common/diag.h"
#include "drivers/driver.h"
#include "gdi32/gdi.h"
#include "user32/window.h"

namespace posix {

void present_damage(HWND hwnd, cairo_surface_t* surface, const DcDamage& damage) {
    Damage d;
    d.boxes = damage.boxes.data();
    d.count = static_cast<int>(damage.boxes.size());
    d.fills = damage.fills.data();
    d.fill_count = static_cast<int>(damage.fills.size());
    driver().present(hwnd, surface, d);
}

} // namespace posix

using namespace posix;

extern "C" {

HDC WINAPI GetDC(HWND hwnd) {
    journal_record("GetDC", {});
    if (fault_hit(FaultPoint::GetDC)) {
        return nullptr;
    }
    if (!hwnd) {
        return dc_create(nullptr, nullptr); // the screen's: measuring only
    }
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return dc_create(hwnd, w->surface);
}

HDC WINAPI GetWindowDC(HWND hwnd) {
    return GetDC(hwnd);
}

int WINAPI ReleaseDC(HWND hwnd, HDC hdc) {
    journal_record("ReleaseDC", {});
    DC* dc = dc_from(hdc);
    if (!dc || dc->hwnd != hwnd) {
        return 0;
    }
    DcDamage damage;
    dc_destroy(hdc, &damage);
    // What was drawn reaches the screen now, before the caller goes on (to a beep, say).
    if (!damage.empty() && hwnd) {
        if (Window* w = window_from(hwnd)) {
            present_damage(hwnd, w->surface, damage);
        }
    }
    return 1;
}

} // extern "C"
