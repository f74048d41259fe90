/*
 * Checks colour arithmetic on single floats, packed channels and whole colours, then gradient
 * evaluation at four times per call. The gradient tests build their input with MakeGradient, which
 * turns times from 0 to 1 into 16-bit values, and read it back through SampleAt, which picks
 * blended or stepped sampling. Colour and alpha have separate times and counts but share one key
 * array, so a key's alpha may belong to another time than its red, green and blue.
 */
#include "math/Color.h"

#include "math/Gradient.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Color, SrgbTransferFunction)
{
    EXPECT_EQ(SrgbToLinear(1.0f), 1.0f);
    EXPECT_EQ(LinearToSrgb(1.0f), 1.0f);
    EXPECT_EQ(LinearToSrgb(-0.5f), 0.0f);
    // Negative input is treated differently in the two directions: here it stays on the straight
    // segment and keeps its sign, while LinearToSrgb above gives 0.
    EXPECT_FLOAT_EQ(SrgbToLinear(-0.5f), -0.5f / 12.92f) << "the linear segment";
    EXPECT_FLOAT_EQ(SrgbToLinear(0.04045f), 0.04045f / 12.92f);
    EXPECT_FLOAT_EQ(LinearToSrgb(0.002f), 0.002f * 12.92f);
    EXPECT_NEAR(SrgbToLinear(0.5f), 0.214041f, 1e-6f);
    EXPECT_NEAR(LinearToSrgb(0.214041f), 0.5f, 1e-5f);
    // The tolerance grows with v, so it is a relative error; the values above 1 show that the
    // round trip does not clamp.
    for (float v : {0.01f, 0.1f, 0.3f, 0.7f, 0.99f, 1.5f, 4.0f})
        EXPECT_NEAR(LinearToSrgb(SrgbToLinear(v)), v, 2e-5f * v) << v;
    EXPECT_GT(SrgbToLinear(1.5f), 1.0f);
}

TEST(Color, FloatToByteAndChannelScaling)
{
    EXPECT_EQ(FloatToByte(-3.0f), 0);
    EXPECT_EQ(FloatToByte(2.0f), 255);
    // 0.5 * 255 = 127.5, which goes up to 128.
    EXPECT_EQ(FloatToByte(0.5f), 128);
    EXPECT_EQ(FloatToByte(NAN), 0);

    // Green channel 200 at shift 8, factor 255 (k = 1, alpha 255): 200 * 255 / 510 = 100.
    EXPECT_EQ(ScaleColorChannel(0x00c800u, 255, 0xff00u, 8), 100u << 8);
    // By the same formula 255 * 2000 / 510 = 1000, which must stop at 255 and not spill out of the
    // channel.
    EXPECT_EQ(ScaleColorChannel(0x0000ffu, 2000, 0xffu, 0), 255u) << "clamped";
    EXPECT_EQ(ScaleColorChannel(0xff000000u, 0xffffffffu, 0xff000000u, 24), 255u << 24) << "no overflow";
}

Gradient MakeGradient(std::initializer_list<PackedColor> keys, std::initializer_list<float> colorTimes,
                      std::initializer_list<float> alphaTimes)
{
    Gradient g{};
    int i = 0;
    for (const PackedColor& k : keys)
        g.keys[i++] = k;
    i = 0;
    for (float t : colorTimes)
        g.colorTimes[i++] = static_cast<uint16_t>(t * 65535.0f + 0.5f);
    g.colorKeyCount = static_cast<uint8_t>(i);
    i = 0;
    for (float t : alphaTimes)
        g.alphaTimes[i++] = static_cast<uint16_t>(t * 65535.0f + 0.5f);
    g.alphaKeyCount = static_cast<uint8_t>(i);
    return g;
}

struct Samples
{
    PackedColor c[4];
};

Samples SampleAt(const Gradient& g, float t0, float t1, float t2, float t3, bool stepped = false)
{
    const float times[4] = {t0, t1, t2, t3};
    Samples s;
    if (stepped)
        Gradient::SampleStepped(g, times, s.c);
    else
        Gradient::Sample(g, times, s.c);
    return s;
}

TEST(Gradient, EndsGiveTheKeysExactlyAndOutsideTimesClamp)
{
    // Channels rise and fall across the keys: both ends must be exact.
    const PackedColor first(0, 255, 10, 0), last(255, 0, 200, 255);
    // Times 0.2 and 0.8 are the ends for colour but lie inside the alpha range of 0 to 1, so exact
    // alpha is expected only in lanes 0 and 3.
    const Gradient g = MakeGradient({first, last}, {0.2f, 0.8f}, {0.0f, 1.0f});
    const Samples s = SampleAt(g, -1.0f, 0.2f, 0.8f, 7.0f);
    EXPECT_EQ(s.c[0].r, 0);
    EXPECT_EQ(s.c[0].g, 255);
    EXPECT_EQ(s.c[1].b, 10);
    for (int lane : {2, 3})
    {
        EXPECT_EQ(s.c[lane].r, 255) << lane;
        EXPECT_EQ(s.c[lane].g, 0) << lane;
        EXPECT_EQ(s.c[lane].b, 200) << lane;
    }
    EXPECT_EQ(s.c[0].a, 0);
    EXPECT_EQ(s.c[3].a, 255);
}

