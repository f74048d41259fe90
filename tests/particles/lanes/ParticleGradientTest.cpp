/*
 * Checks the four-at-a-time particle colour evaluation against colours worked out separately by
 * the gradient samplers or a scalar blend. MakeSource builds a source whose two gradients and two
 * colours differ, and Evaluate runs one of four template variants on it. The source's mode decides
 * which inputs count: 0 the max colour, 1 the max gradient over time, 2 the two colours mixed by
 * the random value, 3 the two gradients mixed, and 4, 5 and -1 the max gradient read at the random
 * value. Inputs a mode has to ignore are mostly fed from kJunk.
 */
#include "particles/lanes/ParticleGradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using enum GradientSampling;

// The colour key at 0.4 has no alpha key beside it, so colour and alpha change over different
// spans.
Gradient MakeGradient(Color from, Color to, GradientMode mode)
{
    Gradient g;
    const GradientColourStop colours[3] = {{from, 0.0f}, {Color(0.2f, 0.9f, 0.4f, 1.0f), 0.4f}, {to, 1.0f}};
    const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.25f, 1.0f}};
    g.SetKeys(colours, 3, alphas, 2);
    g.mode = int32_t(mode);
    return g;
}

// The max gradient blends and the min gradient steps, so kVariants[2] is the variant that matches
// both. Swapping max and min would change the expected colours.
ParticleGradient MakeSource(int16_t mode)
{
    ParticleGradient source;
    source.maxGradient = MakeGradient(Color(1, 0, 0), Color(0, 0, 1), GradientMode::Blend);
    source.minGradient = MakeGradient(Color(0, 1, 0), Color(1, 1, 1), GradientMode::Stepped);
    source.minColor = PackedColor(10, 200, 30, 40);
    source.maxColor = PackedColor(250, 20, 130, 240);
    source.mode = mode;
    return source;
}

// 0.3 and 0.55 lie on either side of the colour key at 0.4, and the outer two hit the end keys.
const float kTimes[4] = {0.0f, 0.3f, 0.55f, 1.0f};
const float kRandoms[4] = {0.0f, 0.25f, 0.8f, 1.0f};
const float kJunk[4] = {std::numeric_limits<float>::quiet_NaN(), -7.0f, 42.0f, 0.5f};

using Variant = ParticleGradient::Evaluate4Function;
// The first template argument is the max gradient's sampling, the second the min gradient's. The
// index is 1 if max is stepped plus 2 if min is stepped, and the tests rely on that order.
const Variant kVariants[4] = {&ParticleGradient::Evaluate4<Blended, Blended>, &ParticleGradient::Evaluate4<Stepped, Blended>,
                              &ParticleGradient::Evaluate4<Blended, Stepped>, &ParticleGradient::Evaluate4<Stepped, Stepped>};

struct Four
{
    PackedColor c[4];
    bool operator==(const Four& o) const
    {
        for (int i = 0; i < 4; ++i)
            if (c[i] != o.c[i])
                return false;
        return true;
    }
};

// Also checks that the variant returns the output pointer it was given. EXPECT is needed here
// because the ASSERT macros only work in functions returning void.
Four Evaluate(const ParticleGradient& source, Variant variant, const float* times, const float* randoms)
{
    Four out;
    EXPECT_EQ((source.*variant)(out.c, times, randoms), out.c);
    return out;
}

// The blend of the channels by the Part's formula, with an arithmetic shift.
PackedColor Blend(PackedColor a, PackedColor b, float random)
{
    const int f = int(random * kParticleColorBlendScale);
    auto channel = [&](uint8_t x, uint8_t y) {
        // The difference can be negative: green goes from 200 to 20 in MakeSource, giving -180 *
        // f. The shift then rounds down, where a division by 256 would round toward zero and could
        // differ by one.
        return uint8_t(int(x) + (((int(y) - int(x)) * f + kParticleColorBlendRounding) >> 8));
    };
    return PackedColor(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

TEST(ParticleGradient, OneColorIgnoresTimesAndRandoms)
{
    const ParticleGradient source = MakeSource(0);
    // All four variants have to agree, since no gradient is sampled in this mode.
    for (Variant v : kVariants)
        for (const PackedColor& c : Evaluate(source, v, kJunk, kJunk).c)
            EXPECT_EQ(c, source.maxColor);
}

TEST(ParticleGradient, BetweenColorsBlendsByTheRandomByte)
{
    const ParticleGradient source = MakeSource(2);
    for (Variant v : kVariants)
    {
        const Four out = Evaluate(source, v, kJunk, kRandoms);
        EXPECT_EQ(out.c[0], source.minColor) << "random 0 gives the min colour";
        EXPECT_EQ(out.c[3], source.maxColor) << "the largest draw reaches the max colour";
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out.c[i], Blend(source.minColor, source.maxColor, kRandoms[i])) << i;
    }
}

TEST(ParticleGradient, BetweenGradientsBlendsTheTwoSamples)
{
    ParticleGradient source = MakeSource(3);
    PackedColor high[4], low[4];
    Gradient::Sample(source.maxGradient, kTimes, high);
    Gradient::SampleStepped(source.minGradient, kTimes, low);
    // kVariants[2] blends max and steps min, as the two reference samples above do.
    const Four out = Evaluate(source, kVariants[2], kTimes, kRandoms);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out.c[i], Blend(low[i], high[i], kRandoms[i])) << i;

    // Equal gradients: that gradient's colour whatever the random value.
    source.minGradient = source.maxGradient;
    Gradient::Sample(source.maxGradient, kTimes, high);
    const Four same = Evaluate(source, kVariants[0], kTimes, kRandoms);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(same.c[i], high[i]) << i;
}

