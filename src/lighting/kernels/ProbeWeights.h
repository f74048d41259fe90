#pragma once

#include "lighting/kernels/ProbeOctree.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstdint>

// Probe weights at points: which probe sets serve a point, and which probes
// of an octree probe set surround it with what weight.
namespace probe_weights
{
// The typical spacing of n probes in a volume v: kSpacingScale x (v / n)^kSpacingPower.
constexpr float kSpacingScale = 1.0f;
constexpr float kSpacingPower = 1.0f / 3.0f;
// The probe-set weights: sets within kSelectReach x the nearest distance
// count, weighted kSelectBase^(-kSelectSharpness x^2) with
// x = distance / reach x kSelectReach - kSelectCentre.
constexpr float kSelectReach = 2.0f;
constexpr float kSelectCentre = 1.0f;
constexpr float kSelectSharpness = 4.0f;
constexpr float kSelectBase = 2.0f;
// An octree corner reaches (distance byte x kCornerReachScale) cells.
constexpr float kCornerReachScale = 1.0f / 128.0f;
// Nearest probes count within kNearestRadiusScale x max(nearest distance,
// spacing), weighted G(x) = exp(-kBellSharpness x^2), x = distance / radius.
constexpr float kNearestRadiusScale = 2.0f;
constexpr float kBellSharpness = 3.0f;
// Grid corner weights at or below this are left out.
constexpr float kGridWeightThreshold = 1.0e-6f;
// The grid path fills up to eight corners.
constexpr int32_t kGridMinimumCapacity = 8;
constexpr int32_t kCornerListCapacity = 24;
constexpr int32_t kSetListCapacity = 8;
constexpr uint32_t kNoCornerProbe = 0xFFFFFFFFu;
} // namespace probe_weights

// x column0 + y column1 + z column2 + w column3 of a column-major matrix.
void TransformPoint4x4(const float point[4], const float matrix[16], float out[4]);
// ((p - centre) . axis rows) / half extents, fourth component 0.
void ToBoxSpace(const float point[4], const ProbeSetInstance& box, float out[4]);
// Sum of the squared excess of |local| over the half extents; 0 inside.
float SquaredDistanceOutsideBox(const float point[4], const ProbeSetInstance& box);

// Sets the usable and octree flags and the volume box from the probe set;
// without a probe set or probes only clears the usable flag.
void UpdateProbeSetBounds(ProbeSetInstance& instance);

// True when the probe's probe-data entry is empty, or, without probe data,
// when its grid byte is 255. An index outside the probes, or a probe set with
// neither block, reports and gives false.
bool IsProbeEmpty(uint32_t probe, const ProbeSetCore& set);

// The probes around the point in one probe set, normalised, and the point's
// distance to the probes' cover (0 inside). Octree sets list their probes in
// descending order of weight, nearest-probe sets in ascending order of
// distance, grid sets in corner order. False with a report for an octree
// block too short for its header, a grid list of capacity below 8, and a
// nearest-probe set without its positions (a vector array as fifth block).
bool ComputeProbeWeights(const float point[4], const ProbeSetInstance& instance, ProbeInterpolationEntry* list,
                         int32_t capacity, int32_t* outCount, float* outDistance);

// Lower is better: outside the box its squared distance to it, inside
// -2^level / edge length of the point's octree cell.
float ScoreProbeSet(const float point[4], const ProbeSetInstance& instance);

// Inserts results[index] by its distance (outside distance plus spacing),
// keeping the list ascending and within capacity; the position, or -1 when
// the list is full of nearer sets.
int32_t InsertProbeSetCandidate(const float point[4], const ProbeSetInstance* results, int32_t index,
                                ProbeInterpolationEntry* list, int32_t capacity, int32_t* count);

// The usable probe sets serving the point with normalised weights: every set
// without an octree, and the best-scoring octree set.
bool SelectProbeSets(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                     ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount);

// {set, probe, set weight x probe weight} over the selected sets, ascending;
// sets that contain the point win over the ones outside it, and among those
// outside only the nearest counts.
bool ComputeProbeWeightsAcrossSets(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                                   ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount);
// The same after checking the arrays, the capacity and every instance, under
// the kernels' floating-point state.
bool ComputeProbeWeightsValidated(const float point[4], const ProbeSetInstance* results, int32_t resultCount,
                                  ProbeInterpolationEntry* list, int32_t capacity, int32_t* outCount);
