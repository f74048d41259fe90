/*
 * Decides which shadow casters can matter to a camera's view and to its shadow cascades.
 * BuildCasterCullingPlanes keeps the frustum planes that face the light and closes the gaps with
 * planes from BuildSilhouetteEdgePlane, so the volume reaches from the view towards the light.
 * AssignCastersToCascades applies it to the cascade splits, adds a circle test for directional
 * lights and leaves one bit per cascade in a caster's mask. Plane normals point into the volume;
 * the sign tests and the plane shifts rely on that. The remaining functions supply the cull
 * sphere, the frustum check and the fade values.
 */
#include "gfx/camera/shadows/ShadowCullingVolumes.h"

#include "app/quality/QualityLevels.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kDirectionalLight = 1;

// The clip-space face of each plane of FrustumPlanes.
constexpr Vector3 kClipFaceDirection[6] = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
                                           {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}};

Vector3 ClipToWorld(const Matrix4x4& clipToWorld, const Vector3& clip)
{
    const Vector4 p = clipToWorld.Multiply(Vector4(clip, 1.0f));
    if (std::fabs(p.w) > kSilhouetteWEpsilon)
        return Vector3(p.x, p.y, p.z) / p.w;
    return Vector3();
}

// The clip axis perpendicular to both planes of an edge.
int32_t ThirdAxisPlane(int32_t a, int32_t b)
{
    // The sum is 0 on the axis that neither plane uses: planes 0 and 3 give (1, 1, 0), so their
    // edge runs along z.
    const Vector3 axis = Abs(kClipFaceDirection[a]) + Abs(kClipFaceDirection[b]);
    if (axis.x == 0.0f)
        return kFrustumRight;
    if (axis.y == 0.0f)
        return kFrustumTop;
    return kFrustumFar;
}

} // namespace

// In a perspective frustum seen from position, a far corner is the near corner pushed out along
// its ray by farOverNear. An orthographic frustum fails, since its corner rays do not meet at
// position. The tolerance applies to squared lengths: 0.0001 would allow 1 percent of the edge.
bool IsRegularPerspectiveFrustum(const Matrix4x4& clipToWorld, const Vector3& position, float farOverNear)
{
    static constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (const auto& corner : kCorners)
    {
        const Vector3 nearCorner = ClipToWorld(clipToWorld, Vector3(corner[0], corner[1], -1.0f));
        const Vector3 farCorner = ClipToWorld(clipToWorld, Vector3(corner[0], corner[1], 1.0f));
        const Vector3 onRay = position + (nearCorner - position) * farOverNear;
        if ((onRay - farCorner).SqrMagnitude() > kFrustumRegularityTolerance * (farCorner - nearCorner).SqrMagnitude())
            return false;
    }
    return true;
}

float ComputeShadowRangeOffset(bool orthographic, float fieldOfView)
{
    if (orthographic)
        return kOrthographicShadowRangeOffset;
    return std::clamp(1.0f - fieldOfView / kShadowRangeOffsetFovDivisor, 0.0f, 1.0f) * kShadowRangeOffsetFactor;
}

// The centre moves forward by f * d and the rest of d is the reach, so the sphere ends at the
// shadow distance: d 100 and f 0.2 give a centre 20 ahead and a reach of 80. On false neither
// output is written.
bool ComputeShadowCullSphere(Vector3& center, const CameraLightCullData& camera, float& distance,
                             int32_t shadowProjectionMode)
{
    if (shadowProjectionMode == 0)
        return false;
    const float d = camera.shadowDistance;
    const float f = ComputeShadowRangeOffset(camera.orthographic != 0, camera.fieldOfView);
    center = camera.position + camera.forward * (f * d);
    distance = (1.0f - f) * d;
    return true;
}

int32_t GetCurrentShadowProjectionMode()
{
    const QualityLevels* levels = GetQualityLevels();
    if (!levels || levels->GetLevels().empty())
        return 0;
    return levels->GetCurrentLevel().shadowProjectionMode;
}

void GetShadowCullSphere(const CameraLightCullData& camera, Vector4& centerAndValid, float& distance, float& radius)
{
    centerAndValid = Vector4(camera.shadowSphereCenter, camera.shadowSphereValid ? 1.0f : 0.0f);
    distance = camera.shadowDistance;
    radius = camera.shadowSphereRadius;
}

