/*
 * Turns a blend tree and the current parameter values into a flat list of weighted clips with an
 * average duration, and also builds and frees the records involved. Evaluation is one forward pass
 * over the node array: the root starts at weight 1, and an inner node multiplies its own weight
 * into its children's, so parents must precede children. The weight functions for the blend kinds
 * fill a shared child array, which is consumed before the next node reuses it. All working memory
 * comes from a scratch record sized beforehand, so evaluating allocates nothing.
 */
#include "animation/definitions/BlendTree.h"

#include "animation/clips/ClipAsset.h"
#include "animation/definitions/DefinitionConstants.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{

// The test is exact because it guards divisions by a vector's length; a tiny but non-zero vector
// still counts as having a direction.
bool AtOrigin(Vector2 v)
{
    return v.x == 0.0f && v.y == 0.0f;
}

// Positive when b lies counter-clockwise of a, negative when clockwise, zero when they are
// parallel. The blends use the sign to pick a side and the value as a determinant.
float Cross(Vector2 a, Vector2 b)
{
    return a.x * b.y - a.y * b.x;
}

// The float parameter with the id; false when the id is not there (or does
// not name a float).
bool FindFloatParameter(const ValueArraySchema& schema, const ValueArray& values, uint32_t id, float& out)
{
    const int32_t entry = ValueArraySchema::FindById(&schema, id);
    if (entry < 0)
        return false;
    const ValueSchemaEntry& e = schema.entries[uint32_t(entry)];
    // The schema and the values are separate objects, so the entry's index is checked against the
    // value array before it is read.
    if (e.type != kValueFloat || e.index >= values.floats.count)
        return false;
    out = values.floats[e.index];
    return true;
}

// A missing parameter reads 0, as for a parameter never set.
float FloatParameterOrZero(const ValueArraySchema& schema, const ValueArray& values, uint32_t id)
{
    float v = 0.0f;
    return id != kNoBlendParameter && FindFloatParameter(schema, values, id, v) ? v : 0.0f;
}

// A clip that cannot be found has length 0: in the tree's average it adds no duration, though its
// weight still counts.
float ClipDuration(const StateClipList& clips, uint32_t clipIndex)
{
    if (clipIndex >= clips.count || !clips.entries)
        return 0.0f;
    const ClipAsset* clip = clips.entries[clipIndex].clip;
    const ClipData* data = clip ? clip->GetClipData() : nullptr;
    return data ? data->stopTime - data->startTime : 0.0f;
}

// Frees only the element block and leaves the array's pointer and count as they were, so the
// record holding it must be freed or reset next. Whatever the elements themselves own has to be
// released first.
template <class T> void FreeArray(RelativeArray<T>& array, BlobAllocator& allocator)
{
    if (T* elements = array.data.Get())
        allocator.Deallocate(elements);
}

} // namespace

// ---- per-node weights --------------------------------------------------------------------------------

void Blend1D::ComputeWeights(const float* t, uint32_t n, float p, float* weights)
{
    // The clamp below reads t[0] and t[n - 1], which do not exist for an empty node.
    if (n == 0)
        return;
    // Outside the threshold range the nearest end child takes the full weight; nothing is
    // extrapolated.
    const float v = p < t[0] ? t[0] : (p > t[n - 1] ? t[n - 1] : p);
    for (uint32_t i = 0; i < n; ++i)
    {
        float w;
        // Each child ramps from 1 at its own threshold to 0 at the neighbour on the parameter's
        // side. With thresholds 0, 1, 3 and p = 2, child 0 gets 0 because 2 is past 1, child 1
        // gets (2 - 3) / (1 - 3) = 0.5, and child 2 gets (2 - 1) / (3 - 1) = 0.5.
        if (v >= t[i])
        {
            if (i == n - 1)
                w = 1.0f;
            else
            {
                const float u = t[i + 1];
                // Equal neighbouring thresholds share the parameter without a division.
                w = v > u ? 0.0f : (u == t[i] ? 1.0f : (v - u) / (t[i] - u));
            }
        }
        else
        {
            if (i == 0)
                w = 1.0f;
            else
            {
                const float u = t[i - 1];
                w = u > v ? 0.0f : (u == t[i] ? 1.0f : (v - u) / (t[i] - u));
            }
        }
        weights[i] = w;
    }
}

