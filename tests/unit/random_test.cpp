// The fixed pseudo-random sequence.
#include <gtest/gtest.h>

#include "play/random.h"

namespace {

class RandomTest : public ::testing::Test {
  protected:
    void SetUp() override { g_nSeed = 0xEA38A250; }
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

} // namespace
