/*
 * Checks the strip builder, the radix sorter and the chunked integer array. Builder tests run a
 * triangle list through ConvertToStrip, then mostly turn both strip and list into sorted, rotated
 * triangles, so that order does not matter but winding does. Sorter tests read the ranks, which
 * are key indices in ascending key order and carry over from one Sort call to the next on the same
 * object. The array test fills several blocks and reads them back as one run.
 */
#include "math/ChunkedIntArray.h"
#include "math/RadixSorter.h"
#include "math/TriangleStripBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace
{
// The whole conversion as the mesh code runs it: one joined strip or nothing.
bool ConvertToStrip(const std::vector<uint32_t>& indices, std::vector<uint32_t>& strip)
{
    // Clearing first means that both failure returns below leave the output empty.
    strip.clear();
    TriangleStripBuilder builder;
    // Init takes either a 16-bit or a 32-bit index list; the one not used is null.
    if (!builder.Init(uint32_t(indices.size() / 3), nullptr, indices.data()))
        return false;
    TriangleStripResult result{};
    if (!builder.BuildStrips(result) || result.stripCount != 1)
        return false;
    // The indices are copied while the builder still exists, so the caller does not depend on the
    // storage behind the result.
    strip.assign(result.stripIndices, result.stripIndices + result.stripLengths[0]);
    return true;
}

using Triangle = std::array<uint32_t, 3>;

// Rotated so the smallest index comes first: equal exactly when the winding is.
Triangle Canonical(Triangle t)
{
    // At most two rotations are needed, for example (3,1,2) to (1,2,3). The comparisons are
    // strict, so repeated indices cannot keep the loop turning.
    while (t[0] > t[1] || t[0] > t[2])
        t = {t[1], t[2], t[0]};
    return t;
}

std::vector<Triangle> StripTriangles(const std::vector<uint32_t>& strip)
{
    std::vector<Triangle> triangles;
    // Adding 2 to i, rather than subtracting it from the unsigned size, keeps strips shorter than
    // two indices from wrapping round to a huge bound.
    for (size_t i = 0; i + 2 < strip.size(); ++i)
    {
        uint32_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (a == b || b == c || a == c)
            continue;
        // Parity follows the window position, so a skipped degenerate window still flips the
        // winding of what comes after it.
        triangles.push_back(Canonical(i % 2 == 0 ? Triangle{a, b, c} : Triangle{b, a, c}));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

std::vector<Triangle> ListTriangles(const std::vector<uint32_t>& indices)
{
    std::vector<Triangle> triangles;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        triangles.push_back(Canonical({indices[i], indices[i + 1], indices[i + 2]}));
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// A w x h grid of quads, two triangles each, consistently wound; every
// flipEvery-th triangle reversed when flipEvery is not 0.
std::vector<uint32_t> Grid(uint32_t w, uint32_t h, uint32_t flipEvery = 0)
{
    std::vector<uint32_t> indices;
    uint32_t n = 0;
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        // n advances just when flipping is on. With flipEvery = 5 the 5th, 10th, 15th triangles
        // and so on are reversed.
        if (flipEvery && ++n % flipEvery == 0)
            std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // A row has w + 1 vertices. For w = 4, x = 1, y = 2 this gives v = 11 and the
            // triangles (11,16,12) and (12,16,17), which run along their shared edge 12-16 in
            // opposite directions.
            uint32_t v = y * (w + 1) + x;
            add(v, v + w + 1, v + 1);
            add(v + 1, v + w + 1, v + w + 2);
        }
    return indices;
}
} // namespace

TEST(TriangleStripBuilder, EmptyListFails)
{
    std::vector<uint32_t> strip{7};
    EXPECT_FALSE(ConvertToStrip({}, strip));
    EXPECT_TRUE(strip.empty());
    TriangleStripBuilder builder;
    TriangleStripResult result{};
    // Building without a successful Init has to fail as well.
    EXPECT_FALSE(builder.BuildStrips(result));
}

TEST(TriangleStripBuilder, SmallCasesGiveTheKnownStrips)
{
    struct Case
    {
        std::vector<uint32_t> triangles;
        std::vector<uint32_t> strip;
    };
    // These cases pin the exact index order, not just the set of triangles. In 3 2 1 0 the first
    // window (3,2,1) is a rotation of (2,1,3), and the second, swapped for its odd position, is
    // (1,2,0), a rotation of (0,1,2).
    const Case cases[] = {
        {{5, 7, 9}, {9, 5, 7}},
        {{0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> strip;
        ASSERT_TRUE(ConvertToStrip(c.triangles, strip));
        EXPECT_EQ(strip, c.strip);
    }
}

TEST(TriangleStripBuilder, SixteenBitIndicesGiveTheSameStrip)
{
    const std::vector<uint32_t> wide = Grid(3, 2);
    const std::vector<uint16_t> narrow(wide.begin(), wide.end());
    std::vector<uint32_t> expected;
    ASSERT_TRUE(ConvertToStrip(wide, expected));
    TriangleStripBuilder builder;
    ASSERT_TRUE(builder.Init(uint32_t(narrow.size() / 3), narrow.data(), nullptr));
    TriangleStripResult result{};
    ASSERT_TRUE(builder.BuildStrips(result));
    EXPECT_EQ(std::vector<uint32_t>(result.stripIndices, result.stripIndices + result.stripLengths[0]), expected);
    // Passing both index lists at once is refused.
    EXPECT_FALSE(builder.Init(1, narrow.data(), wide.data()));
}

TEST(TriangleStripBuilder, OppositeWindingAcrossAnEdgeGivesTwoJoinedStrips)
{
    // Both triangles run along the shared edge from 1 to 2, so their windings oppose. A single
    // strip of 0 1 2 3 would turn the second into (2,1,3).
    const std::vector<uint32_t> triangles{0, 1, 2, 1, 2, 3};
    std::vector<uint32_t> strip;
    ASSERT_TRUE(ConvertToStrip(triangles, strip));
    EXPECT_EQ(StripTriangles(strip), ListTriangles(triangles));
    // Longer than one strip of two triangles: degenerate joins.
    EXPECT_GT(strip.size(), 4u);
}

TEST(TriangleStripBuilder, AnEdgeOfThreeTrianglesFails)
{
    // Edge 0-1 belongs to three triangles, and the old entry in strip must be gone after the
    // failure.
    std::vector<uint32_t> strip{1};
    EXPECT_FALSE(ConvertToStrip({0, 1, 2, 1, 0, 3, 0, 1, 4}, strip));
    EXPECT_TRUE(strip.empty());
}

TEST(TriangleStripBuilder, EveryTriangleKeepsItsWinding)
{
    struct Case
    {
        uint32_t w, h, flipEvery;
    };
    // The last case, 6 x 1 with every 2nd triangle reversed, makes the two halves of each quad
    // disagree.
    const Case cases[] = {{1, 1, 0}, {4, 3, 0}, {17, 9, 0}, {8, 8, 5}, {30, 20, 7}, {6, 1, 2}};
    for (const Case& c : cases)
    {
        const std::vector<uint32_t> triangles = Grid(c.w, c.h, c.flipEvery);
        std::vector<uint32_t> strip;
        ASSERT_TRUE(ConvertToStrip(triangles, strip)) << c.w << "x" << c.h;
        EXPECT_EQ(StripTriangles(strip), ListTriangles(triangles)) << c.w << "x" << c.h << " / " << c.flipEvery;
    }
}

TEST(TriangleStripBuilder, DisconnectedTrianglesAreJoined)
{
    std::vector<uint32_t> triangles;
    // Each triangle has three indices of its own, so no edge is shared and the single strip has to
    // come from joins.
    for (uint32_t t = 0; t < 5; ++t)
        triangles.insert(triangles.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    std::vector<uint32_t> strip;
    ASSERT_TRUE(ConvertToStrip(triangles, strip));
    EXPECT_EQ(StripTriangles(strip), ListTriangles(triangles));
}

TEST(RadixSorter, SignedAndUnsignedOrder)
{
    // As a signed number the second key is -1 and sorts first, giving indices 1, 2, 0; as an
    // unsigned one it is the largest and comes last.
    const uint32_t keys[] = {1u, uint32_t(-1), 0u};
    RadixSorter signedSorter;
    ASSERT_TRUE(signedSorter.Sort(keys, 3, true));
    EXPECT_EQ(std::vector<uint32_t>(signedSorter.GetRanks(), signedSorter.GetRanks() + 3),
              (std::vector<uint32_t>{1, 2, 0}));
    RadixSorter unsignedSorter;
    ASSERT_TRUE(unsignedSorter.Sort(keys, 3, false));
    EXPECT_EQ(std::vector<uint32_t>(unsignedSorter.GetRanks(), unsignedSorter.GetRanks() + 3),
              (std::vector<uint32_t>{2, 0, 1}));
}

TEST(RadixSorter, SortedKeysKeepTheRanks)
{
    RadixSorter sorter;
    const uint32_t first[] = {30, 10, 20};
    ASSERT_TRUE(sorter.Sort(first, 3, false));
    const std::vector<uint32_t> ranks(sorter.GetRanks(), sorter.GetRanks() + 3);
    EXPECT_EQ(ranks, (std::vector<uint32_t>{1, 2, 0}));
    // In the current rank order these are ascending already.
    const uint32_t second[] = {9, 1, 5};
    // Read through the ranks 1, 2, 0 the new keys are 1, 5, 9, so the order left by the first sort
    // must survive.
    ASSERT_TRUE(sorter.Sort(second, 3, false));
    EXPECT_EQ(std::vector<uint32_t>(sorter.GetRanks(), sorter.GetRanks() + 3), ranks);
}

TEST(RadixSorter, MatchesAStableSort)
{
    std::mt19937 random(7);
    // The middle mask leaves 256 possible values for 3000 keys, so duplicates are certain and an
    // unstable pass would show. The last one keeps the sign bit and the low four bits, which mixes
    // negative and positive keys in the signed runs.
    for (bool isSigned : {false, true})
        for (uint32_t mask : {0xFFFFFFFFu, 0x0000FF00u, 0x8000000Fu})
        {
            std::vector<uint32_t> keys(3000);
            for (uint32_t& k : keys)
                k = random() & mask;
            RadixSorter sorter;
            ASSERT_TRUE(sorter.Sort(keys.data(), uint32_t(keys.size()), isSigned));
            std::vector<uint32_t> expected(keys.size());
            std::iota(expected.begin(), expected.end(), 0u);
            std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
                return isSigned ? int32_t(keys[a]) < int32_t(keys[b]) : keys[a] < keys[b];
            });
            EXPECT_EQ(std::vector<uint32_t>(sorter.GetRanks(), sorter.GetRanks() + keys.size()), expected)
                << isSigned << " " << mask;
        }
}

TEST(RadixSorter, ChainedSortsOrderByTheLastKeyThenTheEarlier)
{
    const uint32_t minor[] = {2, 1, 2, 1};
    const uint32_t major[] = {5, 5, 3, 3};
    RadixSorter sorter;
    ASSERT_TRUE(sorter.Sort(minor, 4, false));
    // The first sort leaves 1, 3, 0, 2. Sorting by major takes the 3s in that order (3, 2) and
    // then the 5s (1, 0), which works because equal keys keep their earlier rank order.
    ASSERT_TRUE(sorter.Sort(major, 4, false));
    EXPECT_EQ(std::vector<uint32_t>(sorter.GetRanks(), sorter.GetRanks() + 4), (std::vector<uint32_t>{3, 2, 1, 0}));
}

TEST(RadixSorter, FewerKeysThanLastTimeStartFromFreshRanks)
{
    RadixSorter sorter;
    const uint32_t many[] = {5, 4, 3, 2, 1, 0};
    ASSERT_TRUE(sorter.Sort(many, 6, false));
    // The previous ranks name indices up to 5, which these keys do not have.
    const uint32_t few[] = {2, 0, 1};
    ASSERT_TRUE(sorter.Sort(few, 3, false));
    EXPECT_EQ(std::vector<uint32_t>(sorter.GetRanks(), sorter.GetRanks() + 3), (std::vector<uint32_t>{1, 2, 0}));
}

TEST(ChunkedIntArray, AppendsAcrossBlocksAndCollapsesInOrder)
{
    ChunkedIntArray empty(4096);
    EXPECT_EQ(empty.Collapse(), nullptr);

    ChunkedIntArray array(4096);
    const uint32_t count = 10000; // 1024 values fill the first block
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_TRUE(array.Append(i * 3));
    EXPECT_EQ(array.GetCount(), count);
    const uint32_t* values = array.Collapse();
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(values[i], i * 3);
    std::vector<uint32_t> buffer(count);
    // The caller supplies room for GetCount() values. Collapse has already run by now, and its
    // pointer is still read in the comparison that follows.
    array.CollapseInto(buffer.data());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), values));
}
