#pragma once

#include "lighting/runtime/kernels/RuntimeLights.h"

#include <cstring>
#include <xmmintrin.h>

// Positions, axes and box corners keep three lanes; the fourth is zero.
alignas(16) inline constexpr uint32_t kLightThreeLaneMask[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};

inline LightVector MaskLightThreeLanes(const LightVector& v)
{
    LightVector masked;
    _mm_store_ps(masked.v, _mm_and_ps(_mm_load_ps(v.v), _mm_load_ps(reinterpret_cast<const float*>(kLightThreeLaneMask))));
    return masked;
}

inline LightVector SplatLight(float value)
{
    return LightVector{{value, value, value, value}};
}

// The record head: the kind, the descriptor's flag byte, zero reserved words.
inline void WriteLightRecordHead(RuntimeLight& head, uint32_t kind, const RuntimeLight& descriptorHead)
{
    std::memset(&head, 0, sizeof(head));
    head.kind = kind;
    head.flags = descriptorHead.flags;
}

// A 4x4 transform of four columns: the first three a rotation R, the fourth
// the translation t. The inverse has R transposed and -R^T t; the result may
// be the input itself.
LightVector* InvertRigidTransform(LightVector* result, const LightVector* transform);

// True when every element of a - b is below the matrix tolerance in magnitude.
bool MatricesNearlyEqual(const LightVector* a, const LightVector* b);

// The record's mask word for visibility data (null already replaced by the default).
uint32_t LightVisibilityMaskWord(const void* visibility);
// What a builder stores for the light's bits: the given ones, or the shared
// all-visible default when none are given.
const void* LightVisibilityOrDefault(const void* visibility);
