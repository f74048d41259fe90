/*
 * Checks the seeding and stepping of a four-word random generator, both as a single state and as
 * four lanes advanced together. The scalar state is pinned to literal values first and then serves
 * as the reference for the lanes. The last test uses the shared global state and puts it back
 * afterwards.
 */
#include "math/Random.h"

#include <gtest/gtest.h>

TEST(RandomState, SeedZeroGivesTheDocumentedWords)
{
    RandomState state{};
    state.Seed(0);
    EXPECT_EQ(state.x, 0u);
    EXPECT_EQ(state.y, 1u);
    // With x = 0, y is 0 * 1812433253 + 1 = 1, so z is the multiplier plus one; w wraps modulo
    // 2^32.
    EXPECT_EQ(state.z, 1812433254u);
    EXPECT_EQ(state.w, 1900727103u);
}

TEST(RandomState, EachWordIsThePreviousTimesTheMultiplierPlusOne)
{
    for (uint32_t seed : {1u, 2u, 367u, 0x80000000u, 0xFFFFFFFFu})
    {
        RandomState state{};
        state.Seed(seed);
        EXPECT_EQ(state.x, seed);
        EXPECT_EQ(state.y, seed * 1812433253u + 1u);
        EXPECT_EQ(state.z, state.y * 1812433253u + 1u);
        EXPECT_EQ(state.w, state.z * 1812433253u + 1u);
        // Never the all-zero state, from which the generator would not leave.
        EXPECT_NE(state.x | state.y | state.z | state.w, 0u);
        // An even seed makes the product even, so y is odd and cannot be 0. An odd seed is itself
        // non-zero, so no seed gives an all-zero state.
        if (seed % 2 == 0)
        {
            EXPECT_EQ(state.y % 2, 1u);
        }
    }
}

TEST(RandomState, NextIsMarsagliasXorshift128)
{
    // The published reference state and its first output.
    RandomState state{123456789u, 362436069u, 521288629u, 88675123u};
    // Each step moves the words down by one, y to x, z to y and w to z; the new w is also the
    // value returned.
    EXPECT_EQ(state.Next(), 3701687786u);
    EXPECT_EQ(state.x, 362436069u);
    EXPECT_EQ(state.y, 521288629u);
    EXPECT_EQ(state.z, 88675123u);
    EXPECT_EQ(state.w, 3701687786u);
}

TEST(RandomState4, EachLaneIsSeededWithSeedPlus367TimesLane)
{
    // The last seed makes the lane offset wrap: 0xFFFFFF00 + 367 is 111 modulo 2^32.
    for (uint32_t seed : {0u, 5u, 0xFFFFFF00u})
    {
        RandomState4 lanes;
        lanes.Seed(seed);
        for (uint32_t k = 0; k < 4; ++k)
        {
            RandomState single{};
            single.Seed(seed + 367u * k);
            EXPECT_EQ(lanes.x[k], single.x) << seed << " lane " << k;
            EXPECT_EQ(lanes.y[k], single.y) << seed << " lane " << k;
            EXPECT_EQ(lanes.z[k], single.z) << seed << " lane " << k;
            EXPECT_EQ(lanes.w[k], single.w) << seed << " lane " << k;
        }
    }
    RandomState4 lanes;
    lanes.Seed(0);
    RandomState at367{};
    at367.Seed(367);
    EXPECT_EQ(lanes.w[1], at367.w);
}

TEST(RandomState4, NextAdvancesEveryLaneLikeAScalarState)
{
    RandomState4 lanes;
    lanes.Seed(42);
    RandomState single[4];
    for (uint32_t k = 0; k < 4; ++k)
        single[k].Seed(42 + 367u * k);
    for (int step = 0; step < 20; ++step)
    {
        uint32_t out[4];
        lanes.Next(out);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(out[k], single[k].Next()) << "step " << step << " lane " << k;
    }
}

TEST(RandomState, GlobalStateIsOneUsableState)
{
    RandomState& global = GetGlobalRandom();
    EXPECT_EQ(&global, &GetGlobalRandom());
    // The state is shared by the whole process, so it is saved and restored to leave the sequence
    // of other users unchanged.
    const RandomState saved = global;
    EXPECT_NE(global.Next() | global.Next(), 0u);
    global = saved;
}
