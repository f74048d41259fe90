#include "lighting/kernels/ProbeWeights.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/runtime/base/LightingReport.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace probe_weights_detail
{
using namespace probe_weights;

float AxisLength(const float axis[4])
{
    return std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
}

void InstancePoint(const float point[4], const ProbeSetInstance& instance, float out[4])
{
    if (instance.flags & kProbeSetInstanceVolumeSpace)
        std::memcpy(out, point, 4 * sizeof(float));
    else
        TransformPoint4x4(point, instance.worldToVolume, out);
}

void BoxLocal(const float point[4], const ProbeSetInstance& box, float local[3])
{
    const float d[3] = {point[0] - box.centre[0], point[1] - box.centre[1], point[2] - box.centre[2]};
    for (int r = 0; r < 3; ++r)
        local[r] = d[0] * box.axisRows[0][r] + d[1] * box.axisRows[1][r] + d[2] * box.axisRows[2][r];
}

// Bounded sorted insertion: ascending keeps the smallest values, descending
// the largest. An entry goes before the first stored one it beats; with the
// list full, one that beats none is dropped, else the last entry makes room.
int32_t InsertSorted(ProbeInterpolationEntry* list, int32_t capacity, int32_t* count,
                     const ProbeInterpolationEntry& entry, bool ascending)
{
    if (capacity <= 0)
        return -1;
    int32_t at = 0;
    while (at < *count && (ascending ? !(entry.weight < list[at].weight) : !(entry.weight > list[at].weight)))
        ++at;
    if (*count >= capacity)
    {
        if (at >= capacity)
            return -1;
        *count = capacity - 1;
    }
    for (int32_t i = *count; i > at; --i)
        list[i] = list[i - 1];
    list[at] = entry;
    ++*count;
    return at;
}

void NormaliseWeights(ProbeInterpolationEntry* list, int32_t count, float total)
{
    if (!(total > 0.0f))
        return;
    for (int32_t i = 0; i < count; ++i)
        list[i].weight /= total;
}

bool OctreeWeights(const float p[4], const ProbeSetInstance& instance, ProbeInterpolationEntry* list,
                   int32_t capacity, int32_t* outCount)
{
    const ProbeSetCore& set = *instance.probeSet;
    const DataBlockRef& block = set.compressedData;
    const auto* octree = static_cast<const uint8_t*>(block.data);
    OctreeCell cell{};
    if (!LocateOctreeCell(&cell, set.origin, p, octree, block.byteSize, set.axes[0][0]))
    {
        LightingReport(ReportSeverity::Error, "ComputeProbeWeights: the probe octree is shorter than its header");
        return false;
    }
    ProbeInterpolationEntry corners[kCornerListCapacity];
    int32_t cornerCount = 0;
    float total = 0.0f;
    const uint32_t probeCount = set.probeCount > 0 ? uint32_t(set.probeCount) : 0;
    for (uint32_t j = 0; j < 8; ++j)
    {
        uint32_t probe;
        std::memcpy(&probe, cell.corners + 4 * j, 4);
        if (probe == kNoCornerProbe)
            continue;
        float w = 1.0f;
        for (uint32_t a = 0; a < 3; ++a)
            w *= (j >> a) & 1 ? cell.position[a] : 1.0f - cell.position[a];
        if (w > 0.0f)
            total += AccumulateProbeWeight(octree, block.byteSize, probeCount, probe, w, corners,
                                           kCornerListCapacity, &cornerCount);
    }
    for (int32_t i = 0; i < cornerCount; ++i)
        InsertSorted(list, capacity, outCount, corners[i], false);
    NormaliseWeights(list, *outCount, total);
    return true;
}
} // namespace probe_weights_detail

using namespace probe_weights_detail;

void TransformPoint4x4(const float point[4], const float matrix[16], float out[4])
{
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = point[0] * matrix[i] + point[1] * matrix[4 + i] + point[2] * matrix[8 + i] + point[3] * matrix[12 + i];
    std::memcpy(out, r, sizeof(r));
}

