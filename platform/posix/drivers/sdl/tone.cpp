// Synthesis of the beep: sine, fades at both ends, silence for pitches that would alias.
#include "drivers/sdl/tone.h"

#include <algorithm>
#include <cmath>

namespace posix::sdl {

std::vector<int16_t> synthesize_tone(unsigned frequency, unsigned duration_ms, int sample_rate) {
    if (sample_rate <= 0) {
        return {};
    }
    const size_t count =
        static_cast<size_t>(static_cast<uint64_t>(sample_rate) * duration_ms / 1000);
    std::vector<int16_t> samples(count, 0);
    if (frequency == 0 || 2.0 * frequency >= sample_rate) {
        return samples;
    }
    // A raised-cosine fade at each end keeps the start and stop free of clicks; a very short
    // tone fades over half its length each way.
    const size_t fade = std::min(
        count / 2, std::max<size_t>(1, static_cast<size_t>(sample_rate * kToneFadeMs / 1000.0)));
    const double step = 2.0 * M_PI * frequency / sample_rate;
    for (size_t i = 0; i < count; ++i) {
        double gain = 1.0;
        const size_t from_edge = std::min(i, count - 1 - i);
        if (from_edge < fade) {
            gain = 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(from_edge) / fade);
        }
        samples[i] = static_cast<int16_t>(std::lround(kToneAmplitude * gain * std::sin(step * i)));
    }
    return samples;
}

} // namespace posix::sdl
