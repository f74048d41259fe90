/*
 * Exercises clipping, triangulation, bounds and alpha tracing on small paths whose results can be
 * worked out by hand. Paths come from MakePath, are clipped in place or put into a builder, and
 * are read back as points. Triangulation is judged by counts and signed areas, not by exact
 * indices, so a different valid split of the same polygon also passes. The bounds test keeps one
 * builder throughout, and tracing replaces the paths it held before.
 */
#include "gfx/textures/shapes/PolygonShapeBuilder.h"

#include "../../../math/PolygonPathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Half the cross product of two edges: positive for one winding, negative for the other. t is the
// position of the triangle's first index, so callers step it by three. (0,0), (2,0), (2,2) gives
// 0.5 * (2 * 2 - 0 * 2) = 2.
float TriangleArea(const DynamicArray<Vector2>& p, const DynamicArray<uint16_t>& idx, uint32_t t)
{
    const Vector2 &a = p[idx[t]], &b = p[idx[t + 1]], &c = p[idx[t + 2]];
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

TEST(PolygonShapeBuilder, ClipPathLimitsAPathToTheArea)
{
    // All three corners lie outside the 2 x 4 area, so every surviving point comes from a cut. The
    // slanted side follows y = x + 3 and crosses the area from (0,3) to (1,4).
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

// Either winding, convex or not: the triangles cover the polygon's area once,
// none turning against the others.
TEST(PolygonShapeBuilder, TriangulateCutsPathsIntoTrianglesOverSharedPoints)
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
        EXPECT_EQ(points.size(), c.path.size()) << c.what << ": a two-point path encloses nothing";
        // A simple polygon with n corners splits into n - 2 triangles, so the L shape needs 3 * 4
        // = 12 indices.
        ASSERT_EQ(indices.size(), 3 * (c.path.size() - 2)) << c.what;
        float total = 0;
        const float first = TriangleArea(points, indices, 0);
        for (uint32_t t = 0; t < indices.size(); t += 3)
        {
            const float area = TriangleArea(points, indices, t);
            // The sweep may leave slivers of zero area between collinear corners.
            EXPECT_GE(area * first, 0) << c.what;
            // Summing absolute areas makes both windings comparable: a lost triangle lowers the
            // total, a doubled one raises it.
            total += std::fabs(area);
        }
        EXPECT_FLOAT_EQ(total, c.area) << c.what;
    }
}

TEST(PolygonShapeBuilder, BoundsAreTheOutlinesBoundsAndTracingFillsThePaths)
{
    PolygonShapeBuilder builder;
    // The odd start value shows that a failed call leaves the rectangle alone.
    Rect bounds(7, 7, 7, 7);
    EXPECT_FALSE(builder.GetBounds(bounds));
    EXPECT_EQ(bounds, Rect(7, 7, 7, 7));
    builder.SetImageSize(4, 10);
    builder.GetPaths().Resize(2);
    builder.GetPaths()[0] = MakePath({{1, 2}, {3, -1}});
    builder.GetPaths()[1] = MakePath({{-2, 5}, {5, 6}});
    ASSERT_TRUE(builder.GetBounds(bounds));
    EXPECT_EQ(bounds, Rect(0, 0, 4, 6)) << "clamped to the image";

    // A 2 x 2 opaque block in a 4 x 4 image, no dilation, no extrusion.
    PackedColor pixels[16] = {};
    // Columns 1 and 2 of rows 1 and 2, in an image four pixels wide.
    for (int i : {5, 6, 9, 10})
        pixels[i] = PackedColor(1, 2, 3, 255);
    builder.TraceAlpha(pixels, 4, 4, 0.0f, 0, true, 0, 0.0f, true);
    ASSERT_EQ(builder.GetPaths().GetPathCount(), 1u);
    EXPECT_EQ(Points(builder.GetPaths()[0]).size(), 4u);
    ASSERT_TRUE(builder.GetBounds(bounds));
    EXPECT_EQ(bounds, Rect(1, 1, 2, 2));
    DynamicArray<Vector2> points(MemoryCategory::Default);
    DynamicArray<uint16_t> indices(MemoryCategory::Default);
    builder.Triangulate(points, indices, true);
    EXPECT_EQ(points.size(), 4u);
    EXPECT_EQ(indices.size(), 6u);
}

} // namespace
