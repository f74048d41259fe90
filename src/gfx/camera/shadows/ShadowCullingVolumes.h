#pragma once

#include "gfx/camera/shadows/CameraLightCullData.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <cstdint>

// The caster culling planes of one light: the camera planes facing the light
// and the planes through the frustum's silhouette edges towards it.
constexpr int32_t kMaxCasterCullingPlanes = 10;

struct CasterCullingPlanes
{
    Plane planes[kMaxCasterCullingPlanes];
    int32_t count = 0;
};

// Radius of the shadow cull sphere while none could be computed.
constexpr float kShadowCullSphereDefaultRadius = 100000.0f;
// A camera plane faces a local light when the light lies above this distance
// on its inner side, and is useless for the light's planes while the light is
// closer to it than the second threshold.
constexpr float kCasterPlaneFacingThreshold = -0.001f;
constexpr float kCasterPlaneUnusableThreshold = 0.001f;
// Homogeneous w below this projects to zero; shorter edges and normals make no plane.
constexpr float kSilhouetteWEpsilon = 1.0e-6f;
constexpr float kSilhouetteLengthEpsilon = 1.0e-6f;
// How far the far corners of a regular perspective frustum may stray from the
// rays through its near corners (relative to the squared edge length).
constexpr float kFrustumRegularityTolerance = 1.0e-4f;
// The shadow cull sphere's centre moves forward by this fraction of the shadow distance.
constexpr float kOrthographicShadowRangeOffset = 0.2f;
constexpr float kShadowRangeOffsetFovDivisor = 180.0f;
constexpr float kShadowRangeOffsetFactor = 0.25f;
// The fade band of the shadow distance, as a fraction of the fade length.
constexpr float kShadowFadeBandFactor = 0.1f;
// y of the fade parameters without a shadow distance.
constexpr float kShadowFadeNoDistanceY = 1.0f;

// Indices into FrustumPlanes.
enum FrustumPlaneIndex : int32_t
{
    kFrustumLeft,
    kFrustumRight,
    kFrustumBottom,
    kFrustumTop,
    kFrustumNear,
    kFrustumFar
};
// The planes in edge order: near, far, then the four sides so that each side
// shares an edge with the next (the last with the first).
inline constexpr int32_t kCasterPlaneOrder[6] = {kFrustumNear, kFrustumFar, kFrustumLeft,
                                                 kFrustumBottom, kFrustumRight, kFrustumTop};
// Skip bytes of the caster planes of lights (indexed like FrustumPlanes):
// casters in front of the near plane still throw shadows into the view.
inline constexpr uint8_t kLightCasterPlaneSkips[6] = {0, 0, 0, 0, 1, 0};

// The shadow-map cascade of a directional light as the caster sort reads it.
struct ShadowCascade
{
    float splitStart = 0.0f;
    float splitEnd = 0.0f;
    Vector3 sphereCenter;
    float sphereRadius = 0.0f;
};
constexpr int32_t kMaxShadowCascades = 4;

// A region boxes are tested against: a half-space or a sphere with an inner
// radius within which the centre alone decides.
struct CullRegion
{
    Plane plane;
    Vector3 center;
    float radius = 0.0f;
    float innerRadiusSquared = 0.0f;
    uint8_t spherical = 0;
};

// Whether the far corners lie on the rays from position through the near
// corners, scaled by farOverNear.
bool IsRegularPerspectiveFrustum(const Matrix4x4& clipToWorld, const Vector3& position, float farOverNear);

// The fraction of the shadow distance by which the shadow sphere moves forward.
float ComputeShadowRangeOffset(bool orthographic, float fieldOfView);
// False, centre and distance left alone, when shadowProjectionMode is 0.
// Otherwise reads position, forward, orthographic, field of view and shadow
// distance of the block and moves the sphere forward.
bool ComputeShadowCullSphere(Vector3& center, const CameraLightCullData& camera, float& distance,
                             int32_t shadowProjectionMode);
// The current quality level's shadow projection mode, 0 without quality levels.
int32_t GetCurrentShadowProjectionMode();
void GetShadowCullSphere(const CameraLightCullData& camera, Vector4& centerAndValid, float& distance,
                         float& radius);

// lightVector is the direction of a directional light (type 1), else the
// light's position. skips is indexed like the camera planes.
void BuildCasterCullingPlanes(bool orthographic, const FrustumPlanes& cameraPlanes, const Matrix4x4& clipToWorld,
                              const Vector3& cameraPosition, float nearScale, float farScale, int32_t lightType,
                              const Vector3& lightVector, CasterCullingPlanes& out, const uint8_t skips[6]);
// The plane through the edge where planes a and b meet (c the third clip axis)
// that holds the light; false when none is defined.
bool BuildSilhouetteEdgePlane(int32_t a, int32_t b, bool orthographic, const FrustumPlanes& cameraPlanes,
                              const Matrix4x4& clipToWorld, const Vector3& cameraPosition, float nearScale,
                              float farScale, int32_t c, int32_t lightType, const Vector3& lightVector,
                              Plane& out);

// Per caster box a mask of the cascades it may cast into. Nothing is written
// for one cascade unless lightType is directional (1).
void AssignCastersToCascades(const AABB* casters, int32_t casterCount, const ShadowCascade* cascades,
                             int32_t cascadeCount, const Matrix4x4& lightMatrix, const Vector3& lightDirection,
                             const CameraLightCullData& camera, int32_t lightType, uint8_t* masks);

// x: 1 - strength; y, z, w: the fade towards the shadow distance.
void ComputeShadowFadeParameters(float cameraFarClip, float shadowStrength, float fadeLength, float shadowDistance,
                                 Vector4& out);
