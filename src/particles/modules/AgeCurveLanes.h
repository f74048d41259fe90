#pragma once

// What the velocity, force and speed-limit modules share: three curves of the
// age evaluated four particles at a time with the variant chosen once per
// call, their closed-form integrals since birth, vectors rotated between
// spaces and boxes of displacement ranges.

#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/PolynomialForms.h"
#include "particles/modules/SpaceRotation.h"
#include "particles/lanes/Random4.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <xmmintrin.h>

#include <cstdint>

// How three curves are evaluated for a whole call.
enum class CurveTripleVariant
{
    // Every curve a constant: the scalars.
    Constant,
    // Valid fast forms, every curve random: min toward max by r.
    FastRandom,
    // Valid fast forms, not all random: each curve's upper form only.
    FastUpper,
    // Anything else: each curve by its own mode.
    General,
};

CurveTripleVariant ChooseCurveTripleVariant(const ParticleCurve& x, const ParticleCurve& y, const ParticleCurve& z);

struct Lanes3
{
    __m128 x, y, z;
};

// Four particles of a channel from index i, a multiple of four.
inline __m128 LoadLanes(const ParticleFloatChannel& c, uint32_t i)
{
    return _mm_load_ps(c.data() + i);
}
inline void StoreLanes(ParticleFloatChannel& c, uint32_t i, __m128 v)
{
    _mm_store_ps(c.data() + i, v);
}
inline void AddToLanes(ParticleFloatChannel& c, uint32_t i, __m128 v)
{
    StoreLanes(c, i, _mm_add_ps(LoadLanes(c, i), v));
}

// |velocity + animated velocity| of the four particles from index i.
inline __m128 SpeedLanes(const ParticleArrays& particles, uint32_t i)
{
    const __m128 x = _mm_add_ps(LoadLanes(particles.velocityX, i), LoadLanes(particles.animatedVelocityX, i));
    const __m128 y = _mm_add_ps(LoadLanes(particles.velocityY, i), LoadLanes(particles.animatedVelocityY, i));
    const __m128 z = _mm_add_ps(LoadLanes(particles.velocityZ, i), LoadLanes(particles.animatedVelocityZ, i));
    return _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
}

// Three draws of a use of the four particles from index i: z takes the
// first, y the second, x the third.
inline Lanes3 DrawZYX(const ParticleArrays& particles, uint32_t i, uint32_t offset)
{
    Random4 random;
    random.Seed(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(particles.randomSeed.data() + i)),
                              _mm_set1_epi32(int32_t(offset))));
    Lanes3 r;
    r.z = random.NextFloat();
    r.y = random.NextFloat();
    r.x = random.NextFloat();
    return r;
}

// min toward max form by r, or the max form alone.
inline __m128 EvaluateFastForms(const ParticleCurve& curve, __m128 t, __m128 r, bool blend)
{
    const __m128 high = curve.maxForm.Evaluate(t);
    if (!blend)
        return high;
    const __m128 low = curve.minForm.Evaluate(t);
    return _mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(high, low), r));
}

// One of the three curves at four times and random values under the variant.
inline __m128 EvaluateCurveLanes(CurveTripleVariant variant, ParticleCurve& curve, __m128 t, __m128 r)
{
    switch (variant)
    {
    case CurveTripleVariant::Constant:
        return _mm_set1_ps(curve.scalar);
    case CurveTripleVariant::FastRandom:
        return EvaluateFastForms(curve, t, r, true);
    case CurveTripleVariant::FastUpper:
        return EvaluateFastForms(curve, t, r, false);
    default:
        return curve.Evaluate4(t, r);
    }
}

// (x, y, z) × the rotation's columns.
inline Lanes3 RotateLanes(const SpaceRotation& m, const Lanes3& v)
{
    auto row = [&](int r) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m.columns[0][r]), v.x),
                                     _mm_mul_ps(_mm_set1_ps(m.columns[1][r]), v.y)),
                          _mm_mul_ps(_mm_set1_ps(m.columns[2][r]), v.z));
    };
    return {row(0), row(1), row(2)};
}

// The rotation of a module's vectors into the system's space: false (and
// the identity) when the module's space is the system's.
inline bool SelectModuleRotation(const PlaybackModule& playback, const ParticleSystemState& state, bool inWorldSpace,
                                 SpaceRotation& rotation)
{
    return SelectSpaceRotation(playback.simulationSpace == kParticleSpaceWorld, inWorldSpace, state.emitterToWorld,
                               state.worldToEmitter, rotation);
}

// The first integral (once) or the second (twice) since age 0 of one curve,
// per lane at a time and a random value.
class CurveIntegralLanes
{
public:
    // fast: the curve's two-segment forms are used (every curve of the call
    // has valid ones); else piecewise forms are built, and a curve that fits
    // neither integrates to 0.
    CurveIntegralLanes(const ParticleCurve& curve, bool fast, bool twice);
    __m128 Evaluate(__m128 t, __m128 r) const;

private:
    enum class Kind
    {
        Constant,
        TwoSegment,
        Piecewise,
        None,
    } m_Kind;
    bool m_Twice;
    bool m_Random;
    float m_Low, m_High;
    TwoSegmentPolynomial m_MaxForm, m_MinForm;
    PiecewisePolynomial m_MaxPiecewise, m_MinPiecewise;
};

// The range (min, max) over 0..1 of a curve's first or second integral.
void CurveIntegralRange(const ParticleCurve& curve, bool twice, float& low, float& high);

// The box of three integral ranges times scale, through toSimulation when
// transform is set (the box of the transformed corners).
void DisplacementBox(const ParticleCurve& x, const ParticleCurve& y, const ParticleCurve& z, bool twice,
                     float scale, bool transform, const Matrix4x4& toSimulation, Vector3& min, Vector3& max);

// The reciprocal of four values by the hardware estimate refined twice by
// Newton-Raphson; a lane whose refinement is not a number keeps the estimate.
inline __m128 RefinedReciprocal(__m128 v)
{
    const __m128 estimate = _mm_rcp_ps(v);
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 y = _mm_mul_ps(estimate, _mm_sub_ps(two, _mm_mul_ps(v, estimate)));
    y = _mm_mul_ps(y, _mm_sub_ps(two, _mm_mul_ps(v, y)));
    const __m128 valid = _mm_cmpord_ps(y, y);
    return _mm_or_ps(_mm_and_ps(valid, y), _mm_andnot_ps(valid, estimate));
}

// 1 / sqrt(v) by the hardware estimate refined once: y (3 - v y^2) / 2.
inline __m128 RefinedReciprocalSqrt(__m128 v)
{
    const __m128 y = _mm_rsqrt_ps(v);
    return _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), y),
                      _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(v, _mm_mul_ps(y, y))));
}