// Finds the child closest in direction on either side of p, expresses p as a combination of those
// two positions, and gives what is left to the child at the origin or, without one, to all
// children equally.
void Blend2DNearestDirections::ComputeWeights(const Vector2* positions, uint32_t n, Vector2 p, float* weights)
{
    // Cleared up front because the early returns leave the array as it stands and the last loop
    // adds to it.
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = 0.0f;
    if (n == 0)
        return;
    if (n == 1)
    {
        weights[0] = 1.0f;
        return;
    }
    // A parameter at the origin has no direction to compare, so the first child at the origin
    // takes everything, or all children share equally.
    if (AtOrigin(p))
    {
        for (uint32_t i = 0; i < n; ++i)
            if (AtOrigin(positions[i]))
            {
                weights[i] = 1.0f;
                return;
            }
        for (uint32_t i = 0; i < n; ++i)
            weights[i] = 1.0f / float(n);
        return;
    }

    int32_t centre = -1;
    int32_t best[2] = {-1, -1};
    float bestDot[2] = {kBestDirectionDotStart, kBestDirectionDotStart};
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2 position = positions[i];
        if (AtOrigin(position))
        {
            if (centre >= 0)
                return; // two children at the origin: no weights at all
            centre = int32_t(i);
            continue;
        }
        const Vector2 d = position / position.Magnitude();
        // Only d is normalised. The length of p scales every child's dot product alike, so the
        // largest still marks the smallest angle.
        const float dot = Dot(d, p);
        // Side 0 holds children from which p lies counter-clockwise; a child exactly in line with
        // p goes to side 1.
        const int side = Cross(d, p) > 0.0f ? 0 : 1;
        if (dot > bestDot[side])
        {
            bestDot[side] = dot;
            best[side] = int32_t(i);
        }
    }

    // Stays 1 when either side has no winner, so the centre child, or the equal share, then
    // carries the whole weight.
    float rest = 1.0f;
    if (best[0] >= 0 && best[1] >= 0)
    {
        const Vector2 a = positions[best[0]], b = positions[best[1]];
        const float determinant = Cross(a, b);
        // Opposite winners span no triangle with P: that side has no winner.
        if (std::fabs(determinant) >= kDirectionDeterminantEpsilon)
        {
            // Solves p = wa * a + wb * b by Cramer's rule. With a = (1, 0), b = (0, 1) and p =
            // (0.25, 0.5) the determinant is 1, so wa = 0.25, wb = 0.5 and rest = 0.25.
            float wa = (b.y * p.x - b.x * p.y) / determinant;
            float wb = (a.x * p.y - a.y * p.x) / determinant;
            rest = 1.0f - wa - wb;
            // p lies beyond the line through a and b, so the pair is scaled back to a sum of 1.
            // For the same a and b, p = (1, 1) gives 1 and 1, which become 0.5 each.
            if (rest < 0.0f)
            {
                const float sum = wa + wb;
                wa /= sum;
                wb /= sum;
                rest = 0.0f;
            }
            else if (rest > 1.0f)
            {
                // A rest above 1 means wa + wb is negative, so p is not between the two winners
                // and neither may contribute.
                wa = 0.0f;
                wb = 0.0f;
                rest = 1.0f;
            }
            weights[best[0]] = wa;
            weights[best[1]] = wb;
        }
    }
    // Without a centre the rest is added on top of the winners' weights, keeping the sum at 1:
    // weights 0.25 and 0.5 with rest 0.25 and n = 2 end as 0.375 and 0.625.
    if (centre >= 0)
        weights[centre] = rest;
    else
        for (uint32_t i = 0; i < n; ++i)
            weights[i] += rest / float(n);
}

