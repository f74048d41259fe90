/*
 * Evaluates one numeric particle setting for four particles at once and bounds its values and
 * their integrals over time. Evaluate4 takes the constant modes straight from the scalar and the
 * first keys, and otherwise prefers the two polynomial forms, with the keyframe curves as
 * fallback. The forms already contain the scalar, while every path through the curves multiplies
 * by it afterwards. SetScalar ties these together by rebuilding the forms and recording whether
 * they may be used. The integral ranges need a polynomial: the stored forms, else temporary
 * piecewise ones, else no bound.
 */
#include "particles/modules/ParticleCurve.h"

#include <cmath>

namespace {

// Each lane blends by its own random: low 2, high 6 and random 0.25 give 3.
__m128 Lerp4(__m128 low, __m128 high, __m128 randoms)
{
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(high, low), randoms), low);
}

float FirstKeyValue(const KeyframeCurve& curve)
{
    // Stored data may hold no keys: the value is then 0, as for an empty form.
    return curve.GetKeyCount() ? curve.GetKey(0).value : 0.0f;
}

bool SetCurveKeys(KeyframeCurve& curve, TwoSegmentPolynomial& form, const Keyframe (&keys)[2])
{
    // Drops keys that are not finite and resets both caches.
    curve.SetKeys(keys, 2);
    // The form gets scale 1 whatever the owner's scalar is, so an owner with another scalar has to
    // call SetScalar afterwards.
    return form.Build(curve, 1.0f);
}

} // namespace

ParticleCurve::ParticleCurve()
{
    // The build results are dropped here: the mode starts as Constant, which reads the scalar
    // alone.
    SetCurveToConstant(maxCurve, maxForm, 1.0f);
    SetCurveToConstant(minCurve, minForm, 0.0f);
}

__m128 ParticleCurve::Evaluate4(__m128 times, __m128 randoms)
{
    switch (mode)
    {
    case int16_t(ParticleCurveMode::Constant):
        return _mm_set1_ps(scalar);
    // The time plays no part. First keys 0.5 and 2 with scalar 3 give values from 1.5 to 6.
    case int16_t(ParticleCurveMode::RandomBetweenConstants):
        return Lerp4(_mm_set1_ps(FirstKeyValue(minCurve) * scalar), _mm_set1_ps(FirstKeyValue(maxCurve) * scalar),
                     randoms);
    default:
        if (!fastFormsValid)
            return EvaluateSlow(times, randoms);
        // The scalar is already inside both forms. In Curve mode both come from maxCurve, so low
        // equals high and the random has no effect.
        const __m128 low = minForm.Evaluate(times);
        return Lerp4(low, maxForm.Evaluate(times), randoms);
    }
}

__m128 ParticleCurve::EvaluateSlow(__m128 times, __m128 randoms)
{
    alignas(16) float t[4], high[4];
    _mm_store_ps(t, times);
    for (int i = 0; i < 4; ++i)
        high[i] = maxCurve.Evaluate(t[i]) * scalar;
    // Without a second curve the randoms are not used.
    if (mode != int16_t(ParticleCurveMode::RandomBetweenCurves))
        return _mm_load_ps(high);
    alignas(16) float low[4];
    for (int i = 0; i < 4; ++i)
        low[i] = minCurve.Evaluate(t[i]) * scalar;
    return Lerp4(_mm_load_ps(low), _mm_load_ps(high), randoms);
}

// After a change to a curve or the mode, a call with the current scalar is enough to bring the
// forms up to date.
bool ParticleCurve::SetScalar(float value)
{
    scalar = value;
    fastFormsValid = BuildTwoSegmentForms(value, mode);
    return fastFormsValid;
}

// A failure can leave a new max form beside an old min form, so neither may be evaluated until a
// later build succeeds.
bool ParticleCurve::BuildTwoSegmentForms(float scale, int16_t formMode)
{
    if (!maxForm.Build(maxCurve, scale))
        return false;
    return minForm.Build(UsesMinCurve(formMode) ? minCurve : maxCurve, scale);
}

bool ParticleCurve::BuildPiecewiseForms(PiecewisePolynomial& first, PiecewisePolynomial& second, float scale,
                                        int16_t formMode) const
{
    if (!FitsPiecewiseForms(formMode))
        return false;
    first.Build(maxCurve, scale);
    second.Build(UsesMinCurve(formMode) ? minCurve : maxCurve, scale);
    return true;
}

bool ParticleCurve::FitsPiecewiseForms(int16_t formMode) const
{
    // A min curve that does not fit is no obstacle in a mode that never reads it.
    return PiecewisePolynomial::Fits(maxCurve) && (!UsesMinCurve(formMode) || PiecewisePolynomial::Fits(minCurve));
}

__m128 ParticleCurve::GetRange() const
{
    __m128 range = EmptyRange();
    GetKeyframeCurveRange(maxCurve, range);
    if (UsesMinCurve(mode))
        GetKeyframeCurveRange(minCurve, range);
    // Values from 1 to 3 with scalar -2 become (-2, -6, -6, -6) here, and the exchange below turns
    // that into (-6, -2, -2, -2).
    range = _mm_mul_ps(range, _mm_set1_ps(scalar));
    // A negative scalar turns the minimum into the largest value: exchanged, the
    // maximum stays in lanes 1..3, where the bounds read it.
    if (scalar < 0.0f)
        range = _mm_shuffle_ps(range, range, _MM_SHUFFLE(0, 0, 0, 1));
    return range;
}

