#pragma once

#include "lighting/kernels/SolveRequests.h"

#include <cstdint>

// Probe coefficients from the cluster lighting of the inputs, per group of
// probes of a probe set's solve table (version 30).
namespace probe_update
{
constexpr uint32_t kSolveTableVersion = 30;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kGroupRecordBytes = 16;
// Entries the vectorised kernel takes per step (and the record padding).
constexpr int32_t kEntryBlock = 16;
// A 16-bit entry weight of 65535 weighs one.
constexpr float kEntryWeightScale = 1.0f / 65535.0f;
// Rec. 709 luminance of the group total, the denominator of its relative change.
constexpr float kLuminanceWeights[3] = {0.2126f, 0.7152f, 0.0722f};
constexpr float kChangeFloorFactor = 1.0f;
// The real spherical-harmonic basis over its constant term: band 1 and the
// five band-2 functions (xy, yz, 3z^2 - 1, xz, x^2 - y^2).
constexpr float kBandOneFactor = 1.7320508f;
constexpr float kBandTwoFactors[5] = {3.8729833f, 3.8729833f, 1.1180340f, 3.8729833f, 1.9364917f};
// Packed first order per lane: k = c x (scale x P); lane 0 sqrt(k0), lanes
// 1 to 3 k_i / k0; then + A, clamped to [0, 1], x B, + 1/2, truncated.
constexpr float kPackScaleP[4] = {1.0f, 0.5f, 0.5f, 0.5f};
constexpr float kPackOffsetA[4] = {0.0f, 0.5f, 0.5f, 0.5f};
constexpr float kPackByteScaleB[4] = {255.0f, 255.0f, 255.0f, 255.0f};
// Bytes of one scratch record: the weighted colour, then red, green and blue
// each broadcast to four lanes.
constexpr uint32_t kRecordBytes = 64;

struct GroupRecord
{
    uint16_t probeCount;
    uint16_t entryCount;
    uint16_t inputSlotCount;
    uint16_t reserved;
    // From the record's own address.
    uint32_t dataOffset;
    uint32_t reserved2;
};
static_assert(sizeof(GroupRecord) == kGroupRecordBytes);

// The unit direction a direction byte stands for (a spherical Fibonacci set).
void Direction(uint8_t index, float out[3]);
// Per direction byte: (1, band-1 basis x its factor); and the eight
// non-constant basis polynomials (y, z, x, xy, yz, 3z^2 - 1, xz, x^2 - y^2).
const float (*Basis4())[4];
const float (*Basis8())[8];

// Scratch bytes the kernels need for the largest group of the table.
uint32_t WorkSize(const void* solveTable);
} // namespace probe_update

// The two kernels: the inputs already matched (one per input, null when
// absent), threshold already forced when the inputs changed. Both return the
// number of probes written. The vectorised one needs 16-byte aligned float
// output and 4-byte aligned packed output.
int32_t UpdateProbesScalar(const ProbeSolveRequest& request, void* workSpace, LightingBuffer* const* inputs,
                           float threshold);
int32_t UpdateProbesVectorised(const ProbeSolveRequest& request, void* workSpace, LightingBuffer* const* inputs,
                               float threshold);
