/*
 * Decides which renderers survive culling by testing registry entries and their world boxes
 * against layers, level-of-detail masks, planes, cull distances and shadow-light volumes. A few
 * per-entry predicates hold the tests, and the range and list functions wrap them in loops that
 * store the index first and then advance the count by the result. No state is kept between calls,
 * so callers may run slices in parallel as long as their output ranges do not overlap. The layer
 * test belongs early in a chain: it drops entries without a renderable and layers above 31, which
 * the distance and caster tests would wrap into 0..31.
 */
#include "gfx/camera/culling/CullingFilters.h"

#include "app/ModuleInterfaces.h"
#include "gfx/view/RenderableBase.h"
#include "math/Frustum.h"
#include "math/Sphere.h"

#include <cmath>

#include <emmintrin.h>

namespace {

// The grouped box test of the math layer, inlined into the filter loops: the
// box is broadcast once and each group of four planes is one packed step. The
// loop stops after a pair of groups with an outside plane: a camera's six
// planes then need no branch but the compaction's, which matters when
// visibility is unpredictable from box to box.
inline bool BoxPassesGroupedPlanes(const AABB& box, const PlaneBlock* blocks, int32_t groupedCount)
{
    // A plane rejects the box when dot(n, center) + distance + dot(|n|, extent) is below zero.
    // With n = (1,0,0), distance 5 and center x = -7, an extent of 1 gives -1 and is rejected,
    // while an extent of 2 gives 0 and is kept. Whole blocks are tested, so unused lanes of the
    // last block must hold planes that reject nothing. With no planes the box passes.
    __m128 rejected = _mm_setzero_ps();
    const __m128 cx = _mm_set1_ps(box.m_Center.x), cy = _mm_set1_ps(box.m_Center.y);
    const __m128 cz = _mm_set1_ps(box.m_Center.z);
    const __m128 ex = _mm_set1_ps(box.m_Extent.x), ey = _mm_set1_ps(box.m_Extent.y);
    const __m128 ez = _mm_set1_ps(box.m_Extent.z);
    // Clearing the sign bit gives |n|, which turns the extent into the box's reach along the
    // normal.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (int32_t i = 0; i < groupedCount; i += 4)
    {
        const PlaneBlock& block = blocks[i / 4];
        // These are aligned loads: the arrays of a block must lie on 16-byte boundaries.
        const __m128 nx = _mm_load_ps(block.nx), ny = _mm_load_ps(block.ny), nz = _mm_load_ps(block.nz);
        __m128 s = _mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy));
        s = _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(nz, cz)), _mm_load_ps(block.distance));
        __m128 r = _mm_add_ps(_mm_mul_ps(_mm_and_ps(nx, absMask), ex), _mm_mul_ps(_mm_and_ps(ny, absMask), ey));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_and_ps(nz, absMask), ez));
        rejected = _mm_or_ps(rejected, _mm_cmplt_ps(_mm_add_ps(r, s), _mm_setzero_ps()));
        // Bit 2 of i is set on the second block of each pair. An unpaired last block is caught by
        // the test after the loop.
        if ((i & 4) != 0 && _mm_movemask_ps(rejected) != 0)
            return false;
    }
    return _mm_movemask_ps(rejected) == 0;
}

// One plane as a grouped block: the single-plane tests share the box test.
bool BoxInsidePlane(const AABB& box, const Vector3& normal, float distance)
{
    const float s = Dot(normal, box.m_Center) + distance;
    const float r = Dot(box.m_Extent, Abs(normal));
    // The negated comparison keeps a box that just touches the plane, and also one whose sum is
    // NaN, exactly as the packed test does.
    return !(r + s < 0.0f);
}

bool PassesCullDistance(const CullingParameters& parameters, const RegistryEntry& entry, const AABB& box)
{
    const float d = parameters.layerCullDistances[uint32_t(entry.layer) & 31u];
    // In planar mode the layer's value goes in directly as the plane's distance term, so 0 gets no
    // exemption here, whereas in spherical mode 0 means no limit.
    if (parameters.layerCullMode == kLayerCullPlanar)
        return BoxInsidePlane(box, parameters.cullPlaneNormal, d);
    // The box center is measured, not its nearest point. With d = 10 a center exactly 10 away
    // gives 100 > 100, which is false, so it stays. Both operands of the | are evaluated, which
    // avoids a branch.
    if (parameters.layerCullMode == kLayerCullSpherical)
        return (d == 0.0f) | !(CullSquaredDistance(parameters.position, box.m_Center) > d * d);
    return true;
}

