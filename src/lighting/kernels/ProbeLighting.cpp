/*
 * Turns weighted lists of probes into light colours, for a system's cluster points or for the
 * points of a workspace. Both loops hand each point to PlLightPoint, which can refresh the point's
 * entry slots and count byte, sums the probes' coefficients through PlAccumulate, divides by the
 * weight total and evaluates each channel. Slots and counts belong to the caller, so with
 * recompute off the code reads whatever they already hold. When both a finder and probe sets are
 * given, the finder finds the probes and names their sets.
 */
#include "lighting/kernels/ProbeLighting.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/LightVisibility.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/LightingLaneMath.h"
#include "lighting/kernels/ProbeIrradiance.h"
#include "lighting/kernels/ProbeWeights.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <cstring>

namespace
{
// Adds weight x the probe's first-order coefficients of each channel.
void PlAccumulate(const ProbeSetInstance& set, uint32_t probe, float weight, __m128 sums[3])
{
    // Coefficients per channel, which is also the stride between channels; a set may hold more
    // than the four used here.
    const uint32_t d = set.coefficientCount;
    // Probes past the set's own count contribute their weight only.
    if (!set.probeSet || d == 0 || int64_t(probe) >= int64_t(set.probeSet->probeCount))
        return;
    // A set with fewer than four coefficients fills the front of the vector only; with d = 1 just
    // the constant term is read.
    const uint32_t used = d < 4 ? d : 4;
    const __m128 w = _mm_set1_ps(weight);
    for (uint32_t c = 0; c < 3; ++c)
    {
        float v[4] = {0, 0, 0, 0};
        // Values lie probe by probe, then channel by channel. With d = 9, probe 2 and green (c =
        // 1), the first value is at 3 * 9 * 2 + 9 = 63. Floats take precedence when a set has both
        // forms.
        if (set.shValues)
            std::memcpy(v, set.shValues + (3 * size_t(d) * probe + c * size_t(d)), used * sizeof(float));
        else if (set.packedValues)
        {
            // Bytes the set does not hold stay at 127, next to the decode offset of 127.5, so
            // their linear terms come out close to zero. The first byte is overwritten in each
            // case, since used is at least 1 here.
            uint8_t b[4] = {0, 127, 127, 127};
            std::memcpy(b, set.packedValues + (3 * size_t(d) * probe + c * size_t(d)), used);
            _mm_storeu_ps(v, DecodePackedCoefficients(b, set.decodeRange));
        }
        else
            return;
        sums[c] = _mm_add_ps(sums[c], _mm_mul_ps(_mm_loadu_ps(v), w));
    }
}

// The lighting of one point: its entries (found first with recompute), their
// weighted coefficients, evaluated linearly in the normalised direction.
void PlLightPoint(const float position[4], __m128 direction, ProbeInterpolationEntry* slots,
                  uint8_t* countByte, int32_t maxEntries, const ProbeSetInstance* probeSets,
                  int32_t probeSetCount, ProbeFinder* finder, bool recompute, float value[4])
{
    if (recompute && finder)
    {
        // Starts at zero so that a finder that leaves the count alone yields no entries.
        uint8_t count = 0;
        finder->FindProbes(position, slots, maxEntries, &count);
        *countByte = count;
    }
    else if (recompute)
    {
        // The count is a byte: no more entries than it can name.
        int32_t count = 0;
        // A failed look-up drops the entries, so the point ends up black instead of being lit from
        // stale slots.
        if (!ComputeProbeWeightsAcrossSets(position, probeSets, probeSetCount, slots,
                                           maxEntries < 255 ? maxEntries : 255, &count))
            count = 0;
        *countByte = uint8_t(count);
    }
    // The count byte may come from a finder or an earlier run and exceed the capacity. With 8
    // slots and a count of 12, only 8 are read, which keeps the loop out of the next point's
    // slots.
    const int32_t used = *countByte < maxEntries ? *countByte : maxEntries;
    __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    float weightSum = 0.0f;
    for (int32_t e = 0; e < used; ++e)
    {
        const ProbeInterpolationEntry& entry = slots[e];
        const ProbeSetInstance* set = nullptr;
        if (finder)
            set = finder->GetProbeSet(entry.probeSetIndex);
        else if (int64_t(entry.probeSetIndex) < int64_t(probeSetCount))
            set = probeSets + entry.probeSetIndex;
        // The weight counts even when the set cannot be resolved, so a missing probe darkens the
        // point. With two entries of 0.5, one of them without a set, the total is 1 and the result
        // is half the other probe's light.
        weightSum += entry.weight;
        if (set)
            PlAccumulate(*set, entry.probeIndex, entry.weight, sums);
    }
    // Without this test a point with no entries would divide by zero; its sums stay zero and give
    // black. Otherwise the weights need not add up to 1: entries of 0.5 and 0.25 are scaled by 1 /
    // 0.75.
    if (weightSum > 0.0f)
    {
        const __m128 r = lighting_lanes::ReciprocalNewton(_mm_set1_ps(weightSum));
        for (__m128& s : sums)
            s = _mm_mul_ps(s, r);
    }
    // The direction may have any length, as the workspace path passes its displacement vector
    // here.
    const __m128 normal = lighting_lanes::NormalizeVector3(direction);
    value[0] = EvaluateIrradianceLinear(sums[0], normal);
    value[1] = EvaluateIrradianceLinear(sums[1], normal);
    value[2] = EvaluateIrradianceLinear(sums[2], normal);
    value[3] = 0.0f;
}
} // namespace

