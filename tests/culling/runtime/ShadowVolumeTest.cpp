/*
 * Checks the plane geometry of shadow culling against cameras whose planes can be worked out by
 * hand. A matrix stored by rows goes through ExtractFrustumPlanes, and the six planes it gives
 * feed the corner, shadow volume and receiver bounds functions, so a wrong sign or order there
 * upsets the later tests too. Planes face inwards: a point is inside when no plane gives it a
 * negative value. The last test takes another path, handing planes straight to a ViewState.
 */
#include "culling/runtime/ShadowVolume.h"
#include "culling/runtime/ViewState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Looking along +z, 90 degrees both ways, near 1, far 10; by rows.
const float kVolumeCamera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9.0f, -10.0f / 9.0f, 0, 0, 1, 0};
// The same with the far plane at infinity.
const float kVolumeInfinite[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 1, 0};
// An orthographic box: x, y in -1 .. 1, z in 0 .. 1.
const float kVolumeBox[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The result is a true distance only for a plane whose normal has length 1; otherwise it is
// scaled, and its sign still tells the side.
float VolumePlaneDistance(const float plane[4], const float p[3])
{
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// The slack lets points that lie on a plane, such as the frustum's own corners, pass despite
// rounding. With a count of 0 every point is inside.
bool VolumeContains(const float (*planes)[4], int32_t count, const float p[3], float slack = 1e-4f)
{
    for (int32_t i = 0; i < count; ++i)
        if (VolumePlaneDistance(planes[i], p) < -slack)
            return false;
    return true;
}

} // namespace

// The order is near, far, right, left, top, bottom. The far plane is the w row minus the z row:
// (0, 0, 1 - 10/9, 10/9), which divided by its length 1/9 gives (0, 0, -1, 10).
TEST(ShadowVolumeTest, FrustumPlanesAreNormalisedInTheirOrderAndTellAFiniteFar)
{
    float planes[6][4];
    // 9 is neither answer, so a flag that was never written fails the check.
    uint8_t finite = 9;
    ExtractFrustumPlanes(kVolumeCamera, planes, finite);
    EXPECT_EQ(finite, 1);
    const float expected[6][4] = {{0, 0, 1, -1},
                                  {0, 0, -1, 10},
                                  {-0.70710678f, 0, 0.70710678f, 0},
                                  {0.70710678f, 0, 0.70710678f, 0},
                                  {0, -0.70710678f, 0.70710678f, 0},
                                  {0, 0.70710678f, 0.70710678f, 0}};
    for (int32_t p = 0; p < 6; ++p)
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(planes[p][i], expected[p][i], 1e-5f) << "plane " << p << " component " << i;

    // Here the w row minus the z row leaves (0, 0, 0, 1), which has no direction to normalise.
    ExtractFrustumPlanes(kVolumeInfinite, planes, finite);
    EXPECT_EQ(finite, 0) << "a far plane of zero normal is not finite";
    // Far normal not zero but facing the same way as the near one.
    const float facing[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0};
    // The near plane is (0, 0, 1, 0) and the w row minus the z row gives (0, 0, 1, 0) again, so
    // the two cannot bound a depth range.
    ExtractFrustumPlanes(facing, planes, finite);
    EXPECT_EQ(finite, 0);
}

TEST(ShadowVolumeTest, CornersListTheNearThenTheFarFaceInCyclicOrder)
{
    float planes[6][4];
    uint8_t finite = 0;
    ExtractFrustumPlanes(kVolumeCamera, planes, finite);
    float corners[8][3];
    FrustumCorners(planes, corners);
    // Right-bottom, right-top, left-top, left-bottom.
    const float signs[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int32_t k = 0; k < 8; ++k)
    {
        // At 90 degrees the half width equals the depth, so the corners lie at 1 on the near face
        // and at 10 on the far one.
        const float z = k < 4 ? 1.0f : 10.0f;
        EXPECT_NEAR(corners[k][0], signs[k % 4][0] * z, 1e-4f) << k;
        EXPECT_NEAR(corners[k][1], signs[k % 4][1] * z, 1e-4f) << k;
        EXPECT_NEAR(corners[k][2], z, 1e-4f) << k;
    }
}

// The far plane is the only one whose normal points against the light, so it is kept as it is. Its
// four edges border faces of the other sign, and each adds a plane parallel to the light: 1 + 4 =
// 5.
TEST(ShadowVolumeTest, ALightAlongTheViewGivesTheFarPlaneAndTheFarSilhouette)
{
    float planes[6][4];
    uint8_t finite = 0;
    ExtractFrustumPlanes(kVolumeCamera, planes, finite);
    const float light[3] = {0, 0, 1};
    float volume[kShadowVolumePlaneRoom][4];
    const int32_t count = BuildShadowVolumePlanes(light, planes, volume);
    ASSERT_EQ(count, 5);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(volume[0][i], planes[1][i]) << "the far plane comes first";
    // Every corner is inside; upstream of the frustum towards the light too,
    // but not beyond the far plane or beside the far face.
    float corners[8][3];
    FrustumCorners(planes, corners);
    for (const auto& corner : corners)
        EXPECT_TRUE(VolumeContains(volume, count, corner));
    // The side planes are x and y within -10 .. 10 at any depth, so 9 passes even at z = -50, far
    // outside the frustum itself, while 10.5 fails at z = 5.
    const float upstream[3] = {9, -9, -50}, behind[3] = {0, 0, 11}, beside[3] = {10.5f, 0, 5};
    EXPECT_TRUE(VolumeContains(volume, count, upstream));
    EXPECT_FALSE(VolumeContains(volume, count, behind));
    EXPECT_FALSE(VolumeContains(volume, count, beside));
    // The far plane has a unit normal, but the silhouette planes are scaled over all four
    // components. For x <= 10 that is (-1, 0, 0, 10) / sqrt(101), so their values are not
    // distances in world units.
    for (int32_t p = 0; p < count; ++p)
    {
        const float* v = volume[p];
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + (p == 0 ? 0.0f : v[3] * v[3]), 1.0f, 1e-5f);
    }
}

