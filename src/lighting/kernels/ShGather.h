#pragma once

#include "lighting/kernels/EntryDataQueries.h"
#include "lighting/kernels/TexelCodecs.h"

#include <cstdint>

// Spherical-harmonics gathers: for listed entries of a system's version-30
// lighting data, each entry's texels of the system's input buffers added
// with quantised weights into 4 (bands 0 and 1) or 9 (bands 0 to 2)
// coefficients per colour channel.
struct ShGatherParams
{
    LightingDataV30Sections* lightingData;
    // One per input record of the entry section.
    LightingBuffer* const* inputs;
    // May be null.
    LightingBuffer* ownInput;
    int32_t entryCount;
    const int32_t* entryIndices;
    // Per listed entry: 12 floats (4 per channel) or a SphericalHarmonics9
    // (27 floats); null for none.
    float* const* coefficientOutputs;
    // Applied before the 8-bit form.
    float scale;
    // Per listed entry: 12 bytes; null for none.
    uint8_t* const* byteOutputs;

    // Every field zero or null, the scale 1.
    void Reset();
};

namespace sh_gather
{
// A weight byte of Q weighs nothing: weight = (byte - Q) x (scale x G), so a
// byte of 255 with the largest scale weighs one.
constexpr float kWeightOffsetQ = 128.0f;
constexpr float kWeightScaleG = 1.0f / (127.0f * 65535.0f);
// The 8-bit form per lane: the band-0 term as its square root, the band-1
// terms as a direction about one half: lanes x P, lane 0 = sqrt(min(d, Dmax)),
// lanes 1 to 3 divided by d, + A, clamped, x B + 1/2.
constexpr float kByteFactorP[4] = {1.0f, 0.5f, 0.5f, 0.5f};
constexpr float kByteBiasA[4] = {0.0f, 0.5f, 0.5f, 0.5f};
constexpr float kByteScaleB[4] = {255.0f, 255.0f, 255.0f, 255.0f};
constexpr float kBandZeroMaxDmax = 1.0f;
// Band factors of the nine-coefficient output: the standard real basis's
// constants over the constant term's (coefficients 1-3; 4, 5, 7; 6; 8).
constexpr float kBandOneF1 = 1.732050808f;
constexpr float kBandTwoF2a = 3.872983346f;
constexpr float kBandTwoF2b = 3.354101966f;
constexpr float kBandTwoF2c = 1.936491673f;
// Each of the nine coefficients' factor, in coefficient order.
constexpr float kBandFactors[9] = {1.0f,        kBandOneF1,  kBandOneF1,  kBandOneF1, kBandTwoF2a,
                                   kBandTwoF2a, kBandTwoF2b, kBandTwoF2a, kBandTwoF2c};
// The elapsed time in microseconds, -1 above the limit.
constexpr double kTimeUnit = 1.0e6;
constexpr double kTimeLimit = 2147483647.0;
} // namespace sh_gather

// Each input record matched against the listed input (or the system's own
// input for the own-input identifier) into the section's slots. An
// identifier mismatch, or an own input of the wrong size, is reported (kind
// 16, naming the caller) and gives false.
bool ResolveGatherInputs(uint8_t* section, const ShGatherParams* params, const char* caller);

// False when an entry index is out of range (earlier entries are complete).
bool GatherShL1(const ShGatherParams* params);
bool GatherShL1Fast(const ShGatherParams* params);
bool GatherShL2(const ShGatherParams* params);
bool GatherShL2Fast(const ShGatherParams* params);

// The run entries: checks (each failure reported, kind 16), input matching,
// then the fast kernel when block A's variant is non-zero, else the plain one.
// elapsed: the call's time, -1 above the limit. A run writes the resolved
// slots into the system's entry section: one run per system at a time.
bool RunShGatherL1(const ShGatherParams* params, int32_t* elapsed);
bool RunShGatherL2(const ShGatherParams* params, int32_t* elapsed);
