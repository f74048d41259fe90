/*
 * Keeps, per cell, lists of the lights that can still add to it, grouped by kind, and thins them
 * out as the cells get smaller. BuildRoot makes the first list from a flat record array;
 * PrepareChild then lays out a child from a parent's counts, and the Cull and Copy functions fill
 * that child one kind at a time. Each list lives in a block the caller provides, so nothing here
 * allocates or frees. The last two functions work on lists whose entries still point to
 * descriptors and swap those entries for records built in the caller's buffer.
 */
#include "lighting/runtime/kernels/LightList.h"

#include "lighting/runtime/kernels/LightCullVectors.h"
#include "lighting/runtime/kernels/LightRecordBuilders.h"

#include <cstring>

namespace
{

// Places the six kinds' arrays back to back in the two areas after the header.
void LayOutLightKinds(LightingRuntime::LightList& list, uint32_t capacity)
{
    // The counts must be set before this runs, because each kind gets exactly count slots. With
    // counts 2, 0, 3 the first three kinds start at slots 0, 2 and 2, and the same offsets serve
    // both areas. The pointers come first so that they follow the header directly, and the indices
    // start after all capacity pointers, used or not.
    auto* records = reinterpret_cast<const RuntimeLight**>(&list + 1);
    auto* sources = reinterpret_cast<uint32_t*>(records + capacity);
    uint32_t offset = 0;
    for (LightKindList& kind : list.kinds)
    {
        kind.records = records + offset;
        kind.sources = sources + offset;
        offset += kind.count;
    }
}

// Sphere: the light's range reaches the box point nearest its position.
bool RangeReachesBox(const LightVector& position, const LightVector& rangeSquared, const CullBox& box)
{
    const __m128 p = LoadLight(position);
    // Clamping the position to the box gives the nearest point. A light inside the box clamps to
    // itself, so its distance is 0. A light at x = 5 beside a box that ends at x = 3 has a squared
    // distance of 4, and a squared range of exactly 4 still keeps it.
    const __m128 nearest = _mm_min_ps(_mm_max_ps(p, LoadLight(*box.min)), LoadLight(*box.max));
    const __m128 offset = _mm_sub_ps(p, nearest);
    return !_mm_comilt_ss(LoadLight(rangeSquared), DotLanes(offset, offset));
}

// Bounds overlap: in every lane "light max below box min" equals "box max
// below light min", which for valid boxes means they overlap or touch.
bool BoundsOverlapBox(const LightVector& boundsMin, const LightVector& boundsMax, const CullBox& box)
{
    const __m128 below = _mm_cmplt_ps(LoadLight(boundsMax), LoadLight(*box.min));
    const __m128 above = _mm_cmplt_ps(LoadLight(*box.max), LoadLight(boundsMin));
    // The mask covers all four lanes, so the fourth components of the bounds and the box take part
    // and must not separate them. Touching counts as overlap: light 0..2 against box 2..5 gives
    // false for both comparisons, and the lane stays clear.
    return _mm_movemask_ps(_mm_xor_ps(below, above)) == 0;
}

// Direction cone: the largest axis . n over the direction box reaches the threshold.
bool DirectionsReachCone(const LightVector& axis, float threshold, const CullBox& box)
{
    // Reads both direction vectors of the box, so callers need a cell that has them. A best dot
    // equal to the threshold keeps the light.
    const __m128 d = LoadLight(axis);
    const __m128 best = DotLanes(FarthestAlong(d, LoadLight(*box.directionA), LoadLight(*box.directionB)), d);
    return !_mm_comilt_ss(best, _mm_set_ss(threshold));
}

// Four planes at once: per plane the box corner farthest along its normal,
// with a fourth component 1, dotted with the plane; lane i holds plane i's dot.
inline __m128 PlaneDots4(__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 lo, __m128 hi)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 lastLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const __m128 one = _mm_set1_ps(1.0f);
    auto product = [&](__m128 plane) {
        // A component that is not negative takes the upper bound, a negative one the lower. Plane
        // (1, -1, 0, -2) with box (0, 0, 0) to (3, 4, 5) picks corner (3, 0, 5, 1) and gives 3 - 2
        // = 1, so part of the box is in front. The forced 1 makes the plane's fourth component
        // count as its offset, whatever the box holds in that lane.
        const __m128 corner = SelectLanes(lastLane, one, SelectLanes(_mm_cmpge_ps(plane, zero), hi, lo));
        return _mm_mul_ps(corner, plane);
    };
    __m128 m0 = product(p0), m1 = product(p1), m2 = product(p2), m3 = product(p3);
    // After the transpose m0 holds the four x products, m1 the y products and so on, so a plain
    // vertical sum yields one dot per plane.
    _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
    return _mm_add_ps(_mm_add_ps(m0, m1), _mm_add_ps(m2, m3));
}

