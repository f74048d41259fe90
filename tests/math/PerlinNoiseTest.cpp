#include "math/GradientNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Values worked out from the lattice formula with our permutation table
// (corner hashes, four-bit gradients, quintic fade). On y = 0 only the two
// bottom corners count, so those rows follow the fade curve itself: with a
// gradient of +fx at 0 and -(fx - 1) at 1, (0.3, 0) is 0.3 - fade(0.3) where
// fade(t) = ((6t - 15)t + 10)t^3 = 0.16308 (a linear blend would give 0).
struct NoiseCase
{
    float x, y, expected;
};
constexpr NoiseCase kNoiseTable[] = {
    {0.5f, 0.5f, -0.25f},          {0.25f, 0.75f, -0.0776367f},      {1.3f, 2.7f, 0.1555366f},
    {10.1f, 3.9f, 0.0152766f},     {100.75f, 200.125f, -0.2989176f}, {255.5f, 0.5f, -0.25f},
    {37.2f, 141.9f, -0.2347057f}, {7.0f, 0.5f, 0.25f},              {0.3f, 0.0f, 0.13692f},
    {0.7f, 0.0f, -0.13692f},       {2.2f, 0.0f, -0.14208f},          {5.0f, 0.35f, 0.1528601f},
};

TEST(PerlinNoiseTest, MatchesTheLatticeFormulaAtKnownPoints)
{
    for (const NoiseCase& c : kNoiseTable)
        EXPECT_NEAR(PerlinNoise2D(c.x, c.y), c.expected, 2e-6f) << c.x << ", " << c.y;
}

TEST(PerlinNoiseTest, IsZeroOnTheLatticeSymmetricInSignAndRepeatsEvery256)
{
    for (int i = -3; i < 300; i += 7)
        for (int j = -2; j < 300; j += 11)
            EXPECT_EQ(PerlinNoise2D(float(i), float(j)), 0.0f) << i << ", " << j;
    for (const NoiseCase& c : kNoiseTable)
    {
        const float v = PerlinNoise2D(c.x, c.y);
        EXPECT_EQ(PerlinNoise2D(-c.x, c.y), v);
        EXPECT_EQ(PerlinNoise2D(c.x, -c.y), v);
        EXPECT_EQ(PerlinNoise2D(-c.x, -c.y), v);
    }
    // Fractions that 256 more leaves exact in float.
    for (float x : {0.5f, 3.25f, 17.125f, 200.75f})
        for (float y : {0.375f, 9.5f, 120.0625f})
        {
            const float v = PerlinNoise2D(x, y);
            EXPECT_EQ(PerlinNoise2D(x + 256.0f, y), v) << x << ", " << y;
            EXPECT_EQ(PerlinNoise2D(x, y + 256.0f), v) << x << ", " << y;
            EXPECT_EQ(PerlinNoise2D(x + 512.0f, y + 768.0f), v) << x << ", " << y;
        }
}

TEST(PerlinNoiseTest, HugeAndMissingArgumentsGiveDefinedValues)
{
    // Beyond the 32-bit range the value is that of the argument modulo 256;
    // NaN and infinity give 0 instead of an undefined conversion.
    const float huge = 3.0e10f;
    const float reduced = std::fmod(huge, 256.0f);
    EXPECT_EQ(PerlinNoise2D(huge, 0.5f), PerlinNoise2D(reduced, 0.5f));
    EXPECT_EQ(PerlinNoise2D(std::numeric_limits<float>::max(), 0.25f),
              PerlinNoise2D(std::fmod(std::numeric_limits<float>::max(), 256.0f), 0.25f));
    EXPECT_EQ(PerlinNoise2D(std::nanf(""), 0.5f), 0.0f);
    EXPECT_EQ(PerlinNoise2D(0.5f, std::numeric_limits<float>::infinity()), 0.0f);
}

} // namespace