// Planes a and b meet in the edge, and c is a face on the axis along which it runs. lightVector is
// a direction for a directional light, a position for others. Returns false, with out untouched,
// when the edge has almost no length or lines up with the light.
bool BuildSilhouetteEdgePlane(int32_t a, int32_t b, bool orthographic, const FrustumPlanes& cameraPlanes,
                              const Matrix4x4& clipToWorld, const Vector3& cameraPosition, float nearScale,
                              float farScale, int32_t c, int32_t lightType, const Vector3& lightVector, Plane& out)
{
    const Vector3 corner = kClipFaceDirection[a] + kClipFaceDirection[b];
    const Vector3 clipEnds[2] = {corner - kClipFaceDirection[c], corner + kClipFaceDirection[c]};
    Vector3 ends[2];
    for (int i = 0; i < 2; ++i)
    {
        ends[i] = ClipToWorld(clipToWorld, clipEnds[i]);
        if (!orthographic)
        {
            // Corners slide along their rays from the camera: a projection near of 0.5 and a split
            // start of 20 make a scale of 40.
            const float scale = clipEnds[i].z < 0.0f ? nearScale : farScale;
            ends[i] = cameraPosition + (ends[i] - cameraPosition) * scale;
        }
    }
    const Vector3 edge = ends[1] - ends[0];
    Vector3 normal;
    if (lightType == kDirectionalLight)
    {
        const float edgeLength = edge.Magnitude();
        if (edgeLength < kSilhouetteLengthEpsilon)
            return false;
        normal = Cross(lightVector, edge / edgeLength);
    }
    else
    {
        normal = Cross(edge, lightVector - ends[0]);
    }
    const float length = normal.Magnitude();
    if (length < kSilhouetteLengthEpsilon)
        return false;
    normal = normal / length;
    out = Plane(normal, -Dot(normal, ends[0]));
    // Which way the cross product points depends on the edge's direction, so the two frustum
    // normals decide which side is inside.
    if (Dot(normal, cameraPlanes.planes[a].m_Normal + cameraPlanes.planes[b].m_Normal) < 0.0f)
        out = Plane(-out.m_Normal, -out.m_Distance);
    return true;
}

void BuildCasterCullingPlanes(bool orthographic, const FrustumPlanes& cameraPlanes, const Matrix4x4& clipToWorld,
                              const Vector3& cameraPosition, float nearScale, float farScale, int32_t lightType,
                              const Vector3& lightVector, CasterCullingPlanes& out, const uint8_t skips[6])
{
    bool facing[6];
    bool unusable[6];
    Plane planes[6];
    for (int32_t i = 0; i < 6; ++i)
    {
        planes[i] = cameraPlanes.planes[i];
        unusable[i] = false;
        if (lightType == kDirectionalLight)
        {
            // A light shining straight down, (0, -1, 0), keeps a bottom plane with normal (0, 1,
            // 0) and drops the top one, so casters above the view stay in.
            facing[i] = Dot(planes[i].m_Normal, lightVector) < 0.0f;
            continue;
        }
        const float t = planes[i].GetDistanceToPoint(lightVector);
        facing[i] = t > kCasterPlaneFacingThreshold;
        unusable[i] = facing[i] && t < kCasterPlaneUnusableThreshold;
        // A plane the light sits just outside of is moved to pass through it.
        if (t < 0.0f)
            planes[i].m_Distance -= t;
    }

    out.count = 0;
    for (int32_t i = 0; i < 6 && out.count < kMaxCasterCullingPlanes; ++i)
    {
        if (facing[i] && !skips[i])
            out.planes[out.count++] = planes[i];
    }

    // Only an edge between a facing and a non-facing plane lies on the outline the light sees. A
    // skipped plane takes its edges with it.
    auto addEdge = [&](int32_t a, int32_t b)
    {
        if (out.count >= kMaxCasterCullingPlanes || skips[a] || skips[b] || unusable[a] || unusable[b] ||
            facing[a] == facing[b])
            return;
        Plane plane;
        if (BuildSilhouetteEdgePlane(a, b, orthographic, cameraPlanes, clipToWorld, cameraPosition, nearScale,
                                     farScale, ThirdAxisPlane(a, b), lightType, lightVector, plane))
            out.planes[out.count++] = plane;
    };
    // The first two entries of the order are the caps, the next four the sides. Four side edges
    // and eight cap edges make the frustum's twelve.
    const int32_t* sides = kCasterPlaneOrder + 2;
    for (int32_t i = 0; i < 4; ++i)
        addEdge(sides[i], sides[(i + 1) % 4]);
    for (int32_t cap = 0; cap < 2; ++cap)
        for (int32_t i = 0; i < 4; ++i)
            addEdge(kCasterPlaneOrder[cap], sides[i]);
}

