#include "gfx/camera/shadows/ShadowCullingVolumes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A camera at the origin looking down -z: 60 degrees, aspect 1, near 1, far 100.
struct TestFrustum
{
    TestFrustum()
    {
        projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
        projection.Invert(clipToWorld);
        ExtractFrustumPlanes(projection, planes);
        FrustumCornersFromInverseMatrix(clipToWorld, corners);
    }
    CasterCullingPlanes Build(int32_t type, const Vector3& light, const uint8_t* skips = kNoSkips) const
    {
        CasterCullingPlanes out;
        BuildCasterCullingPlanes(false, planes, clipToWorld, Vector3(), 1.0f, 1.0f, type, light, out, skips);
        return out;
    }
    static constexpr uint8_t kNoSkips[6] = {0, 0, 0, 0, 0, 0};
    Matrix4x4 projection, clipToWorld;
    FrustumPlanes planes;
    Vector3 corners[8];
};

bool SamePlane(const Plane& a, const Plane& b)
{
    return (a.m_Normal - b.m_Normal).Magnitude() < 1e-4f && std::fabs(a.m_Distance - b.m_Distance) < 1e-3f;
}

} // namespace

TEST(ShadowCullingVolumesTest, DirectionalLightAlongTheViewKeepsFacingAndSilhouettePlanes)
{
    const TestFrustum frustum;
    const CasterCullingPlanes planes = frustum.Build(1, Vector3(0, 0, -1));
    // Only the far plane faces a light shining along the view; its four edges
    // with the side planes are the silhouette.
    ASSERT_EQ(planes.count, 5);
    EXPECT_TRUE(SamePlane(planes.planes[0], frustum.planes.planes[kFrustumFar]));
    for (int32_t i = 0; i < planes.count; ++i)
    {
        for (const Vector3& corner : frustum.corners)
            EXPECT_GE(planes.planes[i].GetDistanceToPoint(corner), -1e-2f) << "plane " << i << " cuts the frustum";
        // Silhouette planes run along the light.
        if (i > 0)
        {
            EXPECT_NEAR(Dot(planes.planes[i].m_Normal, Vector3(0, 0, -1)), 0.0f, 1e-4f);
        }
    }
    // A skipped plane and its edges stay out.
    const uint8_t skipFar[6] = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(frustum.Build(1, Vector3(0, 0, -1), skipFar).count, 0);
    // A light from the side: never more than ten planes.
    EXPECT_LE(frustum.Build(1, Normalize(Vector3(1, 0.2f, 0.3f))).count, kMaxCasterCullingPlanes);
}

TEST(ShadowCullingVolumesTest, LocalLightJustInsideAPlaneMakesItUnusable)
{
    const TestFrustum frustum;
    // Beyond the far plane and just inside the left one.
    Vector3 light(-80.0f, 0.0f, -150.0f);
    const Plane& left = frustum.planes.planes[kFrustumLeft];
    light = light - left.m_Normal * (left.GetDistanceToPoint(light) - 0.0005f);
    const CasterCullingPlanes unusable = frustum.Build(2, light);
    // Facing: the four sides and near. Silhouette edges: the far plane's with
    // right, bottom and top; the left plane is unusable and its edge gives none.
    EXPECT_EQ(unusable.count, 8);
    EXPECT_TRUE(SamePlane(unusable.planes[0], left));

    light = light + left.m_Normal * 5.0f;
    EXPECT_EQ(frustum.Build(2, light).count, 9) << "deeper inside, the left plane and its far edge return";
}

TEST(ShadowCullingVolumesTest, AnEdgeParallelToADirectionalLightGivesNoPlane)
{
    const TestFrustum frustum;
    // The left-bottom edge runs from near corner 0 to far corner 4.
    const Vector3 along = Normalize(frustum.corners[4] - frustum.corners[0]);
    Plane plane;
    EXPECT_FALSE(BuildSilhouetteEdgePlane(kFrustumLeft, kFrustumBottom, false, frustum.planes, frustum.clipToWorld,
                                          Vector3(), 1.0f, 1.0f, kFrustumFar, 1, along, plane));
    EXPECT_TRUE(BuildSilhouetteEdgePlane(kFrustumLeft, kFrustumBottom, false, frustum.planes, frustum.clipToWorld,
                                         Vector3(), 1.0f, 1.0f, kFrustumFar, 1, Vector3(0, -1, 0), plane));
}

