// A system's per-texel input buffers made into the colour and emission of its
// clusters: each leaf the mean of the sample points its hierarchy byte counts,
// clusters without a point white, and pairing data that does not add up
// refused with the arrays untouched.
#include "SystemCoreLayout.h"

#include "lighting/integration/SystemInputClusterColours.h"
#include "lighting/kernels/SystemInputBuffers.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/base/LightingByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace cluster_colours_test
{
using Rgba = std::array<uint8_t, 4>;

// Three leaves of two, no and one group of four points, and a parent over
// them: twelve sample points, four clusters.
system_core_layout::Plan UnevenLeaves()
{
    system_core_layout::Plan plan;
    const int groups[3] = {2, 0, 1};
    plan.leaves.resize(3);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4 * groups[i]; ++k)
            plan.leaves[size_t(i)].records.push_back(system_core_layout::PointWord(uint8_t(k * 8), 0, 0, 0));
    plan.parents.push_back({{255, 255, 255}});
    return plan;
}

constexpr uint32_t kPoints = 12;
constexpr uint32_t kClusters = 4;

// A buffer or array of n elements of the size behind a 32-byte header whose
// bytes 16 to 19 count them, every element byte `fill`.
std::vector<uint8_t> Elements(uint32_t n, uint32_t elementBytes, uint8_t fill)
{
    std::vector<uint8_t> bytes(32 + size_t(n) * elementBytes, fill);
    std::memset(bytes.data(), 0, 32);
    std::memcpy(bytes.data() + 16, &n, 4);
    return bytes;
}

void PutAlbedo(std::vector<uint8_t>& buffer, uint32_t texel, Rgba value)
{
    std::memcpy(buffer.data() + 32 + 4 * size_t(texel), value.data(), 4);
}
void PutEmission(std::vector<uint8_t>& buffer, uint32_t texel, const float* value)
{
    for (int k = 0; k < 4; ++k)
    {
        const uint16_t half = LightingRuntime::FloatToHalf(value[k]);
        std::memcpy(buffer.data() + 32 + 8 * size_t(texel) + 2 * size_t(k), &half, 2);
    }
}
Rgba ColourOf(const std::vector<uint8_t>& array, uint32_t cluster)
{
    Rgba out;
    std::memcpy(out.data(), array.data() + 32 + 4 * size_t(cluster), 4);
    return out;
}
std::array<float, 4> EmissionOf(const std::vector<uint8_t>& array, uint32_t cluster)
{
    std::array<float, 4> out;
    for (int k = 0; k < 4; ++k)
    {
        uint16_t half;
        std::memcpy(&half, array.data() + 32 + 8 * size_t(cluster) + 2 * size_t(k), 2);
        out[size_t(k)] = HalfBitsToFloat(half);
    }
    return out;
}

TEST(SystemInputClusterColoursTest,
     EachLeafTakesTheMeanOfItsPointsInLinearLightAndAClusterWithoutPointsIsWhite)
{
    system_core_layout::StoredInput stored(system_core_layout::Write(UnevenLeaves()), SystemId{1, 2});
    std::vector<uint8_t> albedo = Elements(kPoints, 4, 0);
    std::vector<uint8_t> emission = Elements(kPoints, 8, 0);
    // The first leaf's eight points: half red, half blue, half of them
    // emitting red; the third leaf's four green, alpha 128, emitting green.
    const float red[4] = {1.0f, 0, 0, 0};
    const float green[4] = {0, 2.0f, 0, 0};
    const float none[4] = {0, 0, 0, 0};
    for (uint32_t t = 0; t < 8; ++t)
    {
        PutAlbedo(albedo, t, t % 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255});
        PutEmission(emission, t, t < 4 ? red : none);
    }
    for (uint32_t t = 8; t < 12; ++t)
    {
        PutAlbedo(albedo, t, {0, 255, 0, 128});
        PutEmission(emission, t, green);
    }
    std::vector<uint8_t> colours = Elements(kClusters, 4, 0xEE);
    std::vector<uint8_t> emitted = Elements(kClusters, 8, 0xEE);

    const ClusterColourOutcome outcome =
        MakeClusterColours(stored.input, albedo.data(), emission.data(), colours.data(), emitted.data());
    ASSERT_EQ(ClusterColourResult::MeanOfTexels, outcome.result) << (outcome.why ? outcome.why : "");
    // Half of full red in linear light is the square root of a half coded:
    // 180, not the 128 that averaging the coded bytes would give.
    EXPECT_EQ((Rgba{180, 0, 180, 255}), ColourOf(colours, 0));
    EXPECT_EQ((Rgba{255, 255, 255, 255}), ColourOf(colours, 1)) << "a leaf of no points";
    EXPECT_EQ((Rgba{0, 255, 0, 128}), ColourOf(colours, 2));
    EXPECT_EQ((Rgba{255, 255, 255, 255}), ColourOf(colours, 3)) << "the parent";
    EXPECT_EQ((std::array<float, 4>{0.5f, 0, 0, 0}), EmissionOf(emitted, 0));
    EXPECT_EQ((std::array<float, 4>{0, 0, 0, 0}), EmissionOf(emitted, 1));
    EXPECT_EQ((std::array<float, 4>{0, 2.0f, 0, 0}), EmissionOf(emitted, 2));
    EXPECT_EQ((std::array<float, 4>{0, 0, 0, 0}), EmissionOf(emitted, 3));
}

