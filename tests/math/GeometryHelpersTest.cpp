/*
 * Checks small geometry helpers against results that can be worked out by hand: box half extents,
 * a matrix axis length, the up axes, the clipped bounds of projected points and degree conversion.
 */
#include "math/AABB.h"
#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/ScalarOps.h"

#include <gtest/gtest.h>

namespace
{

TEST(GeometryHelpersTest, BoxHalfExtentsFirstAxisLengthAndUpAxes)
{
    Vector3 half;
    GetBoxHalfExtents(Vector3(-2, 4, 0), half);
    EXPECT_EQ(half, Vector3(1, 2, 0));
    Matrix4x4 m;
    // The quaternion has unit length (0.36 + 0.64 = 1), so rotation leaves the axis length at the
    // x scale, 3.
    m.SetTRS(Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), Vector3(3, 1, 1));
    EXPECT_NEAR(m.GetFirstAxisLength(), 3.0f, 1e-5f);
    EXPECT_EQ(FixedUpAxes[0], Vector3(0, 1, 0));
    EXPECT_EQ(Dot(FixedUpAxes[0], FixedUpAxes[1]), 0.0f) << "the fallback is never parallel to the primary";
}

// An identity view-projection: clip space is the points' own x and y.
TEST(GeometryHelpersTest, ProjectPointsToRectClipsAtThePlane)
{
    Matrix4x4 identity;
    identity.SetIdentity();
    const Vector3 square[] = {{-1, -1, 1}, {2, -1, 1}, {2, 3, 1}, {-1, 3, 1}};
    Vector2 min, max;
    ASSERT_TRUE(ProjectPointsToRect(square, 4, Plane(Vector3(0, 0, 1), 0), identity, min, max));
    EXPECT_EQ(min, Vector2(-1, -1));
    EXPECT_EQ(max, Vector2(2, 3));

    // Keep x <= 1 only: the square is cut at x = 1.
    ASSERT_TRUE(ProjectPointsToRect(square, 4, Plane(Vector3(-1, 0, 0), 1), identity, min, max));
    EXPECT_EQ(min, Vector2(-1, -1));
    EXPECT_EQ(max, Vector2(1, 3));

    // Every point has z = 1, so its plane value is -1 - 5 = -6 and all are cut away. The rectangle
    // then comes back inverted, with min above max.
    EXPECT_FALSE(ProjectPointsToRect(square, 4, Plane(Vector3(0, 0, -1), -5), identity, min, max))
        << "everything outside";
    EXPECT_GT(min.x, max.x);
}

} // namespace

TEST(DegreesToRadians, FractionOfTheFullCircleTimesTwoPi)
{
    EXPECT_FLOAT_EQ(DegreesToRadians(180.0f), 3.14159265f);
    EXPECT_FLOAT_EQ(DegreesToRadians(-90.0f), -1.57079633f);
    EXPECT_EQ(DegreesToRadians(0.0f), 0.0f);
}