TEST(ShadowCullingVolumesTest, ShadowCullSphereByProjectionMode)
{
    CameraLightCullData camera;
    camera.position = Vector3(1, 2, 3);
    camera.forward = Vector3(0, 0, -1);
    camera.shadowDistance = 40.0f;
    camera.fieldOfView = 60.0f;
    Vector3 center = kShadowFallbackForward;
    float distance = kShadowCullSphereDefaultRadius;
    EXPECT_FALSE(ComputeShadowCullSphere(center, camera, distance, 0));
    EXPECT_EQ(center, kShadowFallbackForward);
    EXPECT_EQ(distance, kShadowCullSphereDefaultRadius);

    ASSERT_TRUE(ComputeShadowCullSphere(center, camera, distance, 1));
    const float f = ComputeShadowRangeOffset(false, 60.0f);
    EXPECT_GT(f, 0.0f);
    EXPECT_NEAR(center.z, 3.0f - f * 40.0f, 1e-4f);
    EXPECT_EQ(center.x, 1.0f);
    EXPECT_NEAR(distance, (1.0f - f) * 40.0f, 1e-4f);
    EXPECT_EQ(ComputeShadowRangeOffset(true, 60.0f), kOrthographicShadowRangeOffset);
    EXPECT_EQ(ComputeShadowRangeOffset(false, 360.0f), 0.0f) << "clamped";
}

TEST(ShadowCullingVolumesTest, RegularAndObliqueProjections)
{
    const TestFrustum frustum;
    EXPECT_TRUE(IsRegularPerspectiveFrustum(frustum.clipToWorld, Vector3(), 100.0f));
    Matrix4x4 oblique = frustum.projection;
    oblique.Get(2, 0) = 0.5f; // the near plane tilts with x
    Matrix4x4 inverse;
    oblique.Invert(inverse);
    EXPECT_FALSE(IsRegularPerspectiveFrustum(inverse, Vector3(), 100.0f));
}

TEST(ShadowCullingVolumesTest, CascadeAssignment)
{
    const TestFrustum frustum;
    CameraLightCullData camera;
    camera.frustumPlanes = frustum.planes;
    camera.clipToWorld = frustum.clipToWorld;
    camera.nearClip = camera.projectionNear = 1.0f;
    camera.projectionFar = 100.0f;
    camera.shadowDistance = 100.0f;
    Matrix4x4 lightMatrix;
    lightMatrix.SetIdentity(); // side axes x and y, shining along -z
    const AABB casters[] = {AABB(Vector3(0, 0, -5), Vector3(1, 1, 1)), AABB(Vector3(30, 0, -60), Vector3(1, 1, 1))};
    ShadowCascade cascades[2];
    cascades[0] = {1.0f, 20.0f, Vector3(0, 0, -10), 12.0f};
    cascades[1] = {20.0f, 100.0f, Vector3(0, 0, -60), 60.0f};

    uint8_t masks[2] = {0xAA, 0xAA};
    // The light shines towards the camera, so the cascades' near planes face it.
    const Vector3 towardsCamera(0, 0, 1);
    AssignCastersToCascades(casters, 2, cascades, 1, lightMatrix, towardsCamera, camera, 2, masks);
    EXPECT_EQ(masks[0], 0xAA) << "one cascade of a non-directional light: nothing";

    AssignCastersToCascades(casters, 2, cascades, 1, lightMatrix, towardsCamera, camera, 1, masks);
    EXPECT_EQ(masks[0], 0x1);
    EXPECT_EQ(masks[1], 0x0) << "the second caster's projection misses the sphere";

    AssignCastersToCascades(casters, 2, cascades, 2, lightMatrix, towardsCamera, camera, 1, masks);
    // Caster 0 touches both spheres, but lies in front of the second cascade's
    // near plane (its start at 20).
    EXPECT_EQ(masks[0], 0x1);
    EXPECT_EQ(masks[1], 0x2);
}

TEST(ShadowCullingVolumesTest, FadeParameters)
{
    Vector4 fade;
    ComputeShadowFadeParameters(200.0f, 0.75f, 10.0f, 50.0f, fade);
    const float start = 50.0f - 10.0f * kShadowFadeBandFactor;
    EXPECT_FLOAT_EQ(fade.x, 0.25f);
    EXPECT_FLOAT_EQ(fade.y, 20.0f);
    EXPECT_FLOAT_EQ(fade.z, 1.0f / (50.0f - start));
    EXPECT_FLOAT_EQ(fade.w, -start * fade.z);
    ComputeShadowFadeParameters(200.0f, 0.75f, 10.0f, 0.0f, fade);
    EXPECT_FLOAT_EQ(fade.x, 0.25f);
    EXPECT_EQ(fade.y, kShadowFadeNoDistanceY);
    EXPECT_EQ(fade.z, 0.0f);
    EXPECT_EQ(fade.w, 1.0f);
}
