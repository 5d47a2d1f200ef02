// The desktop driver's beep synthesis: length, pitch, fades and the aliasing limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "drivers/sdl/tone.h"

namespace {

using posix::sdl::kToneAmplitude;
using posix::sdl::synthesize_tone;

// Pitch from the zero crossings of the steady middle part, placed between samples by linear
// interpolation so that a few samples per period still give a precise figure.
double MeasuredPitch(const std::vector<int16_t>& s, int rate) {
    const size_t from = s.size() / 10, to = s.size() - s.size() / 10;
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        if ((s[i] < 0) != (s[i + 1] < 0)) {
            double t = i + static_cast<double>(s[i]) / (s[i] - s[i + 1]);
            if (first < 0) {
                first = t;
            }
            last = t;
            ++crossings;
        }
    }
    if (crossings < 3) {
        return 0;
    }
    return (crossings - 1) / 2.0 / ((last - first) / rate);
}

int Peak(const std::vector<int16_t>& s, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    }
    return peak;
}

struct PitchCase {
    unsigned frequency;
    unsigned duration_ms;
    int rate;
};

class TonePitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(TonePitch, LengthAndPitchAreAsAsked) {
    const PitchCase& c = GetParam();
    std::vector<int16_t> s = synthesize_tone(c.frequency, c.duration_ms, c.rate);
    ASSERT_EQ(static_cast<size_t>(c.rate) * c.duration_ms / 1000, s.size());
    EXPECT_NEAR(c.frequency, MeasuredPitch(s, c.rate), c.frequency * 0.01);
    // Full strength in the middle, and never clipped.
    EXPECT_GE(Peak(s, s.size() / 4, s.size() * 3 / 4), kToneAmplitude * 9 / 10);
    EXPECT_LE(Peak(s, 0, s.size()), kToneAmplitude);
}

INSTANTIATE_TEST_SUITE_P(Pitches, TonePitch,
                         ::testing::Values(PitchCase{440, 40, 48000}, PitchCase{10000, 40, 48000},
                                           PitchCase{440, 40, 44100}, PitchCase{37, 200, 48000},
                                           PitchCase{15000, 40, 44100}));

TEST(ToneLength, FortyMillisecondsAtFortyEightKilohertz) {
    EXPECT_EQ(1920u, synthesize_tone(1000, 40, 48000).size());
    EXPECT_TRUE(synthesize_tone(1000, 0, 48000).empty());
}

// Both ends fade over 1 to 2 ms: near silence at the edges, full strength soon after.
TEST(ToneFades, BothEndsRampBetweenOneAndTwoMilliseconds) {
    const int rate = 48000;
    std::vector<int16_t> s = synthesize_tone(1000, 40, rate);
    const size_t ms = rate / 1000;
    EXPECT_LE(std::abs(s.front()), kToneAmplitude / 100);
    EXPECT_LE(std::abs(s.back()), kToneAmplitude / 100);
    // The first and last quarter millisecond stay well below full strength...
    EXPECT_LT(Peak(s, 0, ms / 4), kToneAmplitude / 4);
    EXPECT_LT(Peak(s, s.size() - ms / 4, s.size()), kToneAmplitude / 4);
    // ...and from 2 ms in, the tone is at full strength (1 kHz: a whole period per ms).
    EXPECT_GE(Peak(s, 2 * ms, 3 * ms), kToneAmplitude * 95 / 100);
    EXPECT_GE(Peak(s, s.size() - 3 * ms, s.size() - 2 * ms), kToneAmplitude * 95 / 100);
}

// A pitch at or above half the sample rate would sound as a different, lower one.
struct NyquistCase {
    unsigned frequency;
    int rate;
    bool silent;
};

class ToneNyquist : public ::testing::TestWithParam<NyquistCase> {};

TEST_P(ToneNyquist, SilenceOfTheSameLengthAtOrAboveHalfTheRate) {
    const NyquistCase& c = GetParam();
    std::vector<int16_t> s = synthesize_tone(c.frequency, 40, c.rate);
    EXPECT_EQ(static_cast<size_t>(c.rate) * 40 / 1000, s.size());
    EXPECT_EQ(c.silent, Peak(s, 0, s.size()) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ToneNyquist,
    ::testing::Values(NyquistCase{24000, 48000, true}, NyquistCase{30000, 48000, true},
                      NyquistCase{32767, 48000, true}, NyquistCase{22050, 44100, true},
                      NyquistCase{23000, 48000, false}, NyquistCase{22049, 44100, false}));

} // namespace