template <class Keep> void Compact(IndexList& list, Keep keep)
{
    int32_t* indices = list.indices;
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i)
    {
        // The index is read before the slot is written, and kept never passes i, so unread entries
        // are not overwritten. For {4, 7, 9} with 7 rejected, 7 is stored in slot 1, the count
        // stays at 1, and 9 then replaces it.
        const int32_t index = indices[i];
        indices[kept] = index;
        kept += keep(index) ? 1 : 0;
    }
    list.count = kept;
}

const RenderableBase* RenderableOf(const RegistryEntry& entry) { return entry.renderable; }

} // namespace

float CullSquaredDistance(const Vector3& a, const Vector3& b)
{
    // Squared values are compared with squared distances, so callers need no square root.
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    const double dz = double(a.z) - double(b.z);
    return float(dx * dx + dy * dy + dz * dz);
}

void CullRangeByPlanes(IndexList& out, const CullingParameters& parameters, const AABB* bounds, int32_t begin,
                       int32_t end)
{
    int32_t* indices = out.indices;
    int32_t n = 0;
    const int32_t planeCount = parameters.groupedPlaneCount;
    for (int32_t i = begin; i < end; ++i)
    {
        // Indices are absolute positions in bounds, not offsets from begin. A rejected index is
        // overwritten by the next one, and n is at most i - begin, so the writes stay within end -
        // begin slots.
        indices[n] = i;
        n += BoxPassesGroupedPlanes(bounds[i], parameters.planeBlocks, planeCount) ? 1 : 0;
    }
    out.count = n;
}

void FilterByPlanes(const CullingParameters& parameters, const AABB* bounds, IndexList& list)
{
    const int32_t planeCount = parameters.groupedPlaneCount;
    // Without planes the test would keep everything, so the list can stay as it is.
    if (planeCount <= 0)
        return;
    Compact(list, [&](int32_t index)
            { return BoxPassesGroupedPlanes(bounds[index], parameters.planeBlocks, planeCount); });
}

void FilterByVisibilityData(const AABB* bounds, void* visibilityContext, IndexList& list)
{
    CullingModuleInterface* module = GetCullingModule();
    // Without the module the list keeps all its entries; it is not emptied.
    if (!module)
        return;
    static_assert(sizeof(AABB) == 6 * sizeof(float), "the module reads boxes as six floats");
    module->FilterBoxes(reinterpret_cast<const float*>(bounds), visibilityContext, list.indices, list.count);
}

void MarkSpheresInsidePlanes(const CullingParameters& parameters, const float* spheres, int32_t begin, int32_t end,
                             uint8_t* states, uint8_t bit, bool clear)
{
    for (int32_t i = begin; i < end; ++i)
    {
        const float* s = spheres + size_t(i) * 4;
        const Sphere sphere(Vector3(s[0], s[1], s[2]), s[3]);
        // The other bits of a state are left alone, so several tests can share one byte. With
        // clear false a failed sphere keeps a bit set by an earlier call, which combines calls as
        // "inside at least one"; with clear true the bit reflects this call alone.
        if (SphereInsidePlanesSimd(sphere, parameters.planeBlocks, parameters.groupedPlaneCount))
            states[i] |= bit;
        else if (clear)
            states[i] &= uint8_t(~bit);
    }
}

// Everything but the level-of-detail group, without branches.
static inline bool PassesLayer(const CullingParameters& parameters, const RegistryEntry& entry)
{
    // The shift is masked to remain defined, and the layer < 32 factor then forces a failure for
    // larger layers: layer 33 would otherwise read bit 1. The other two factors are 0 or 1, so
    // only bit 0 of the shifted mask counts.
    const uint32_t layer = uint32_t(entry.layer);
    const uint32_t inMask = (parameters.cullingMask >> (layer & 31u)) & uint32_t(layer < 32u);
    return (inMask & uint32_t(entry.renderable != nullptr) & uint32_t((entry.flags & kEntryExcludedFromCulling) == 0)) !=
           0;
}