// Each child starts at 1 and is cut down by its most restrictive neighbour, then the results are
// scaled to sum to 1. The pair arrays must hold n * n entries and adjacency n lists.
void Blend2DCartesianBands::ComputeWeights(const PlanarBlendDef& data, uint32_t n, Vector2 p, float* weights)
{
    const Vector2* positions = data.childPoints.begin();
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2 v = p - positions[i];
        float w = 1.0f;
        const RelativeArray<uint32_t>& neighbours = data.adjacency[i];
        for (uint32_t k = 0; k < neighbours.count; ++k)
        {
            const uint32_t j = neighbours[k];
            if (j == i)
                continue;
            // Projects the offset from child i onto the pair's difference. With a difference of
            // (2, 0) and a factor of 1/4, an offset of (1, 0) gives h = 0.5 and (2, 0) gives 0,
            // the point where the neighbour takes over.
            const float h = 1.0f - Dot(data.pairDirections[i + j * n], v) * data.pairFactors[i + j * n];
            // One neighbour that excludes the child settles it, so the remaining ones need no
            // look.
            if (h < 0.0f)
            {
                w = 0.0f;
                break;
            }
            w = h < w ? h : w;
        }
        weights[i] = w;
        sum += w;
    }
    // Every child cut off: share equally rather than divide by zero.
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = sum > 0.0f ? weights[i] / sum : 1.0f / float(n);
}

// Computes 1 minus the projection of the parameter's (angle, scaled magnitude) offset onto the
// pair's difference, divided by that difference's squared length. With g = 0, f = 1, s = 1 and m =
// 0.5 the result is 0.5.
float PolarBandInfluence(const PlanarBlendDef& data, uint32_t n, const Vector2* points, uint32_t i, uint32_t j,
                         bool parameterAtOrigin)
{
    const Vector2 pair = data.pairDirections[i + j * n];
    float g = pair.x;
    const float f = pair.y;
    const float s = data.pairFactors[i + j * n];
    float a = points[i].x;
    const float m = points[i].y;
    // A child at the origin has no angle, so the stored angle difference is replaced by the other
    // child's angle to the parameter. These tests must come before the last branch, which would
    // otherwise use the stored value.
    if (AtOrigin(data.childPoints[i]))
        g = points[j].x;
    else if (AtOrigin(data.childPoints[j]))
        g = a;
    else if (g == 0.0f || parameterAtOrigin)
        a = g;
    const float denominator = g * g + f * f;
    // Two children at one place bound nothing.
    if (denominator == 0.0f)
        return 1.0f;
    return 1.0f - (f * (s * m) + g * a) / denominator;
}

// Fills the points of all children before weighing any, because the influence of a pair can read
// the point of the neighbour as well as the child's own.
void Blend2DPolarBands::ComputeWeights(const PlanarBlendDef& data, uint32_t n, Vector2 p, Vector2* points,
                                       float* weights)
{
    const Vector2* positions = data.childPoints.begin();
    const bool parameterAtOrigin = AtOrigin(p);
    const float pLength = p.Magnitude();
    for (uint32_t i = 0; i < n; ++i)
    {
        // With p at the origin no angle exists, so it is set to 0 and the magnitude difference is
        // just the child's negated length.
        if (parameterAtOrigin)
        {
            points[i] = Vector2(0.0f, 0.0f - data.childLengths[i]);
            continue;
        }
        float angle = 0.0f;
        if (!AtOrigin(positions[i]))
        {
            float c = Dot(positions[i], p) / (positions[i].Magnitude() * pLength);
            // Rounding can push the cosine slightly past 1 or -1, where acos returns NaN.
            c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
            angle = std::acos(c);
            // acos yields only 0 to pi, so the cross product supplies the turning direction. For a
            // child at (1, 0) and p = (0, 2) the angle is +pi/2; for p = (0, -2) it is -pi/2.
            if (Cross(positions[i], p) < 0.0f)
                angle = -angle;
        }
        points[i] = Vector2(angle, pLength - data.childLengths[i]);
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        // The starting weight depends on the child's own angle to the parameter, so direction
        // matters even to a child without neighbours; at angle 0 it is 1.
        float w = 1.0f - std::fabs(points[i].x) * kPolarBandAngleFactor;
        const RelativeArray<uint32_t>& neighbours = data.adjacency[i];
        for (uint32_t k = 0; k < neighbours.count; ++k)
        {
            const uint32_t j = neighbours[k];
            const float h = PolarBandInfluence(data, n, points, i, j, parameterAtOrigin);
            if (h <= 0.0f)
            {
                w = 0.0f;
                break;
            }
            w = h < w ? h : w;
        }
        weights[i] = w;
        sum += w;
    }
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = sum > 0.0f ? weights[i] / sum : 1.0f / float(n);
}

