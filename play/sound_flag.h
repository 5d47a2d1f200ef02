// The process-wide sound flag, shared by the strokes, the banner, the commands and the stored
// setting.
#pragma once

#include <windows.h>

// Non-zero while sound is on; the banner names the state the sound command switches to.
extern BYTE g_bSound;
