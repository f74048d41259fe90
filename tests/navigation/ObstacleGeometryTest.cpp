#include "navigation/CrowdSimulation.h"
#include "navigation/ObstacleGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// An axis-aligned box's corners, numbered by bits (x, y, z).
void BoxCorners(Vector3* out, const Vector3& center, const Vector3& half)
{
    for (int c = 0; c < kBoxCornerCount; ++c)
        out[c] = Vector3(center.x + ((c & 1) ? half.x : -half.x), center.y + ((c & 2) ? half.y : -half.y),
                         center.z + ((c & 4) ? half.z : -half.z));
}

TEST(ObstacleGeometry, BoundsHalfExtents)
{
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_EQ(BoxBoundsHalfExtents({1, 2, 3}, x, y, z), Vector3(1, 2, 3));
    EXPECT_EQ(BoxBoundsHalfExtents({1, 2, 3}, z, x, y), Vector3(2, 3, 1));
    EXPECT_EQ(CapsuleBoundsHalfExtents({0.5f, 2, 0.25f}, x, y, z), Vector3(0.5f, 2, 0.5f));
    EXPECT_EQ(CapsuleBoundsHalfExtents({0.5f, 2, 0.25f}, y, x, z), Vector3(2, 0.5f, 0.5f));
    EXPECT_EQ(CapsuleBoundsHalfExtents({1, 0.5f, 1}, x, y, z), Vector3(1, 1, 1)) << "a sphere";
}

TEST(ObstacleGeometry, SliceBox)
{
    Vector3 corners[8], edges[kBoxSliceMaxPoints], points[kBoxSliceMaxPoints];
    BoxCorners(corners, {0, 1, 0}, {1, 1, 2});
    const struct
    {
        float bottom, top;
        int32_t count;
    } cases[] = {{0.5f, 1.5f, 4}, {-1, 3, 4}, {2.5f, 3, 0}, {-2, -0.5f, 0}, {1.9f, 2.5f, 4}};
    for (const auto& c : cases)
    {
        const int32_t n = SliceBox(edges, points, corners, c.bottom, c.top, 0.5f);
        EXPECT_EQ(n, c.count) << c.bottom << ".." << c.top;
        float area = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            const Vector3& p = points[(i + n - 1) % n];
            EXPECT_NEAR(edges[i].x, points[i].x - p.x, 1e-5f);
            area += p.x * points[i].z - points[i].x * p.z;
        }
        if (n == 4)
        {
            EXPECT_NEAR(area / 2.0f, 8.0f, 1e-4f) << "counter-clockwise, 2 × 4";
        }
    }
    // A box turned 45° about z: the slab through its middle is narrower.
    const float s = std::sqrt(0.5f);
    for (int c = 0; c < kBoxCornerCount; ++c)
    {
        const float lx = (c & 1) ? 1.0f : -1.0f, ly = (c & 2) ? 1.0f : -1.0f, lz = (c & 4) ? 1.0f : -1.0f;
        corners[c] = Vector3(s * (lx - ly), s * (lx + ly), lz);
    }
    const int32_t n = SliceBox(edges, points, corners, 0.2f, 0.4f, 0.5f);
    ASSERT_GE(n, 4);
    float maxX = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        maxX = std::max(maxX, points[i].x);
    EXPECT_NEAR(maxX, 2.0f * s - 0.2f, 1e-4f);
}

TEST(ObstacleGeometry, SliceCapsule)
{
    Vector3 points[2];
    float radius = 0.0f;
    const Vector3 up(0, 1, 0);
    // Upright capsule of radius 0.5 from y 0 to 3 (segment 0.5..2.5).
    const Vector3 at(1, 1.5f, 2), extents(0.5f, 1.5f, 0.5f);
    EXPECT_EQ(SliceCapsule(points, radius, at, extents, up, 1, 2), 1);
    EXPECT_EQ(radius, 0.5f);
    EXPECT_EQ(points[0], Vector3(1, 0, 2));
    EXPECT_EQ(SliceCapsule(points, radius, at, extents, up, 3.5f, 4), 0);
    EXPECT_EQ(SliceCapsule(points, radius, at, extents, up, 2.8f, 4), 1);
    EXPECT_NEAR(radius, std::sqrt(0.25f - 0.09f), 1e-5f) << "only the cap";
    // Lying along x: the part of the segment inside the slab.
    const Vector3 lying(1, 0, 0);
    EXPECT_EQ(SliceCapsule(points, radius, Vector3(0, 0.5f, 0), Vector3(0.5f, 2, 0.5f), lying, 0, 1), 2);
    EXPECT_EQ(radius, 0.5f);
    EXPECT_NEAR(points[0].x, -1.5f, 1e-5f);
    EXPECT_NEAR(points[1].x, 1.5f, 1e-5f);
    const Vector3 tilted = Vector3(1, 1, 0) * std::sqrt(0.5f);
    EXPECT_EQ(SliceCapsule(points, radius, Vector3(0, 0, 0), Vector3(0.25f, 2.25f, 0.25f), tilted, 0, 0.5f), 2);
    EXPECT_NEAR(points[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(points[1].x, 0.5f, 1e-5f);
}

TEST(ObstacleGeometry, CirclePenetration)
{
    Vector3 corners[8];
    BoxCorners(corners, {0, 1, 0}, {1, 1, 1});
    const struct
    {
        Vector3 center;
        float radius;
        bool touches;
        float depth;
    } boxCases[] = {{{2, 0, 0}, 0.5f, false, 0}, {{1.25f, 0, 0}, 0.5f, true, 0.25f}, {{0.5f, 0, 0}, 0.5f, true, 1.0f},
                    {{0, 0, 0}, 0.25f, true, 1.25f}};
    for (const auto& c : boxCases)
    {
        float depth = -1.0f;
        EXPECT_EQ(BoxCirclePenetration(depth, corners, c.center, c.radius, 0.5f, 1.5f), c.touches) << c.center.x;
        EXPECT_NEAR(depth, c.depth, 1e-5f) << c.center.x;
    }
    float depth = -1.0f;
    EXPECT_FALSE(BoxCirclePenetration(depth, corners, {0, 0, 0}, 0.5f, 3, 4)) << "above the box";
    EXPECT_EQ(depth, 0.0f);

    const Vector3 up(0, 1, 0), extents(0.5f, 1.5f, 0.5f), at(0, 1.5f, 0);
    EXPECT_TRUE(CapsuleCirclePenetration(depth, at, extents, up, {0.75f, 0, 0}, 0.5f, 1, 2));
    EXPECT_NEAR(depth, 0.25f, 1e-5f);
    EXPECT_FALSE(CapsuleCirclePenetration(depth, at, extents, up, {1.5f, 0, 0}, 0.5f, 1, 2));
    EXPECT_EQ(depth, 0.0f);
    EXPECT_TRUE(CapsuleCirclePenetration(depth, Vector3(0, 0.5f, 0), Vector3(0.5f, 2, 0.5f), Vector3(1, 0, 0),
                                         {1, 0, 0.75f}, 0.5f, 0, 1));
    EXPECT_NEAR(depth, 0.25f, 1e-5f);
}

} // namespace