void BlendPerChild::ClearWeights(uint32_t n, float* weights)
{
    for (uint32_t i = 0; i < n; ++i)
        weights[i] = 0.0f;
}

// Per-child nodes fall into the default case and keep zero weights here, since their weights need
// the parameter values, which this function is not given.
void BlendNodeDef::ComputeChildWeights(const BlendNodeDef& node, BlendTreeScratch& scratch, float* childWeights,
                                       float x, float y)
{
    const uint32_t n = node.childIndices.count;
    // Children the node's data does not cover pass on no weight.
    BlendPerChild::ClearWeights(n, childWeights);
    switch (node.blendType)
    {
    case kBlendLinear:
        if (const LinearBlendDef* linear = node.linearData.Get())
            Blend1D::ComputeWeights(linear->thresholds.begin(), n < linear->thresholds.count ? n : linear->thresholds.count,
                                    x, childWeights);
        break;
    // Unlike the linear case, the planar kinds take n straight from the node, so their data arrays
    // must cover every child.
    case kBlendNearestDirections:
        if (const PlanarBlendDef* planar = node.planarData.Get())
            Blend2DNearestDirections::ComputeWeights(planar->childPoints.begin(), n, Vector2(x, y), childWeights);
        break;
    case kBlendPolarBands:
        if (const PlanarBlendDef* planar = node.planarData.Get())
            Blend2DPolarBands::ComputeWeights(*planar, n, Vector2(x, y), scratch.points, childWeights);
        break;
    case kBlendCartesianBands:
        if (const PlanarBlendDef* planar = node.planarData.Get())
            Blend2DCartesianBands::ComputeWeights(*planar, n, Vector2(x, y), childWeights);
        break;
    default:
        break;
    }
}

// ---- evaluation --------------------------------------------------------------------------------------

void BlendTree::Evaluate(const BlendTreeDef& tree, const ValueArraySchema& parameterSchema,
                         const ValueArray& parameters, BlendTreeLeafList& leaves, BlendTreeScratch& scratch,
                         const StateClipList& clips)
{
    // Every entry is marked first, so the list ends right after the last leaf written. A
    // completely filled list has no end mark, so readers must also stop at the capacity.
    for (uint32_t k = 0; k < leaves.capacity; ++k)
        leaves.leaves[k].clipIndex = -1;
    leaves.averageDuration = 0.0f;
    if (tree.nodes.count == 0)
    {
        leaves.averageDuration = 1.0f;
        return;
    }
    float* nodeWeights = scratch.nodeWeights;
    float* childWeights = scratch.childWeights;
    // Only the root's weight is set here and the rest of the array keeps old contents, so every
    // other node must be listed by an earlier parent. The scratch needs room for as many weights
    // as the tree has nodes.
    nodeWeights[0] = 1.0f;
    uint32_t leafCount = 0;
    int32_t leafOrdinal = 0;
    double weightSum = 0.0;
    double duration = 0.0;

    for (uint32_t i = 0; i < tree.nodes.count; ++i)
    {
        const BlendNodeDef& node = *tree.nodes[i].Get();
        const float weight = nodeWeights[i];
        if (node.clipIndex != kInnerBlendNode)
        {
            if (weight > 0.0f)
            {
                // A leaf that no longer fits is dropped from the list but still counts towards the
                // duration and weight sums below.
                if (leafCount < leaves.capacity)
                {
                    BlendTreeLeaf& leaf = leaves.leaves[leafCount++];
                    leaf.weight = weight;
                    leaf.clipIndex = int32_t(node.clipIndex);
                    // A duration scale of 2 makes the clip last twice as long, hence a time scale
                    // of 0.5; a scale of 0 would divide by zero and takes the unit scale instead.
                    leaf.timeScale = node.durationScale == 0.0f ? kUnitTimeScale : 1.0f / node.durationScale;
                    leaf.mirror = node.mirror;
                    leaf.cycleOffset = node.phaseOffset;
                    leaf.leafOrdinal = leafOrdinal;
                }
                // The absolute value keeps a negative scale from shortening the total. A clip of
                // length 2 at scale -1.5 and weight 0.5 adds 1.5.
                duration += std::fabs(double(ClipDuration(clips, node.clipIndex)) * node.durationScale) * weight;
                weightSum += weight;
            }
            // Counted for weightless leaves too, so a leaf keeps its ordinal whatever the
            // parameters are.
            ++leafOrdinal;
            continue;
        }
        const uint32_t n = node.childIndices.count;
        // The weight of an inner node without children goes nowhere, which is one way the leaf
        // weights can sum to less than 1.
        if (n == 0)
            continue;
        if (node.blendType == kBlendPerChild)
        {
            BlendPerChild::ClearWeights(n, childWeights);
            const WeightedBlendDef* weighted = node.weightedData.Get();
            double total = 0.0;
            for (uint32_t k = 0; k < n; ++k)
            {
                const uint32_t id =
                    weighted && k < weighted->parameterIds.count ? weighted->parameterIds[k] : kNoBlendParameter;
                const float v = FloatParameterOrZero(parameterSchema, parameters, id);
                childWeights[k] = v > 0.0f ? v : 0.0f;
                total += v;
            }
            // Weights are scaled down but never up: 1 and 3 become 0.25 and 0.75, while 0.2 and
            // 0.3 stay as they are.
            if (weighted && weighted->normalize && total > 1.0)
                for (uint32_t k = 0; k < n; ++k)
                    childWeights[k] = float(childWeights[k] / total);
        }
        else
        {
            // A parameter that is not there reads 0, as one never set.
            const float x = FloatParameterOrZero(parameterSchema, parameters, node.xParameterId);
            const float y = node.blendType == kBlendLinear
                                ? 0.0f
                                : FloatParameterOrZero(parameterSchema, parameters, node.yParameterId);
            BlendNodeDef::ComputeChildWeights(node, scratch, childWeights, x, y);
        }
        // Must happen before the next inner node overwrites the shared child array. The indices
        // refer to the tree's node array, and a node listed by two parents keeps the later weight.
        for (uint32_t k = 0; k < n; ++k)
            nodeWeights[node.childIndices[k]] = childWeights[k] * weight;
    }

    // Without any weight a duration of 1 avoids dividing by zero. Below a full weight the sum is
    // rescaled: lengths 2 and 4 at weight 0.25 each give 1.5 / 0.5 = 3. From 1 upwards the
    // weighted sum is used undivided.
    if (weightSum == 0.0)
        leaves.averageDuration = 1.0f;
    else if (weightSum < 1.0)
        leaves.averageDuration = float(duration / weightSum);
    else
        leaves.averageDuration = float(duration);
}