// Strict: a box whose farthest corner lies exactly on a plane fails, and so does a NaN dot.
inline bool AllDotsPositive(__m128 dots)
{
    return _mm_movemask_ps(_mm_cmpgt_ps(dots, _mm_setzero_ps())) == 0xF;
}

// The six planes R3 + R2, R3 - R2, R3 + R0, R3 - R0, R3 - R1, R3 + R1.
inline bool FrustumPlanesReachBox(const FrustumLight& light, __m128 lo, __m128 hi)
{
    // A box is dropped as soon as it lies wholly behind one plane. Passing all six does not prove
    // contact, since a box near an edge can reach each plane and still miss the volume; such a
    // light is merely kept.
    const __m128 r0 = LoadLight(light.clipRows[0]), r1 = LoadLight(light.clipRows[1]);
    const __m128 r2 = LoadLight(light.clipRows[2]), r3 = LoadLight(light.clipRows[3]);
    if (!AllDotsPositive(
            PlaneDots4(_mm_add_ps(r3, r2), _mm_sub_ps(r3, r2), _mm_add_ps(r3, r0), _mm_sub_ps(r3, r0), lo, hi)))
        return false;
    // Two planes are left for four lanes, so each is passed twice; the repeats cannot change the
    // result.
    const __m128 last = _mm_sub_ps(r3, r1), lastButOne = _mm_add_ps(r3, r1);
    return AllDotsPositive(PlaneDots4(last, lastButOne, last, lastButOne, lo, hi));
}

// Tests the four sides only, with nothing to limit the length of the pyramid. Both callers pair it
// with RangeReachesBox for that.
inline bool PyramidPlanesReachBox(const PyramidLight& light, __m128 lo, __m128 hi)
{
    return AllDotsPositive(PlaneDots4(LoadLight(light.sidePlanes[0]), LoadLight(light.sidePlanes[1]),
                                      LoadLight(light.sidePlanes[2]), LoadLight(light.sidePlanes[3]), lo, hi));
}

// Narrowing with a test that accepts every light. It needs only the common record head, so it
// works for any kind.
void CopyLightKind(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, uint32_t kind)
{
    NarrowLightKind<RuntimeLight>(child, parent, kind, [](const RuntimeLight&) { return true; });
}

} // namespace

// Must match the layout in LayOutLightKinds: one pointer and one index per slot. With 8-byte
// pointers, 10 slots take 120 bytes after the header.
size_t LightingRuntime::LightList::BlockSize(uint32_t capacity)
{
    return sizeof(LightingRuntime::LightList) + size_t(capacity) * (sizeof(const RuntimeLight*) + sizeof(uint32_t));
}

namespace
{

// Counts first, lays out the arrays, then fills them, so leftOut must give the same answer in both
// passes. It is asked before the record is touched, which means the record of a left-out light is
// never read. Every other record needs a kind below kLightKindCount.
template <class LeftOut>
LightingRuntime::LightList* BuildRootList(void* block, const RuntimeLight* const* records, uint32_t n, LeftOut leftOut)
{
    auto* list = static_cast<LightingRuntime::LightList*>(block);
    std::memset(list, 0, sizeof(LightingRuntime::LightList));
    list->capacity = n;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (leftOut(i))
            continue;
        ++list->kinds[records[i]->kind].count;
        ++list->total;
    }
    LayOutLightKinds(*list, n);
    uint32_t filled[kLightKindCount] = {};
    for (uint32_t i = 0; i < n; ++i)
    {
        if (leftOut(i))
            continue;
        const uint32_t kind = records[i]->kind;
        list->kinds[kind].records[filled[kind]] = records[i];
        // Stores the index in the caller's array, not the position among the kept lights. If light
        // 1 of 4 is left out and the others share a kind, the indices are 0, 2, 3, and these still
        // address per-light tables such as the visibility table.
        list->kinds[kind].sources[filled[kind]] = i;
        ++filled[kind];
        list->changed |= records[i]->flags;
    }
    return list;
}

} // namespace