// Buffers laid out per cluster are copied element by element.
TEST(SystemInputClusterColoursTest, BuffersOfOneElementPerClusterAreCopied)
{
    system_core_layout::StoredInput stored(system_core_layout::Write(UnevenLeaves()), SystemId{1, 2});
    std::vector<uint8_t> albedo = Elements(kClusters, 4, 0);
    std::vector<uint8_t> emission = Elements(kClusters, 8, 0);
    for (uint32_t c = 0; c < kClusters; ++c)
    {
        PutAlbedo(albedo, c, {uint8_t(10 * c), 20, 30, 40});
        const float value[4] = {float(c), 0, 0, 0};
        PutEmission(emission, c, value);
    }
    std::vector<uint8_t> colours = Elements(kClusters, 4, 0xEE);
    std::vector<uint8_t> emitted = Elements(kClusters, 8, 0xEE);
    EXPECT_EQ(ClusterColourResult::OnePerCluster,
              MakeClusterColours(stored.input, albedo.data(), emission.data(), colours.data(), emitted.data())
                  .result);
    EXPECT_EQ(0, std::memcmp(albedo.data() + 32, colours.data() + 32, 4 * kClusters));
    EXPECT_EQ(0, std::memcmp(emission.data() + 32, emitted.data() + 32, 8 * kClusters));
}

// Data the points cannot be paired by: refused, nothing written.
TEST(SystemInputClusterColoursTest, PairingDataThatDoesNotAddUpIsRefusedWithTheArraysUntouched)
{
    struct Case
    {
        const char* what;
        uint32_t albedoTexels, emissionTexels;
        // A change of the hierarchy table: the byte at this offset from it.
        int32_t tableOffset;
        uint8_t value;
    };
    const Case cases[] = {
        {"buffers of neither count", kPoints - 1, kPoints - 1, -1, 0},
        {"buffers of two counts", kPoints, kClusters, -1, 0},
        {"the first leaf's groups cover more points than there are", kPoints, kPoints, 16, 3},
        {"the first leaf's groups cover fewer points", kPoints, kPoints, 16, 1},
        {"more leaves than clusters", kPoints, kPoints, 8, 5},
    };
    for (const Case& c : cases)
    {
        system_core_layout::StoredInput stored(system_core_layout::Write(UnevenLeaves()), SystemId{1, 2});
        uint32_t table;
        std::memcpy(&table, stored.Bytes() + 68, 4);
        if (c.tableOffset >= 0)
            stored.Bytes()[table + uint32_t(c.tableOffset)] = c.value;
        const std::vector<uint8_t> albedo = Elements(c.albedoTexels, 4, 0x40);
        const std::vector<uint8_t> emission = Elements(c.emissionTexels, 8, 0);
        std::vector<uint8_t> colours = Elements(kClusters, 4, 0xEE);
        std::vector<uint8_t> emitted = Elements(kClusters, 8, 0xEE);
        const ClusterColourOutcome outcome =
            MakeClusterColours(stored.input, albedo.data(), emission.data(), colours.data(), emitted.data());
        EXPECT_EQ(ClusterColourResult::Refused, outcome.result) << c.what;
        EXPECT_NE(nullptr, outcome.why) << c.what;
        EXPECT_EQ(Elements(kClusters, 4, 0xEE), colours) << c.what;
        EXPECT_EQ(Elements(kClusters, 8, 0xEE), emitted) << c.what;
    }
}
} // namespace cluster_colours_test
