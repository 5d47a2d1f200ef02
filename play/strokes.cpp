// Strokes: a shape, a beep and the count that brings the periodic wipe.
#include "strokes.h"

#include <climits>

#include "painter.h"
#include "random.h"
#include "sound_flag.h"

int g_nStrokes = 0;

void HandleStroke(HWND hWnd) {
    DrawRandomShape(hWnd);
    if (g_bSound) {
        PlayRandomBeep();
    }
    // The 2^31st stroke would overflow the count: it takes the count back by 2147483600, a
    // multiple of STROKES_PER_CLEAR, to 48, so the wipes keep coming every fiftieth stroke.
    if (g_nStrokes == INT_MAX) {
        g_nStrokes = INT_MAX % STROKES_PER_CLEAR;
    }
    ++g_nStrokes;
    if (g_nStrokes % STROKES_PER_CLEAR == 0) {
        ClearCanvas(hWnd);
    }
}

void PlayRandomBeep() {
    // 37 to 32766 Hz: within what Beep accepts.
    DWORD dwFrequency = 37 + NextRandom() % 32730;
    ::Beep(dwFrequency, 40);
}
