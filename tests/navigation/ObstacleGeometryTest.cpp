/*
 * Checks the geometry that turns boxes and capsules into flat outlines in the xz plane for a band
 * of heights. The tests follow the order in which the steps build on each other: corners and
 * extents, the part of a shape within the band, the convex hull of those points, then avoidance
 * segments and penetration depths. In a Vector2 the second component is world z. Expected values
 * are worked out by hand from simple shapes, and output variables often start with impossible
 * values so that a result left unwritten is noticed.
 */
#include "navigation/CrowdSimulation.h"
#include "navigation/ObstacleGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

const Vector3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

// Positive when a → b → c turns clockwise with x to the right and the second component up: (0, 0),
// (0, 1), (1, 1) gives 1 · 1 − 0 · 1 = 1. Hulls and polygons here use this winding.
float GeometryCross(const Vector2& a, const Vector2& b, const Vector2& c)
{
    return (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
}

void ExpectNear2(const Vector2& got, const Vector2& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
}

TEST(ObstacleGeometry, BoxCornersAndEdges)
{
    Vector3 corners[kBoxCornerCount];
    // Axes turned: the box's X runs along world z, Y along world x, Z along world y.
    BoxCorners(corners, {10, 20, 30}, {1, 2, 3}, kZ, kX, kY);
    // The corner number is a bit mask: bit 0 picks the plus side of the box's X, bit 1 of its Y
    // and bit 2 of its Z. Corner 1 therefore differs from corner 0 only in world z, 31 against 29,
    // because X runs along z.
    const Vector3 expected[kBoxCornerCount] = {{8, 17, 29},  {8, 17, 31},  {12, 17, 29}, {12, 17, 31},
                                               {8, 23, 29},  {8, 23, 31},  {12, 23, 29}, {12, 23, 31}};
    for (int k = 0; k < kBoxCornerCount; ++k)
        EXPECT_EQ(corners[k], expected[k]) << k;
    // Every edge joins corners one bit apart, and no edge repeats.
    int seen[kBoxCornerCount][kBoxCornerCount] = {};
    for (int e = 0; e < kBoxEdgeCount; ++e)
    {
        const int a = BoxEdgeCorners[e][0], b = BoxEdgeCorners[e][1];
        const int differ = a ^ b;
        EXPECT_TRUE(differ == 1 || differ == 2 || differ == 4) << e;
        // Sorting the two ends makes an edge and its reverse count as the same one.
        EXPECT_EQ(++seen[std::min(a, b)][std::max(a, b)], 1) << e;
    }
    // The direction and numbering of edges matter as well as their ends, because BoxBandOutline
    // emits its crossings in edge order and from the first corner to the second.
    EXPECT_EQ(BoxEdgeCorners[0][0], 1);
    EXPECT_EQ(BoxEdgeCorners[0][1], 0);
    EXPECT_EQ(BoxEdgeCorners[11][0], 7);
    EXPECT_EQ(BoxEdgeCorners[11][1], 3);
}

TEST(ObstacleGeometry, HalfExtentsOfUprightTiltedAndLyingShapes)
{
    const float s = std::sqrt(0.5f);
    // Each world extent is the sum of the half sizes weighted by the absolute axis components. For
    // the box that is 1 · s + 2 · s = 3s along both x and y, while z keeps its 3.
    const Vector3 tiltedX(s, -s, 0), tiltedY(s, s, 0);
    const struct
    {
        const char* what;
        Vector3 axisX, axisY, axisZ, box, capsule;
    } cases[] = {
        {"upright", kX, kY, kZ, {1, 2, 3}, {0.5f, 2, 0.5f}},
        {"tilted 45 degrees about z", tiltedX, tiltedY, kZ, {3 * s, 3 * s, 3}, {1.5f * s + 0.5f, 1.5f * s + 0.5f, 0.5f}},
        {"lying along x", kY, kX, kZ, {2, 1, 3}, {2, 0.5f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        Vector3 box, capsule;
        BoxHalfExtents(box, {1, 2, 3}, c.axisX, c.axisY, c.axisZ);
        // Radius max(0.5, 0.25), half segment 2 − 0.5.
        CapsuleHalfExtents(capsule, {0.5f, 2, 0.25f}, c.axisX, c.axisY, c.axisZ);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(box[k], c.box[k], 1e-5f) << c.what << " box " << k;
            EXPECT_NEAR(capsule[k], c.capsule[k], 1e-5f) << c.what << " capsule " << k;
        }
    }
    float r = 0, h = 0;
    // The radius is max(1, 0.75) = 1 and the half segment would be 0.5 − 1, which is clamped to 0.
    CapsuleRadiusAndHalfSegment(r, h, {1, 0.5f, 0.75f});
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(h, 0.0f) << "a half height not above the radius is a sphere";
}

TEST(ObstacleGeometry, CapsuleBandFootprint)
{
    const float s = std::sqrt(0.5f);
    const Vector3 tilted(s, s, 0);
    // Radius 1, half segment 1: a vertical one spans y −2 .. 2 around its centre.
    const Vector3 e(1, 2, 1);
    // Tilted: Pb = centre − u, Pt = centre + u, k = 1 − s, D = 2s.
    const float k = 1 - s;
    // For a capsule outside the band, the gap from its nearer segment end decides the result. At
    // centre y 3.5 the lower end is at 2.5, which is 1.5 above the band top at 1, so nothing
    // remains. At 2.5 the gap is 0.5 and the radius shrinks to sqrt(1 − 0.25), about 0.866. The
    // tilted rows have a gap of 0.3, hence sqrt(0.91).
    const struct
    {
        const char* what;
        Vector3 centre, extents, axis;
        float bandMin, bandMax;
        int32_t kind;
        Vector2 p0, p1;
        float radius;
    } cases[] = {
        {"vertical, above beyond r", {0, 3.5f, 0}, e, kY, 0, 1, kFootprintNone, {}, {}, 0},
        {"vertical, above within r: a disc", {0, 2.5f, 0}, e, kY, 0, 1, kFootprintDisc, {0, 0}, {}, std::sqrt(0.75f)},
        {"vertical, below within r: a disc", {2, -1.5f, 3}, e, kY, 0, 1, kFootprintDisc, {2, 3}, {}, std::sqrt(0.75f)},
        {"vertical, meeting the band", {1, 0, 2}, e, kY, -0.5f, 0.5f, kFootprintSegment, {1, 2}, {1, 2}, 1},
        {"a sphere in the band", {1, 0, 2}, {1, 0.5f, 1}, kY, -5, 5, kFootprintSegment, {1, 2}, {1, 2}, 1},
        {"tilted, meeting the band, cut to it", {0, 0, 0}, e, tilted, -0.1f, 0.1f, kFootprintSegment,
         {-s + 2 * s * ((s - 0.1f - k) / (2 * s)), 0}, {-s + 2 * s * ((k + 0.1f + s) / (2 * s)), 0}, 1},
        {"tilted, wholly inside the band", {0, 0, 0}, e, tilted, -1, 1, kFootprintSegment, {-s, 0}, {s, 0}, 1},
        {"tilted, above within r, up to the top end", {0, 0.5f + 0.2f * s, 0}, {1, 1.2f, 1}, tilted, -1, 0.2f,
         kFootprintSegment, {-0.2f * s, 0}, {0.2f * s, 0}, std::sqrt(0.91f)},
        {"tilted, above within r, interpolated", {0, s + 0.5f, 0}, e, tilted, -1, 0.2f, kFootprintSegment, {-s, 0},
         {1.3f - 2 * s, 0}, std::sqrt(0.91f)},
        {"tilted, below within r", {0, -s - 0.5f, 0}, e, tilted, -0.2f, 5, kFootprintSegment, {s, 0}, {s, 0},
         std::sqrt(0.91f)},
        {"tilted, below beyond r", {0, -s - 1.5f, 0}, e, tilted, -0.2f, 5, kFootprintNone, {}, {}, 0},
    };
    // Negating the axis describes the same capsule, so the result must not change, including which
    // end is p0. For a tilted capsule p0 belongs to the lower end, whichever way the axis points.
    for (const auto& c : cases)
        for (float sign : {1.0f, -1.0f})
        {
            // The starting 99s and −1 cannot be mistaken for a computed result.
            Vector2 p0(99, 99), p1(99, 99);
            float radius = -1;
            const int32_t kind =
                CapsuleBandFootprint(p0, p1, radius, c.centre, c.extents, c.axis * sign, c.bandMin, c.bandMax);
            ASSERT_EQ(kind, c.kind) << c.what << ", axis sign " << sign;
            if (kind == kFootprintNone)
                continue;
            ExpectNear2(p0, c.p0, c.what);
            EXPECT_NEAR(radius, c.radius, 1e-5f) << c.what;
            // A disc is described by p0 and the radius alone, so p1 is not checked for it.
            if (kind == kFootprintSegment)
                ExpectNear2(p1, c.p1, c.what);
        }
}

// Depth is the sum of both radii minus the flat distance: 0.5 + 0.5 − 0.25 = 0.75 in the second
// call. Touching at distance 1 counts as a hit with depth 0, and a miss also writes 0, so the
// return value is needed to tell the two apart.
TEST(ObstacleGeometry, CapsulePenetration)
{
    const Vector3 e(0.5f, 1, 0.5f);
    float depth = -1;
    // The footprint in the band is the point (0, 0) widened by 0.5; the agent's radius is 0.5.
    EXPECT_TRUE(CapsulePenetration(depth, {0, 1, 0}, e, kY, {1, 0, 0}, 0.5f, 1, 2)) << "exactly touching";
    EXPECT_EQ(depth, 0.0f);
    EXPECT_TRUE(CapsulePenetration(depth, {0, 1, 0}, e, kY, {0.25f, 0, 0}, 0.5f, 1, 2));
    EXPECT_NEAR(depth, 0.75f, 1e-6f);
    EXPECT_FALSE(CapsulePenetration(depth, {0, 1, 0}, e, kY, {1.01f, 0, 0}, 0.5f, 1, 2));
    EXPECT_EQ(depth, 0.0f);
    EXPECT_FALSE(CapsulePenetration(depth, {0, 5, 0}, e, kY, {0, 0, 0}, 0.5f, 1, 2)) << "far above";
}

TEST(ObstacleGeometry, BoxBandOutline)
{
    Vector3 corners[kBoxCornerCount];
    BoxCorners(corners, {0, 1, 0}, {1, 1, 2}, kX, kY, kZ);
    DynamicArray<Vector2> points(MemoryCategory::Temporary);
    const struct
    {
        float bandMin, bandMax;
        uint32_t count;
    } cases[] = {{0.5f, 1.5f, 8}, {-1, 3, 8}, {2.5f, 3, 0}, {-2, -0.5f, 0}, {-1, 1, 8}, {0, 2, 0}};
    // The box spans y 0 to 2. With the band 0.5 to 1.5 no corner is inside and each of the four
    // vertical edges crosses twice, giving 8. With −1 to 1 the four bottom corners are inside and
    // four edges cross the top, again 8. With 0 to 2 every corner lies exactly on a limit, which
    // counts neither as inside nor as a crossing, so the outline is empty.
    for (const auto& c : cases)
    {
        // The same array is passed each time and the count does not grow, so the call replaces
        // what it held.
        BoxBandOutline(points, corners, kBoxCornerCount, c.bandMin, c.bandMax);
        EXPECT_EQ(points.size(), c.count) << c.bandMin << ".." << c.bandMax;
    }
    // Corners strictly inside come first, in corner order.
    BoxBandOutline(points, corners, kBoxCornerCount, -1, 3);
    EXPECT_EQ(points[0], Vector2(-1, -2));
    EXPECT_EQ(points[1], Vector2(1, -2));
    EXPECT_EQ(points[7], Vector2(1, 2));
    // The vertical edges cross the top, then the bottom: edge 1 runs from corner 3 down to corner 1.
    BoxBandOutline(points, corners, kBoxCornerCount, 0.5f, 1.5f);
    // Both crossings of a vertical edge fall on the same xz point, so the outline contains
    // repeats, which BuildConvexHull2D drops later.
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(points[0], Vector2(1, -2));
    EXPECT_EQ(points[2], Vector2(-1, -2));
    // Six corners at y 2 inside the band, corner 0 at y 0 and corner 4 at (2, 4, 0).
    Vector3 bent[kBoxCornerCount];
    // Zero half extents put all eight corners at (1, 2, 0); moving corners 0 and 4 then leaves
    // only the edges at those two corners crossing the band.
    BoxCorners(bent, {1, 2, 0}, {0, 0, 0}, kX, kY, kZ);
    bent[0] = {0, 0, 0}, bent[4] = {2, 4, 0};
    BoxBandOutline(points, bent, kBoxCornerCount, 1, 3);
    // Six inside corners come first, then six crossings: two edges reach corner 0 from the others,
    // two reach corner 4, and edge 8 joins both corners and crosses twice. Halfway from y 2 down
    // to y 0 is y 1, hence x 0.5.
    ASSERT_EQ(points.size(), 12u);
    ExpectNear2(points[6], {0.5f, 0}, "edge 0 at the bottom");
    ExpectNear2(points[8], {1.5f, 0}, "edge 4 at the top");
    ExpectNear2(points[10], {1.5f, 0}, "edge 8, its top crossing first");
    ExpectNear2(points[11], {0.5f, 0}, "edge 8, then its bottom crossing");
    BoxBandOutline(points, corners, 7, -1, 3);
    EXPECT_EQ(points.size(), 0u) << "fewer than eight corners give nothing";
}

TEST(ObstacleGeometry, ConvexHull)
{
    DynamicArray<Vector2> hull(MemoryCategory::Temporary), points(MemoryCategory::Temporary);
    auto build = [&](std::initializer_list<Vector2> in)
    {
        points.ResizeUninitialized(0);
        for (const Vector2& p : in)
            points.PushBack(p);
        BuildConvexHull2D(hull, points);
        // Every three successive corners must turn strictly, so a collinear corner left in the
        // hull fails as well as a dent. Hulls of fewer than three points have no turn to test.
        for (uint32_t i = 0; i < hull.size() && hull.size() >= 3; ++i)
            EXPECT_GT(GeometryCross(hull[i], hull[(i + 1) % hull.size()], hull[(i + 2) % hull.size()]), 0.0f);
        return hull.size();
    };
    EXPECT_EQ(build({}), 0u);
    EXPECT_EQ(build({{1, 1}}), 0u) << "one point gives an empty hull";
    // Two points survive as a hull of two, ordered by the smaller x.
    EXPECT_EQ(build({{2, 1}, {1, 1}}), 2u);
    EXPECT_EQ(hull[0], Vector2(1, 1));
    EXPECT_EQ(build({{0, 0}, {1, 1}, {2, 2}, {1, 1}}), 2u) << "collinear and repeated points drop";
    // A square in any order starts at the smallest x, then z.
    for (auto order : {std::initializer_list<Vector2>{{1, 1}, {0, 0}, {1, 0}, {0, 1}},
                       std::initializer_list<Vector2>{{0, 1}, {1, 0}, {0, 0}, {1, 1}, {0.5f, 0}, {0.5f, 0.5f}}})
    {
        ASSERT_EQ(build(order), 4u);
        EXPECT_EQ(hull[0], Vector2(0, 0));
        EXPECT_EQ(hull[1], Vector2(0, 1));
        EXPECT_EQ(hull[2], Vector2(1, 1));
        EXPECT_EQ(hull[3], Vector2(1, 0));
    }
    EXPECT_EQ(build({{0, 0}, {NAN, 1}, {1, 0}, {INFINITY, 0}, {0, 1}}), 3u) << "points that are no number drop";
    // The corners left are (0, 0), (0, 1) and (1, 0), whose average is a third on both axes.
    EXPECT_EQ(PolygonCentroid2D(hull.data(), 3), Vector2(1.0f / 3, 1.0f / 3));

    // A hull larger than its stack buffer moves to the heap.
    Vector2 storage[kBoxHullStackPoints];
    hull.AssignExternal(storage, kBoxHullStackPoints);
    points.ResizeUninitialized(0);
    // Twenty points at steps of 18 degrees go round the circle without a repeat, so each one is a
    // hull corner and none can be dropped to fit the buffer.
    for (int i = 0; i < 20; ++i)
        points.PushBack(Vector2(std::cos(i * 0.314159f), std::sin(i * 0.314159f)));
    BuildConvexHull2D(hull, points);
    EXPECT_EQ(hull.size(), 20u);
    EXPECT_FALSE(hull.IsBorrowed());
}

TEST(ObstacleGeometry, BoxAvoidanceSegments)
{
    Vector3 corners[kBoxCornerCount];
    BoxCorners(corners, {0, 1, 0}, {1, 1, 2}, kX, kY, kZ);
    DynamicArray<AvoidanceSegment> segments(MemoryCategory::Temporary);
    DynamicArray<Vector2> points(MemoryCategory::Temporary);
    // A box outside the band yields no segments, so callers can take the count as it is.
    EXPECT_EQ(BoxAvoidanceSegments(segments, points, corners, 3, 4, 0.5f), 0) << "above the box";
    ASSERT_EQ(BoxAvoidanceSegments(segments, points, corners, 0.5f, 1.5f, 0.5f), 4);
    // Hull (−1, −2), (−1, 2), (1, 2), (1, −2); segment i is the edge into point i pushed outward.
    EXPECT_EQ(points[0], Vector2(-1, -2));
    EXPECT_EQ(points[3], Vector2(1, -2));
    const AvoidanceSegment expected[4] = {{{1.5f, -2}, {-1.5f, -2}}, {{-1.5f, -2}, {-1.5f, 2}}, {{-1, 2.5f}, {1, 2.5f}},
                                          {{1.5f, 2}, {1.5f, -2}}};
    // Edge 0 runs from (1, −2) to (−1, −2): outward is −z.
    const AvoidanceSegment first = {{1, -2.5f}, {-1, -2.5f}};
    ExpectNear2(segments[0].start, first.start, "edge 0 start");
    ExpectNear2(segments[0].end, first.end, "edge 0 end");
    // Edge 1 runs from (−1, −2) to (−1, 2); outward is −x, so both ends move by 0.5 to x −1.5.
    ExpectNear2(segments[1].start, expected[1].start, "edge 1 start");
    ExpectNear2(segments[1].end, expected[1].end, "edge 1 end");
    ExpectNear2(segments[2].start, expected[2].start, "edge 2 start");
    ExpectNear2(segments[3].end, expected[3].end, "edge 3 end");

    // Edges too short to have a direction push out along the fallback normal.
    BoxCorners(corners, {0, 1, 0}, {1e-7f, 1, 2}, kX, kY, kZ);
    ASSERT_EQ(BoxAvoidanceSegments(segments, points, corners, 0.5f, 1.5f, 0.5f), 4);
    ExpectNear2(segments[2].start - points[1], kAvoidanceFallbackNormal * 0.5f, "short edge");
}

// Unlike the capsule, an agent exactly at the radius does not touch a box. From inside, the depth
// is the distance to the nearest edge plus the radius, so an agent at x 0.5 has to move 0.5 to the
// side at x 1 and another 0.5 to clear it.
TEST(ObstacleGeometry, BoxAndDiscPolygonPenetration)
{
    Vector3 corners[kBoxCornerCount];
    BoxCorners(corners, {0, 1, 0}, {1, 1, 1}, kX, kY, kZ);
    const struct
    {
        Vector3 agent;
        bool touches;
        float depth;
    } cases[] = {
        {{0.5f, 0, 0}, true, 0.5f + 0.5f},   // inside: distance to the crossed edge + R
        {{1.25f, 0, 0}, true, 0.25f},        // outside within R: R − distance
        {{1.5f, 0, 0}, false, 0.0f},         // exactly at R
        {{3, 0, 0}, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        // The −1 shows that a miss really writes 0 to the depth.
        float depth = -1;
        EXPECT_EQ(BoxPenetration(depth, corners, c.agent, 0.5f, 0.5f, 1.5f), c.touches) << c.agent.x;
        EXPECT_NEAR(depth, c.depth, 1e-6f) << c.agent.x;
    }
    float depth = -1;
    EXPECT_FALSE(BoxPenetration(depth, corners, {0, 0, 0}, 0.5f, 3, 4)) << "above the box";
    EXPECT_EQ(depth, 0.0f);
    // A null pointer is accepted together with a count of zero.
    EXPECT_FALSE(DiscPolygonPenetration(depth, nullptr, 0, {0, 0}, 1)) << "an empty outline";
}

} // namespace
