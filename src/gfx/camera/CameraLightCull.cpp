/*
 * Takes a snapshot of what light and shadow-caster culling needs from a camera, so that later work
 * can read one block instead of the camera. The fill runs top to bottom with dependencies: the
 * shadow distance and projection values come first, the matrices build on them, and the frustum
 * planes and shadow sphere build on the matrices.
 */
#include "gfx/camera/CameraLightCull.h"

#include "gfx/camera/Camera.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/camera/shadows/ShadowCullingVolumes.h"
#include "app/quality/QualityLevels.h"

#include <algorithm>
#include <iterator>

float Camera::GetShadowDistance() const
{
    const QualityLevels* levels = GetQualityLevels();
    // Without quality levels the far clip stands in. The result is capped by it in any case: a
    // setting of 150 with a far clip of 100 gives 100, a setting of 40 gives 40.
    const float quality = levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().shadowDistance : farClip;
    return std::min(quality, farClip);
}

void FillCameraLightCullData(const Camera& camera, int32_t callerWord0, int32_t callerWord1,
                             const CullingParameters* parameters, CameraLightCullData* out)
{
    if (!out)
        return;
    CameraLightCullData& data = *out;
    const Rect viewport = camera.GetViewportPixels(0);
    data.viewportWidth = viewport.width;
    data.viewportHeight = viewport.height;
    data.shadowDistance = camera.GetShadowDistance();
    camera.GetViewToWorldMatrix(data.cameraToWorld);
    // The view looks down its negative z axis, hence the sign; the fallback covers an axis too
    // short to normalize.
    data.forward = NormalizeSafe(-data.cameraToWorld.GetAxis(2), kShadowFallbackForward);
    data.position = data.cameraToWorld.GetPosition();
    data.cullingMatrix = camera.GetCullingMatrix();
    data.cullingMask = camera.GetCullingMask();
    data.stereo = camera.rendersStereo;
    data.orthographic = camera.GetOrthographic() ? 1 : 0;
    data.orthographicSize = camera.GetOrthographicSize();
    data.viewportHeightWithoutEye = camera.GetViewportPixels(-1).height;

    data.projectionNear = camera.GetNearFromProjection();
    data.projectionFar = camera.GetFarFromProjection();
    data.nearClip = camera.GetNearClip();
    data.farClip = camera.GetFarClip();
    data.fieldOfView = camera.GetFieldOfView();
    data.aspect = camera.GetAspect();
    // Share of the projection's depth that shadows cover: 50 of 200 gives 0.25. A far value of 0
    // gives 0 instead of a division by zero.
    data.shadowRangeFraction = data.projectionFar != 0.0f ? data.shadowDistance / data.projectionFar : 0.0f;

    data.cameraViewProjection = camera.GetViewProjectionMatrix();
    data.cameraViewProjection.Invert(data.clipToWorld);
    const float ratio = data.projectionNear != 0.0f ? data.projectionFar / data.projectionNear : 0.0f;
    // The camera's own matrix is used for culling only if its frustum is a regular perspective
    // one. Other projections are replaced by one built from the clip distances, field of view and
    // aspect.
    if (IsRegularPerspectiveFrustum(data.clipToWorld, data.position, ratio))
    {
        data.cullingViewProjection = data.cameraViewProjection;
    }
    else
    {
        Matrix4x4 projection;
        camera.BuildProjection(data.nearClip, data.farClip, data.fieldOfView, data.aspect, projection);
        data.cullingViewProjection = projection * camera.GetWorldToViewMatrix();
        // clipToWorld still holds the inverse of the rejected matrix, so it is recomputed to match
        // the one now used for culling.
        data.cullingViewProjection.Invert(data.clipToWorld);
    }
    if (data.stereo)
    {
        data.eyeMatrices[0] = camera.GetStereoViewMatrix(0);
        data.eyeMatrices[1] = camera.GetStereoViewMatrix(1);
    }
    camera.BuildProjection(data.projectionNear, data.projectionFar, data.fieldOfView, data.aspect,
                           data.shadowProjection);
    // The shadow distance takes the place of the far clip that the main cull passes, so these
    // planes end where shadows do.
    camera.CalculateFrustumPlanes(data.frustumPlanes, data.cullingViewProjection, data.shadowDistance,
                                  data.planeOffset, false);
    data.farPlaneDistance = data.farClip + data.planeOffset;

    // Both start from defaults, so the stored sphere has defined values even if the computation
    // leaves them alone; shadowSphereValid tells readers whether it succeeded.
    Vector3 center = kShadowFallbackForward;
    float distance = kShadowCullSphereDefaultRadius;
    data.shadowSphereValid =
        ComputeShadowCullSphere(center, data, distance, GetCurrentShadowProjectionMode()) ? 1 : 0;
    data.shadowSphereCenter = center;
    data.shadowSphereRadius = distance;
    data.shadowSphereRadiusSquared = distance * distance;

    std::copy(std::begin(camera.layerCullDistances), std::end(camera.layerCullDistances),
              std::begin(data.layerCullDistances));
    data.sphericalCulling = camera.sphericalLayerCulling;
    data.callerWords[0] = callerWord0;
    data.callerWords[1] = callerWord1;
    // Only the address is kept, so the parameters must outlive this block.
    data.cullingParameters = parameters;
}
