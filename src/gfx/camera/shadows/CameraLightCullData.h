#pragma once

#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

#include <cstdint>

struct CullingParameters;

constexpr int32_t kLayerCount = 32;
// The forward of a camera whose viewing axis has no length, and the shadow
// cull sphere's centre until one is computed.
inline constexpr Vector3 kShadowFallbackForward{0.0f, 0.0f, 1.0f};

// What light and shadow-caster culling read of one camera, filled once per
// cull on the main thread and only read by the jobs afterwards.
struct alignas(16) CameraLightCullData
{
    Matrix4x4 cameraToWorld;
    // The inverse of cullingViewProjection.
    Matrix4x4 clipToWorld;
    // The camera's view-projection, or the standard one rebuilt from its
    // clip distances when its own projection is not a regular perspective.
    Matrix4x4 cullingViewProjection;
    Matrix4x4 cameraViewProjection;
    // Per eye, for stereo cameras only.
    Matrix4x4 eyeMatrices[2];
    Matrix4x4 shadowProjection;
    Matrix4x4 cullingMatrix;
    uint32_t cullingMask = 0;
    Vector3 position;
    Vector3 forward;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    uint8_t stereo = 0;
    uint8_t orthographic = 0;
    float orthographicSize = 0.0f;
    // The pixel viewport's height without the eye target.
    float viewportHeightWithoutEye = 0.0f;
    // The distance term of the plane extraction: the camera position along its
    // viewing axis. Planes (far normal, planeOffset + d) limit the view to d.
    float planeOffset = 0.0f;
    FrustumPlanes frustumPlanes;
    float farPlaneDistance = 0.0f;
    Vector3 shadowSphereCenter;
    float shadowSphereRadius = 0.0f;
    float shadowSphereRadiusSquared = 0.0f;
    uint8_t shadowSphereValid = 0;
    float shadowDistance = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float fieldOfView = 0.0f;
    float aspect = 0.0f;
    // shadowDistance / projectionFar.
    float shadowRangeFraction = 0.0f;
    // The camera's own distances: 0 means no limit for the layer.
    float layerCullDistances[kLayerCount] = {};
    uint8_t sphericalCulling = 0;
    // Casters of lights whose lightmaps hold their shadows are left out.
    uint8_t lightmappedShadows = 0;
    // The caller's two words: a count (0) and an index (-1) before filling.
    int32_t callerWords[2] = {0, -1};
    const CullingParameters* cullingParameters = nullptr;

    // The plane whose normal the layer distances are measured along (the far plane's).
    const Vector3& GetCullPlaneNormal() const { return frustumPlanes.planes[5].m_Normal; }
};