void AssignCastersToCascades(const AABB* casters, int32_t casterCount, const ShadowCascade* cascades,
                             int32_t cascadeCount, const Matrix4x4& lightMatrix, const Vector3& lightDirection,
                             const CameraLightCullData& camera, int32_t lightType, uint8_t* masks)
{
    // The masks stay as the caller left them here. Otherwise each starts with a bit for every
    // cascade used, 0x0F for four, and the tests below only clear bits.
    if (cascadeCount <= 0 || (cascadeCount == 1 && lightType != kDirectionalLight))
        return;
    const int32_t used = std::min(cascadeCount, kMaxShadowCascades);
    const uint8_t all = uint8_t((1u << used) - 1u);
    for (int32_t i = 0; i < casterCount; ++i)
        masks[i] = all;

    CasterCullingPlanes cascadePlanes[kMaxShadowCascades];
    if (used > 1)
    {
        for (int32_t c = 0; c < used; ++c)
        {
            FrustumPlanes planes = camera.frustumPlanes;
            // A near clip of 0.3 and a split start of 10 move the near plane 9.7 inwards; a split
            // end of 30 against a shadow distance of 100 moves the far plane 70 inwards.
            planes.planes[kFrustumNear].m_Distance -= cascades[c].splitStart - camera.nearClip;
            planes.planes[kFrustumFar].m_Distance += cascades[c].splitEnd - camera.shadowDistance;
            // Only the splits between cascades are tested: of two cascades, the first can get just
            // its far plane and the second just its near plane.
            uint8_t skips[6] = {1, 1, 1, 1, uint8_t(c == 0), uint8_t(c == used - 1)};
            const float nearScale = camera.projectionNear != 0.0f ? cascades[c].splitStart / camera.projectionNear : 1.0f;
            const float farScale = camera.projectionFar != 0.0f ? cascades[c].splitEnd / camera.projectionFar : 1.0f;
            BuildCasterCullingPlanes(camera.orthographic != 0, planes, camera.clipToWorld, camera.position, nearScale,
                                     farScale, kDirectionalLight, lightDirection, cascadePlanes[c], skips);
        }
    }

    if (lightType == kDirectionalLight)
    {
        // A scaled light still measures distances in world units.
        const Vector3 axisX = NormalizeSafe(lightMatrix.GetAxis(0), Vector3(1.0f, 0.0f, 0.0f));
        const Vector3 axisY = NormalizeSafe(lightMatrix.GetAxis(1), Vector3(0.0f, 1.0f, 0.0f));
        float centerX[kMaxShadowCascades], centerY[kMaxShadowCascades];
        for (int32_t c = 0; c < used; ++c)
        {
            centerX[c] = Dot(cascades[c].sphereCenter, axisX);
            centerY[c] = Dot(cascades[c].sphereCenter, axisY);
        }
        for (int32_t i = 0; i < casterCount; ++i)
        {
            const float radius = casters[i].m_Extent.Magnitude();
            const float x = Dot(casters[i].m_Center, axisX), y = Dot(casters[i].m_Center, axisY);
            for (int32_t c = 0; c < used; ++c)
            {
                const float dx = x - centerX[c], dy = y - centerY[c];
                // Extents (1, 2, 2) give radius 3, so a sphere radius of 10 makes a reach of 13,
                // and a caster offset by (5, 12) just stays. Depth along the light is left out,
                // since a caster far up the light can still throw its shadow here.
                const float reach = cascades[c].sphereRadius + radius;
                if (dx * dx + dy * dy > reach * reach)
                    masks[i] &= uint8_t(~(1u << c));
            }
        }
    }

    if (used > 1)
    {
        for (int32_t i = 0; i < casterCount; ++i)
            for (int32_t c = 0; c < used; ++c)
                if ((masks[i] & (1u << c)) != 0 &&
                    !AABBInsidePlanes(casters[i], cascadePlanes[c].planes, cascadePlanes[c].count))
                    masks[i] &= uint8_t(~(1u << c));
    }
}

void ComputeShadowFadeParameters(float cameraFarClip, float shadowStrength, float fadeLength, float shadowDistance,
                                 Vector4& out)
{
    out.x = 1.0f - shadowStrength;
    if (shadowDistance > 0.0f)
    {
        const float start = shadowDistance - fadeLength * kShadowFadeBandFactor;
        // Makes distance * z + w run from 0 at start to 1 at the shadow distance: 80 and 100 give
        // z 0.05 and w -4. fadeLength must not be 0. Without a shadow distance, z 0 and w 1 give 1
        // everywhere.
        out.z = 1.0f / (shadowDistance - start);
        out.y = cameraFarClip / fadeLength;
        out.w = -start * out.z;
        return;
    }
    out.y = kShadowFadeNoDistanceY;
    out.z = 0.0f;
    out.w = 1.0f;
}
