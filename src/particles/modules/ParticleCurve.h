#pragma once

#include "math/curves/KeyframeCurve.h"
#include "particles/modules/PolynomialForms.h"

#include <emmintrin.h>

#include <cstdint>

// Which alternative of a curve parameter counts. Any other value evaluates as Curve.
enum class ParticleCurveMode : int16_t
{
    // scalar
    Constant = 0,
    // maxCurve(t) x scalar
    Curve = 1,
    // minCurve(t) x scalar toward maxCurve(t) x scalar by r
    RandomBetweenCurves = 2,
    // the first keys' values x scalar, min toward max by r
    RandomBetweenConstants = 3,
};

// A numeric setting of a particle module: all alternatives at once and the mode
// that picks one. Four-lane arguments belong to four particles: a time in 0..1
// and a random value in 0..1 per lane.
//
// Whoever changes the scalar, the mode or a curve rebuilds the fast forms and
// stores the result in fastFormsValid; forms that no longer match the curves
// would be evaluated otherwise.
struct alignas(16) ParticleCurve
{
    // maxCurve x scalar.
    TwoSegmentPolynomial maxForm;
    // minCurve x scalar in the two random-between modes, maxCurve x scalar otherwise.
    TwoSegmentPolynomial minForm;
    float scalar = 1.0f;
    int16_t mode = int16_t(ParticleCurveMode::Constant);
    bool fastFormsValid = false;
    KeyframeCurve maxCurve;
    KeyframeCurve minCurve;

    // maxCurve constant 1, minCurve constant 0; the forms are built but
    // fastFormsValid stays false until the owner sets it.
    ParticleCurve();

    // By the mode: the fast forms when valid, else the curves.
    __m128 Evaluate4(__m128 times, __m128 randoms);
    // Through the curves and their own evaluation caches.
    __m128 EvaluateSlow(__m128 times, __m128 randoms);

    // scalar := value and the forms rebuilt; answers the new fastFormsValid.
    bool SetScalar(float value);
    // Both forms with the scale; the min form only once the max form was built.
    // True when both were; the caller stores it in fastFormsValid.
    bool BuildTwoSegmentForms(float scale, int16_t formMode);
    // The same into two piecewise forms; false, with the forms left as they
    // were, when a curve does not fit.
    bool BuildPiecewiseForms(PiecewisePolynomial& first, PiecewisePolynomial& second, float scale,
                             int16_t formMode) const;
    bool FitsPiecewiseForms(int16_t formMode) const;

    // The range of the values over time (both curves in the random-between
    // modes), times the scalar.
    __m128 GetRange() const;
    // The ranges over t in 0..1 of the first and second integral from 0 to t.
    // Unbounded when the curves fit neither form.
    __m128 GetIntegralRange() const;
    __m128 GetSecondIntegralRange() const;

    // The stored form, one body for every pass (particles/modules/ParticleModuleTransfers.h).
    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0);

private:
    bool UsesMinCurve(int16_t formMode) const
    {
        return formMode == int16_t(ParticleCurveMode::RandomBetweenCurves) ||
               formMode == int16_t(ParticleCurveMode::RandomBetweenConstants);
    }
};

// Merges the curve's values over its keys into the range: the keys, each
// segment's interior extremes and its end. A curve without keys leaves it.
void GetKeyframeCurveRange(const KeyframeCurve& curve, __m128& range);

// The curve becomes exactly the two keys (0, value) and (1, value) with zero
// slopes, its caches reset, and the form is rebuilt from it with scale 1; the
// build result. A value that is not finite leaves no keys.
bool SetCurveToConstant(KeyframeCurve& curve, TwoSegmentPolynomial& form, float value);
// The same with the ramp (0, 0) to (1, 1) of slope 1.
bool SetCurveToLinearRamp(KeyframeCurve& curve, TwoSegmentPolynomial& form);

// Below this a derivative coefficient of the range search counts as zero.
constexpr float kCurveRangeRootTolerance = 1e-6f;
