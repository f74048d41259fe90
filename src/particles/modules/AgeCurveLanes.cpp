/*
 * Picks how curves over a particle's age are evaluated, integrates them since birth and bounds the
 * displacement they can cause. CurveIntegralLanes prepares its forms once in the constructor and
 * then evaluates four particles per call, while CurveIntegralRange and DisplacementBox give the
 * matching extremes for bounds. Constant modes are split off first in both paths, because their
 * integrals need no polynomial.
 */
#include "particles/modules/AgeCurveLanes.h"

#include "math/AABB.h"

#include <algorithm>

namespace
{

bool IsRandomMode(const ParticleCurve& c)
{
    return c.mode == int16_t(ParticleCurveMode::RandomBetweenCurves) ||
           c.mode == int16_t(ParticleCurveMode::RandomBetweenConstants);
}

// A curve without keys counts as 0.
float FirstKeyValue(const KeyframeCurve& curve)
{
    return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
}

// The two values of a constant mode: the scalar twice, or the two constants.
bool ConstantValues(const ParticleCurve& c, float& low, float& high)
{
    if (c.mode == int16_t(ParticleCurveMode::Constant))
    {
        low = high = c.scalar;
        return true;
    }
    if (c.mode == int16_t(ParticleCurveMode::RandomBetweenConstants))
    {
        // The two constants sit in the first keys of the curves and are scaled: a key of 0.5 with
        // scalar 4 gives 2.
        low = FirstKeyValue(c.minCurve) * c.scalar;
        high = FirstKeyValue(c.maxCurve) * c.scalar;
        return true;
    }
    return false;
}

__m128 Blend(__m128 low, __m128 high, __m128 r)
{
    return _mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(high, low), r));
}

// The integrated max form, blended from the min form by r for a random curve.
template <class Form>
__m128 EvaluateIntegrated(const Form& high, const Form& low, bool twice, bool random, __m128 t, __m128 r)
{
    const __m128 h = twice ? high.EvaluateSecondIntegral(t) : high.EvaluateIntegral(t);
    if (!random)
        return h;
    return Blend(twice ? low.EvaluateSecondIntegral(t) : low.EvaluateIntegral(t), h, r);
}

} // namespace

// The choice covers the three curves together: one curve without valid fast forms sends the whole
// triple to General, unless the three are constants.
CurveTripleVariant ChooseCurveTripleVariant(const ParticleCurve& x, const ParticleCurve& y, const ParticleCurve& z)
{
    const int16_t constant = int16_t(ParticleCurveMode::Constant);
    if (x.mode == constant && y.mode == constant && z.mode == constant)
        return CurveTripleVariant::Constant;
    if (x.fastFormsValid && y.fastFormsValid && z.fastFormsValid)
        return IsRandomMode(x) && IsRandomMode(y) && IsRandomMode(z) ? CurveTripleVariant::FastRandom
                                                                      : CurveTripleVariant::FastUpper;
    return CurveTripleVariant::General;
}

CurveIntegralLanes::CurveIntegralLanes(const ParticleCurve& curve, bool fast, bool twice)
    : m_Kind(Kind::None), m_Twice(twice), m_Random(IsRandomMode(curve)), m_Low(0.0f), m_High(0.0f)
{
    // Tested ahead of fast, so a constant curve takes the simple path whatever the flag says.
    if (ConstantValues(curve, m_Low, m_High))
    {
        m_Kind = Kind::Constant;
        return;
    }
    if (fast)
    {
        // Works on copies, since the integration rewrites the forms in place and the curve itself
        // must stay unintegrated.
        m_MaxForm = curve.maxForm;
        m_MinForm = curve.minForm;
        if (twice)
            TwoSegmentPolynomial::IntegrateTwicePair(m_MaxForm, m_MinForm);
        else
            TwoSegmentPolynomial::IntegratePair(m_MaxForm, m_MinForm);
        m_Kind = Kind::TwoSegment;
        return;
    }
    // On failure the kind stays None, and Evaluate then returns zero in the four lanes.
    if (!curve.BuildPiecewiseForms(m_MaxPiecewise, m_MinPiecewise, curve.scalar, curve.mode))
        return;
    if (twice)
        PiecewisePolynomial::IntegrateTwicePair(m_MaxPiecewise, m_MinPiecewise);
    else
        PiecewisePolynomial::IntegratePair(m_MaxPiecewise, m_MinPiecewise);
    m_Kind = Kind::Piecewise;
}

__m128 CurveIntegralLanes::Evaluate(__m128 t, __m128 r) const
{
    switch (m_Kind)
    {
    case Kind::Constant:
    {
        // value × t, or value × t² / 2.
        const __m128 factor = m_Twice ? _mm_mul_ps(_mm_mul_ps(t, t), _mm_set1_ps(0.5f)) : t;
        // With low 2, high 4, r 0.5 and t 0.5 the blend is 3, giving 1.5 once or 0.375 twice. A
        // plain constant has low equal to high, so r drops out.
        return _mm_mul_ps(Blend(_mm_set1_ps(m_Low), _mm_set1_ps(m_High), r), factor);
    }
    case Kind::TwoSegment:
        return EvaluateIntegrated(m_MaxForm, m_MinForm, m_Twice, m_Random, t, r);
    case Kind::Piecewise:
        return EvaluateIntegrated(m_MaxPiecewise, m_MinPiecewise, m_Twice, m_Random, t, r);
    default:
        return _mm_setzero_ps();
    }
}

void CurveIntegralRange(const ParticleCurve& curve, bool twice, float& low, float& high)
{
    float a, b;
    if (ConstantValues(curve, a, b))
    {
        // Linear (or parabolic) from 0: the extremes are 0 and the end value.
        const float scale = twice ? 0.5f : 1.0f;
        // Zero belongs to the range because displacement starts there: constants -2 and 6
        // integrated twice give -1 to 3, and 2 and 6 give 0 to 3.
        low = std::min({0.0f, a * scale, b * scale});
        high = std::max({0.0f, a * scale, b * scale});
        return;
    }
    alignas(16) float range[4];
    _mm_store_ps(range, twice ? curve.GetSecondIntegralRange() : curve.GetIntegralRange());
    low = range[0];
    high = range[1];
}

// Expects a scale that is not negative, since a negative one would put min above max.
void DisplacementBox(const ParticleCurve& x, const ParticleCurve& y, const ParticleCurve& z, bool twice,
                     float scale, bool transform, const Matrix4x4& toSimulation, Vector3& min, Vector3& max)
{
    const ParticleCurve* curves[3] = {&x, &y, &z};
    for (int axis = 0; axis < 3; ++axis)
    {
        float low, high;
        CurveIntegralRange(*curves[axis], twice, low, high);
        min[axis] = low * scale;
        max[axis] = high * scale;
    }
    if (!transform)
        return;
    // The box around the turned corners can be larger than the space the particles reach, but it
    // still encloses the original box.
    BoxMinMax box(min, max), out;
    TransformBoxMinMaxByCorners(box, toSimulation, out);
    min = out.m_Min;
    max = out.m_Max;
}
