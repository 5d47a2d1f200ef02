// Synthesis of the beep: a sine of the asked pitch with short fades, as signed 16-bit mono.
#pragma once

#include <cstdint>
#include <vector>

namespace posix::sdl {

// Peak amplitude of a tone: loud enough to hear, well clear of clipping.
constexpr int kToneAmplitude = 12000;
// Length of the fade in and the fade out, in milliseconds.
constexpr double kToneFadeMs = 1.5;

// The samples of a tone of `frequency` Hz lasting `duration_ms` at `sample_rate` Hz. A pitch
// at or above half the sample rate cannot be played without aliasing: it gives silence of
// the same length.
std::vector<int16_t> synthesize_tone(unsigned frequency, unsigned duration_ms, int sample_rate);

} // namespace posix::sdl
