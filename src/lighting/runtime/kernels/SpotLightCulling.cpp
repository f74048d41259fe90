#include "lighting/runtime/kernels/LightCullVectors.h"
#include "lighting/runtime/kernels/LightList.h"

#include <cmath>

namespace
{

// The spot test against the box [lo, hi]: true keeps the light.
bool SpotReachesBox(const SpotLight& light, __m128 lo, __m128 hi)
{
    const __m128 p = LoadLight(light.position);
    // Apex in the box: kept with no cone test.
    if (!AnyLane(_mm_or_ps(_mm_cmplt_ps(p, lo), _mm_cmpgt_ps(p, hi))))
        return true;

    // Range: a sphere that just touches the box stays.
    const __m128 rangeSquared = LoadLight(light.rangeSquared);
    const __m128 nearest = _mm_min_ps(_mm_max_ps(p, lo), hi);
    const __m128 offset = _mm_sub_ps(p, nearest);
    if (_mm_comilt_ss(rangeSquared, DotLanes(offset, offset)))
        return false;

    // The box's bounding sphere wholly outside the cone.
    const __m128 d = LoadLight(light.axis);
    const __m128 cosine = LoadLight(light.cosOuter);
    const __m128 negSine = LoadLight(light.negSinOuter);
    const __m128 range = _mm_sqrt_ps(rangeSquared);
    const __m128 centre = _mm_mul_ps(_mm_add_ps(lo, hi), _mm_set1_ps(0.5f));
    const __m128 segment = _mm_mul_ps(d, range);
    __m128 s = _mm_mul_ps(DotLanes(_mm_sub_ps(centre, p), segment), ReciprocalLanes(DotLanes(segment, segment)));
    s = _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 closest = _mm_add_ps(p, _mm_mul_ps(s, segment));
    const __m128 away = _mm_sub_ps(centre, closest);
    const __m128 dist = _mm_sqrt_ps(DotLanes(away, away));
    const __m128 radius =
        _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s, range), _mm_sub_ps(_mm_setzero_ps(), negSine)), ReciprocalLanes(cosine));
    if (_mm_comilt_ss(radius, dist))
    {
        const __m128 halfDiagonal = _mm_sub_ps(hi, centre);
        const __m128 gap = _mm_mul_ps(_mm_sub_ps(dist, radius), cosine);
        if (_mm_comilt_ss(DotLanes(halfDiagonal, halfDiagonal), _mm_mul_ps(gap, gap)))
            return false;
    }

    // Apex plane: some corner must lie in front of the apex.
    const __m128 cornerLo = _mm_sub_ps(lo, p);
    const __m128 cornerHi = _mm_sub_ps(hi, p);
    const __m128 alongLo = _mm_mul_ps(d, cornerLo);
    const __m128 alongHi = _mm_mul_ps(d, cornerHi);
    // The largest dot(D, c) over the eight corners takes the larger product per lane.
    if (!_mm_comigt_ss(SumLanes(_mm_max_ps(alongLo, alongHi)), _mm_setzero_ps()))
        return false;

    // Corner inside the cone, over K0..K3; then the tangent planes on their sides.
    const __m128 x = _mm_castsi128_ps(_mm_set_epi32(0, 0, 0, -1));
    const __m128 y = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, 0));
    const __m128 z = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, 0));
    const __m128 corners[4] = {cornerLo, SelectLanes(x, cornerLo, cornerHi), SelectLanes(y, cornerLo, cornerHi),
                               SelectLanes(z, cornerLo, cornerHi)};
    const __m128 opposite[4] = {cornerHi, SelectLanes(x, cornerHi, cornerLo), SelectLanes(y, cornerHi, cornerLo),
                                SelectLanes(z, cornerHi, cornerLo)};
    __m128 directions[4];
    for (int i = 0; i < 4; ++i)
    {
        const __m128 k = corners[i];
        directions[i] = _mm_mul_ps(k, ReciprocalSqrtLanes(DotLanes(k, k)));
        if (_mm_comigt_ss(DotLanes(d, directions[i]), cosine))
            return true;
    }
    for (int i = 0; i < 4; ++i)
    {
        // y_i = D x (n_i x D) = n_i - (n_i . D) D for a unit axis.
        const __m128 across = _mm_sub_ps(directions[i], _mm_mul_ps(DotLanes(directions[i], d), d));
        const __m128 normal = _mm_add_ps(_mm_mul_ps(cosine, across), _mm_mul_ps(negSine, d));
        if (_mm_comilt_ss(DotLanes(normal, opposite[i]), _mm_setzero_ps()))
            return true;
    }
    return false;
}

} // namespace

void LightingRuntime::LightList::CullSpotLightsCoarse(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    const __m128 lo = LoadLight(*box.min), hi = LoadLight(*box.max);
    NarrowLightKind<SpotLight>(child, parent, kLightKindSpot,
                               [&](const SpotLight& light) { return SpotReachesBox(light, lo, hi); });
}

void LightingRuntime::LightList::CullSpotLightsFine(LightingRuntime::LightList& child, const LightingRuntime::LightList& parent, const CullBox& box)
{
    const __m128 lo = LoadLight(*box.min), hi = LoadLight(*box.max);
    const __m128 directionA = LoadLight(*box.directionA), directionB = LoadLight(*box.directionB);
    NarrowLightKind<SpotLight>(child, parent, kLightKindSpot, [&](const SpotLight& light) {
        const __m128 below = _mm_cmplt_ps(LoadLight(light.boundsMax), lo);
        const __m128 above = _mm_cmplt_ps(hi, LoadLight(light.boundsMin));
        if (AnyLane(_mm_or_ps(below, above)))
            return false;
        const __m128 d = LoadLight(light.axis);
        if (AnyLane(_mm_cmplt_ps(DotLanes(FarthestAlong(d, directionA, directionB), d), LoadLight(light.negSinOuter))))
            return false;
        return SpotReachesBox(light, lo, hi);
    });
}