bool PassesLayerAndLod(const CullingParameters& parameters, const RegistryEntry& entry)
{
    if (!PassesLayer(parameters, entry))
        return false;
    const uint32_t group = entry.groupIndex;
    if (group == 0)
        return true;
    // A manager or group the camera's levels do not cover yet (registered
    // after this cull began, or a manager the camera has no record for) is
    // shown as if it had no group.
    const uint32_t manager = entry.lodManagerId;
    if (manager >= uint32_t(parameters.lodLevelCount))
        return true;
    // The levels are looked up by manager id first and by group within that manager second, so
    // both bounds must hold before the mask is read.
    const CameraLodLevels& levels = parameters.lodLevels[manager];
    if (levels.masks == nullptr || group >= uint32_t(levels.count))
        return true;
    // One shared level is enough: group mask 6 with entry mask 4 gives 4 and passes, while entry
    // mask 1 gives 0 and fails.
    return (levels.masks[group] & entry.levelMask) != 0;
}

void CullRangeByLayerAndLod(const CullingParameters& parameters, const RegistryEntry* entries, int32_t begin,
                            int32_t end, IndexList& out)
{
    int32_t* indices = out.indices;
    int32_t n = 0;
    for (int32_t i = begin; i < end; ++i)
    {
        indices[n] = i;
        n += PassesLayerAndLod(parameters, entries[i]) ? 1 : 0;
    }
    out.count = n;
}

void CullRangeByLayerLodPlanesAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                          const AABB* bounds, int32_t begin, int32_t end, IndexList& out)
{
    int32_t* indices = out.indices;
    int32_t n = 0;
    const int32_t planeCount = parameters.groupedPlaneCount;
    for (int32_t i = begin; i < end; ++i)
    {
        indices[n] = i;
        const RegistryEntry& entry = entries[i];
        // The short circuit puts the cheap layer and level test first, so the box arithmetic is
        // skipped for entries that fail it. The order changes the cost, not the result.
        n += PassesLayerAndLod(parameters, entry) &&
                     BoxPassesGroupedPlanes(bounds[i], parameters.planeBlocks, planeCount) &&
                     PassesCullDistance(parameters, entry, bounds[i])
                 ? 1
                 : 0;
    }
    out.count = n;
}

int32_t CountRangePassingLayerLodPlanesAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                                   const AABB* bounds, int32_t begin, int32_t end)
{
    // The conditions must match those of the range cull above, because the occlusion statistics
    // subtract counts made with the same tests.
    int32_t n = 0;
    const int32_t planeCount = parameters.groupedPlaneCount;
    for (int32_t i = begin; i < end; ++i)
        n += PassesLayerAndLod(parameters, entries[i]) &&
                     BoxPassesGroupedPlanes(bounds[i], parameters.planeBlocks, planeCount) &&
                     PassesCullDistance(parameters, entries[i], bounds[i])
                 ? 1
                 : 0;
    return n;
}

int32_t CountPassingPlanesAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                      const AABB* bounds, const IndexList& list)
{
    // Layer and level of detail are not tested, so the list must already have passed them.
    int32_t n = 0;
    const int32_t planeCount = parameters.groupedPlaneCount;
    for (int32_t k = 0; k < list.count; ++k)
    {
        const int32_t i = list.indices[k];
        n += BoxPassesGroupedPlanes(bounds[i], parameters.planeBlocks, planeCount) &&
                     PassesCullDistance(parameters, entries[i], bounds[i])
                 ? 1
                 : 0;
    }
    return n;
}

void FilterByCullDistance(const CullingParameters& parameters, const RegistryEntry* entries, const AABB* bounds,
                          IndexList& list)
{
    // In other modes the distance test passes everything, so walking the list would change
    // nothing.
    if (parameters.layerCullMode != kLayerCullPlanar && parameters.layerCullMode != kLayerCullSpherical)
        return;
    Compact(list, [&](int32_t index) { return PassesCullDistance(parameters, entries[index], bounds[index]); });
}

