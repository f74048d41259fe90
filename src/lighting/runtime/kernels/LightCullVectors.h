#pragma once

#include "lighting/runtime/kernels/LightList.h"
#include "lighting/runtime/kernels/RuntimeLights.h"

#include <emmintrin.h>
#include <xmmintrin.h>

// The 4-wide helpers shared by the light lists' narrowing and the spot culls.

inline __m128 LoadLight(const LightVector& v)
{
    return _mm_load_ps(v.v);
}

// The sum of all four lanes, in every lane.
inline __m128 SumLanes(__m128 v)
{
    __m128 shuffled = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    __m128 sums = _mm_add_ps(v, shuffled);
    shuffled = _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_add_ps(sums, shuffled);
}

inline __m128 DotLanes(__m128 a, __m128 b)
{
    return SumLanes(_mm_mul_ps(a, b));
}

inline __m128 SelectLanes(__m128 mask, __m128 whenSet, __m128 otherwise)
{
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}

// Per lane, the bound of the box [a, b] (either order) that maximises the
// product with axis: the larger where axis > 0, the smaller elsewhere.
inline __m128 FarthestAlong(__m128 axis, __m128 a, __m128 b)
{
    const __m128 positive = _mm_cmpgt_ps(axis, _mm_setzero_ps());
    return SelectLanes(positive, _mm_max_ps(a, b), _mm_min_ps(a, b));
}

// Reciprocal estimate with one Newton step: y' = 2y - x y^2.
inline __m128 ReciprocalLanes(__m128 x)
{
    const __m128 y = _mm_rcp_ps(x);
    return _mm_sub_ps(_mm_add_ps(y, y), _mm_mul_ps(x, _mm_mul_ps(y, y)));
}

// Reciprocal square-root estimate with one Newton step.
inline __m128 ReciprocalSqrtLanes(__m128 x)
{
    const __m128 y = _mm_rsqrt_ps(x);
    const __m128 half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f);
    return _mm_mul_ps(y, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, x), _mm_mul_ps(y, y))));
}

inline bool AnyLane(__m128 mask)
{
    return _mm_movemask_ps(mask) != 0;
}

// Fills the child's list of one kind from the parent's, keeping the lights
// for which keep(record) holds; kept entries never overtake the read position,
// so the child may be the parent.
template <class Light, class Keep>
void NarrowLightKind(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, uint32_t kind, Keep keep)
{
    const LightKindList& in = parent.kinds[kind];
    LightKindList& out = child.kinds[kind];
    const uint32_t count = in.count;
    const RuntimeLight** records = in.records;
    const uint32_t* sources = in.sources;
    out.count = count;
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RuntimeLight* light = records[i];
        if (keep(*reinterpret_cast<const Light*>(light)))
        {
            const uint32_t source = sources[i];
            out.records[written] = light;
            out.sources[written] = source;
            child.changed |= light->flags;
            ++written;
        }
        else
        {
            --out.count;
            --child.total;
        }
    }
    if (out.count != 0 && kind != kLightKindDirectional)
        child.positionalEmpty = 0;
}