void ToBoxSpace(const float point[4], const ProbeSetInstance& box, float out[4])
{
    float local[3];
    BoxLocal(point, box, local);
    for (int a = 0; a < 3; ++a)
        out[a] = local[a] / box.halfExtents[a];
    out[3] = 0.0f;
}

float SquaredDistanceOutsideBox(const float point[4], const ProbeSetInstance& box)
{
    float local[3];
    BoxLocal(point, box, local);
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float excess = std::fabs(local[a]) - box.halfExtents[a];
        if (excess > 0.0f)
            sum += excess * excess;
    }
    return sum;
}

void UpdateProbeSetBounds(ProbeSetInstance& instance)
{
    const ProbeSetCore* set = instance.probeSet;
    if (!set || set->probeCount <= 0)
    {
        instance.flags &= ~kProbeSetInstanceUsable;
        return;
    }
    instance.flags |= kProbeSetInstanceUsable;
    if (set->compressedData.data && set->compressedData.blockType == 17)
        instance.flags |= kProbeSetInstanceOctree;
    else
        instance.flags &= ~kProbeSetInstanceOctree;
    float lengths[3];
    for (int a = 0; a < 3; ++a)
    {
        lengths[a] = AxisLength(set->axes[a]);
        instance.halfExtents[a] = 0.5f * lengths[a];
    }
    for (int c = 0; c < 3; ++c)
        instance.centre[c] = set->origin[c] + 0.5f * (set->axes[0][c] + set->axes[1][c] + set->axes[2][c]);
    instance.centre[3] = 0.0f;
    for (int r = 0; r < 3; ++r)
    {
        for (int a = 0; a < 3; ++a)
            instance.axisRows[r][a] = lengths[a] > 0.0f ? set->axes[a][r] / lengths[a] : 0.0f;
        instance.axisRows[r][3] = 0.0f;
    }
    const float volume = lengths[0] * lengths[1] * lengths[2];
    instance.spacing = kSpacingScale * std::pow(volume / float(set->probeCount), kSpacingPower);
}

bool ComputeProbeWeights(const float point[4], const ProbeSetInstance& instance, ProbeInterpolationEntry* list,
                         int32_t capacity, int32_t* outCount, float* outDistance)
{
    *outCount = 0;
    *outDistance = 0.0f;
    if (!instance.probeSet)
        return false;
    float p[4];
    InstancePoint(point, instance, p);
    if (instance.flags & kProbeSetInstanceOctree)
        return OctreeWeights(p, instance, list, capacity, outCount);
    LightingReport(ReportSeverity::Error, "ComputeProbeWeights: only octree probe sets are interpolated at points");
    return false;
}

float ScoreProbeSet(const float point[4], const ProbeSetInstance& instance)
{
    float p[4];
    InstancePoint(point, instance, p);
    const float outside = SquaredDistanceOutsideBox(p, instance);
    if (outside > 0.0f)
        return outside;
    const ProbeSetCore& set = *instance.probeSet;
    OctreeCell cell{};
    const float edge = set.axes[0][0];
    if (!LocateOctreeCell(&cell, set.origin, p, static_cast<const uint8_t*>(set.compressedData.data),
                          set.compressedData.byteSize, edge))
        return 0.0f;
    return -std::ldexp(1.0f, cell.level) / edge;
}

int32_t InsertProbeSetCandidate(const float point[4], const ProbeSetInstance* results, int32_t index,
                                ProbeInterpolationEntry* list, int32_t capacity, int32_t* count)
{
    const ProbeSetInstance& instance = results[index];
    float p[4];
    InstancePoint(point, instance, p);
    const float distance = std::sqrt(SquaredDistanceOutsideBox(p, instance)) + instance.spacing;
    return InsertSorted(list, capacity, count, ProbeInterpolationEntry{uint32_t(index), 0, distance}, true);
}

