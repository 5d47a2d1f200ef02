// The canvas painter: a random shape, a wipe to black, and the banner on top of both.
#pragma once

#include <windows.h>

// Non-zero while sound is on; the banner names the state the sound command switches to.
extern BYTE g_bSound;

void DrawRandomShape(HWND hWnd);
void ClearCanvas(HWND hWnd);
void DrawBanner(HWND hWnd, HDC hDC);