LightingRuntime::LightList* LightingRuntime::LightList::BuildRoot(void* block, const RuntimeLight* const* records, uint32_t n, const int32_t* states)
{
    return BuildRootList(block, records, n, [states](uint32_t i) { return states[i] == 1; });
}

LightingRuntime::LightList* LightingRuntime::LightList::BuildRoot(void* block, const RuntimeLight* const* records, uint32_t n,
                                const void* const* visibility)
{
    // The marker is only compared as an address, never read through. A null entry differs from it,
    // so that light stays in.
    return BuildRootList(block, records, n,
                         [visibility](uint32_t i) { return visibility[i] == kLightLeftOutOfSolve; });
}

// The block needs BlockSize(parent.total) bytes and must not overlap the parent, whose counts are
// read after the block is cleared. Slots are sized by the parent's counts, which is enough because
// narrowing never adds lights. The entries themselves are not set here: until a kind is culled or
// copied, its count describes slots with no valid contents.
LightingRuntime::LightList* LightingRuntime::LightList::PrepareChild(void* block, const LightingRuntime::LightList& parent)
{
    auto* child = static_cast<LightingRuntime::LightList*>(block);
    std::memset(child, 0, sizeof(LightingRuntime::LightList));
    for (uint32_t k = 0; k < kLightKindCount; ++k)
        child->kinds[k].count = parent.kinds[k].count;
    child->total = child->capacity = parent.total;
    child->positionalEmpty = 1;
    child->changed = 0;
    LayOutLightKinds(*child, child->capacity);
    return child;
}

void LightingRuntime::LightList::CullPointLightsCoarse(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<PointLight>(child, parent, kLightKindPoint, [&](const PointLight& light) {
        return RangeReachesBox(light.position, light.rangeSquared, box);
    });
}

void LightingRuntime::LightList::CullPointLightsByBox(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<PointLight>(child, parent, kLightKindPoint, [&](const PointLight& light) {
        return BoundsOverlapBox(light.boundsMin, light.boundsMax, box);
    });
}

void LightingRuntime::LightList::CullPointLightsFine(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<PointLight>(child, parent, kLightKindPoint, [&](const PointLight& light) {
        // The sphere test adds what the bounds miss at corners. A light of range 2 at the origin
        // overlaps a box starting at (1.5, 1.5, 1.5) by bounds, but the squared distance 6.75
        // exceeds 4 and drops it.
        return BoundsOverlapBox(light.boundsMin, light.boundsMax, box) &&
               RangeReachesBox(light.position, light.rangeSquared, box);
    });
}

// Uses only the box's min and max, so it suits cells without direction bounds; the fine variant
// needs both direction vectors as well.
void LightingRuntime::LightList::CullFrustumLightsCoarse(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<FrustumLight>(child, parent, kLightKindFrustum,
                                  [&](const FrustumLight& light) {
                                      return FrustumPlanesReachBox(light, LoadLight(*box.min), LoadLight(*box.max));
                                  });
}

void LightingRuntime::LightList::CullFrustumLightsByBox(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<FrustumLight>(child, parent, kLightKindFrustum, [&](const FrustumLight& light) {
        return BoundsOverlapBox(light.boundsMin, light.boundsMax, box);
    });
}

void LightingRuntime::LightList::CullFrustumLightsFine(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<FrustumLight>(child, parent, kLightKindFrustum, [&](const FrustumLight& light) {
        return BoundsOverlapBox(light.boundsMin, light.boundsMax, box) &&
               DirectionsReachCone(light.axis, light.negSines.v[3], box) &&
               FrustumPlanesReachBox(light, LoadLight(*box.min), LoadLight(*box.max));
    });
}

void LightingRuntime::LightList::CullPyramidLightsCoarse(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<PyramidLight>(child, parent, kLightKindPyramid, [&](const PyramidLight& light) {
        return RangeReachesBox(light.position, light.rangeSquared, box) &&
               PyramidPlanesReachBox(light, LoadLight(*box.min), LoadLight(*box.max));
    });
}

void LightingRuntime::LightList::CullPyramidLightsByBox(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<PyramidLight>(child, parent, kLightKindPyramid, [&](const PyramidLight& light) {
        return BoundsOverlapBox(light.boundsMin, light.boundsMax, box);
    });
}

