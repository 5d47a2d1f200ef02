// Strokes: a shape, a beep and the count that brings the periodic wipe.
#include "strokes.h"

#include "painter.h"
#include "random.h"

int g_nStrokes = 0;

void HandleStroke(HWND hWnd) {
    DrawRandomShape(hWnd);
    if (g_bSound) {
        PlayRandomBeep();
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