const float* GetClusterPoints(const SystemInputData& input, int32_t* outCount)
{
    const DataBlockRef* block = InputClusterPoints(input);
    int32_t count = 0;
    if (block && block->byteSize >= int32_t(probe_lighting::kClusterPointsFirstRecord))
    {
        uint32_t stored = 0;
        std::memcpy(&stored, block->data, 4);
        // The stored count is not taken at its word: only whole records that fit after the header
        // count. A block of 80 bytes holds (80 - 16) / 32 = 2 records, even if its count word says
        // 5.
        const int64_t held = (int64_t(block->byteSize) - probe_lighting::kClusterPointsFirstRecord) /
                             probe_lighting::kClusterPointRecordBytes;
        count = int32_t(int64_t(stored) < held ? int64_t(stored) : held);
    }
    if (outCount)
        *outCount = count;
    return block ? reinterpret_cast<const float*>(static_cast<const uint8_t*>(block->data) +
                                                  probe_lighting::kClusterPointsFirstRecord)
                 : nullptr;
}

bool LightClustersFromProbes(const SystemInputData* system, ProbeInterpolation* interpolation,
                             LightingBuffer* outBuffer, const ProbeSetInstance* probeSets,
                             int32_t probeSetCount, ProbeFinder* finder, bool recompute)
{
    const char* op = "LightClustersFromProbes";
    if (!CheckSystemInput(system, op) || !CheckPointerArgument(interpolation, "interpolation", op) ||
        !CheckPointerArgument(outBuffer, "outBuffer", op))
        return false;
    if (!probeSets && !finder)
    {
        LightingReport(ReportSeverity::Error, "%s: neither probe sets nor a probe finder were given", op);
        return false;
    }
    if (!InputClusterPoints(*system))
    {
        LightingReport(ReportSeverity::Error, "%s: the system has no cluster points", op);
        return false;
    }
    // A capacity of zero passes; no entry is then used and each output becomes black.
    if (!interpolation->entries || !interpolation->counts || interpolation->maxEntries < 0)
    {
        LightingReport(ReportSeverity::Error, "%s: the interpolation data has no entries or counts", op);
        return false;
    }
    // Runs before any output is written, so a bad set leaves the buffer and the weights untouched.
    for (int32_t s = 0; probeSets && s < probeSetCount; ++s)
        if (!ValidateProbeSetInstance(probeSets + s, op))
            return false;

    KernelFloatScope scope;
    int32_t pointCount = 0;
    const float* points = GetClusterPoints(*system, &pointCount);
    const int64_t clusters = InputClusterCount(*system);
    const int64_t entries = GetEntryCount(*outBuffer);
    // The shortest of clusters, points and buffer entries sets the range; buffer entries past it
    // keep their old contents.
    int64_t n = clusters < pointCount ? clusters : pointCount;
    n = n < entries ? n : entries;
    const int32_t maxEntries = interpolation->maxEntries;
    for (int64_t i = 0; i < n; ++i)
    {
        // Eight floats make one 32-byte record: the position in the first four, the normal in the
        // last four.
        const float* record = points + 8 * i;
        float value[4];
        PlLightPoint(record, _mm_loadu_ps(record + 4), interpolation->entries + i * maxEntries,
                     interpolation->counts + i, maxEntries, probeSets, probeSetCount, finder, recompute,
                     value);
        WriteLightingEntry(*outBuffer, int32_t(i), value);
    }
    return true;
}

