#pragma once

#include "particles/modules/ParticleCurve.h"

#include <xmmintrin.h>

// A curve evaluated through caches of the caller's own, one per lane and
// keyframe curve: callers that share a curve between threads (the render
// values, the turbulence jobs) read it without touching its own caches.
struct CurveLaneCaches
{
    KeyframeCurve::Cache high[4];
    KeyframeCurve::Cache low[4];
};

// ParticleCurve::EvaluateSlow through the caller's caches.
inline __m128 EvaluateSlowCached(const ParticleCurve& curve, __m128 times, __m128 randoms, CurveLaneCaches& caches)
{
    // The keyframe curve's evaluation only writes the cache it is given.
    KeyframeCurve& maxCurve = const_cast<KeyframeCurve&>(curve.maxCurve);
    alignas(16) float t[4], high[4];
    _mm_store_ps(t, times);
    for (int i = 0; i < 4; ++i)
        high[i] = maxCurve.Evaluate(t[i], &caches.high[i]) * curve.scalar;
    if (curve.mode != int16_t(ParticleCurveMode::RandomBetweenCurves))
        return _mm_load_ps(high);
    KeyframeCurve& minCurve = const_cast<KeyframeCurve&>(curve.minCurve);
    alignas(16) float low[4];
    for (int i = 0; i < 4; ++i)
        low[i] = minCurve.Evaluate(t[i], &caches.low[i]) * curve.scalar;
    const __m128 l = _mm_load_ps(low);
    return _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(high), l), randoms));
}

// How one curve is evaluated for a whole call, chosen before the loop.
enum class CurveLaneKernel
{
    Constant,
    RandomForms,
    CurveForm,
    Slow,
};

inline CurveLaneKernel ChooseCurveLaneKernel(const ParticleCurve& c)
{
    if (c.mode == int16_t(ParticleCurveMode::Constant))
        return CurveLaneKernel::Constant;
    if (!c.fastFormsValid)
        return CurveLaneKernel::Slow;
    if (c.mode == int16_t(ParticleCurveMode::RandomBetweenCurves) ||
        c.mode == int16_t(ParticleCurveMode::RandomBetweenConstants))
        return CurveLaneKernel::RandomForms;
    return CurveLaneKernel::CurveForm;
}

// One curve at four times and random values under its kernel.
inline __m128 EvaluateCurveKernel(CurveLaneKernel kernel, const ParticleCurve& c, __m128 t, __m128 r,
                                  CurveLaneCaches& caches)
{
    switch (kernel)
    {
    case CurveLaneKernel::Constant:
        return _mm_set1_ps(c.scalar);
    case CurveLaneKernel::RandomForms: {
        const __m128 low = c.minForm.Evaluate(t);
        return _mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(c.maxForm.Evaluate(t), low), r));
    }
    case CurveLaneKernel::CurveForm:
        return c.maxForm.Evaluate(t);
    default:
        return EvaluateSlowCached(c, t, r, caches);
    }
}

// The same for one value, lane 0 of the four-lane forms.
inline float EvaluateCurveKernel1(const ParticleCurve& c, float t, float r)
{
    CurveLaneCaches caches;
    return _mm_cvtss_f32(EvaluateCurveKernel(ChooseCurveLaneKernel(c), c, _mm_set1_ps(t), _mm_set1_ps(r), caches));
}
