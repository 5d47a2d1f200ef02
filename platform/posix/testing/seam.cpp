// The test seam over the headless driver, the handle table and the diagnostics.
#include "testing/seam.h"

#include <cairo.h>

#include "common/diag_state.h"
#include "common/handles.h"
#include "drivers/driver.h"
#include "drivers/headless/headless.h"
#include "gdi32/gdi.h"
#include "testing/window_seam.h"
#include "user32/input_sink.h"
#include "user32/window.h"
#include "user32/window_testing.h"

namespace seam {

void Reset(int w, int h) {
    posix::headless::reset();
    auto& st = posix::headless::state();
    st.screen_width = w;
    st.screen_height = h;
    st.work_area = RECT{0, 0, w, h};
    posix::set_driver(posix::headless_driver());
    posix::set_input_sink(posix::window_input_sink());
    ClearFailures();
    StopJournal();
    ResetWindows();
    auto& s = posix::diag_state();
    s.said.clear();
    s.said_log.clear();
}

std::vector<std::string> Said() {
    return posix::diag_state().said_log;
}

void SetWorkArea(const RECT& area) {
    posix::headless::state().work_area = area;
}

HWND CreateTestWindow(const RECT& r) {
    return posix::new_window_object(0, WS_POPUP | WS_VISIBLE, r, nullptr, nullptr);
}

void DestroyTestWindow(HWND hwnd) {
    if (posix::window_from(hwnd)) {
        posix::handle_remove(hwnd);
    }
}

static const uint32_t* pixel_row(posix::Window* w, int y) {
    cairo_surface_flush(w->surface);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(w->surface) +
                                             y * cairo_image_surface_get_stride(w->surface));
}

COLORREF Pixel(HWND hwnd, int x, int y) {
    posix::Window* w = posix::window_from(hwnd);
    if (!w || x < 0 || y < 0 || x >= posix::client_width(w) || y >= posix::client_height(w)) {
        return CLR_INVALID;
    }
    uint32_t px = pixel_row(w, y)[x];
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

bool SavePng(HWND hwnd, const std::string& path) {
    posix::Window* w = posix::window_from(hwnd);
    return w && cairo_surface_write_to_png(w->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

long CountPixels(HWND hwnd, const RECT& area, COLORREF color) {
    posix::Window* w = posix::window_from(hwnd);
    if (!w) {
        return 0;
    }
    RECT full{0, 0, posix::client_width(w), posix::client_height(w)};
    RECT r{};
    if (!IntersectRect(&r, &area, &full)) {
        return 0;
    }
    uint32_t want = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    long n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* row = pixel_row(w, y);
        for (int x = r.left; x < r.right; ++x) {
            n += (row[x] & 0x00FFFFFF) == want;
        }
    }
    return n;
}

void FailCall(Fault point, int count, int skip) {
    auto& s = posix::diag_state();
    posix::Fault& f = s.faults[static_cast<size_t>(point)];
    s.armed_total -= f.count != 0;
    f = posix::Fault{skip, count};
    s.armed_total += f.count != 0;
}

void ClearFailures() {
    auto& s = posix::diag_state();
    s.faults.fill(posix::Fault{});
    s.armed_total = 0;
}

void StartJournal() {
    auto& s = posix::diag_state();
    s.journal.clear();
    s.journal_on = true;
}

void StopJournal() {
    auto& s = posix::diag_state();
    s.journal_on = false;
    s.journal.clear();
}

std::vector<Call> Journal() {
    std::vector<Call> out;
    for (auto& e : posix::diag_state().journal) {
        out.push_back(Call{e.call, e.args, e.text});
    }
    return out;
}

std::vector<Call> Calls(const std::string& name) {
    std::vector<Call> out;
    for (auto& e : posix::diag_state().journal) {
        if (e.call == name) {
            out.push_back(Call{e.call, e.args, e.text});
        }
    }
    return out;
}

size_t LiveGdiObjects() {
    using posix::Kind;
    size_t stock = 0;
    for (int i = 0; i <= DC_PEN; ++i) {
        // Stock objects are made on first use and never freed; they are not the program's.
        HGDIOBJ h = GetStockObject(i);
        stock += h != nullptr;
    }
    return posix::handle_count(Kind::Brush) + posix::handle_count(Kind::Pen) +
           posix::handle_count(Kind::Font) + posix::handle_count(Kind::DC) - stock -
           posix::system_brush_count();
}

std::vector<Tone> Tones() {
    std::vector<Tone> out;
    for (auto& t : posix::headless::state().tones) {
        out.push_back(Tone{t.frequency, t.duration_ms});
    }
    return out;
}

} // namespace seam