// ---- records -----------------------------------------------------------------------------------------

BlendTreeDef* BlendTree::CreateSingleClip(uint32_t clipIndex, BlobAllocator& allocator)
{
    void* treeBlock = allocator.Allocate(uint32_t(sizeof(BlendTreeDef)), 4);
    if (!treeBlock)
        return nullptr;
    auto* tree = new (treeBlock) BlendTreeDef();
    void* nodeBlock = allocator.Allocate(uint32_t(sizeof(BlendNodeDef)), 4);
    // The node array is resized only once the node block exists, so one failure path can release
    // both blocks. The node block may be null there, which the allocator must accept.
    if (!nodeBlock || !RelativeArrayRef<RelativePointer<BlendNodeDef>>(tree->nodes, &allocator).Resize(1))
    {
        allocator.Deallocate(nodeBlock);
        allocator.Deallocate(tree);
        return nullptr;
    }
    auto* node = new (nodeBlock) BlendNodeDef();
    node->clipIndex = clipIndex;
    // The record's default scale of 0 would make the clip count as having no duration in the
    // evaluation.
    node->durationScale = kFullWeight;
    tree->nodes[0].Set(node);
    return tree;
}

// Frees this node alone. Its children are indices into the tree's array, and the tree's own
// Destroy releases each node once.
void BlendNodeDef::Destroy(BlendNodeDef* node, BlobAllocator& allocator)
{
    if (!node)
        return;
    FreeArray(node->childIndices, allocator);
    // The data records go after their arrays: each was allocated on its own.
    if (LinearBlendDef* linear = node->linearData.Get())
    {
        FreeArray(linear->thresholds, allocator);
        allocator.Deallocate(linear);
    }
    if (WeightedBlendDef* weighted = node->weightedData.Get())
    {
        FreeArray(weighted->parameterIds, allocator);
        allocator.Deallocate(weighted);
    }
    if (PlanarBlendDef* planar = node->planarData.Get())
    {
        FreeArray(planar->childPoints, allocator);
        FreeArray(planar->childLengths, allocator);
        FreeArray(planar->pairDirections, allocator);
        FreeArray(planar->pairFactors, allocator);
        // The inner lists go first, because the outer array holds the only pointers to them.
        for (RelativeArray<uint32_t>& list : planar->adjacency)
            FreeArray(list, allocator);
        FreeArray(planar->adjacency, allocator);
        allocator.Deallocate(planar);
    }
    allocator.Deallocate(node);
}

