/*
 * Evaluates a batch of probe queries into summed coefficients per colour channel, leaving the
 * evaluation in a direction to the reader of the outputs. EvaluateProbeQueries checks the request,
 * then runs EvaluateQuery on each query in order and times the loop. A query first refreshes its
 * weight list if needed, then sums coefficients by a register path or the general path, and
 * finally StoreQueryValues writes them in the query's format. The weight list, its count and the
 * dirty flag live in the query, so later batches can reuse the weights.
 */
#include "lighting/kernels/ProbeQueries.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/KernelProfiling.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/kernels/ProbeIrradiance.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace probe_queries_detail
{
// Coefficient and extra counts are bytes, at most 255, so buffers of this size hold any of them.
constexpr int32_t kMaxQueryValues = 256;

// Adds weight x the first `count` coefficients of channel c of the probe.
void AddProbeCoefficients(const ProbeSetInstance& set, uint32_t probe, uint32_t c, float weight, uint32_t count,
                          float* sums)
{
    const uint32_t d = set.coefficientCount;
    if (!set.probeSet || d == 0 || int64_t(probe) >= int64_t(set.probeSet->probeCount))
        return;
    // Coefficients the set does not have add nothing, and the outputs beyond them keep the sum of
    // the other probes.
    const uint32_t used = count < d ? count : d;
    const size_t first = 3 * size_t(d) * probe + c * size_t(d);
    if (set.shValues)
    {
        for (uint32_t k = 0; k < used; ++k)
            sums[k] += weight * set.shValues[first + k];
        return;
    }
    if (!set.packedValues)
        return;
    for (uint32_t k = 0; k < used; k += 4)
    {
        uint8_t bytes[4] = {127, 127, 127, 127};
        const uint32_t n = used - k < 4 ? used - k : 4;
        std::memcpy(bytes, set.packedValues + first + k, n);
        float v[4];
        _mm_storeu_ps(v, DecodePackedCoefficients(bytes, set.decodeRange));
        // Only the n copied lanes are added, so the filler bytes do not reach the sums. With 9
        // coefficients the last group has n = 1.
        for (uint32_t i = 0; i < n; ++i)
            sums[k + i] += weight * v[i];
    }
}

void StoreQueryValues(const float* values, uint32_t count, int32_t format, void* out)
{
    if (!out || count == 0)
        return;
    if (format == probe_queries::kFormatFloat && count == 4)
    {
        _mm_storeu_ps(static_cast<float*>(out), _mm_loadu_ps(values));
        return;
    }
    if (format == probe_queries::kFormatFloat)
    {
        std::memcpy(out, values, count * sizeof(float));
        return;
    }
    // Half entries convert four lanes at a time.
    float padded[kMaxQueryValues + 4];
    // Four zeros after the values cover the rounding up to whole groups: 9 values convert as 3
    // groups, or 12 lanes, and only 9 halves are copied out.
    std::memcpy(padded, values, count * sizeof(float));
    std::memset(padded + count, 0, 4 * sizeof(float));
    uint16_t halves[kMaxQueryValues + 4];
    EncodeHalfEntries(padded, halves, int32_t((count + 3) / 4));
    std::memcpy(out, halves, count * sizeof(uint16_t));
}

// Weights come first, then the format check, then the sums, so a query that fails has none of its
// outputs written.
bool EvaluateQuery(const ProbeQueryRequest& request, ProbeQuery& query, int32_t index)
{
    const char* op = "EvaluateProbeQueries";
    if (query.dirty || request.force)
    {
        if (!query.weights)
        {
            LightingReport(ReportSeverity::Error, "%s: query %d has no weight list", op, index);
            return false;
        }
        if (request.finder)
        {
            uint8_t count = 0;
            request.finder->FindProbes(query.point, query.weights, query.weightCapacity, &count);
            // The finder's count is capped at the list's capacity, because the loops below trust
            // weightCount as their bound.
            query.weightCount = count < query.weightCapacity ? count : query.weightCapacity;
        }
        else
        {
            int32_t count = 0;
            // A list without room counts as a failure here, whereas the finder path accepts it and
            // ends with no entries.
            if (query.weightCapacity == 0 ||
                !ComputeProbeWeightsAcrossSets(query.point, request.probeSets, request.probeSetCount,
                                               query.weights, query.weightCapacity, &count))
            {
                LightingReport(ReportSeverity::Error, "%s: the weights of query %d could not be computed", op,
                               index);
                return false;
            }
            query.weightCount = uint8_t(count);
        }
        // Cleared only once the weights are in place, so a query whose look-up failed is tried
        // again by the next batch.
        query.dirty = 0;
    }
    if (query.format != probe_queries::kFormatFloat && query.format != probe_queries::kFormatHalf)
    {
        LightingReport(ReportSeverity::Error, "%s: query %d has the output format %d", op, index, query.format);
        return false;
    }
    // Only the values in use are cleared: the batch runs this per point.
    alignas(16) float sums[3][kMaxQueryValues];
    const uint32_t n = query.coefficientCount;
    // This path stores all four lanes of each channel itself, which is why the clearing below can
    // be skipped for it.
    const bool fourInLanes = n == 4 && !request.finder && request.probeSets;
    if (!fourInLanes)
        for (uint32_t c = 0; c < 3; ++c)
            std::memset(sums[c], 0, n * sizeof(float));
    // A clean query without a list has no entries and writes zeros.
    const int32_t weightCount = query.weights ? query.weightCount : 0;
    int32_t e = 0;
    // Four float coefficients per channel from the request's own sets, the
    // usual case, add in registers; a loop without calls keeps them there.
    if (fourInLanes)
    {
        // Two sums per channel, even and odd entries, halve the chain of
        // dependent additions.
        __m128 sum[2][3] = {};
        // The set is looked up again only when the index changes. The start value is beyond any
        // valid index, and an entry that carries it finds fourFloats false and leaves the loop.
        uint32_t lastSet = 0xFFFFFFFFu;
        const ProbeSetInstance* set = nullptr;
        bool fourFloats = false;
        for (; e < weightCount; ++e)
        {
            const ProbeInterpolationEntry& entry = query.weights[e];
            if (entry.probeSetIndex != lastSet)
            {
                // An entry naming an unknown set is passed over without disturbing the remembered
                // set.
                if (int64_t(entry.probeSetIndex) >= int64_t(request.probeSetCount))
                    continue;
                lastSet = entry.probeSetIndex;
                set = request.probeSets + entry.probeSetIndex;
                fourFloats = set->coefficientCount == 4 && set->shValues && set->probeSet;
            }
            // Leaves e on the first entry this loop cannot handle; the general loop continues from
            // there and adds to the sums stored below.
            if (!fourFloats || int64_t(entry.probeIndex) >= int64_t(set->probeSet->probeCount))
                break;
            // Three channels of four floats make 12 per probe: probe 2 has red at 24, green at 28
            // and blue at 32.
            const float* four = set->shValues + 12 * size_t(entry.probeIndex);
            const __m128 w = _mm_set1_ps(entry.weight);
            __m128* to = sum[e & 1];
            to[0] = _mm_add_ps(to[0], _mm_mul_ps(w, _mm_loadu_ps(four)));
            to[1] = _mm_add_ps(to[1], _mm_mul_ps(w, _mm_loadu_ps(four + 4)));
            to[2] = _mm_add_ps(to[2], _mm_mul_ps(w, _mm_loadu_ps(four + 8)));
        }
        // Must run before the general loop, which adds to these arrays. The aligned store relies
        // on the 16-byte alignment of sums, which each row of 256 floats keeps.
        for (int c = 0; c < 3; ++c)
            _mm_store_ps(sums[c], _mm_add_ps(sum[0][c], sum[1][c]));
    }
    // Handles what the register path left over, or all entries if that path was not taken: finder
    // sets, packed values and other coefficient counts.
    for (; e < weightCount; ++e)
    {
        const ProbeInterpolationEntry& entry = query.weights[e];
        const ProbeSetInstance* set = nullptr;
        if (request.finder)
            set = request.finder->GetProbeSet(entry.probeSetIndex);
        else if (request.probeSets && int64_t(entry.probeSetIndex) < int64_t(request.probeSetCount))
            set = request.probeSets + entry.probeSetIndex;
        if (!set)
            continue;
        for (uint32_t c = 0; c < 3; ++c)
            AddProbeCoefficients(*set, entry.probeIndex, c, entry.weight, n, sums[c]);
    }
    // The sums are written as they are, without dividing by the weight total. A null output
    // pointer just skips its channel.
    StoreQueryValues(sums[0], n, query.format, query.red);
    StoreQueryValues(sums[1], n, query.format, query.green);
    StoreQueryValues(sums[2], n, query.format, query.blue);
    static const float noExtra[kMaxQueryValues] = {};
    StoreQueryValues(noExtra, query.extraCount, query.format, query.extra);
    return true;
}
} // namespace probe_queries_detail