bool SelectProbeSets(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                     ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount)
{
    for (int32_t i = 0; i < capacity; ++i)
        list[i].weight = FLT_MAX;
    *outCount = 0;
    int32_t bestOctree = -1;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < resultCount; ++i)
    {
        const ProbeSetInstance& instance = results[i];
        if (!(instance.flags & kProbeSetInstanceUsable) || !instance.probeSet)
            continue;
        if (!(instance.flags & kProbeSetInstanceOctree))
        {
            InsertProbeSetCandidate(point, results, i, list, capacity, outCount);
            continue;
        }
        const float score = ScoreProbeSet(point, instance);
        if (bestOctree < 0 || score < bestScore ||
            (score == bestScore && reinterpret_cast<uintptr_t>(instance.probeSet) <
                                       reinterpret_cast<uintptr_t>(results[bestOctree].probeSet)))
        {
            bestOctree = i;
            bestScore = score;
        }
    }
    if (bestOctree >= 0)
        InsertProbeSetCandidate(point, results, bestOctree, list, capacity, outCount);
    if (*outCount == 0)
        return true;
    const float reach = list[0].weight * kSelectReach;
    float total = 0.0f;
    int32_t kept = 0;
    for (; kept < *outCount && list[kept].weight <= reach; ++kept)
    {
        // A nearest distance of 0 puts every kept set at the centre.
        const float x = reach > 0.0f ? list[kept].weight / reach * kSelectReach - kSelectCentre : 0.0f;
        list[kept].weight = std::pow(kSelectBase, -kSelectSharpness * x * x);
        total += list[kept].weight;
    }
    *outCount = kept;
    NormaliseWeights(list, kept, total);
    return true;
}

bool ComputeProbeWeightsAcrossSets(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                                   ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount)
{
    *outCount = 0;
    ProbeInterpolationEntry sets[kSetListCapacity];
    int32_t setCount = 0;
    SelectProbeSets(point, results, resultCount, sets, kSetListCapacity, &setCount);
    if (setCount == 0)
        return true;
    for (int32_t i = 0; i < capacity; ++i)
        list[i].weight = FLT_MAX;
    bool contained = false;
    float bestOutside = FLT_MAX;
    for (int32_t s = 0; s < setCount; ++s)
    {
        ProbeInterpolationEntry probes[kSetListCapacity];
        int32_t probeCount = 0;
        float distance = 0.0f;
        if (!ComputeProbeWeights(point, results[sets[s].probeSetIndex], probes, kSetListCapacity, &probeCount,
                                 &distance))
            return false;
        if (!contained)
        {
            if (distance == 0.0f)
            {
                *outCount = 0;
                contained = true;
            }
            else if (distance < bestOutside)
            {
                bestOutside = distance;
                *outCount = 0;
            }
            else
                continue;
        }
        else if (distance > 0.0f)
            continue;
        for (int32_t k = 0; k < probeCount; ++k)
            InsertSorted(list, capacity, outCount,
                         ProbeInterpolationEntry{sets[s].probeSetIndex, probes[k].probeIndex,
                                                 sets[s].weight * probes[k].weight},
                         true);
    }
    return true;
}

bool ComputeProbeWeightsValidated(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                                  ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount)
{
    const char* op = "ComputeProbeWeights";
    if (!ValidatePointerArgument(results, "results", op) || !ValidatePointerArgument(list, "list", op) ||
        !ValidatePointerArgument(point, "point", op) || !ValidatePointerArgument(outCount, "outCount", op))
        return false;
    if (capacity <= 0)
    {
        LightingReport(ReportSeverity::Error, "%s: the weight list's capacity %d is not above 0", op, capacity);
        return false;
    }
    for (int32_t i = 0; i < resultCount; ++i)
        if (!ValidateProbeSetInstance(&results[i], op))
            return false;
    KernelFloatScope floatState;
    return ComputeProbeWeightsAcrossSets(point, results, resultCount, list, capacity, outCount);
}
