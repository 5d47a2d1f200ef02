// The canvas painter: a random shape, a wipe to black, and the banner on top of both.
#pragma once

#include <windows.h>

void DrawRandomShape(HWND hWnd);
void ClearCanvas(HWND hWnd);
void DrawBanner(HWND hWnd, HDC hDC);
