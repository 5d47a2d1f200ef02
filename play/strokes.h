// Strokes: what one key press paints and sounds, and the wipe after every fiftieth.
#pragma once

#include <windows.h>

// Strokes handled since the program started; never reset, not even by a wipe (past
// INT_MAX it steps back by a multiple of STROKES_PER_CLEAR: see HandleStroke).
extern int g_nStrokes;

const int STROKES_PER_CLEAR = 50;
// The key code the canvas window posts to itself at start; no real key has it.
const UINT KEY_STARTUP_CLEAR = 0xFFFFFFFF;

// One stroke: a random shape, a beep when sound is on, and a wipe when the count is a
// multiple of STROKES_PER_CLEAR.
void HandleStroke(HWND hWnd);
// One 40 ms beep of random pitch.
void PlayRandomBeep();
