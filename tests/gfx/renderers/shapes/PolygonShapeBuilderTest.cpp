/*
 * Tests the steps that turn outline paths into a polygon shape: clipping to an area,
 * triangulation, bounds and alpha tracing. Triangulation is checked by properties such as covered
 * area and winding, so the results don't depend on where the cuts are made.
 */
#include "gfx/renderers/shapes/PolygonShapeBuilder.h"

#include "../../../math/PolygonPathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Signed area from the cross product of two edges, with t the position of the triangle's first
// index: positive for counter-clockwise corners, negative for clockwise ones.
float TriangleArea(const DynamicArray<Vector2>& p, const DynamicArray<uint16_t>& idx, uint32_t t)
{
    const Vector2 &a = p[idx[t]], &b = p[idx[t + 1]], &c = p[idx[t + 2]];
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

TEST(PolygonShapeBuilder, ClipPathLimitsAPathToTheArea)
{
    // The slanted edge is y = x + 3, so it crosses the border of the 2 by 4 area at (0, 3) and (1,
    // 4), and clipping adds corners to the triangle.
    PolygonPath path = MakePath({{-2, 1}, {3, 1}, {3, 6}});
    PolygonShapeBuilder::ClipPath(path, 2, 4);
    const std::vector<Vector2> points = Points(path);
    for (const Vector2& p : points)
        EXPECT_TRUE(p.x >= 0 && p.x <= 2 && p.y >= 0 && p.y <= 4) << p.x << ", " << p.y;
    // The bottom edge is cut at both sides of the area.
    EXPECT_EQ(std::count(points.begin(), points.end(), Vector2(0, 1)), 1);
    EXPECT_EQ(std::count(points.begin(), points.end(), Vector2(2, 1)), 1);
    EXPECT_GE(points.size(), 3u);
    PolygonPath outside = MakePath({{5, 5}, {6, 5}, {6, 6}});
    PolygonShapeBuilder::ClipPath(outside, 2, 4);
    EXPECT_TRUE(outside.empty());
}

// Either winding, convex or not: the triangles cover the polygon's area once, counter-clockwise.
TEST(PolygonShapeBuilder, TriangulateCutsSimplePathsIntoCounterClockwiseTriangles)
{
    const struct
    {
        const char* what;
        PolygonPath path;
        float area;
    } cases[] = {{"square", MakePath({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), 4},
                 {"clockwise square", MakePath({{0, 0}, {0, 2}, {2, 2}, {2, 0}}), 4},
                 {"L shape", MakePath({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}), 3}};
    for (const auto& c : cases)
    {
        PolygonShapeBuilder builder;
        builder.GetPaths().Resize(2);
        builder.GetPaths()[0] = c.path;
        builder.GetPaths()[1] = MakePath({{5, 5}, {6, 6}});
        DynamicArray<Vector2> points(MemoryCategory::Default);
        DynamicArray<uint16_t> indices(MemoryCategory::Default);
        builder.Triangulate(points, indices, false);
        EXPECT_EQ(points.size(), c.path.size()) << c.what << ": a two-point path is no polygon";
        // A simple polygon of n points cuts into n - 2 triangles: the L shape's 6 points give 4
        // triangles and 12 indices.
        ASSERT_EQ(indices.size(), 3 * (c.path.size() - 2)) << c.what;
        float total = 0;
        for (uint32_t t = 0; t < indices.size(); t += 3)
        {
            const float area = TriangleArea(points, indices, t);
            // Checked per triangle, since in the total a flipped one could cancel an overlap.
            EXPECT_GT(area, 0) << c.what;
            total += area;
        }
        EXPECT_FLOAT_EQ(total, c.area) << c.what;
    }
}

TEST(PolygonShapeBuilder, BoundsCoverEveryPointAndTracingGivesNoPathsYet)
{
    PolygonShapeBuilder builder;
    Rect bounds(7, 7, 7, 7);
    EXPECT_FALSE(builder.GetBounds(bounds));
    EXPECT_EQ(bounds, Rect(7, 7, 7, 7));
    builder.GetPaths().Resize(2);
    builder.GetPaths()[0] = MakePath({{1, 2}, {3, -1}});
    builder.GetPaths()[1] = MakePath({{-2, 5}});
    ASSERT_TRUE(builder.GetBounds(bounds));
    // Corner and size over both paths: x from -2 to 3 is 5 wide, y from -1 to 5 is 6 high.
    EXPECT_EQ(bounds, Rect(-2, -1, 5, 6));
    const PackedColor pixels[4] = {};
    // The builder still holds two paths here, so the count of 0 shows that tracing drops earlier
    // ones.
    builder.TraceAlpha(pixels, 2, 2, 0.5f, 0, true, 1, 1, true);
    EXPECT_EQ(builder.GetPaths().GetPathCount(), 0u);
}

} // namespace
