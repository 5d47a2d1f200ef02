// The test seam: what tests need from the layer and nothing the program can reach.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <windows.h>

namespace seam {

// Back to a fresh headless desktop of the given size: no windows, no failures, no journal.
void Reset(int screen_width = 1024, int screen_height = 768);
void SetWorkArea(const RECT& area);

// A borderless window with the given rectangle in screen coordinates; its client area is
// the whole rectangle and starts black.
HWND CreateTestWindow(const RECT& screen_rect);
void DestroyTestWindow(HWND hwnd);

// The colour of one client-area pixel, as COLORREF; CLR_INVALID outside.
COLORREF Pixel(HWND hwnd, int x, int y);
// Writes the client area to a PNG file (for looking at what a test painted).
bool SavePng(HWND hwnd, const std::string& path);
// Number of client pixels within a rectangle that have the given colour.
long CountPixels(HWND hwnd, const RECT& area, COLORREF color);

// Makes the named call fail: after `skip` successful calls, for `count` calls (negative:
// until cleared). Names: "GetDC", "SelectObject.brush", "SelectObject.font",
// "SelectObject.pen", "CreateSolidBrush", "CreateFontIndirectA", "GetTextExtentPointA", and
// those of other modules.
void FailCall(const std::string& call, int count = 1, int skip = 0);
void ClearFailures();

struct Call {
    std::string name;
    std::vector<long long> args;
    std::string text;
};
void StartJournal();
void StopJournal();
std::vector<Call> Journal();
// The journal's calls of one name, in order.
std::vector<Call> Calls(const std::string& name);

// Live objects the program created and has not given back: brushes, pens, fonts, DCs.
size_t LiveGdiObjects();

struct Tone {
    DWORD frequency;
    DWORD duration_ms;
};
std::vector<Tone> Tones();

} // namespace seam
