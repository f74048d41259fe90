#pragma once

#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/camera/shadows/ShadowCullingVolumes.h"
#include "gfx/view/RenderableBase.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"

#include <cstdint>

// The small stateless filters the culling jobs chain over slices of the
// renderer lists. Range filters write the passing indices of [begin, end) in
// ascending order to the start of the list's storage (room for end - begin);
// list filters compact a list in place keeping the survivors' order. None of
// them allocates.

// The registry entry flag that keeps an entry out of every cull.
constexpr uint8_t kEntryExcludedFromCulling = kEntryRemovalPending;
// The shadow-casting mode's bits in the renderable flags; 0 casts nothing.
constexpr uint32_t kShadowCastingModeMask = 3u << kShadowCastingShift;

// Which lights a caster test is for, and what it reads of the camera.
struct ShadowCasterTestContext
{
    // The layer distances, spherical flag, camera position, far-plane normal
    // and plane offset of the camera.
    const CameraLightCullData* shadowData = nullptr;
    uint8_t excludeLightmapped = 0;
    // Already combined with the light's culling mask.
    uint32_t layerMask = 0;
    // A point light's range.
    Vector3 sphereCenter;
    float sphereRadius = 0.0f;
    // A spot light's frustum.
    Matrix4x4 lightView;
    Matrix4x4 lightProjection;
    Plane frustumPlanes[6];
};

void CullRangeByPlanes(IndexList& out, const CullingParameters& parameters, const AABB* bounds, int32_t begin,
                       int32_t end);
void FilterByPlanes(const CullingParameters& parameters, const AABB* bounds, IndexList& list);
// The culling module compacts the list to the boxes its visibility data shows.
void FilterByVisibilityData(const AABB* bounds, void* visibilityContext, IndexList& list);
// spheres: x, y, z, radius per sphere.
void MarkSpheresInsidePlanes(const CullingParameters& parameters, const float* spheres, int32_t begin, int32_t end,
                             uint8_t* states, uint8_t bit, bool clear);
void CullRangeByLayerAndLod(const CullingParameters& parameters, const RegistryEntry* entries, int32_t begin,
                            int32_t end, IndexList& out);
// The three filters of a scene-cull range in one pass over the entries: the
// same indices as CullRangeByLayerAndLod, FilterByPlanes and FilterByCullDistance in turn.
void CullRangeByLayerLodPlanesAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                          const AABB* bounds, int32_t begin, int32_t end, IndexList& out);
void FilterByCullDistance(const CullingParameters& parameters, const RegistryEntry* entries, const AABB* bounds,
                          IndexList& list);
// How many entries of [begin, end) pass the layer, level-of-detail, plane and
// distance filters, and how many of the list pass the planes and the
// distance: the occlusion cull's counts of what the frustum alone keeps.
int32_t CountRangePassingLayerLodPlanesAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                                   const AABB* bounds, int32_t begin, int32_t end);
int32_t CountPassingPlanesAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                      const AABB* bounds, const IndexList& list);
void FilterByLayerLodAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                 const AABB* bounds, IndexList& list);
// Whether one entry passes the layer and level-of-detail filter.
bool PassesLayerAndLod(const CullingParameters& parameters, const RegistryEntry& entry);

bool IsShadowCasterCandidate(const RegistryEntry& entry, const ShadowCasterTestContext& context,
                             const AABB& worldBox);
void FilterShadowCasters(IndexList& list, const RegistryEntry* entries, const AABB* bounds,
                         const ShadowCasterTestContext& context);
void FilterShadowCastersBySphere(IndexList& list, const RegistryEntry* entries, const AABB* bounds,
                                 const ShadowCasterTestContext& context);
void FilterShadowCastersByLightFrustum(IndexList& list, const RegistryEntry* entries, const AABB* bounds,
                                       const ShadowCasterTestContext& context);
bool IsBoxInCullRegion(const CullRegion& region, const AABB& box);

// The squared distance between two points as the distance filters compute it:
// each difference and the sum in double precision, the sum rounded to float.
float CullSquaredDistance(const Vector3& a, const Vector3& b);