TEST(ShadowVolumeTest, FacesThatGiveExactlyZeroCountOnOneSideOfTheirEdges)
{
    // A light along x meets the box's near, far, top and bottom faces at
    // exactly 0: only the four edges of the one face it leaves through are
    // silhouettes, with the face it enters kept.
    float planes[6][4];
    uint8_t finite = 0;
    ExtractFrustumPlanes(kVolumeBox, planes, finite);
    for (const float x : {1.0f, -1.0f})
    {
        const float light[3] = {x, 0, 0};
        float volume[kShadowVolumePlaneRoom][4];
        const int32_t count = BuildShadowVolumePlanes(light, planes, volume);
        EXPECT_EQ(count, 5) << x;
        // For x = 1 the first point passes because no plane closes the volume on the side the
        // light comes from; the second lies past x = 1 and the third above y = 1.
        const float upstream[3] = {-50 * x, 0.5f, 0.5f}, downstream[3] = {2 * x, 0.5f, 0.5f},
                    above[3] = {-50 * x, 1.5f, 0.5f};
        EXPECT_TRUE(VolumeContains(volume, count, upstream));
        EXPECT_FALSE(VolumeContains(volume, count, downstream));
        EXPECT_FALSE(VolumeContains(volume, count, above));
        EXPECT_LE(count, kShadowVolumeMaxPlanes);
    }
}

TEST(ShadowVolumeTest, BasisAndLightRotation)
{
    float basis[16];
    const float diagonal[3] = {1, 1, 1};
    BasisFromDirection(basis, diagonal);
    const float s2 = 0.70710678f, s3 = 0.57735027f;
    // Ties go to x: U = (0, -n.z, n.y) normalised; V = n x U.
    EXPECT_NEAR(basis[4], 0, 1e-6f);
    EXPECT_NEAR(basis[5], -s2, 1e-6f);
    EXPECT_NEAR(basis[6], s2, 1e-6f);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(basis[8 + i], s3, 1e-6f);
    // The cross product of n = s3 * (1, 1, 1) and U = (0, -s2, s2), about (0.816, -0.408, -0.408).
    const float v[3] = {s3 * s2 + s3 * s2, -s3 * s2, -s3 * s2};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(basis[i], v[i], 1e-5f);

    // Looking along the light: the basis of the light.
    float rotation[16], expected[16];
    const float along[3] = {0, 0, 2};
    // The light is parallel to the view direction, so the view cannot supply an x axis across it.
    LightViewRotation(rotation, kVolumeCamera, along);
    BasisFromDirection(expected, along);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(rotation[i], expected[i]) << i;

    // A light straight down: x follows the view, z the light as passed.
    const float down[3] = {0, -3, 0};
    LightViewRotation(rotation, kVolumeCamera, down);
    // The x row is the view's +z, and the y row is the unit light crossed with it. The z row keeps
    // the light's length of 3, so depths under this rotation are scaled by 3.
    const float rows[12] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -3, 0, 0};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_NEAR(rotation[i], rows[i], 1e-6f) << i;
    EXPECT_EQ(rotation[15], 1.0f);
}

