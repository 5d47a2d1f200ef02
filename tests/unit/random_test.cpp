// The fixed pseudo-random sequence.
#include <gtest/gtest.h>

#include "play/random.h"
#include "support/random_model.h"

namespace {

using test_support::RandomModel;

// The generator's state as the program starts with it, read before any test sets it: g_nSeed is
// constant-initialised, so it holds its first value before any dynamic initialisation runs.
const DWORD kProgramStart = g_nSeed;

class RandomTest : public ::testing::Test {
  protected:
    void SetUp() override { g_nSeed = RandomModel::kStart; }
};

TEST_F(RandomTest, FirstValuesFromTheStartingSeed) {
    const DWORD expected[] = {0x11E80A11, 0x2963EC9E, 0x24A68087,
                              0x4E62C71C, 0x9051DD6D, 0x9739D94A};
    for (DWORD want : expected) {
        DWORD got = NextRandom();
        EXPECT_EQ(want, got);
        EXPECT_EQ(want, g_nSeed) << "the value returned is the new state itself";
    }
}

TEST_F(RandomTest, ResultsAreReducedWhole) {
    EXPECT_EQ(21u, NextRandom() % 255);
    EXPECT_EQ(24u, NextRandom() % 255);
    EXPECT_EQ(210u, NextRandom() % 255);
}

TEST_F(RandomTest, WrapsSilentlyNearTheTop) {
    g_nSeed = 0xFFFFFFFF;
    // 0xFFFFFFFF * 69069 + 1 = 69069 * 2^32 - 69068, i.e. -69068 mod 2^32.
    EXPECT_EQ(static_cast<DWORD>(0u - 69068u), NextRandom());
}

// The other suites predict strokes and pitches with the model; it must be the program's own
// sequence, from the program's own start and from anywhere else.
TEST_F(RandomTest, TheTestsModelIsTheProgramsGenerator) {
    EXPECT_EQ(kProgramStart, RandomModel::kStart);
    for (const DWORD from : {static_cast<DWORD>(RandomModel::kStart), DWORD{0}, DWORD{0xFFFFFFFF},
                             DWORD{0x80000000}}) {
        SCOPED_TRACE(from);
        g_nSeed = from;
        RandomModel model(from);
        for (int i = 0; i < 100000; ++i) {
            const DWORD want = model.Next();
            const DWORD got = NextRandom();
            if (want != got) {
                ADD_FAILURE() << "step " << i + 1 << ": model " << want << ", program " << got;
                break;
            }
        }
        EXPECT_EQ(model.state(), g_nSeed);
    }
    g_nSeed = RandomModel::kStart;
    for (int i = 0; i < 50; ++i) {
        NextRandom();
    }
    EXPECT_EQ(g_nSeed, RandomModel::Nth(50));
    EXPECT_EQ(50, RandomModel::StepsBetween(RandomModel::kStart, g_nSeed));
    EXPECT_EQ(-1, RandomModel::StepsBetween(RandomModel::kStart, g_nSeed, 49));
}

} // namespace