void FilterByLayerLodAndDistance(const CullingParameters& parameters, const RegistryEntry* entries,
                                 const AABB* bounds, IndexList& list)
{
    Compact(list,
            [&](int32_t index)
            {
                return PassesLayerAndLod(parameters, entries[index]) &&
                       PassesCullDistance(parameters, entries[index], bounds[index]);
            });
}

bool IsShadowCasterCandidate(const RegistryEntry& entry, const ShadowCasterTestContext& context,
                             const AABB& worldBox)
{
    const RenderableBase* renderable = RenderableOf(entry);
    if (!renderable || (renderable->GetRenderableFlags() & kShadowCastingModeMask) == 0)
        return false;
    // The lightmap exclusion looks at slot 0 alone.
    if (context.excludeLightmapped && renderable->GetRawLightmapSlot(0) != kNoLightmapSlot)
        return false;
    // The layer wraps into 0..31 here, so an out-of-range layer has to be filtered out beforehand.
    const uint32_t layer = uint32_t(entry.layer) & 31u;
    if (((context.layerMask >> layer) & 1u) == 0)
        return false;
    // The camera data is dereferenced without a check, so the context's shadowData must be set
    // before entries are tested.
    const CameraLightCullData& data = *context.shadowData;
    const float d = data.layerCullDistances[layer];
    // A distance of 0 means no limit in both the spherical and the planar mode, unlike in the
    // planar test of the camera cull.
    if (d == 0.0f)
        return true;
    if (data.sphericalCulling)
        return !(CullSquaredDistance(data.position, worldBox.m_Center) > d * d);
    // The layer distance moves the plane along its normal. With normal (0,0,-1), offset 10 and d =
    // 50, a box centered at z = 65 is rejected with a z extent of 4 (-65 + 60 + 4 = -1) and kept
    // with 5.
    return BoxInsidePlane(worldBox, data.GetCullPlaneNormal(), data.planeOffset + d);
}

void FilterShadowCasters(IndexList& list, const RegistryEntry* entries, const AABB* bounds,
                         const ShadowCasterTestContext& context)
{
    Compact(list, [&](int32_t index) { return IsShadowCasterCandidate(entries[index], context, bounds[index]); });
}

void FilterShadowCastersBySphere(IndexList& list, const RegistryEntry* entries, const AABB* bounds,
                                 const ShadowCasterTestContext& context)
{
    Compact(list,
            [&](int32_t index)
            {
                // The candidate test runs first, so the sphere test is spent on real casters
                // alone.
                return IsShadowCasterCandidate(entries[index], context, bounds[index]) &&
                       IntersectSphereAABB(bounds[index], Sphere(context.sphereCenter, context.sphereRadius));
            });
}

void FilterShadowCastersByLightFrustum(IndexList& list, const RegistryEntry* entries, const AABB* bounds,
                                       const ShadowCasterTestContext& context)
{
    const Matrix4x4 viewProjection = context.lightProjection * context.lightView;
    Compact(list,
            [&](int32_t index)
            {
                const RegistryEntry& entry = entries[index];
                // The world box against the world planes is the cheap first step; failing it saves
                // the matrix product and plane extraction below. The candidate test also
                // guarantees that the renderable used there is not null.
                if (!IsShadowCasterCandidate(entry, context, bounds[index]) ||
                    !AABBInsidePlanes(bounds[index], context.frustumPlanes, 6))
                    return false;
                // Planes taken from viewProjection * world matrix lie in the object's own space,
                // where its local box is tight. A cube of half size 1 turned by 45 degrees has a
                // world box of half size about 1.41, so this step can drop casters that the world
                // box lets through.
                FrustumPlanes local;
                ExtractFrustumPlanes(viewProjection * entry.renderable->GetWorldMatrix(), local);
                return AABBInsidePlanes(entry.renderable->GetCachedLocalAABB(), local.planes, 6);
            });
}

bool IsBoxInCullRegion(const CullRegion& region, const AABB& box)
{
    if (region.spherical)
    {
        // A center strictly within the inner radius accepts the box at once; otherwise it must
        // touch the outer sphere.
        if (region.innerRadiusSquared > CullSquaredDistance(region.center, box.m_Center))
            return true;
        return IntersectSphereAABB(box, Sphere(region.center, region.radius));
    }
    return BoxInsidePlane(box, region.plane.m_Normal, region.plane.m_Distance);
}