bool LightClustersFromProbeSets(const SystemInputData* system, ProbeInterpolation* interpolation,
                                LightingBuffer* outBuffer, const ProbeSetInstance* probeSets,
                                int32_t probeSetCount, bool recompute)
{
    return LightClustersFromProbes(system, interpolation, outBuffer, probeSets, probeSetCount, nullptr,
                                   recompute);
}

bool LightClustersFromFinder(const SystemInputData* system, ProbeInterpolation* interpolation,
                             LightingBuffer* outBuffer, ProbeFinder* finder, bool recompute)
{
    return LightClustersFromProbes(system, interpolation, outBuffer, nullptr, 0, finder, recompute);
}

bool LightPointsFromProbes(const SystemInputData* input, void* workspace, const ProbeSetInstance* probeSets,
                           int32_t probeSetCount, ProbeFinder* finder, bool recompute)
{
    int32_t vectorCount = 0;
    const float* vectors = input ? GetClusterVectors(*input, &vectorCount) : nullptr;
    if (!input || !vectors || !workspace || (!probeSets && !finder))
        return false;
    uint8_t* base = static_cast<uint8_t*>(workspace);
    // The header words are copied out by memcpy, so reading them puts no alignment demand on the
    // workspace.
    int32_t head[7];
    std::memcpy(head, base, sizeof(head));
    const int32_t outputCount = head[0];
    const int32_t stride = LightingBufferStride(head[1]);
    const int32_t maxEntries = head[5];
    // A zero stride marks a precision with no entry size, and negative offsets would point in
    // front of the workspace, so both are refused before any pointer is formed.
    if (stride == 0 || maxEntries < 0 || head[2] < 0 || head[4] < 0 || head[6] < 0)
        return false;
    int64_t n = head[3] < outputCount ? head[3] : outputCount;
    // Vector 0 is skipped by the loop, so 10 vectors serve at most 9 points. With no vectors
    // counted n is -1, the loop does not run and the call still succeeds.
    n = n < int64_t(vectorCount) - 1 ? n : int64_t(vectorCount) - 1;
    const float* positions = reinterpret_cast<const float*>(base + head[2]);
    auto* slots = reinterpret_cast<ProbeInterpolationEntry*>(base + head[4]);
    uint8_t* counts = base + head[6];
    uint8_t* outputs = base + probe_lighting::kPointWorkspaceEntries;
    for (int64_t i = 0; i < n; ++i)
    {
        // The same vector serves twice: it displaces the position and, normalised later, is the
        // direction the point is lit along.
        const __m128 v = _mm_loadu_ps(vectors + 4 * (i + 1));
        float position[4];
        _mm_storeu_ps(position, _mm_add_ps(_mm_loadu_ps(positions + 4 * i), v));
        float value[4];
        PlLightPoint(position, v, slots + i * maxEntries, counts + i, maxEntries, probeSets, probeSetCount,
                     finder, recompute, value);
        // Sixteen bytes hold four floats; the remaining case stores the same four values as half
        // floats, 8 bytes per output.
        if (stride == 16)
            std::memcpy(outputs + 16 * i, value, 16);
        else
        {
            uint16_t halves[4];
            EncodeHalfEntries(value, halves, 1);
            std::memcpy(outputs + 8 * i, halves, 8);
        }
    }
    return true;
}

bool LightPointsFromProbeSets(const SystemInputData* input, void* workspace,
                              const ProbeSetInstance* probeSets, int32_t probeSetCount, bool recompute)
{
    return LightPointsFromProbes(input, workspace, probeSets, probeSetCount, nullptr, recompute);
}

bool LightPointsFromFinder(const SystemInputData* input, void* workspace, ProbeFinder* finder, bool recompute)
{
    return LightPointsFromProbes(input, workspace, nullptr, 0, finder, recompute);
}
