/*
 * Checks that FillCameraLightCullData copies a camera's matrices, clip planes and layer settings
 * into the block that light culling reads. Both tests build a camera through the shared fixture,
 * change a few settings, run one fill and compare the result with the camera's own getters or with
 * a projection rebuilt by BuildProjection. The first covers a plain perspective camera field by
 * field, the second a projection whose culling matrix must differ from the one it renders with.
 */
#include "CameraTestSupport.h"

#include "gfx/camera/CameraLightCull.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/camera/shadows/ShadowCullingVolumes.h"

namespace
{

using CameraLightCullTest = CameraFixture;

bool Near(const Matrix4x4& a, const Matrix4x4& b, float tolerance = 1e-4f)
{
    return Matrix4x4::ApproximatelyEqual(a, b, tolerance);
}

TEST_F(CameraLightCullTest, ARegularCameraFillsEveryFieldFromItsOwnMatrices)
{
    Camera* camera = MakeCamera(Vector3(1, 2, 3));
    camera->SetFarClip(200.0f);
    // The far clip, layer distance and spherical flag are given distinct values, so a field that
    // was left unfilled or filled from the wrong source shows up below.
    camera->layerCullDistances[4] = 25.0f;
    camera->sphericalLayerCulling = 1;
    CullingParameters parameters;
    CameraLightCullData data;
    FillCameraLightCullData(*camera, 0, -1, &parameters, &data);

    EXPECT_TRUE(Near(data.cullingViewProjection, camera->GetViewProjectionMatrix()));
    EXPECT_TRUE(Near(data.cameraViewProjection, camera->GetViewProjectionMatrix()));
    Matrix4x4 identity;
    identity.SetIdentity();
    // The product with the inverse collects rounding error from both matrices, hence a tolerance
    // ten times looser than the default.
    EXPECT_TRUE(Near(data.clipToWorld * data.cullingViewProjection, identity, 1e-3f));
    EXPECT_EQ(data.position, Vector3(1, 2, 3));
    EXPECT_NEAR(data.forward.z, 1.0f, 1e-5f) << "an unrotated camera looks along +z of the world";
    EXPECT_TRUE(Near(data.cullingMatrix, camera->GetCullingMatrix()));
    EXPECT_EQ(data.cullingMask, camera->GetCullingMask());
    EXPECT_EQ(data.viewportWidth, 800.0f);
    EXPECT_EQ(data.viewportHeight, 600.0f);
    EXPECT_EQ(data.viewportHeightWithoutEye, 600.0f);
    EXPECT_EQ(data.orthographic, 0);
    EXPECT_EQ(data.orthographicSize, camera->GetOrthographicSize());
    EXPECT_EQ(data.nearClip, camera->GetNearClip());
    EXPECT_EQ(data.farClip, 200.0f);
    EXPECT_EQ(data.projectionNear, camera->GetNearClip());
    EXPECT_EQ(data.projectionFar, 200.0f);
    EXPECT_EQ(data.fieldOfView, camera->GetFieldOfView());
    EXPECT_EQ(data.aspect, camera->GetAspect());
    // Without quality levels the far clip limits the shadows.
    EXPECT_EQ(data.shadowDistance, 200.0f);
    EXPECT_FLOAT_EQ(data.shadowRangeFraction, 1.0f);
    Matrix4x4 projection;
    camera->BuildProjection(data.projectionNear, data.projectionFar, data.fieldOfView, data.aspect, projection);
    EXPECT_TRUE(Near(data.shadowProjection, projection));
    // The far plane at the shadow distance along the view, the offset the camera's axis position.
    EXPECT_FLOAT_EQ(data.planeOffset, 3.0f);
    EXPECT_FLOAT_EQ(data.farPlaneDistance, 200.0f + 3.0f);
    EXPECT_NEAR(data.frustumPlanes.planes[kFrustumFar].GetDistanceToPoint(Vector3(1, 2, 3 + 200.0f)), 0.0f, 1e-3f);
    EXPECT_EQ(data.shadowSphereValid, 0);
    EXPECT_EQ(data.shadowSphereRadius, kShadowCullSphereDefaultRadius);
    EXPECT_EQ(data.shadowSphereRadiusSquared, kShadowCullSphereDefaultRadius * kShadowCullSphereDefaultRadius);
    EXPECT_EQ(data.layerCullDistances[4], 25.0f);
    EXPECT_EQ(data.sphericalCulling, 1);
    EXPECT_EQ(data.callerWords[0], 0);
    EXPECT_EQ(data.callerWords[1], -1);
    EXPECT_EQ(data.cullingParameters, &parameters);
    FillCameraLightCullData(*camera, 0, -1, &parameters, nullptr); // a failed allocation: nothing
}

TEST_F(CameraLightCullTest, AnObliqueProjectionIsCulledWithTheRebuiltStandardOne)
{
    Camera* camera = MakeCamera();
    Matrix4x4 oblique = camera->GetProjectionMatrix();
    // One changed element is enough to make the projection non-standard while near, far, field of
    // view and aspect stay as the camera has them.
    oblique.Get(2, 0) = 0.4f;
    camera->SetProjectionMatrix(oblique);
    CameraLightCullData data;
    FillCameraLightCullData(*camera, 0, -1, nullptr, &data);
    EXPECT_TRUE(Near(data.cameraViewProjection, camera->GetViewProjectionMatrix()));
    // The two matrices have to part here: rendering keeps the oblique projection, culling does
    // not.
    EXPECT_FALSE(Near(data.cullingViewProjection, camera->GetViewProjectionMatrix()));
    Matrix4x4 standard;
    camera->BuildProjection(camera->GetNearClip(), camera->GetFarClip(), camera->GetFieldOfView(),
                            camera->GetAspect(), standard);
    EXPECT_TRUE(Near(data.cullingViewProjection, standard * camera->GetWorldToViewMatrix()));
}

} // namespace
