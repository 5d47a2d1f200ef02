// A linear congruential generator with a fixed starting value.
#include "random.h"

DWORD g_nSeed = 0xEA38A250;

DWORD NextRandom() {
    g_nSeed = g_nSeed * 69069u + 1u; // wraps modulo 2^32 by unsigned arithmetic
    return g_nSeed;
}