TEST(Gradient, BlendsBetweenBracketingKeysPerLane)
{
    const Gradient g = MakeGradient({PackedColor(0, 0, 0, 0), PackedColor(200, 100, 0, 100),
                                     PackedColor(200, 100, 250, 200)},
                                    {0.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 1.0f});
    // Lane 0 is halfway between the first two keys, so red is 100, green 50 and alpha 50. Lane 1
    // is halfway between the last two, so blue is 125 and alpha 150.
    const Samples s = SampleAt(g, 0.25f, 0.75f, 0.5f, 0.0f);
    EXPECT_NEAR(s.c[0].r, 100, 1);
    EXPECT_NEAR(s.c[0].g, 50, 1);
    EXPECT_EQ(s.c[0].b, 0);
    EXPECT_NEAR(s.c[0].a, 50, 1);
    EXPECT_EQ(s.c[1].r, 200);
    EXPECT_NEAR(s.c[1].b, 125, 1);
    EXPECT_NEAR(s.c[1].a, 150, 1);
    EXPECT_EQ(s.c[2], PackedColor(200, 100, 0, 100));
    EXPECT_EQ(s.c[3], PackedColor(0, 0, 0, 0));

    // The four lanes agree with four separate evaluations.
    for (float t = 0.0f; t <= 1.0f; t += 0.0625f)
    {
        const Samples one = SampleAt(g, t, t, t, t);
        // Puts unrelated times in the other lanes, so a lane that used its neighbour's keys would
        // differ from the uniform call.
        const Samples mixed = SampleAt(g, t, 0.9f, 0.1f, 1.0f - t);
        EXPECT_EQ(one.c[0], mixed.c[0]);
        EXPECT_EQ(one.c[1], one.c[0]);
        EXPECT_EQ(SampleAt(g, 1.0f - t, 0, 0, 0).c[0], mixed.c[3]);
    }
}

TEST(Gradient, OneKeyPassGivesTheDefaultAndEqualTimesAreSafe)
{
    // One key is not enough to blend: the result is the default colour even at the key's own time,
    // not the key's colour.
    const Gradient single = MakeGradient({PackedColor(10, 20, 30, 40)}, {0.5f}, {0.5f});
    const Samples s = SampleAt(single, 0.0f, 0.5f, 1.0f, 0.3f);
    for (const PackedColor& c : s.c)
        EXPECT_EQ(c, kGradientDefault);

    // Two colour keys at one time: a step there, never a division by zero.
    const PackedColor black(0, 0, 0, 255), white(255, 255, 255, 255);
    const Gradient step = MakeGradient({black, black, white, white}, {0.0f, 0.5f, 0.5f, 1.0f}, {0.0f, 1.0f});
    const Samples t = SampleAt(step, 0.0f, 0.49f, 0.5f, 0.51f);
    EXPECT_EQ(t.c[0].r, 0);
    EXPECT_EQ(t.c[1].r, 0);
    EXPECT_EQ(t.c[2].r, 0) << "at the shared time the earlier key holds";
    EXPECT_EQ(t.c[3].r, 255);

    // A corrupt key count reads no further than the eight keys.
    Gradient corrupt = MakeGradient({PackedColor(0, 0, 0, 0), PackedColor(255, 255, 255, 255)}, {0.0f, 1.0f},
                                    {0.0f, 1.0f});
    for (int i = 2; i < Gradient::kMaxKeys; ++i)
    {
        corrupt.keys[i] = PackedColor(255, 255, 255, 255);
        corrupt.colorTimes[i] = corrupt.alphaTimes[i] = 65535;
    }
    // The count goes far past the array. The spare keys were filled with white at the last time,
    // so the expected colour is the same whichever of them is reached.
    corrupt.colorKeyCount = corrupt.alphaKeyCount = 200;
    EXPECT_EQ(SampleAt(corrupt, 1.0f, 1.0f, 1.0f, 1.0f).c[0], PackedColor(255, 255, 255, 255));
}

TEST(Gradient, SteppedTakesTheFirstKeyAtOrAfterTheTime)
{
    // Only two alpha times are given, so the third key's alpha of 3 is never used. At 0.6 colour
    // takes the key at 0.75, red 30, while alpha takes the one at 1.0, which is 2.
    const Gradient g = MakeGradient({PackedColor(10, 0, 0, 1), PackedColor(20, 0, 0, 2), PackedColor(30, 0, 0, 3)},
                                    {0.25f, 0.5f, 0.75f}, {0.5f, 1.0f});
    const Samples s = SampleAt(g, 0.1f, 0.25f, 0.6f, 0.9f, true);
    EXPECT_EQ(s.c[0].r, 10);
    EXPECT_EQ(s.c[1].r, 10);
    EXPECT_EQ(s.c[2].r, 30);
    EXPECT_EQ(s.c[3].r, 30) << "past the last key";
    EXPECT_EQ(s.c[0].a, 1);
    EXPECT_EQ(s.c[2].a, 2);
}


TEST(ColorConversion, WholeColoursConvertRgbAndKeepAlpha)
{
    const Color srgb(0.5f, 1.0f, 0.0f, 0.25f);
    const Color linear = ColorSrgbToLinear(srgb);
    EXPECT_EQ(linear.r, SrgbToLinear(0.5f));
    EXPECT_EQ(linear.g, 1.0f);
    EXPECT_EQ(linear.a, 0.25f);
    const Color back = ColorLinearToSrgb(linear);
    EXPECT_NEAR(back.r, 0.5f, 1e-5f);
    EXPECT_EQ(back.a, 0.25f);

    const struct
    {
        float in, saturated;
        int rounded;
    } cases[] = {{-0.7f, 0.0f, 0}, {0.49f, 0.49f, 0}, {0.5f, 0.5f, 1}, {1.5f, 1.0f, 2}, {-1.5f, 0.0f, -1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Saturate(c.in), c.saturated) << c.in;
        EXPECT_EQ(RoundHalfUp(c.in), c.rounded) << c.in;
    }
}

} // namespace
