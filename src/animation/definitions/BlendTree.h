#pragma once

#include "animation/definitions/BlendTreeDefinitions.h"
#include "animation/definitions/StateClipList.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

// One weighted clip of an evaluated tree.
struct BlendTreeLeaf
{
    static void Copy(BlendTreeLeaf& destination, const BlendTreeLeaf& source) { destination = source; }

    float weight = 0.0f;
    // -1 ends the list.
    int32_t clipIndex = 0;
    float timeScale = 1.0f;
    uint8_t mirror = 0;
    float cycleOffset = 0.0f;
    // The leaf's position among all leaves of the tree, weighted or not.
    int32_t leafOrdinal = 0;
};
static_assert(sizeof(BlendTreeLeaf) == 24);

// The weighted leaves of a state's tree. Its first field addresses its one
// array, so ClipValueBuffer::Destroy frees it.
struct BlendTreeLeafList
{
    // n leaves of weight 0, clip index 0, time scale 1; null when the allocator refuses.
    static BlendTreeLeafList* Create(uint32_t n, BlobAllocator& allocator);

    BlendTreeLeaf* leaves = nullptr;
    uint32_t capacity = 0;
    float averageDuration = 0.0f;
};

// The working arrays of one tree's evaluation, sized when the state is built.
struct BlendTreeScratch
{
    // n entries each: node weights, child weights, the index scratch (zeroed) and
    // n points. Null when the allocator refuses.
    static BlendTreeScratch* Create(uint32_t n, BlobAllocator& allocator);
    // The four arrays, then the record; null is ignored.
    static void Destroy(BlendTreeScratch* scratch, BlobAllocator& allocator);

    float* nodeWeights = nullptr;
    float* childWeights = nullptr;
    int32_t* indices = nullptr;
    Vector2* points = nullptr;
    uint32_t size = 0;
};

// The per-state record made beside the leaf list and the scratch record.
struct StateBlendRecord
{
    uint32_t first = 0;
    uint32_t second = 0;
};
static_assert(sizeof(StateBlendRecord) == 8);
StateBlendRecord* CreateStateBlendRecord(BlobAllocator& allocator);

struct BlendTree
{
    // The tree and the float parameters (read by id) into the weighted leaves and
    // their average duration. A clip index outside the clip list counts as an
    // entry without a clip; leaves beyond the list's capacity are not appended.
    static void Evaluate(const BlendTreeDef& tree, const ValueArraySchema& parameterSchema,
                         const ValueArray& parameters, BlendTreeLeafList& leaves, BlendTreeScratch& scratch,
                         const StateClipList& clips);
    // A tree of one leaf playing the clip, at duration scale 1.
    static BlendTreeDef* CreateSingleClip(uint32_t clipIndex, BlobAllocator& allocator);
    // Every node, the node array, then the record; null is ignored.
    static void Destroy(BlendTreeDef* tree, BlobAllocator& allocator);
};

// The weights of n children of each node kind.
struct Blend1D
{
    static void ComputeWeights(const float* thresholds, uint32_t n, float p, float* weights);
};
struct Blend2DNearestDirections
{
    static void ComputeWeights(const Vector2* positions, uint32_t n, Vector2 p, float* weights);
};
struct Blend2DCartesianBands
{
    static void ComputeWeights(const PlanarBlendDef& data, uint32_t n, Vector2 p, float* weights);
};
struct Blend2DPolarBands
{
    // points: n scratch points (angle, magnitude difference).
    static void ComputeWeights(const PlanarBlendDef& data, uint32_t n, Vector2 p, Vector2* points, float* weights);
};
struct BlendPerChild
{
    static void ClearWeights(uint32_t n, float* weights);
};
// The influence of neighbour j on child i in the polar bands.
float PolarBandInfluence(const PlanarBlendDef& data, uint32_t n, const Vector2* points, uint32_t i, uint32_t j,
                         bool parameterAtOrigin);

// A parameter that follows its target over its damp time.
struct DampedValue
{
    float dampTime = 0.0f;
    float value = 0.0f;
};
void DampValue(DampedValue& damped, float target, float deltaTime);
