// The one pseudo-random sequence behind every shape, colour and pitch.
#pragma once

#include <windows.h>

// The whole state of the generator; fixed at start so every run plays the same.
extern DWORD g_nSeed;

// Advances the sequence one step and returns the new state, all 32 bits.
DWORD NextRandom();
