/*
 * Checks the index lists and triangle strips that draw a terrain patch of 16 x 16 cells whose
 * edges may be stitched, one form for each four-bit mask. Vertices are numbered row by row on a 17
 * x 17 grid, and small helpers turn lists and strips into triangles that compare equal whichever
 * index they start with. The first two tests look at the plain triangle lists; the other two
 * compare cached strips with those lists or with hand-made strips. The cache is global, so the
 * tests that use it create it and destroy it again.
 */
#include "support/LogCapture.h"

#include "math/TriangleStripBuilder.h"
#include "math/TriangleStripConversion.h"
#include "terrain/StitchStripCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace
{

using Triangle = std::array<uint32_t, 3>;

int32_t A(uint32_t v)
{
    // The result is signed so that differences of two coordinates may be negative. Vertex 35 gives
    // 2 here and 1 in B, since 35 = 2 * 17 + 1.
    return int32_t(v / 17);
}
int32_t B(uint32_t v)
{
    return int32_t(v % 17);
}
uint32_t V(int32_t a, int32_t b)
{
    // Both coordinates run from 0 to 16. A b of 17 would wrap: V(0, 17) is the same number as V(1,
    // 0).
    return uint32_t(a * 17 + b);
}

// Twice the signed area in (a, b).
int32_t SignedArea2(const Triangle& t)
{
    // Negative for the turn the patches use: V(0, 0), V(0, 1), V(1, 1) gives 0 * 1 - 1 * 1 = -1,
    // which is half a cell.
    return (A(t[1]) - A(t[0])) * (B(t[2]) - B(t[0])) - (B(t[1]) - B(t[0])) * (A(t[2]) - A(t[0]));
}

// A point is inside when it lies strictly on the same side of all three edges, whichever way the
// triangle turns. A point on an edge gives a zero and counts as outside, so callers must pick
// points off the edges.
bool Contains(const Triangle& t, double pa, double pb)
{
    auto side = [&](uint32_t p, uint32_t q)
    { return (A(q) - A(p)) * (pb - B(p)) - (B(q) - B(p)) * (pa - A(p)); };
    const double d0 = side(t[0], t[1]), d1 = side(t[1], t[2]), d2 = side(t[2], t[0]);
    return (d0 < 0 && d1 < 0 && d2 < 0) || (d0 > 0 && d1 > 0 && d2 > 0);
}

std::vector<Triangle> TrianglesOf(int32_t mask)
{
    DynamicArray<uint32_t> list(kStitchStripCategory);
    BuildStitchTriangles(mask, list);
    std::vector<Triangle> out;
    // Adding to i instead of subtracting from the unsigned size keeps an empty list from wrapping
    // round.
    for (uint32_t i = 0; i + 2 < list.size(); i += 3)
        out.push_back({list[i], list[i + 1], list[i + 2]});
    return out;
}

// A triangle with its first index the smallest, keeping its turn.
Triangle Canonical(Triangle t)
{
    // Rotating keeps the turn where sorting would lose it: {5, 2, 9} becomes {2, 9, 5}, while its
    // mirror {5, 9, 2} becomes {2, 5, 9}.
    while (t[0] != std::min({t[0], t[1], t[2]}))
        t = {t[1], t[2], t[0]};
    return t;
}

// A set hides a triangle that occurs twice, so tests that need exact counts compare the list sizes
// as well.
std::set<Triangle> CanonicalSet(const std::vector<Triangle>& triangles)
{
    std::set<Triangle> out;
    for (const Triangle& t : triangles)
        out.insert(Canonical(t));
    return out;
}

std::vector<Triangle> StripTriangles(const uint16_t* strip, uint32_t count)
{
    // The converter gets a bare pointer, so the list is sized from the triangle count beforehand.
    std::vector<uint32_t> list(3 * size_t(CountStripTriangles(strip, count)));
    StripToTriangles32(strip, count, list.data());
    std::vector<Triangle> out;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        out.push_back({list[i], list[i + 1], list[i + 2]});
    return out;
}

int StitchedEdges(int32_t mask)
{
    // A set bit stands for a plain edge and a clear one for a stitched edge: 14 has three bits
    // set, so one edge is stitched.
    return 4 - __builtin_popcount(uint32_t(mask & 15));
}

TEST(StitchStripCacheTest, EveryMaskCoversThePatchOnceWithOneWinding)
{
    // Points inside each cell away from every diagonal a triangle edge can take.
    const double offsets[][2] = {{0.23, 0.61}, {0.71, 0.37}, {0.13, 0.09}, {0.91, 0.83}, {0.47, 0.52}};
    for (int32_t mask = 0; mask < 16; ++mask)
    {
        const std::vector<Triangle> triangles = TrianglesOf(mask);
        // A full patch has 16 * 16 * 2 = 512 triangles. Each stitched edge loses 8 odd vertices
        // and one triangle with each, so mask 14 gives 504 and mask 0 gives 480.
        EXPECT_EQ(triangles.size(), size_t(512 - 8 * StitchedEdges(mask))) << "mask " << mask;
        EXPECT_LE(triangles.size() * 3, size_t(kMaxStitchTriangleIndices));
        int32_t area2 = 0;
        for (const Triangle& t : triangles)
        {
            EXPECT_LT(SignedArea2(t), 0) << "mask " << mask << " turns the other way";
            area2 -= SignedArea2(t);
        }
        // The areas add up to the 256 cells, doubled. The total alone could hide a gap made up for
        // by an overlap, so single points are tested too.
        EXPECT_EQ(area2, 2 * 256) << "mask " << mask;
        for (int32_t a = 0; a < 16; ++a)
            for (int32_t b = 0; b < 16; ++b)
                for (const auto& o : offsets)
                {
                    const int covering = int(std::count_if(triangles.begin(), triangles.end(),
                                                           [&](const Triangle& t)
                                                           { return Contains(t, a + o[0], b + o[1]); }));
                    ASSERT_EQ(covering, 1) << "mask " << mask << " cell " << a << "," << b;
                }
    }
}

TEST(StitchStripCacheTest, StitchedEdgesCornersAndPlainCells)
{
    // Only the -x edge stitched: its odd vertices are gone.
    for (const Triangle& t : TrianglesOf(14))
        for (uint32_t v : t)
            EXPECT_FALSE(A(v) == 0 && B(v) % 2 == 1) << "vertex (0, " << B(v) << ")";
    // Every edge stitched: the corner cell at V(0, 0) lies in two large triangles only.
    std::vector<Triangle> corner;
    // The two points lie on either side of the cell's diagonal, so between them they find both
    // triangles.
    for (const Triangle& t : TrianglesOf(0))
        if (Contains(t, 0.3, 0.6) || Contains(t, 0.6, 0.3))
            corner.push_back(Canonical(t));
    std::sort(corner.begin(), corner.end());
    corner.erase(std::unique(corner.begin(), corner.end()), corner.end());
    ASSERT_EQ(corner.size(), 2u);
    const std::set<std::set<uint32_t>> expected = {{V(0, 0), V(0, 2), V(1, 1)}, {V(0, 0), V(2, 0), V(1, 1)}};
    for (const Triangle& t : corner)
        EXPECT_TRUE(expected.count({t[0], t[1], t[2]})) << t[0] << " " << t[1] << " " << t[2];
    // Masks above 15 use their low four bits.
    EXPECT_EQ(CanonicalSet(TrianglesOf(16 + 5)), CanonicalSet(TrianglesOf(5)));
    EXPECT_EQ(CanonicalSet(TrianglesOf(-1)), CanonicalSet(TrianglesOf(15)));
    // Plain cells split along (a, b)-(a+1, b+1), as the height interpolation assumes.
    const std::set<Triangle> full = CanonicalSet(TrianglesOf(15));
    for (int32_t a = 0; a < 16; ++a)
        for (int32_t b = 0; b < 16; ++b)
        {
            EXPECT_TRUE(full.count(Canonical({V(a, b), V(a, b + 1), V(a + 1, b + 1)})));
            EXPECT_TRUE(full.count(Canonical({V(a, b), V(a + 1, b + 1), V(a + 1, b)})));
        }
}

TEST(StitchStripCacheTest, StripsAreBuiltOnceAndGiveBackTheMasksTriangles)
{
    // Dropping a cache that an earlier test may have left makes the create below start from
    // nothing.
    DestroyStitchStripCache();
    CreateStitchStripCache();
    ASSERT_TRUE(IsStitchStripCacheCreated());
    for (int32_t mask = 0; mask < 16; ++mask)
    {
        const StitchStripRecord& record = GetStitchStrip(mask);
        ASSERT_GT(record.count, 0) << "mask " << mask;
        const uint16_t* first = record.indices;
        // The same address on the second call shows that the stored indices are reused.
        EXPECT_EQ(GetStitchStrip(mask).indices, first) << "built again";
        EXPECT_EQ(&GetStitchStrip(mask + 16), &record);
        const std::vector<Triangle> fromStrip = StripTriangles(record.indices, uint32_t(record.count));
        EXPECT_EQ(fromStrip.size(), TrianglesOf(mask).size());
        EXPECT_EQ(CanonicalSet(fromStrip), CanonicalSet(TrianglesOf(mask))) << "mask " << mask;
    }
    DestroyStitchStripCache();
    EXPECT_FALSE(IsStitchStripCacheCreated());
}

// Several strips are joined into one: the patch keeps every triangle with its
// turn instead of drawing nothing; no strip at all leaves the mask empty and says so.
TEST(StitchStripCacheTest, SeveralStripsAreJoinedAndAFailureIsLogged)
{
    CreateStitchStripCache();
    // Two strips of the plain cell triangles, the second of odd length.
    const uint32_t lengths[2] = {4, 5};
    const uint32_t indices[9] = {V(0, 0), V(0, 1), V(1, 0), V(1, 1), V(3, 3),
                                 V(3, 4), V(4, 3), V(4, 4), V(5, 3)};
    TriangleStripResult two{2, lengths, indices};
    // The strips go in directly under mask 3, and the lookup must then hand back these instead of
    // the mask's usual ones.
    ASSERT_TRUE(StoreStitchStrip(3, &two));
    const StitchStripRecord& record = GetStitchStrip(3);
    std::vector<Triangle> expected;
    // Each strip is also expanded on its own as the reference, giving 4 - 2 = 2 and 5 - 2 = 3
    // triangles. The copies narrow the 32-bit indices to the 16 bits that StripTriangles takes.
    std::vector<uint16_t> first(indices, indices + 4), second(indices + 4, indices + 9);
    for (const Triangle& t : StripTriangles(first.data(), 4))
        expected.push_back(t);
    for (const Triangle& t : StripTriangles(second.data(), 5))
        expected.push_back(t);
    const std::vector<Triangle> joined = StripTriangles(record.indices, uint32_t(record.count));
    EXPECT_EQ(joined.size(), expected.size());
    EXPECT_EQ(CanonicalSet(joined), CanonicalSet(expected));

    // Capturing starts after the successful store. The single record expected below also means
    // that asking for the failed mask adds no message of its own.
    LogCapture log;
    EXPECT_FALSE(StoreStitchStrip(6, nullptr));
    EXPECT_EQ(GetStitchStrip(6).count, 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kStitchStripFailedLine);
    EXPECT_NE(LogCapture::Records()[0].message.find("mask 6"), std::string::npos);
    DestroyStitchStripCache();
}

} // namespace
