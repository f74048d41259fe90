/*
 * Tests an upsampler that turns each unskipped texel of a float image into a 2 x 2 block of packed
 * 32-bit colours. A small image type owns the padded pixels and the per-texel flag and skip bytes;
 * the tests fill it, pass its raw pointers to the upsampler and compare the output with values
 * built from the same weights or packing functions.
 */
#include "lighting/kernels/TexelUpsample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A width x rows image with one padding row above and below.
struct UpsampleImage
{
    int32_t width, rows;
    std::vector<float> storage;
    std::vector<uint8_t> flags, skip;
    // Pixels get two extra rows of four-float texels, while flags and skip cover only the image
    // itself. Everything starts at 0, meaning no valid neighbour and nothing skipped.
    UpsampleImage(int32_t w, int32_t h)
        : width(w), rows(h), storage(size_t(w) * (h + 2) * 4, 0.0f), flags(size_t(w) * h, 0), skip(size_t(w) * h, 0)
    {
    }
    // y may run from -1 to rows, the two padding rows; the + 1 puts row -1 at the start of
    // storage.
    float* Texel(int32_t x, int32_t y) { return storage.data() + (size_t(y + 1) * width + x) * 4; }
    const float* Rows() { return Texel(0, 0); }
    void Set(int32_t x, int32_t y, float r, float g, float b, float a)
    {
        float* t = Texel(x, y);
        t[0] = r, t[1] = g, t[2] = b, t[3] = a;
    }
};

TEST(TexelUpsample, PackingClampsAndOrdersBytes)
{
    const __m128 v = _mm_setr_ps(1.0f, 0.5f, -2.0f, 7.0f);
    // 0.5 gives 0x7F, not 0x80, so the fraction is dropped; -2 and 7 are clamped to 0x00 and 0xFF.
    EXPECT_EQ(PackColourARGB(v), 0xFF'FF'7F'00u);
    EXPECT_EQ(PackColourABGR(v), 0xFF'00'7F'FFu);
    EXPECT_EQ(PackColourARGB(_mm_setr_ps(0.2f, 0.4f, 0.6f, 0.8f)), (204u << 24) | (51u << 16) | (102u << 8) | 153u);
}

TEST(TexelUpsample, FlatTexelGivesFourCopiesOfItself)
{
    const float colours[][4] = {{1, 1, 1, 1}, {0.5f, 0.25f, 0.75f, 1.0f}, {0.2f, 0.4f, 0.6f, 0.8f}, {0, 0, 0, 0}};
    for (const float* c : colours)
        for (int32_t format : {0, 1})
        {
            UpsampleImage image(1, 1);
            image.Set(0, 0, c[0], c[1], c[2], c[3]);
            uint32_t out[4] = {};
            EXPECT_EQ(UpsampleTexels(out, 2, image.Rows(), 1, 1, image.flags.data(), image.skip.data(), format), 2);
            const __m128 v = _mm_loadu_ps(c);
            const uint32_t expected = format == 0 ? PackColourARGB(v) : PackColourABGR(v);
            for (uint32_t o : out)
                EXPECT_EQ(o, expected) << c[0] << " format " << format;
        }
}

TEST(TexelUpsample, WeightsNeighboursAndExtrapolatesDiagonals)
{
    using namespace texel_upsample;
    // 3 x 3 grid, the centre texel's value in lane 0 only; lane 3 at 1 everywhere.
    const float v[3][3] = {{0.0f, 0.16f, 0.32f}, {0.08f, 0.24f, 0.40f}, {0.16f, 0.32f, 0.48f}};
    auto run = [&](uint8_t flags) {
        UpsampleImage image(3, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
            {
                image.Set(x, y, v[y][x], 0, 0, 1);
                image.skip[size_t(y) * 3 + x] = (x == 1 && y == 1) ? 0 : 1;
            }
        image.flags[4] = flags;
        std::vector<uint32_t> out(36, 0xDEADBEEFu);
        UpsampleTexelsARGB(out.data(), 6, image.Rows(), 3, 3, image.flags.data(), image.skip.data());
        return out;
    };
    auto red = [](uint32_t packed) { return (packed >> 16) & 0xFFu; };
    auto expect = [](float value) { return uint32_t(value * kPackByteScale); };
    const float c = v[1][1];

    // Every neighbour valid: a plain weighted sum.
    std::vector<uint32_t> all = run(0xFF);
    // Output texel (2, 2) is the upper left of the centre's block, so it draws on the left, above
    // and upper-left neighbours; (3, 3) is the opposite corner.
    EXPECT_EQ(red(all[2 * 6 + 2]), expect(kCentreWeight * c + kSideWeight * (v[1][0] + v[0][1]) + kDiagonalWeight * v[0][0]));
    EXPECT_EQ(red(all[3 * 6 + 3]), expect(kCentreWeight * c + kSideWeight * (v[1][2] + v[2][1]) + kDiagonalWeight * v[2][2]));
    // Sides only: the diagonals come from the two sides (above + left - c).
    std::vector<uint32_t> sides = run(kLeft | kRight | kAbove | kBelow);
    // The grid is the plane 0.16x + 0.08y, so the extrapolated corner equals the stored one: 0.08
    // + 0.16 - 0.24 = 0, the value at (0, 0).
    EXPECT_EQ(red(sides[2 * 6 + 2]),
              expect(kCentreWeight * c + kSideWeight * (v[1][0] + v[0][1]) + kDiagonalWeight * (v[1][0] + v[0][1] - c)));
    EXPECT_EQ(red(sides[2 * 6 + 3]),
              expect(kCentreWeight * c + kSideWeight * (v[1][2] + v[0][1]) + kDiagonalWeight * (v[1][2] + v[0][1] - c)));
    // Skipped texels left their blocks alone.
    for (int32_t i : {0, 1, 6, 7, 4, 5, 34, 35})
        EXPECT_EQ(all[size_t(i)], 0xDEADBEEFu) << i;
    // Alpha is 1 in all nine texels, so a weight sum clearly below 1 would show up here as less
    // than 255.
    EXPECT_EQ(all[2 * 6 + 2] >> 24, 255u);
}

TEST(TexelUpsample, OtherFormatsWriteNothing)
{
    UpsampleImage image(1, 1);
    image.Set(0, 0, 1, 1, 1, 1);
    uint32_t out[4] = {7, 7, 7, 7};
    // Formats 0 and 1 return 2; the two others tried here return format - 1, so 2 gives 1 and -1
    // gives -2.
    EXPECT_EQ(UpsampleTexels(out, 2, image.Rows(), 1, 1, image.flags.data(), image.skip.data(), 2), 1);
    EXPECT_EQ(UpsampleTexels(out, 2, image.Rows(), 1, 1, image.flags.data(), image.skip.data(), -1), -2);
    for (uint32_t o : out)
        EXPECT_EQ(o, 7u);
}
} // namespace
