/*
 * Checks how gradient keys are stored, edited and baked into a table. The setters turn float stops
 * into sorted 16-bit times and byte colours, and colour and alpha stops write different channels
 * of the same keys. BuildSampleTable then gathers the times of both kinds, and its colours are
 * compared with direct calls to Sample or SampleStepped at the table's own times.
 */
#include "math/Gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

PackedColor SampleOne(const Gradient& gradient, float time)
{
    const float times[4] = {time, time, time, time};
    PackedColor out[4];
    Gradient::Sample(gradient, times, out);
    return out[0];
}

TEST(GradientKeys, DefaultsAndCopies)
{
    const Gradient plain;
    for (float t : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(SampleOne(plain, t), PackedColor(255, 255, 255, 255)) << t;
    EXPECT_EQ(plain.colorKeyCount, 2);
    EXPECT_EQ(plain.alphaKeyCount, 2);
    EXPECT_EQ(plain.mode, int32_t(GradientMode::Blend));
    // Keys past the two in use are zero, not white; the setter tests below rely on this to see
    // which channels were written.
    EXPECT_EQ(plain.keys[2], PackedColor(0, 0, 0, 0));
    EXPECT_EQ(plain.colorTimes[1], 65535);
    EXPECT_EQ(plain.alphaTimes[2], 0);

    Gradient source;
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        // Each index and channel gets its own value, and the two counts differ, so a skipped entry
        // or swapped fields would be noticed.
        source.keys[i] = PackedColor(uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(4 * i));
        source.colorTimes[i] = uint16_t(100 + i);
        source.alphaTimes[i] = uint16_t(200 + i);
    }
    source.colorKeyCount = 7;
    source.alphaKeyCount = 5;
    source.mode = int32_t(GradientMode::Stepped);
    Gradient copy;
    copy.Assign(source);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        EXPECT_EQ(copy.keys[i], source.keys[i]);
        EXPECT_EQ(copy.colorTimes[i], source.colorTimes[i]);
        EXPECT_EQ(copy.alphaTimes[i], source.alphaTimes[i]);
    }
    EXPECT_EQ(copy.colorKeyCount, 7);
    EXPECT_EQ(copy.alphaKeyCount, 5);
    EXPECT_EQ(copy.mode, int32_t(GradientMode::Stepped));
}

TEST(GradientKeys, SettersSortClampCutAndComplete)
{
    Gradient single;
    // A lone stop is spread over the whole range: it becomes two equal keys at 0 and 65535, and
    // its own time of 0.3 is dropped.
    const GradientColourStop red{{1, 0, 0, 1}, 0.3f};
    single.SetColorKeys(&red, 1);
    EXPECT_EQ(single.colorKeyCount, 2);
    EXPECT_EQ(single.colorTimes[0], 0);
    EXPECT_EQ(single.colorTimes[1], 65535);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(single.keys[i], PackedColor(255, 0, 0, 255)) << "alpha kept";

    Gradient sorted;
    // The two stops at 0.5 have red 128 and red 0, so the order of reds after sorting shows
    // whether the sort is stable.
    const GradientColourStop stops[] = {{{0.8f, 0, 0}, 0.8f}, {{0.2f, 0, 0}, 0.2f}, {{0.5f, 0, 0}, 0.5f},
                                        {{0, 1, 0}, 0.5f}};
    sorted.SetColorKeys(stops, 4);
    EXPECT_EQ(sorted.colorKeyCount, 4);
    const uint16_t times[] = {FloatToUnorm16(0.2f), FloatToUnorm16(0.5f), FloatToUnorm16(0.5f), FloatToUnorm16(0.8f)};
    const uint8_t reds[] = {51, 128, 0, 204};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sorted.colorTimes[i], times[i]) << i;
        EXPECT_EQ(sorted.keys[i].r, reds[i]) << i;
    }
    EXPECT_EQ(sorted.keys[2].g, 255) << "equal times keep their order";

    Gradient alphas;
    // Each entry is an alpha, then a time. The second has both out of range: time -1 becomes 0,
    // which sorts it first, and alpha 2 becomes 255. For the third, 0.25 * 255 = 63.75 rounds to
    // 64.
    const GradientAlphaStop alphaStops[] = {{0.5f, 1.0f}, {2.0f, -1.0f}, {0.25f, 0.5f}};
    alphas.SetAlphaKeys(alphaStops, 3);
    EXPECT_EQ(alphas.alphaTimes[0], 0);
    EXPECT_EQ(alphas.keys[0].a, 255) << "clamped to 1";
    EXPECT_EQ(alphas.alphaTimes[1], 32768);
    EXPECT_EQ(alphas.keys[1].a, 64);
    EXPECT_EQ(alphas.alphaTimes[2], 65535);
    EXPECT_EQ(alphas.keys[2].a, 128);
    EXPECT_EQ(alphas.keys[2].r, 0) << "alpha keys leave the colours alone";
    EXPECT_EQ(alphas.keys[0].r, 255);

    Gradient nine;
    std::vector<GradientColourStop> many;
    // Nine stops at 0, 1/8 up to 1: the ninth is cut, so the last key stays at 7/8 and is not
    // moved to the end.
    for (int i = 0; i < 9; ++i)
        many.push_back({{0, 0, 1}, i / 8.0f});
    nine.SetColorKeys(many.data(), 9);
    EXPECT_EQ(nine.colorKeyCount, 8);
    EXPECT_EQ(nine.colorTimes[7], FloatToUnorm16(7 / 8.0f));
    EXPECT_EQ(nine.keys[7].a, 0) << "colour keys leave the alphas alone";

    EXPECT_EQ(FloatToUnorm16(0.5f), 32768);
    EXPECT_EQ(FloatToUnorm16(-1.0f), 0);
    EXPECT_EQ(FloatToUnorm16(2.0f), 65535);
    EXPECT_EQ(FloatToUnorm16(std::nanf("")), 0);

    Gradient both;
    const GradientAlphaStop half{0.5f, 0.0f};
    both.SetKeys(&red, 1, &half, 1);
    EXPECT_EQ(both.keys[1], PackedColor(255, 0, 0, 128));
}

