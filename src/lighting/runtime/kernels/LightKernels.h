#pragma once

#include "lighting/runtime/kernels/LightList.h"
#include "lighting/runtime/kernels/RuntimeLights.h"

#include <cstdint>
#include <xmmintrin.h>

// The evaluation kernels: each adds the direct light of one kind's lights of a
// leaf list to its outputs, one light per iteration, four lanes at once.
//
// Sample directions n are the negated surface normals: a light travelling
// along t towards the sample adds with max(0, n . t).
//
// Visibility data handed to the kernels carries one trailing byte after the
// last addressed one: the window addressing reads the byte after.

// Four independent samples, one per lane; colour[i] belongs to lane i.
struct SampleBlock4
{
    LightVector colour[4];
    const LightVector* positionX;
    const LightVector* positionY;
    const LightVector* positionZ;
    const LightVector* directionX;
    const LightVector* directionY;
    const LightVector* directionZ;
    const uint32_t* visibilityIndex;
};

// Four position and direction pairs that feed one output colour.
struct ProbeBlock
{
    LightVector colour;
    const LightVector* positionX;
    const LightVector* positionY;
    const LightVector* positionZ;
    const LightVector* directionX;
    const LightVector* directionY;
    const LightVector* directionZ;
    // Directional byte mode: the one shading byte the four lanes share.
    const uint32_t* byteIndex;
    const uint32_t* visibilityIndex;
};

void AccumulateSpotLights4(const LightingRuntime::LightList& lights, SampleBlock4& block);
void AccumulateSpotLights(const LightingRuntime::LightList& lights, ProbeBlock& block);
void AccumulatePointLights4(const LightingRuntime::LightList& lights, SampleBlock4& block);
void AccumulatePointLights(const LightingRuntime::LightList& lights, ProbeBlock& block);
void AccumulateDirectionalLights4(const LightingRuntime::LightList& lights, SampleBlock4& block);
void AccumulateDirectionalLights(const LightingRuntime::LightList& lights, ProbeBlock& block);
void AccumulateFrustumLights4(const LightingRuntime::LightList& lights, SampleBlock4& block);
void AccumulateFrustumLights(const LightingRuntime::LightList& lights, ProbeBlock& block);
void AccumulatePyramidLights4(const LightingRuntime::LightList& lights, SampleBlock4& block);
void AccumulatePyramidLights(const LightingRuntime::LightList& lights, ProbeBlock& block);

// The falloff value of four distances: the table's curve at
// t = s1 * rcp(x^2 + s0), x = max(0, distance - inner) * inverse span,
// t clamped to [0, t_max] (a NaN distance reads the light's own entry).
__m128 SampleFalloffTable(const FalloffTable& table, __m128 innerDistance, __m128 distance);
// x, y and z divided by their length (one refined estimate), w unchanged.
// In a namespace of its own: the solver kernels have a NormalizeXyz of their
// own, which the player links too.
namespace LightingRuntime
{
__m128 NormalizeXyz(__m128 v);
} // namespace LightingRuntime