TEST(ParticleGradient, PickFromGradientSamplesTheMaxGradientByItsOwnMode)
{
    // -1 and 5 show that values outside 0 to 3 take the same path as 4.
    for (int16_t mode : {int16_t(4), int16_t(5), int16_t(-1)})
        for (GradientMode own : {GradientMode::Blend, GradientMode::Stepped})
        {
            ParticleGradient source = MakeSource(mode);
            source.maxGradient.mode = int32_t(own);
            Four expected;
            if (own == GradientMode::Blend)
                Gradient::Sample(source.maxGradient, kRandoms, expected.c);
            else
                Gradient::SampleStepped(source.maxGradient, kRandoms, expected.c);
            // The random values act as gradient positions here. The variant's template arguments
            // must not matter: only maxGradient.mode picks the sampling.
            for (Variant v : kVariants)
                EXPECT_EQ(Evaluate(source, v, kJunk, kRandoms), expected) << mode;
            Four direct;
            source.EvaluateRandomColor4(direct.c, kRandoms);
            EXPECT_EQ(direct, expected);
        }
}

TEST(ParticleGradient, OneGradientDependsOnlyOnTheMaxGradientsSampling)
{
    const ParticleGradient source = MakeSource(1);
    Four blended, stepped;
    Gradient::Sample(source.maxGradient, kTimes, blended.c);
    Gradient::SampleStepped(source.maxGradient, kTimes, stepped.c);
    // The max gradient's own mode stays Blend throughout, yet variants 1 and 3 must step, so in
    // this mode the template argument decides. Pairs 0, 2 and 1, 3 differ only in the min
    // sampling, which must have no effect.
    EXPECT_EQ(Evaluate(source, kVariants[0], kTimes, kJunk), blended);
    EXPECT_EQ(Evaluate(source, kVariants[2], kTimes, kJunk), blended);
    EXPECT_EQ(Evaluate(source, kVariants[1], kTimes, kJunk), stepped);
    EXPECT_EQ(Evaluate(source, kVariants[3], kTimes, kJunk), stepped);
    // If both samplings gave the same colours at these times, the four checks above could not tell
    // them apart.
    EXPECT_FALSE(blended == stepped);
}

TEST(ParticleGradient, DefaultsAreWhiteAndTheChoiceFollowsTheGradientModes)
{
    ParticleGradient source;
    const PackedColor white(255, 255, 255, 255);
    for (int16_t mode = 0; mode <= 5; ++mode)
    {
        source.mode = mode;
        for (const PackedColor& c : Evaluate(source, source.ChooseEvaluate4(), kTimes, kRandoms).c)
            EXPECT_EQ(c, white) << mode;
    }
    struct Case
    {
        GradientMode max, min;
        Variant expected;
    } cases[] = {{GradientMode::Blend, GradientMode::Blend, kVariants[0]},
                 {GradientMode::Stepped, GradientMode::Blend, kVariants[1]},
                 {GradientMode::Blend, GradientMode::Stepped, kVariants[2]},
                 {GradientMode::Stepped, GradientMode::Stepped, kVariants[3]}};
    // source.mode is still 5 from the loop above; the choice is expected to follow the two
    // gradient modes alone.
    for (const Case& c : cases)
    {
        source.maxGradient.mode = int32_t(c.max);
        source.minGradient.mode = int32_t(c.min);
        EXPECT_TRUE(source.ChooseEvaluate4() == c.expected);
    }
}

TEST(ParticleGradient, RandomColorBlendIsThePackedColourBlend)
{
    const ParticleGradient source = MakeSource(2);
    // These are the same truncated integer weights that Blend computes, one per lane.
    int32_t weights[4];
    for (int i = 0; i < 4; ++i)
        weights[i] = int32_t(kRandoms[i] * kParticleColorBlendScale);
    Four expected;
    LerpPackedColors(source.minColor, source.maxColor, weights, expected.c);
    Four out;
    source.EvaluateRandomColors4(out.c, kRandoms);
    EXPECT_TRUE(out == expected);
}

TEST(ParticleGradient, BuildKeyTablesFillsTheSecondOnlyBetweenGradients)
{
    for (int16_t mode = 0; mode <= 5; ++mode)
    {
        const ParticleGradient source = MakeSource(mode);
        GradientSampleTable first, second, maxTable, minTable;
        // The fill pattern makes an untouched table recognisable. The cast to void* keeps
        // compilers from warning about memset on a class type.
        std::memset(static_cast<void*>(&second), 0xAB, sizeof(second));
        source.BuildKeyTables(first, second);
        source.maxGradient.BuildSampleTable(maxTable);
        // Fatal on mismatch, because the count sets how many bytes the memcmp below reads from
        // both tables.
        ASSERT_EQ(first.count, maxTable.count);
        EXPECT_EQ(std::memcmp(first.colors, maxTable.colors, sizeof(PackedColor) * size_t(first.count)), 0) << mode;
        if (mode == 3)
        {
            source.minGradient.BuildSampleTable(minTable);
            ASSERT_EQ(second.count, minTable.count);
            EXPECT_EQ(std::memcmp(second.colors, minTable.colors, sizeof(PackedColor) * size_t(second.count)), 0);
        }
        else
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(&second)[0], 0xAB) << mode;
    }
}

} // namespace