TEST(GradientKeys, SampleTables)
{
    GradientSampleTable table;
    const Gradient plain;
    plain.BuildSampleTable(table);
    // Colour and alpha keys both sit at 0 and 1, so each time is entered once, and the closing 1
    // makes three. The slot after them is filled with 1 as well.
    EXPECT_EQ(table.count, 3);
    EXPECT_EQ(std::vector<float>(table.times, table.times + 4), (std::vector<float>{0, 1, 1, 1}));
    EXPECT_EQ(table.inverseLengths[1], 1.0f);
    EXPECT_TRUE(std::isinf(table.inverseLengths[2])) << "the closing segment has no length";
    EXPECT_EQ(table.colors[0], PackedColor(255, 255, 255, 255));

    Gradient full;
    GradientColourStop colours[8];
    GradientAlphaStop alphas[8];
    for (int i = 0; i < 8; ++i)
    {
        // Colour times 0, 0.1 up to 0.7 interleave with alpha times 0.05, 0.15 up to 0.75, giving
        // sixteen distinct times. That fills the table, so the closing 1 takes the place of 0.75.
        colours[i] = {{i / 7.0f, 0, 0}, i / 10.0f};
        alphas[i] = {1.0f, 0.05f + i / 10.0f};
    }
    full.SetKeys(colours, 8, alphas, 8);
    full.BuildSampleTable(table);
    EXPECT_EQ(table.count, 16);
    EXPECT_EQ(table.times[15], 1.0f) << "the sixteenth time is the closing one";
    for (int j = 1; j < 16; ++j)
    {
        EXPECT_LT(table.times[j - 1], table.times[j]);
        // Entry j describes the segment that ends at time j, not the one that starts there.
        EXPECT_FLOAT_EQ(table.inverseLengths[j], 1.0f / (table.times[j] - table.times[j - 1]));
    }
    for (int k = 0; k < 16; k += 4)
    {
        PackedColor expected[4];
        Gradient::Sample(full, table.times + k, expected);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table.colors[k + i], expected[i]);
    }

    Gradient stepped;
    const GradientColourStop steps[] = {{{1, 0, 0}, 0.25f}, {{0, 1, 0}, 0.75f}};
    stepped.SetColorKeys(steps, 2);
    stepped.mode = int32_t(GradientMode::Stepped);
    stepped.BuildSampleTable(table);
    EXPECT_EQ(table.count, 5);
    const float unit = 1.0f / 65535.0f;
    // In stepped mode the key times, with the default alpha times 0 and 1 among them, are moved
    // down by one 16-bit step, so the first is slightly negative. The closing 1 is not moved.
    const float lowered[] = {0.0f - unit, FloatToUnorm16(0.25f) / 65535.0f - unit,
                             FloatToUnorm16(0.75f) / 65535.0f - unit, 1.0f - unit, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(table.times[i], lowered[i]) << i;
    // Runs to 8 although the count is 5, so the entries after the last one must also hold matching
    // times and colours.
    for (int k = 0; k < 8; k += 4)
    {
        PackedColor expected[4];
        Gradient::SampleStepped(stepped, table.times + k, expected);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table.colors[k + i], expected[i]) << k + i;
    }
}

} // namespace