void LightingRuntime::LightList::CullPyramidLightsFine(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<PyramidLight>(child, parent, kLightKindPyramid, [&](const PyramidLight& light) {
        // Unlike the fine tests for point and frustum lights, this one skips the bounds comparison
        // and relies on range and side planes for position.
        return DirectionsReachCone(light.axis, light.negSines.v[3], box) &&
               RangeReachesBox(light.position, light.rangeSquared, box) &&
               PyramidPlanesReachBox(light, LoadLight(*box.min), LoadLight(*box.max));
    });
}

void LightingRuntime::LightList::CullSpotLightsByBox(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<SpotLight>(child, parent, kLightKindSpot, [&](const SpotLight& light) {
        // Despite the name, this also tests directions, so the box must carry both direction
        // vectors.
        return BoundsOverlapBox(light.boundsMin, light.boundsMax, box) &&
               DirectionsReachCone(light.axis, light.negSinOuter.v[0], box);
    });
}

void LightingRuntime::LightList::CullDirectionalLights(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    NarrowLightKind<DirectionalLight>(child, parent, kLightKindDirectional, [&](const DirectionalLight& light) {
        const __m128 d = LoadLight(light.direction);
        const __m128 best = DotLanes(FarthestAlong(d, LoadLight(*box.directionA), LoadLight(*box.directionB)), d);
        // A dot of 0 is dropped here, unlike in DirectionsReachCone: the kernels add with max(0, n
        // . t), so such a light would contribute nothing. The box's min and max are not read.
        return bool(_mm_comigt_ss(best, _mm_setzero_ps()));
    });
}

void LightingRuntime::LightList::CopyDirectionalLights(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent)
{
    CopyLightKind(child, parent, kLightKindDirectional);
}

// No box test exists for this kind, so a child keeps every rectangle light of its parent.
void LightingRuntime::LightList::CopyRectangleLights(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent)
{
    CopyLightKind(child, parent, kLightKindRectangle);
}

namespace
{

// write is false for a sizing pass; the address then counts bytes from null.
template <class Light, class Descriptor>
unsigned char* BuildLightKindRecords(LightingRuntime::LightList& list, uint32_t kind, unsigned char* output, bool write,
                                     const void* const* visibilityTable)
{
    // On entry the record pointers really address descriptors, and a writing pass replaces them
    // with built records, so it can run only once per filled list. A sizing pass nulls them, so
    // the list must be filled again before the writing pass.
    LightKindList& lights = list.kinds[kind];
    // Counted as an address: from a null start the result is the byte size.
    uintptr_t address = reinterpret_cast<uintptr_t>(output);
    for (uint32_t i = 0; i < lights.count; ++i)
    {
        if (write)
        {
            // Looked up by source index, since lights left out earlier make i differ from the
            // light's place in the table. A sizing pass never reads the table.
            const void* visibility = visibilityTable[lights.sources[i]];
            auto* record = reinterpret_cast<Light*>(address);
            Light::Build(record, *reinterpret_cast<const Descriptor*>(lights.records[i]),
                         visibility ? visibility : DefaultLightVisibility());
            lights.records[i] = &record->head;
        }
        else
        {
            lights.records[i] = nullptr;
        }
        address += sizeof(Light);
    }
    return reinterpret_cast<unsigned char*>(address);
}

} // namespace

unsigned char* BuildSpotLights(LightingRuntime::LightList& list, unsigned char* output, const void* const* visibilityTable)
{
    return BuildLightKindRecords<SpotLight, SpotLightDescriptor>(list, kLightKindSpot, output, output != nullptr,
                                                                 visibilityTable);
}

// Spot records start right behind the last point record. For 3 point and 2 spot lights a sizing
// pass returns 3 * sizeof(PointLight) + 2 * sizeof(SpotLight), and a writing pass returns the
// address just past the last record.
unsigned char* BuildPointAndSpotLights(LightingRuntime::LightList& list, unsigned char* output, const void* const* visibilityTable)
{
    // A sizing pass stays one after the point lights: their byte count must not
    // turn into an address that the spot records are written to.
    const bool write = output != nullptr;
    output = BuildLightKindRecords<PointLight, PointLightDescriptor>(list, kLightKindPoint, output, write,
                                                                     visibilityTable);
    return BuildLightKindRecords<SpotLight, SpotLightDescriptor>(list, kLightKindSpot, output, write,
                                                                 visibilityTable);
}
