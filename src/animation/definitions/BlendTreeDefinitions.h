#pragma once

#include "math/Vector2.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>

// The blend tree records of a controller definition: relocatable, built and
// freed through one BlobAllocator.

constexpr uint32_t kNoBlendParameter = 0xFFFFFFFFu;
constexpr uint32_t kInnerBlendNode = 0xFFFFFFFFu;

enum BlendType : uint32_t
{
    kBlendLinear = 0,
    kBlendNearestDirections = 1,
    kBlendPolarBands = 2,
    kBlendCartesianBands = 3,
    kBlendPerChild = 4,
};

// 1D: one ascending threshold per child.
struct LinearBlendDef
{
    RelativeArray<float> thresholds;
};
static_assert(sizeof(LinearBlendDef) == 8);

// 2D, n children: positions and their lengths; the pair data of (i, j) at
// i + j n, prepared where the tree is built (cartesian: the difference of the
// two positions and the reciprocal of its squared length; polar: the angle and
// magnitude differences and the factor applied to magnitudes); per child the
// children that bound its band.
struct PlanarBlendDef
{
    RelativeArray<Vector2> childPoints;
    RelativeArray<float> childLengths;
    RelativeArray<Vector2> pairDirections;
    RelativeArray<float> pairFactors;
    RelativeArray<RelativeArray<uint32_t>> adjacency;
};
static_assert(sizeof(PlanarBlendDef) == 40);

// Per child the id of the float parameter that is its weight (kNoBlendParameter: none).
struct WeightedBlendDef
{
    RelativeArray<uint32_t> parameterIds;
    uint8_t normalize = 0;
};
static_assert(sizeof(WeightedBlendDef) == 12);

struct BlendTreeScratch;

struct BlendNodeDef
{
    // The node's child weights by its type (the per-child type clears them; the
    // tree's evaluation fills them from the parameters).
    static void ComputeChildWeights(const BlendNodeDef& node, BlendTreeScratch& scratch, float* childWeights, float x,
                                    float y);
    // Its arrays and data records, then the node; null is ignored.
    static void Destroy(BlendNodeDef* node, BlobAllocator& allocator);

    uint32_t blendType = kBlendLinear;
    uint32_t xParameterId = kNoBlendParameter;
    uint32_t yParameterId = kNoBlendParameter;
    RelativeArray<uint32_t> childIndices;
    RelativePointer<LinearBlendDef> linearData;
    RelativePointer<PlanarBlendDef> planarData;
    RelativePointer<WeightedBlendDef> weightedData;
    // The leaf's clip in the state's clip list; kInnerBlendNode for an inner node.
    uint32_t clipIndex = kInnerBlendNode;
    float durationScale = 0.0f;
    float phaseOffset = 0.0f;
    uint8_t mirror = 0;
};
static_assert(sizeof(BlendNodeDef) == 48);

// Node 0 is the root; every parent comes before its children.
struct BlendTreeDef
{
    RelativeArray<RelativePointer<BlendNodeDef>> nodes;
};
static_assert(sizeof(BlendTreeDef) == 8);
