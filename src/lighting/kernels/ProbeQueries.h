#pragma once

#include "lighting/kernels/ProbeLighting.h"
#include "lighting/kernels/ProbeWeights.h"

#include <cstdint>

// One point whose probe lighting a batch evaluates: its weight list (kept
// between batches, recomputed when dirty) and its outputs, coefficientCount
// values per colour channel and extraCount extra values, as floats
// (format 1) or half floats (format 0).
struct ProbeQuery
{
    float point[4];
    void* red;
    void* green;
    void* blue;
    void* extra;
    ProbeInterpolationEntry* weights;
    int32_t format;
    uint8_t weightCapacity;
    uint8_t weightCount;
    uint8_t coefficientCount;
    uint8_t extraCount;
    uint8_t dirty;
};

struct ProbeQueryRequest
{
    const ProbeSetInstance* probeSets;
    int32_t probeSetCount;
    ProbeQuery* queries;
    int32_t queryCount;
    // Recomputes every query's weights, dirty or not.
    uint8_t force;
    // When present, finds the probes and names the sets in place of probeSets.
    ProbeFinder* finder;
};

namespace probe_queries
{
constexpr int32_t kFormatHalf = 0;
constexpr int32_t kFormatFloat = 1;
// The batch's time in microseconds; beyond the limit it reads -1.
constexpr double kTimingScale = 1.0e6;
constexpr double kTimingLimit = 2147483647.0;
} // namespace probe_queries

// Evaluates every query: weights for the dirty ones (all with force), then
// the weighted coefficients of their probes into the outputs. The probe sets
// carry no extra values, so the extra outputs are written as 0. Stops at the
// first failing query (reported with its index) and returns false; the time
// taken goes to outTime when it is present.
bool EvaluateProbeQueries(ProbeQueryRequest* request, int32_t* outTime);