TEST(ShadowVolumeTest, ReceiverBoundsProjectionAndProduct)
{
    float planes[6][4];
    uint8_t finite = 0;
    ExtractFrustumPlanes(kVolumeCamera, planes, finite);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float bounds[6];
    const float beside[6] = {50, -1, 2, 60, 1, 3};
    // The frustum reaches only x = 10 and the box starts at 50, so the empty overlap shows as a
    // minimum above the maximum.
    LightSpaceReceiverBounds(bounds, identity, planes, beside);
    EXPECT_GT(bounds[0], bounds[3]) << "a box beside the frustum leaves nothing on x";
    const float overlapping[6] = {-2, -3, 0, 2, 3, 20};
    // The box is the tighter limit on x and y, the frustum on z, where 0 .. 20 is cut to 1 .. 10.
    LightSpaceReceiverBounds(bounds, identity, planes, overlapping);
    const float expected[6] = {-2, -3, 1, 2, 3, 10};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(bounds[i], expected[i], 1e-4f) << i;

    float ortho[16];
    // The bounds hold the minimum and then the maximum; they map to -1 .. 1 on x and y but to 0 ..
    // 1 in depth.
    OrthoProjection(ortho, bounds, bounds + 3);
    float p[3];
    RowMatrix::TransformPoint(ortho, bounds[0], bounds[1], bounds[2], p);
    EXPECT_NEAR(p[0], -1, 1e-6f);
    EXPECT_NEAR(p[1], -1, 1e-6f);
    EXPECT_NEAR(p[2], 0, 1e-6f);
    RowMatrix::TransformPoint(ortho, bounds[3], bounds[4], bounds[5], p);
    EXPECT_NEAR(p[0], 1, 1e-6f);
    EXPECT_NEAR(p[1], 1, 1e-6f);
    EXPECT_NEAR(p[2], 1, 1e-6f);

    // C applied after B, into a third matrix.
    const float b[16] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float c[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float a[16];
    RowMatrix::Multiply(a, b, c);
    // B moves x from 1 to 6 and C doubles it to 12; the other order would give 2 + 5 = 7.
    RowMatrix::TransformPoint(a, 1, 1, 1, p);
    EXPECT_FLOAT_EQ(p[0], 12.0f);
    EXPECT_FLOAT_EQ(p[1], 3.0f);
    EXPECT_FLOAT_EQ(b[3], 5.0f) << "the operands stay as they were";

    float inverse[16];
    ASSERT_TRUE(RowMatrix::Inverse(inverse, kVolumeCamera));
    // Depth 1 is the far plane. The inverse gives z = 1 and w = 0.1, so the expected 10 also
    // relies on TransformPoint dividing by w.
    RowMatrix::TransformPoint(inverse, 0, 0, 1, p);
    EXPECT_NEAR(p[2], 10.0f, 1e-3f);
    const float singular[16] = {};
    EXPECT_FALSE(RowMatrix::Inverse(inverse, singular));
}

TEST(ShadowVolumeTest, AViewStateAsAPlaneSetKeepsAtMostItsSlots)
{
    // x >= -100 in the slots; the planes past them would keep only x >= 100.
    float planes[30][4];
    for (int32_t i = 0; i < 30; ++i)
    {
        planes[i][0] = 1;
        planes[i][1] = planes[i][2] = 0;
        planes[i][3] = i < kViewStateMaxPlanes ? 100.0f : -100.0f;
    }
    ViewState view;
    // If a plane past the slots were kept, it would demand x >= 100 and reject the unit box tested
    // below.
    view.SetPlanes(planes, 30);
    EXPECT_EQ(view.planeCount, kViewStateMaxPlanes);
    EXPECT_EQ(view.planeIndices[21], 21);
    const float low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
    EXPECT_TRUE(view.BoxVisible(low, high)) << "the planes past the slots are dropped, keeping more";
    const float far[3] = {-1e37f, 0, 0};
    EXPECT_FALSE(view.BoxVisible(far, far)) << "the kept planes still cull";
    view.Reset();
    EXPECT_EQ(view.planeCount, 0);
    // With no planes left nothing can be rejected, so the same point that was culled before is
    // visible.
    EXPECT_TRUE(view.BoxVisible(far, far));
}
