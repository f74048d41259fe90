#pragma once

#include "gfx/camera/shadows/CameraLightCullData.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/view/RendererRegistry.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Vector3.h"
#include "gfx/lights/LightCulling.h"

#include <cstdint>

// The four-plane groups of the most planes a cull tests (kMaxCullingPlanes).
constexpr int32_t kCullingPlaneBlocks = (kMaxCullingPlanes + 3) / 4;

// Layer distance modes.
constexpr int32_t kLayerCullNone = 0;
constexpr int32_t kLayerCullPlanar = 1;
constexpr int32_t kLayerCullSpherical = 2;

// The camera's view as the level-of-detail choice and the culls read it: four
// 64-bit words.
struct CullingCameraData
{
    LodViewParameters lod;
    int32_t viewportPixelHeight = 0;
    // The camera position along its viewing axis.
    float axisBase = 0.0f;
};
static_assert(sizeof(CullingCameraData) == 32);

// One of the five renderer lists a camera culls: the registry's static and
// dynamic entries, its transient list, the camera's transient list and the
// terrain's renderables.
struct RendererListDescriptor
{
    const AABB* bounds = nullptr;
    const RegistryEntry* entries = nullptr;
    int32_t count = 0;
};
constexpr int32_t kRendererListCount = 5;

// A pointer to 32-bit indices and how many of them are in use.
struct IndexList
{
    int32_t* indices = nullptr;
    int32_t count = 0;
};

// A callback that may narrow a culled range further (it compacts the list).
using CustomCullCallback = void (*)(IndexList& list, const AABB* bounds, int32_t listIndex, void* userData);

// One camera's culling block, written on the main thread before any culling
// job runs and only read by the jobs.
struct alignas(16) CullingParameters
{
    CullingCameraData camera;
    Plane planes[kMaxCullingPlanes];
    int32_t planeCount = 0;
    int32_t reserved = 0;
    uint32_t cullingMask = 0;
    // Spherical mode: the camera's distances (0: no limit). Planar mode: the
    // final plane terms along cullPlaneNormal.
    float layerCullDistances[kLayerCount] = {};
    int32_t layerCullMode = kLayerCullNone;
    // planes in groups of four, the last group padded with planes that accept everything.
    PlaneBlock planeBlocks[kCullingPlaneBlocks];
    int32_t groupedPlaneCount = 0;
    Matrix4x4 cullingMatrix;
    Vector3 position;
    // The far plane's normal: the layer distances are measured along it.
    Vector3 cullPlaneNormal;
    // Per level-of-detail manager id the levels the camera shows.
    const CameraLodLevels* lodLevels = nullptr;
    int32_t lodLevelCount = 0;
    // The scene's precomputed visibility replaces the frustum test of list 0.
    uint8_t occlusion = 0;
    // The occlusion query runs as one job.
    uint8_t singleJob = 0;
    CustomCullCallback customCull = nullptr;
    void* customCullData = nullptr;
};

// Zeroes the scalar members: counts, mask, modes, flags and the callback.
void ClearCullingParameters(CullingParameters& parameters);
// Stores the camera data and planes (count clamped to kMaxCullingPlanes), their
// grouped form, the count, the zero word and the culling mask.
void SetCullingPlanes(CullingParameters& parameters, const CullingCameraData& camera, uint32_t cullingMask,
                      const Plane* planes, int32_t planeCount);
// The grouped form of planeCount planes: padding planes accept every point.
// Returns the grouped count (a multiple of four, 0 for none).
int32_t CopyCullingPlanes(const Plane* planes, int32_t planeCount, PlaneBlock* out);
void CopyCullingParameters(CullingParameters& target, const CullingParameters& source);