void BlendTree::Destroy(BlendTreeDef* tree, BlobAllocator& allocator)
{
    if (!tree)
        return;
    // Nodes are reached through the array, so they must be freed before it.
    for (RelativePointer<BlendNodeDef>& node : tree->nodes)
        BlendNodeDef::Destroy(node.Get(), allocator);
    FreeArray(tree->nodes, allocator);
    allocator.Deallocate(tree);
}

BlendTreeLeafList* BlendTreeLeafList::Create(uint32_t n, BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(BlendTreeLeafList)), alignof(BlendTreeLeafList));
    if (!block)
        return nullptr;
    auto* list = new (block) BlendTreeLeafList();
    // A list without leaves is valid: the array stays null and the capacity 0, so evaluation
    // writes no leaf to it.
    if (n == 0)
        return list;
    auto* leaves = static_cast<BlendTreeLeaf*>(allocator.Allocate(n * uint32_t(sizeof(BlendTreeLeaf)), 4));
    if (!leaves)
    {
        allocator.Deallocate(list);
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
        new (leaves + i) BlendTreeLeaf();
    list->leaves = leaves;
    list->capacity = n;
    return list;
}

// n must cover both the tree's node count and the largest child count of any node, since
// evaluation does not check against the size.
BlendTreeScratch* BlendTreeScratch::Create(uint32_t n, BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(BlendTreeScratch)), alignof(BlendTreeScratch));
    if (!block)
        return nullptr;
    auto* scratch = new (block) BlendTreeScratch();
    if (n == 0)
        return scratch;
    scratch->nodeWeights = static_cast<float*>(allocator.Allocate(n * 4, 4));
    scratch->childWeights = static_cast<float*>(allocator.Allocate(n * 4, 4));
    scratch->indices = static_cast<int32_t*>(allocator.Allocate(n * 4, 4));
    scratch->points = static_cast<Vector2*>(allocator.Allocate(n * uint32_t(sizeof(Vector2)), 4));
    // All four arrays are requested before this single test; Destroy then receives the record with
    // whichever pointers were obtained and null for the others.
    if (!scratch->nodeWeights || !scratch->childWeights || !scratch->indices || !scratch->points)
    {
        Destroy(scratch, allocator);
        return nullptr;
    }
    // Only the index array is cleared. The other three hold undefined contents until an evaluation
    // writes them.
    std::memset(scratch->indices, 0, n * 4);
    scratch->size = n;
    return scratch;
}

// The record goes last because it holds the pointers to the arrays.
void BlendTreeScratch::Destroy(BlendTreeScratch* scratch, BlobAllocator& allocator)
{
    if (!scratch)
        return;
    allocator.Deallocate(scratch->nodeWeights);
    allocator.Deallocate(scratch->childWeights);
    allocator.Deallocate(scratch->indices);
    allocator.Deallocate(scratch->points);
    allocator.Deallocate(scratch);
}

StateBlendRecord* CreateStateBlendRecord(BlobAllocator& allocator)
{
    void* block = allocator.Allocate(uint32_t(sizeof(StateBlendRecord)), 4);
    return block ? new (block) StateBlendRecord() : nullptr;
}

// Moves the value by the fraction dt / (dt + dampTime) of the remaining distance, so it cannot
// overshoot. With value 0, target 8, dt 0.5 and damp time 1.5 the fraction is 0.25 and the value
// becomes 2.
void DampValue(DampedValue& damped, float target, float deltaTime)
{
    if (damped.dampTime > 0.0f)
    {
        // A negative time step still moves towards the target; a step of 0 leaves the value
        // unchanged.
        const float dt = std::fabs(deltaTime);
        damped.value = damped.value + (target - damped.value) * dt / (dt + damped.dampTime);
    }
    else
        damped.value = target;
}
