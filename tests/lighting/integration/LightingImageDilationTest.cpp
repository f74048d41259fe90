/*
 * Checks the image steps used on captured lighting: dilation, which fills transparent texels from
 * neighbours with alpha above zero, and a 2x2 box reduction. Small RGBA8 grids are built by hand,
 * passed through DilateRgba8Pass or ReduceRgba8Box2x2, and compared with values worked out from
 * the same rule. The last test runs both steps together through ProcessCapturedImage on an Image.
 * All results are rounded down, so the expected numbers are exact.
 */
#include "lighting/integration/LightingImageDilation.h"

#include "images/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using Texel = std::array<uint8_t, 4>;

// A packed RGBA8 image of exactly width x height texels, so a read outside it
// shows under the address sanitizer.
struct Rgba8Grid
{
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bytes;

    // Bytes start at zero, so a texel that is not set is transparent black and counts as empty for
    // the dilation.
    Rgba8Grid(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * h * 4, 0) {}

    Texel At(int32_t x, int32_t y) const
    {
        const uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(int32_t x, int32_t y, Texel t)
    {
        std::memcpy(bytes.data() + (size_t(y) * width + x) * 4, t.data(), 4);
    }

    // One dilation pass through a second buffer of the same size.
    Rgba8Grid Dilated(const uint32_t* charts = nullptr) const
    {
        // The pass works on copies, so the grid stays as it was and can be compared with the
        // result.
        std::vector<uint8_t> a = bytes;
        std::vector<uint8_t> b(bytes.size(), 0);
        uint8_t* source = a.data();
        uint8_t* destination = b.data();
        DilateRgba8Pass(source, destination, width, height, width, charts);
        // The pass swaps the two pointers: afterwards source names the buffer just written and
        // destination the old input, ready for another pass. The result is therefore read through
        // source.
        EXPECT_EQ(destination, a.data());
        Rgba8Grid result(width, height);
        std::memcpy(result.bytes.data(), source, bytes.size());
        return result;
    }
};

TEST(LightingImageDilation, OpaqueImagePassesUnchanged)
{
    Rgba8Grid grid(4, 3);
    for (size_t i = 0; i < grid.bytes.size(); ++i)
        grid.bytes[i] = uint8_t(i * 37 + 1);
    // Overwrites the alpha bytes with 1 to 6, so no texel is empty. An alpha of 1 is already
    // enough for a texel to be left alone.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            grid.bytes[(size_t(y) * 4 + x) * 4 + 3] = uint8_t(1 + x + y);
    EXPECT_EQ(grid.Dilated().bytes, grid.bytes);
}

TEST(LightingImageDilation, SingleTexelGrowsOneRingPerPass)
{
    Rgba8Grid grid(5, 5);
    const Texel colour{90, 20, 200, 77};
    grid.Set(2, 2, colour);
    // The first pass fills the 3x3 block around the centre, and the second reaches the border of
    // the 5x5 image. With a single source colour the weighting changes nothing, so the filled
    // texels match it exactly, alpha included.
    const Rgba8Grid once = grid.Dilated();
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
        {
            const bool inside = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            EXPECT_EQ(once.At(x, y), inside ? colour : Texel{}) << x << "," << y;
        }
    const Rgba8Grid twice = once.Dilated();
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(twice.At(x, y), colour) << x << "," << y;
}

TEST(LightingImageDilation, ColourIsAlphaWeightedAndAlphaIsPlainMean)
{
    Rgba8Grid grid(3, 1);
    grid.Set(0, 0, {200, 10, 0, 255});
    grid.Set(2, 0, {0, 250, 60, 51});
    // 200 x 255 / 306 = 166.67; (10 x 255 + 250 x 51) / 306 = 50; 60 x 51 / 306 = 10; (255 + 51) / 2 = 153.
    EXPECT_EQ(grid.Dilated().At(1, 0), (Texel{166, 50, 10, 153}));
}

TEST(LightingImageDilation, ChartIdsKeepTheFillInsideTheChart)
{
    Rgba8Grid grid(3, 1);
    grid.Set(0, 0, {255, 0, 0, 255});
    grid.Set(2, 0, {0, 0, 255, 255});
    // The middle texel carries the id of the right one, so it takes blue alone. In the next case
    // it shares the left id and takes red, and with an id of its own it finds no source and stays
    // empty.
    const uint32_t ownRight[3] = {1, 2, 2};
    EXPECT_EQ(grid.Dilated(ownRight).At(1, 0), (Texel{0, 0, 255, 255}));
    const uint32_t ownLeft[3] = {1, 1, 2};
    EXPECT_EQ(grid.Dilated(ownLeft).At(1, 0), (Texel{255, 0, 0, 255}));
    const uint32_t noneOfItsChart[3] = {1, 3, 2};
    EXPECT_EQ(grid.Dilated(noneOfItsChart).At(1, 0), (Texel{0, 0, 0, 0}));
    // Without ids both sides count: 255 x 255 / 510 = 127.5, rounded down to 127 for red and blue,
    // while the alpha mean stays 255.
    EXPECT_EQ(grid.Dilated().At(1, 0), (Texel{127, 0, 127, 255}));
}

// With only the texel q opaque, the transparent texel p is filled exactly
// when q is one of its eight neighbours: interior, edges and corners, and no
// neighbour taken across the end of a row or outside the image.
TEST(LightingImageDilation, NeighboursAreTheAdjacentTexelsAtEveryPosition)
{
    // Sizes of one or two texels matter most here, because there a texel lies on two opposite
    // edges at once or has no interior neighbour.
    const std::array<std::array<int32_t, 2>, 7> sizes{
        {{3, 3}, {4, 3}, {3, 4}, {1, 3}, {3, 1}, {2, 2}, {1, 1}}};
    const Texel colour{10, 20, 30, 40};
    for (const auto& size : sizes)
    {
        const int32_t w = size[0];
        const int32_t h = size[1];
        for (int32_t qy = 0; qy < h; ++qy)
            for (int32_t qx = 0; qx < w; ++qx)
            {
                Rgba8Grid grid(w, h);
                grid.Set(qx, qy, colour);
                const Rgba8Grid result = grid.Dilated();
                for (int32_t py = 0; py < h; ++py)
                    for (int32_t px = 0; px < w; ++px)
                    {
                        // The range includes q itself, which is opaque and must come through
                        // unchanged.
                        const bool filled = std::abs(px - qx) <= 1 && std::abs(py - qy) <= 1;
                        EXPECT_EQ(result.At(px, py), filled ? colour : Texel{})
                            << w << "x" << h << " q=" << qx << "," << qy << " p=" << px << "," << py;
                    }
            }
    }
}

TEST(LightingImageDilation, ReductionIsTheFlooredBoxMean)
{
    Rgba8Grid grid(4, 4);
    for (size_t i = 0; i < grid.bytes.size(); ++i)
        grid.bytes[i] = uint8_t((i * 53 + 7) % 256);
    // The reduction writes over its own input, so the expected sums need a copy taken beforehand.
    const Rgba8Grid source = grid;
    ReduceRgba8Box2x2(grid.bytes.data(), 4, 4, 4);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
        {
            // The output is packed at the reduced width, so rows are two texels apart here and not
            // four.
            const uint8_t* out = grid.bytes.data() + (size_t(y) * 2 + x) * 4;
            for (int32_t c = 0; c < 4; ++c)
            {
                const int32_t sum = source.At(2 * x, 2 * y)[c] + source.At(2 * x + 1, 2 * y)[c] +
                                    source.At(2 * x, 2 * y + 1)[c] + source.At(2 * x + 1, 2 * y + 1)[c];
                EXPECT_EQ(out[c], sum / 4) << x << "," << y << " channel " << c;
            }
        }
}

// Odd sizes repeat the last column or row; a size of 1 stays 1.
TEST(LightingImageDilation, OddSizesRepeatTheLastColumnAndRow)
{
    Rgba8Grid grid(3, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            grid.Set(x, y, {uint8_t(40 * x), uint8_t(40 * y), uint8_t(8 * (x + 3 * y)), 255});
    ReduceRgba8Box2x2(grid.bytes.data(), 3, 3, 3);
    auto out = [&](int32_t x, int32_t y)
    {
        const uint8_t* p = grid.bytes.data() + (size_t(y) * 2 + x) * 4;
        return Texel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(out(0, 0), (Texel{20, 20, 16, 255}));
    // Blue shows the repeat: column 2 holds 16 and 40 in rows 0 and 1, so the mean is (16 + 16 +
    // 40 + 40) / 4 = 28.
    EXPECT_EQ(out(1, 0), (Texel{80, 20, 28, 255})); // column 2 twice
    EXPECT_EQ(out(0, 1), (Texel{20, 80, 52, 255})); // row 2 twice
    EXPECT_EQ(out(1, 1), (Texel{80, 80, 64, 255})); // the corner four times

    Rgba8Grid column(1, 4);
    for (int32_t y = 0; y < 4; ++y)
        column.Set(0, y, {uint8_t(10 * y), 0, 0, 255});
    ReduceRgba8Box2x2(column.bytes.data(), 1, 4, 1);
    // The single column counts twice in each box: (0 + 0 + 10 + 10) / 4 = 5, and rows 2 and 3 give
    // 25 in the same way.
    EXPECT_EQ(column.At(0, 0), (Texel{5, 0, 0, 255}));
    EXPECT_EQ(column.At(0, 1), (Texel{25, 0, 0, 255}));
    // Halving rounds up, so 3 becomes 2, and a size of 1 does not drop to 0.
    EXPECT_EQ(ReducedRgba8Size(3, 1), 2);
    EXPECT_EQ(ReducedRgba8Size(1, 3), 1);
}

TEST(LightingImageDilation, CapturedImageIsCopiedOrDilatedThenReduced)
{
    Rgba8Grid grid(4, 4);
    grid.Set(0, 0, {200, 100, 40, 255});
    Image image(4, 4, kTexFormatA8R8G8B8);
    ASSERT_TRUE(image.HasData());
    // Copied row by row through GetRowPtr, 16 bytes for four texels, so the copy does not depend
    // on the image's row spacing.
    for (int32_t y = 0; y < 4; ++y)
        std::memcpy(image.GetRowPtr(y), grid.bytes.data() + size_t(y) * 16, 16);

    // 64 bytes hold the full 4x4 image. The 0xEE filler makes a byte that was not written show up
    // in the comparison.
    std::vector<uint8_t> plain(64, 0xEE);
    ProcessCapturedImage(image, plain.data(), 1, 1, false, nullptr);
    EXPECT_EQ(plain, grid.bytes);

    // Two passes fill x, y <= 2: the corner block reduces to the colour, the
    // blocks beside it have two of their four texels filled, the far one one.
    std::vector<uint8_t> reduced(16 + 4, 0xEE);
    ProcessCapturedImage(image, reduced.data(), 1, 2, true, nullptr);
    EXPECT_EQ((Texel{reduced[0], reduced[1], reduced[2], reduced[3]}), (Texel{200, 100, 40, 255}));
    // Two texels of four are filled: 2 x 200 / 4 = 100, and alpha 2 x 255 / 4 = 127.5 becomes 127.
    // The far block has one: 200 / 4 = 50 and 255 / 4 gives 63.
    EXPECT_EQ((Texel{reduced[4], reduced[5], reduced[6], reduced[7]}), (Texel{100, 50, 20, 127}));
    EXPECT_EQ((Texel{reduced[8], reduced[9], reduced[10], reduced[11]}), (Texel{100, 50, 20, 127}));
    EXPECT_EQ((Texel{reduced[12], reduced[13], reduced[14], reduced[15]}), (Texel{50, 25, 10, 63}));
    EXPECT_EQ(reduced[16], 0xEE) << "written past the reduced size";
    // The captured image itself is left as it was.
    EXPECT_EQ(image.GetImageData()[4 * 5 + 3], 0);
}

} // namespace