namespace {

__m128 CombineRanges(__m128 a, __m128 b)
{
    // Lane 0 the smaller minimum, lanes 1..3 the larger maximum.
    return _mm_move_ss(_mm_max_ps(a, b), _mm_min_ps(a, b));
}

} // namespace

__m128 ParticleCurve::GetIntegralRange() const
{
    if (fastFormsValid)
    {
        // Copies are integrated, because Evaluate4 still needs the stored forms as plain values.
        TwoSegmentPolynomial high = maxForm, low = minForm;
        TwoSegmentPolynomial::IntegratePair(high, low);
        // For a fixed random the integral of the blend is the blend of the integrals, so the two
        // outer curves bound every particle.
        return CombineRanges(high.GetIntegralRange(), low.GetIntegralRange());
    }
    PiecewisePolynomial high, low;
    if (!BuildPiecewiseForms(high, low, scalar, mode))
        return UnboundedRange();
    PiecewisePolynomial::IntegratePair(high, low);
    return CombineRanges(high.GetIntegralRange(), low.GetIntegralRange());
}

__m128 ParticleCurve::GetSecondIntegralRange() const
{
    if (fastFormsValid)
    {
        TwoSegmentPolynomial high = maxForm, low = minForm;
        TwoSegmentPolynomial::IntegrateTwicePair(high, low);
        return CombineRanges(high.GetSecondIntegralRange(), low.GetSecondIntegralRange());
    }
    // These forms are built from the curves, so the scalar has to be passed in.
    PiecewisePolynomial high, low;
    if (!BuildPiecewiseForms(high, low, scalar, mode))
        return UnboundedRange();
    PiecewisePolynomial::IntegrateTwicePair(high, low);
    return CombineRanges(high.GetSecondIntegralRange(), low.GetSecondIntegralRange());
}

void GetKeyframeCurveRange(const KeyframeCurve& curve, __m128& range)
{
    const uint32_t n = curve.GetKeyCount();
    if (n == 0)
        return;
    // This alone covers a curve with a single key, for which the loop does not run.
    MergeRange(range, _mm_set1_ps(curve.GetKey(0).value));
    for (uint32_t i = 0; i + 1 < n; ++i)
    {
        KeyframeCurve::Cache cache;
        curve.BuildSegmentCache(cache, int32_t(i), int32_t(i + 1), 0.0f);
        const float a = cache.a, b = cache.b, c = cache.c, d = cache.d;
        auto cubic = [&](float s) { return ((a * s + b) * s + c) * s + d; };
        const float start = curve.GetKey(i).time;
        const float end = curve.GetKey(i + 1).time;
        const float length = end - start;
        // Roots of the derivative 3a s^2 + 2b s + c.
        float roots[2];
        int count = 0;
        const float a3 = 3.0f * a, b2 = 2.0f * b;
        // With a near zero the derivative is a line with at most one root, and the quadratic
        // formula would divide by almost nothing.
        if (std::fabs(a3) < kCurveRangeRootTolerance)
        {
            if (std::fabs(b2) > kCurveRangeRootTolerance)
                roots[count++] = -c / b2;
        }
        else
        {
            // A negative discriminant means the segment only rises or only falls, so its ends
            // suffice.
            const float discriminant = b2 * b2 - 4.0f * a3 * c;
            if (discriminant >= 0.0f)
            {
                const float root = std::sqrt(discriminant);
                roots[count++] = (-b2 + root) / (2.0f * a3);
                roots[count++] = (-b2 - root) / (2.0f * a3);
            }
        }
        // The end last, the roots inside the segment before it: four lanes at once.
        alignas(16) float values[4];
        const float atEnd = cubic(length);
        // Lanes without a usable root repeat the end value and add nothing to the range.
        values[0] = values[1] = values[2] = values[3] = atEnd;
        // For a = -2, b = 3, c = 0 and length 1 the roots are 0 and 1: the first is evaluated, the
        // second is not before the end and keeps the end value.
        for (int r = 0; r < count; ++r)
            if (roots[r] >= 0.0f && start + roots[r] < end)
                values[r] = cubic(roots[r]);
        MergeRange(range, _mm_load_ps(values));
    }
}

bool SetCurveToConstant(KeyframeCurve& curve, TwoSegmentPolynomial& form, float value)
{
    const Keyframe keys[2] = {Keyframe(0.0f, value), Keyframe(1.0f, value)};
    return SetCurveKeys(curve, form, keys);
}

bool SetCurveToLinearRamp(KeyframeCurve& curve, TwoSegmentPolynomial& form)
{
    // The slopes facing the segment are both 1, which makes the cubic between the keys a straight
    // line.
    const Keyframe keys[2] = {Keyframe(0.0f, 0.0f, 0.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 0.0f)};
    return SetCurveKeys(curve, form, keys);
}