using namespace probe_queries_detail;

// Queries are modified in place: weight lists, counts and dirty flags change along with the
// outputs.
bool EvaluateProbeQueries(ProbeQueryRequest* request, int32_t* outTime)
{
    const char* op = "EvaluateProbeQueries";
    if (!ValidatePointerArgument(request, "request", op) ||
        (request->queryCount > 0 && !ValidatePointerArgument(request->queries, "queries", op)))
        return false;
    // With no source of probes the call succeeds but does nothing: outputs and outTime keep their
    // old values.
    if (!request->probeSets && !request->finder)
        return true;
    for (int32_t i = 0; request->probeSets && i < request->probeSetCount; ++i)
        if (!ValidateProbeSetInstance(request->probeSets + i, op))
            return false;

    KernelFloatScope floatState;
    KernelProfileScope profile;
    const uint64_t start = ReadPerformanceCounter();
    bool ok = true;
    // Queries before the failing one keep their new outputs and weights; those after it are not
    // touched, and outTime is left unwritten.
    for (int32_t i = 0; ok && i < request->queryCount; ++i)
        ok = EvaluateQuery(*request, request->queries[i], i);
    if (!ok)
        return false;
    const uint64_t end = ReadPerformanceCounter();
    const uint64_t frequency = ReadPerformanceFrequency();
    if (outTime)
    {
        // Ticks become seconds, then microseconds: 25000 ticks at 10000000 per second give 2500. A
        // zero frequency yields 0 instead of a division by zero.
        const double elapsed =
            frequency ? double(end - start) / double(frequency) * probe_queries::kTimingScale : 0.0;
        *outTime = elapsed > probe_queries::kTimingLimit ? -1 : int32_t(std::lround(elapsed));
    }
    return true;
}
