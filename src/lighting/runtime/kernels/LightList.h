#pragma once

#include "lighting/runtime/kernels/RuntimeLights.h"

#include <cstddef>
#include <cstdint>

// The bounds of a cell: its box, and for the finer levels the two vectors that
// bound the sample directions in it (per component, in either order).
struct CullBox
{
    const LightVector* min;
    const LightVector* max;
    const LightVector* directionA;
    const LightVector* directionB;
};

// A per-light visibility entry that leaves the light out of a solve (null
// stands for the shared all-visible mask, anything else for the light's own).
inline const void* const kLightLeftOutOfSolve = reinterpret_cast<const void*>(uintptr_t(1));

// One kind's lights: record pointers and, in parallel, their source indices.
struct LightKindList
{
    uint32_t count;
    const RuntimeLight** records;
    uint32_t* sources;
};

// In the lighting runtime's namespace: the engine's lights keep a list of
// their own by the same name.
namespace LightingRuntime
{

// The lights that can still reach a cell: a header and, in the same block,
// two areas of capacity slots (record pointers, then source indices), each
// holding the six kinds' arrays back to back in kind order. A list never owns
// the records it points to.
struct LightList
{
    LightKindList kinds[kLightKindCount];
    uint32_t total;
    uint32_t capacity;
    // 1 while the list holds no light other than directional ones.
    uint8_t positionalEmpty;
    // The OR of the member records' flag bytes.
    uint8_t changed;

    // Bytes of a list whose arrays hold capacity entries.
    static size_t BlockSize(uint32_t capacity);

    // The root over n records: lights whose state is 1 are left out, the others
    // kept per kind in source order with their index.
    static LightList* BuildRoot(void* block, const RuntimeLight* const* records, uint32_t n, const int32_t* states);
    // The same over a visibility table of pointers: entries equal to
    // kLightLeftOutOfSolve are left out.
    static LightList* BuildRoot(void* block, const RuntimeLight* const* records, uint32_t n,
                                const void* const* visibility);
    // A child laid out for the parent's total, before any narrowing: counts
    // as the parent's, positional-empty 1, change byte 0.
    static LightList* PrepareChild(void* block, const LightList& parent);

    // Narrowing: each fills the child's list of one kind from the parent's
    // (child may be the parent, narrowing in place).
    static void CullPointLightsCoarse(LightList& child, const LightList& parent, const CullBox& box);
    static void CullPointLightsByBox(LightList& child, const LightList& parent, const CullBox& box);
    static void CullPointLightsFine(LightList& child, const LightList& parent, const CullBox& box);
    static void CullFrustumLightsCoarse(LightList& child, const LightList& parent, const CullBox& box);
    static void CullFrustumLightsByBox(LightList& child, const LightList& parent, const CullBox& box);
    static void CullFrustumLightsFine(LightList& child, const LightList& parent, const CullBox& box);
    static void CullPyramidLightsCoarse(LightList& child, const LightList& parent, const CullBox& box);
    static void CullPyramidLightsByBox(LightList& child, const LightList& parent, const CullBox& box);
    static void CullPyramidLightsFine(LightList& child, const LightList& parent, const CullBox& box);
    static void CullSpotLightsByBox(LightList& child, const LightList& parent, const CullBox& box);
    static void CullSpotLightsCoarse(LightList& child, const LightList& parent, const CullBox& box);
    static void CullSpotLightsFine(LightList& child, const LightList& parent, const CullBox& box);
    static void CullDirectionalLights(LightList& child, const LightList& parent, const CullBox& box);
    static void CopyDirectionalLights(LightList& child, const LightList& parent);
    static void CopyRectangleLights(LightList& child, const LightList& parent);
};

} // namespace LightingRuntime

// For every entry of the list's spot list, in order: builds a spot record from
// the descriptor the entry points to into output, replaces the entry by the
// record and advances output by one record. The visibility of source k is
// entry k of the table (null: the shared default). A null output writes no
// record and nulls every entry, so the result from a null start is the byte
// size the records need.
unsigned char* BuildSpotLights(LightingRuntime::LightList& list, unsigned char* output, const void* const* visibilityTable);
// The same for the point lights first, then the spot lights.
unsigned char* BuildPointAndSpotLights(LightingRuntime::LightList& list, unsigned char* output, const void* const* visibilityTable);
