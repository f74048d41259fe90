#pragma once

#include "lighting/kernels/ProbeOctree.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstdint>

// Finds the probes around a point for the caller, in place of the runtime's
// own look-up.
class ProbeFinder
{
public:
    virtual ~ProbeFinder() = default;
    // Fills up to maxEntries entries for the position and their count.
    virtual void FindProbes(const float position[4], ProbeInterpolationEntry* entries, int32_t maxEntries,
                            uint8_t* outCount) = 0;
    virtual const ProbeSetInstance* GetProbeSet(uint32_t setIndex) = 0;
};

// The probe weights of a system's cluster points: each point owns a run of
// maxEntries entry slots and one count byte.
struct ProbeInterpolation
{
    int32_t maxEntries;
    ProbeInterpolationEntry* entries;
    uint8_t* counts;
};

namespace probe_lighting
{
// clusterPoints: a count word, then from this byte 32-byte records.
constexpr uint32_t kClusterPointsFirstRecord = 16;
constexpr uint32_t kClusterPointRecordBytes = 32;
// A point workspace: seven i32 (output count, precision, positions offset,
// point count, entry slots offset, entries per point, count bytes offset),
// then its output entries from this byte.
constexpr uint32_t kPointWorkspaceEntries = 64;
} // namespace probe_lighting

// The cluster points of a system (its third or fourth block of type 23) and
// how many the block holds; null without one.
const float* GetClusterPoints(const SystemInputData& input, int32_t* outCount);

// Lights each cluster of the system from the probes its point's entries name:
// the weighted first-order coefficients evaluated linearly at the point's
// normal, clamped at 0, into outBuffer entry i. With recompute the entries
// come first from the finder, or without one from the probe sets serving the
// point (a point they do not serve gets no entries). Reports and returns false, before touching the
// floating-point state, on a missing argument, a system without cluster
// points or a probe set that fails its check.
bool LightClustersFromProbes(const SystemInputData* system, ProbeInterpolation* interpolation,
                             LightingBuffer* outBuffer, const ProbeSetInstance* probeSets,
                             int32_t probeSetCount, ProbeFinder* finder, bool recompute);
bool LightClustersFromProbeSets(const SystemInputData* system, ProbeInterpolation* interpolation,
                                LightingBuffer* outBuffer, const ProbeSetInstance* probeSets,
                                int32_t probeSetCount, bool recompute);
bool LightClustersFromFinder(const SystemInputData* system, ProbeInterpolation* interpolation,
                             LightingBuffer* outBuffer, ProbeFinder* finder, bool recompute);

// The same for the points of a workspace, each moved by and lit along its
// cluster vector; nothing is reported and the floating-point state is kept.
// False at once without an input, its cluster vectors or a workspace.
bool LightPointsFromProbes(const SystemInputData* input, void* workspace, const ProbeSetInstance* probeSets,
                           int32_t probeSetCount, ProbeFinder* finder, bool recompute);
bool LightPointsFromProbeSets(const SystemInputData* input, void* workspace,
                              const ProbeSetInstance* probeSets, int32_t probeSetCount, bool recompute);
bool LightPointsFromFinder(const SystemInputData* input, void* workspace, ProbeFinder* finder,
                           bool recompute);
