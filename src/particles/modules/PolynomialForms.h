#pragma once

#include "math/curves/KeyframeCurve.h"

#include <emmintrin.h>

#include <cstdint>

// Polynomial forms of the particle curves: the update evaluates, integrates and
// bounds curves four particles (lanes) at a time from these, with no key search,
// no cache and no branch per particle. Every time is normalised to 0..1.
//
// A cubic is one vector (a, b, c, d) in lanes 0..3: value(s) = ((a s + b) s + c) s + d.
// A form is plain, integrated once or integrated twice; only its user knows
// which, and the evaluation it calls must match.
//
// A value range is one four-lane vector: the minimum in lane 0, the maximum in
// lanes 1 to 3.

// The range that holds nothing yet: minimum +infinity, maximum -infinity.
__m128 EmptyRange();
// The range that holds everything: minimum -infinity, maximum +infinity. What a
// range answers when it cannot be computed, so bounds stay safe.
__m128 UnboundedRange();
// Folds four values into the range.
void MergeRange(__m128& range, __m128 values);

// Up to three real roots of a x^3 + b x^2 + c x + d, in double precision; the
// count of roots written. Of three roots of a cubic the largest comes first.
int SolveCubicRoots(double a, double b, double c, double d, double roots[3]);

// A curve of at most three keys over 0..1 as two cubics: segment 0 measured from
// time 0, segment 1 from splitTime.
struct alignas(16) TwoSegmentPolynomial
{
    __m128 coefficients[2];
    // End of segment 0 and start of segment 1.
    float splitTime;
    // Segment 0's first integral over 0..splitTime; set by IntegrateTwice.
    float integralAtSplit;

    TwoSegmentPolynomial();

    // The form of curve x scale. False, with the form unchanged, for more than
    // three keys or keys that do not span 0..1.
    bool Build(const KeyframeCurve& curve, float scale);

    // Plain form: four values; a time equal to splitTime takes segment 0.
    __m128 Evaluate(__m128 times) const;
    // Plain to integrated once, in place.
    void Integrate();
    // Plain to integrated twice, in place.
    void IntegrateTwice();
    // Integrated once: the integrals from 0 to each time.
    __m128 EvaluateIntegral(__m128 times) const;
    // Integrated twice: the second integrals at each time.
    __m128 EvaluateSecondIntegral(__m128 times) const;
    // Integrated once / twice: the range over 0..1, starting from the value 0 at time 0.
    __m128 GetIntegralRange() const;
    __m128 GetSecondIntegralRange() const;

    // The operation on both forms of a pair (a curve parameter's max and min form).
    static void IntegratePair(TwoSegmentPolynomial& first, TwoSegmentPolynomial& second);
    static void IntegrateTwicePair(TwoSegmentPolynomial& first, TwoSegmentPolynomial& second);
};
static_assert(sizeof(TwoSegmentPolynomial) % 16 == 0);

// A curve of at most eight cubic segments, built on demand into caller storage
// by the modules that integrate a curve over time.
struct alignas(16) PiecewisePolynomial
{
    static constexpr int kMaxSegments = 8;

    // Each segment's cubic, s measured from the segment's start.
    __m128 coefficients[kMaxSegments];
    // The first and second integral at each segment's start (0 for segment 0).
    float integralOffsets[kMaxSegments];
    float secondIntegralOffsets[kMaxSegments];
    // Segment i runs from endTimes[i - 1] (0 for segment 0) to endTimes[i].
    float endTimes[kMaxSegments];
    int32_t segmentCount;

    PiecewisePolynomial();

    // The curve needs at most eight segments: its key segments, one constant
    // lead-in when the first key is not at 0 and one constant tail when the last
    // is not at 1.
    static bool Fits(const KeyframeCurve& curve);
    // The form of curve x scale. False, with the form unchanged, for a curve that
    // does not fit.
    bool Build(const KeyframeCurve& curve, float scale);

    void Integrate();
    void IntegrateTwice();
    // Four values of the integrated form for times within 0..1; a lane after the
    // last segment's end gives 0.
    __m128 EvaluateIntegral(__m128 times) const;
    __m128 EvaluateSecondIntegral(__m128 times) const;
    __m128 GetIntegralRange() const;
    __m128 GetSecondIntegralRange() const;

    static void IntegratePair(PiecewisePolynomial& first, PiecewisePolynomial& second);
    static void IntegrateTwicePair(PiecewisePolynomial& first, PiecewisePolynomial& second);

    float SegmentStart(int index) const { return index == 0 ? 0.0f : endTimes[index - 1]; }
};
static_assert(sizeof(PiecewisePolynomial) % 16 == 0);

// How near 0 and 1 the end keys of a two-segment curve must lie.
constexpr double kTwoSegmentKeyTimeTolerance = 1e-5;
// Below these a leading coefficient of the root solver counts as zero.
// The cubic's a, then the quadratic's b, and the same tolerance for the linear c.
constexpr double kCubicLeadTolerance = 1e-7;
constexpr double kQuadraticLeadTolerance = 1e-7;
// The second-integral ranges sample the form at this many even times over 0..1.
constexpr int kSecondIntegralSamples = 20;
