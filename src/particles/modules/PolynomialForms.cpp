/*
 * Turns keyframe curves into cubics that SSE code evaluates at four times at once, and gives their
 * integrals and value ranges. Build writes plain coefficients; Integrate or IntegrateTwice then
 * rescales them in place, once per build, and the matching evaluation multiplies the missing
 * powers of s back in. Nothing records which state a form is in, so a second integration or a
 * mismatched evaluation gives wrong numbers without an error.
 */
#include "particles/modules/PolynomialForms.h"

#include "math/RootSolvers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

template <int Lane> __m128 Broadcast(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// Works bit by bit, so a mask lane must be all ones or all zeros, as the SSE compares return it.
__m128 Select(__m128 mask, __m128 whenSet, __m128 otherwise)
{
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}

// ((a s + b) s + c) s + d on the broadcast lanes of one cubic.
__m128 Horner(__m128 cubic, __m128 s)
{
    __m128 v = _mm_add_ps(_mm_mul_ps(Broadcast<0>(cubic), s), Broadcast<1>(cubic));
    v = _mm_add_ps(_mm_mul_ps(v, s), Broadcast<2>(cubic));
    return _mm_add_ps(_mm_mul_ps(v, s), Broadcast<3>(cubic));
}

// The same with the cubic chosen per lane: set lanes of the mask take second.
__m128 HornerSelect(__m128 mask, __m128 first, __m128 second, __m128 s)
{
    const __m128 a = Select(mask, Broadcast<0>(second), Broadcast<0>(first));
    const __m128 b = Select(mask, Broadcast<1>(second), Broadcast<1>(first));
    const __m128 c = Select(mask, Broadcast<2>(second), Broadcast<2>(first));
    const __m128 d = Select(mask, Broadcast<3>(second), Broadcast<3>(first));
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(a, s), b), s), c), s), d);
}

float HornerScalar(__m128 cubic, float s)
{
    alignas(16) float c[4];
    _mm_store_ps(c, cubic);
    return ((c[0] * s + c[1]) * s + c[2]) * s + c[3];
}

// s P(s) is the integral and s^2 Q(s) the second integral of a cubic from 0 to s.
const __m128 kFirstIntegralScale = _mm_setr_ps(1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f, 1.0f);
// Applied to plain coefficients, not on top of the first scale: a s^3 integrates twice to a s^5 /
// 20, and taking out s^2 leaves a / 20.
const __m128 kSecondIntegralScale = _mm_setr_ps(1.0f / 20.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 2.0f);
// Undoes the first: the integral's derivative, the plain cubic.
const __m128 kDerivativeOfIntegralScale = _mm_setr_ps(4.0f, 3.0f, 2.0f, 1.0f);

__m128 SegmentCubic(const KeyframeCurve& curve, int left, int right)
{
    KeyframeCurve::Cache cache;
    curve.BuildSegmentCache(cache, left, right, 0.0f);
    return _mm_setr_ps(cache.a, cache.b, cache.c, cache.d);
}

__m128 ConstantCubic(float value)
{
    return _mm_setr_ps(0.0f, 0.0f, 0.0f, value);
}

// The extremes of an integral over [start, end): where its derivative, the
// plain cubic, has a root, and the segment's end.
template <class EvaluateAt>
void MergeIntegralExtremes(__m128& range, __m128 integrated, float start, float end, EvaluateAt&& evaluate)
{
    // Turns the stored a/4, b/3, c/2, d back into the plain cubic, so the form must have been
    // integrated exactly once.
    alignas(16) float c[4];
    _mm_store_ps(c, _mm_mul_ps(integrated, kDerivativeOfIntegralScale));
    double roots[3];
    const int count = SolveCubicRoots(c[0], c[1], c[2], c[3], roots);
    // At most three roots arrive, so at least one lane keeps the segment's end; repeating it in
    // unused lanes changes no minimum or maximum.
    alignas(16) float times[4] = {end, end, end, end};
    int used = 0;
    for (int i = 0; i < count; ++i)
    {
        // Roots count from the segment's start while evaluate takes curve times. Those outside the
        // segment belong to the cubic's continuation, not to the curve.
        const double at = double(start) + roots[i];
        if (roots[i] >= 0.0 && at < double(end))
            times[used++] = float(at);
    }
    MergeRange(range, evaluate(_mm_load_ps(times)));
}

template <class EvaluateAt> __m128 SampledRange(EvaluateAt&& evaluate)
{
    constexpr float kStep = 1.0f / float(kSecondIntegralSamples - 1);
    __m128 range = _mm_setzero_ps();
    __m128 times = _mm_setr_ps(0.0f, kStep, 2.0f * kStep, 3.0f * kStep);
    const __m128 step = _mm_set1_ps(4.0f * kStep);
    for (int pass = 0; pass < kSecondIntegralSamples / 4; ++pass)
    {
        // Five passes cover 0/19 to 19/19. The accumulated times could end just above 1, where the
        // piecewise form returns 0 and the end sample would be lost.
        MergeRange(range, evaluate(_mm_min_ps(times, _mm_set1_ps(1.0f))));
        times = _mm_add_ps(times, step);
    }
    return range;
}

// a x^2 + b x + c; the + root first.
int SolveQuadraticRoots(double a, double b, double c, double* roots)
{
    // A near-zero a would make 0.5 / a blow up, so the equation is solved as linear; with b near
    // zero too it counts as constant and reports no roots.
    if (std::fabs(a) < kQuadraticLeadTolerance)
    {
        if (std::fabs(b) > kQuadraticLeadTolerance)
        {
            roots[0] = -c / b;
            return 1;
        }
        return 0;
    }
    const double discriminant = b * b - 4.0 * a * c;
    // Negated so that a NaN discriminant also yields no roots. Exactly 0 gives the same root
    // twice.
    if (!(discriminant >= 0.0))
        return 0;
    const double root = std::sqrt(discriminant);
    const double half = 0.5 / a;
    roots[0] = (root - b) * half;
    roots[1] = (-root - b) * half;
    return 2;
}

} // namespace

__m128 EmptyRange()
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    return _mm_setr_ps(kInf, -kInf, -kInf, -kInf);
}

__m128 UnboundedRange()
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    return _mm_setr_ps(-kInf, kInf, kInf, kInf);
}

void MergeRange(__m128& range, __m128 values)
{
    // Neighbours are compared first, then halves, until every lane holds the extreme. Values (3,
    // -1, 4, 2) give low (-1, -1, 2, 2), then -1 throughout, and high 4 throughout; merged into
    // the range (0, 1, 1, 1) they make (-1, 4, 4, 4).
    __m128 low = _mm_min_ps(values, _mm_shuffle_ps(values, values, _MM_SHUFFLE(2, 3, 0, 1)));
    low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
    __m128 high = _mm_max_ps(values, _mm_shuffle_ps(values, values, _MM_SHUFFLE(2, 3, 0, 1)));
    high = _mm_max_ps(high, _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_min_ss(Broadcast<0>(range), low);
    high = _mm_max_ps(Broadcast<1>(range), high);
    // Lane 0 from low, lanes 1..3 from high.
    range = _mm_move_ss(high, low);
}

int SolveCubicRoots(double a, double b, double c, double d, double roots[3])
{
    if (std::fabs(a) < kCubicLeadTolerance)
        return SolveQuadraticRoots(b, c, d, roots);
    double x0, x1, x2;
    const double inverse = 1.0 / a;
    const int count = SolveCubic(b * inverse, c * inverse, d * inverse, x0, x1, x2);
    // One root is split off and the quotient supplies the others. For x^3 - 6x^2 + 11x - 6, e is
    // 3, the quotient is x^2 - 3x + 2 and roots becomes 3, 2, 1.
    double e = x0;
    if (count == 3)
        e = std::max(x0, std::max(x1, x2));
    roots[0] = e;
    // The cubic divided by (x - e).
    return 1 + SolveQuadraticRoots(a, e * a + b, e * b + c + e * e * a, roots + 1);
}

// ---- two segments ----

TwoSegmentPolynomial::TwoSegmentPolynomial()
    : coefficients{_mm_setzero_ps(), _mm_setzero_ps()}, splitTime(1.0f), integralAtSplit(0.0f)
{
}

bool TwoSegmentPolynomial::Build(const KeyframeCurve& curve, float scale)
{
    const uint32_t n = curve.GetKeyCount();
    if (n > 3)
        return false;
    // A single key skips this test, since its constant holds at every time.
    if (n >= 2)
    {
        const double first = curve.GetKey(0).time;
        const double last = curve.GetKey(n - 1).time;
        // Written so that a time that is not a number refuses too.
        if (!(std::fabs(first) <= kTwoSegmentKeyTimeTolerance) ||
            !(std::fabs(last - 1.0) <= kTwoSegmentKeyTimeTolerance))
            return false;
    }
    // Every refusal lies above this line, which keeps the form unchanged on false.
    splitTime = 1.0f;
    integralAtSplit = 0.0f;
    coefficients[0] = coefficients[1] = _mm_setzero_ps();
    if (n == 0)
        return true;
    if (n == 1)
    {
        coefficients[0] = coefficients[1] = ConstantCubic(float(double(curve.GetKey(0).value) * double(scale)));
        return true;
    }
    coefficients[0] = SegmentCubic(curve, 0, 1);
    // With two keys splitTime stays 1, so times within 0..1 take segment 0 and the copy in segment
    // 1 is not selected.
    if (n == 3)
    {
        coefficients[1] = SegmentCubic(curve, 1, 2);
        splitTime = curve.GetKey(1).time;
    }
    else
        coefficients[1] = coefficients[0];
    const __m128 scales = _mm_set1_ps(scale);
    coefficients[0] = _mm_mul_ps(coefficients[0], scales);
    coefficients[1] = _mm_mul_ps(coefficients[1], scales);
    return true;
}

__m128 TwoSegmentPolynomial::Evaluate(__m128 times) const
{
    const __m128 split = _mm_set1_ps(splitTime);
    // The mask clears the split to 0 in segment 0's lanes: with a split of 0.4, time 0.3 keeps s =
    // 0.3, and time 0.7 gets s = 0.3 in segment 1.
    const __m128 second = _mm_cmplt_ps(split, times);
    const __m128 s = _mm_sub_ps(times, _mm_and_ps(second, split));
    return HornerSelect(second, coefficients[0], coefficients[1], s);
}

void TwoSegmentPolynomial::Integrate()
{
    coefficients[0] = _mm_mul_ps(coefficients[0], kFirstIntegralScale);
    coefficients[1] = _mm_mul_ps(coefficients[1], kFirstIntegralScale);
}

void TwoSegmentPolynomial::IntegrateTwice()
{
    // Must precede the rescaling below, since it needs the plain coefficients. For a constant 2
    // split at 0.5 it is 0.5 * 2 = 1.
    integralAtSplit = splitTime * HornerScalar(_mm_mul_ps(coefficients[0], kFirstIntegralScale), splitTime);
    coefficients[0] = _mm_mul_ps(coefficients[0], kSecondIntegralScale);
    coefficients[1] = _mm_mul_ps(coefficients[1], kSecondIntegralScale);
}

__m128 TwoSegmentPolynomial::EvaluateIntegral(__m128 times) const
{
    const __m128 split = _mm_set1_ps(splitTime);
    // Clamping replaces a choice per lane: before the split t1 is 0 and segment 1 adds nothing;
    // after it segment 0 adds its whole integral.
    const __m128 t0 = _mm_min_ps(times, split);
    const __m128 t1 = _mm_max_ps(_mm_setzero_ps(), _mm_sub_ps(times, split));
    return _mm_add_ps(_mm_mul_ps(Horner(coefficients[0], t0), t0), _mm_mul_ps(Horner(coefficients[1], t1), t1));
}

__m128 TwoSegmentPolynomial::EvaluateSecondIntegral(__m128 times) const
{
    const __m128 split = _mm_set1_ps(splitTime);
    const __m128 t0 = _mm_min_ps(times, split);
    const __m128 t1 = _mm_max_ps(_mm_setzero_ps(), _mm_sub_ps(times, split));
    const __m128 first = _mm_mul_ps(Horner(coefficients[0], t0), _mm_mul_ps(t0, t0));
    const __m128 second = _mm_mul_ps(Horner(coefficients[1], t1), _mm_mul_ps(t1, t1));
    // Past the split the first integral starts from integralAtSplit, which adds a term linear in
    // t1. For the constant 2 split at 0.5, time 1 gives 0.25 + 0.25 + 1 * 0.5 = 1.
    return _mm_add_ps(_mm_add_ps(first, second), _mm_mul_ps(_mm_set1_ps(integralAtSplit), t1));
}

__m128 TwoSegmentPolynomial::GetIntegralRange() const
{
    // Zero is the integral at time 0, so segment 0's start needs no sample; segment 1's start is
    // segment 0's sampled end.
    __m128 range = _mm_setzero_ps();
    auto evaluate = [this](__m128 t) { return EvaluateIntegral(t); };
    MergeIntegralExtremes(range, coefficients[0], 0.0f, splitTime, evaluate);
    MergeIntegralExtremes(range, coefficients[1], splitTime, 1.0f, evaluate);
    return range;
}

__m128 TwoSegmentPolynomial::GetSecondIntegralRange() const
{
    // The second integral turns where a quartic is zero, beyond the cubic solver, so its range is
    // sampled.
    return SampledRange([this](__m128 t) { return EvaluateSecondIntegral(t); });
}

void TwoSegmentPolynomial::IntegratePair(TwoSegmentPolynomial& first, TwoSegmentPolynomial& second)
{
    first.Integrate();
    second.Integrate();
}

void TwoSegmentPolynomial::IntegrateTwicePair(TwoSegmentPolynomial& first, TwoSegmentPolynomial& second)
{
    first.IntegrateTwice();
    second.IntegrateTwice();
}

// ---- piecewise ----

PiecewisePolynomial::PiecewisePolynomial() : integralOffsets{}, secondIntegralOffsets{}, endTimes{}, segmentCount(1)
{
    for (__m128& c : coefficients)
        c = _mm_setzero_ps();
    endTimes[0] = 1.0f;
}

bool PiecewisePolynomial::Fits(const KeyframeCurve& curve)
{
    const uint32_t n = curve.GetKeyCount();
    if (n == 0)
        return true;
    // n is at least 1 here, so n - 1 cannot wrap. Eight keys from 0.1 to 0.9 need 7 + 1 + 1 = 9
    // segments and are refused; nine keys from 0 to 1 need 8 and fit.
    const uint32_t segments =
        (n - 1) + (curve.GetKey(0).time != 0.0f ? 1u : 0u) + (curve.GetKey(n - 1).time != 1.0f ? 1u : 0u);
    return segments <= uint32_t(kMaxSegments);
}

bool PiecewisePolynomial::Build(const KeyframeCurve& curve, float scale)
{
    // More segments than the form holds would be written past its arrays.
    if (!Fits(curve))
        return false;
    *this = PiecewisePolynomial();
    const int n = int(curve.GetKeyCount());
    if (n == 0)
        return true;
    if (n == 1)
    {
        coefficients[0] = ConstantCubic(curve.GetKey(0).value * scale);
        return true;
    }
    // Keys at 0.2, 0.6 and 0.9 give two key segments, a lead-in and a tail: end times 0.2, 0.6,
    // 0.9 and 1, and a count of 4.
    segmentCount = n - 1;
    int lead = 0;
    if (curve.GetKey(0).time != 0.0f)
    {
        coefficients[0] = ConstantCubic(curve.GetKey(0).value);
        endTimes[0] = curve.GetKey(0).time;
        lead = 1;
    }
    for (int j = 0; j + 1 < n; ++j)
    {
        coefficients[lead + j] = SegmentCubic(curve, j, j + 1);
        endTimes[lead + j] = curve.GetKey(uint32_t(j + 1)).time;
    }
    segmentCount += lead;
    if (curve.GetKey(uint32_t(n - 1)).time != 1.0f)
    {
        coefficients[segmentCount] = ConstantCubic(curve.GetKey(uint32_t(n - 1)).value);
        ++segmentCount;
    }
    endTimes[segmentCount - 1] = 1.0f;
    const __m128 scales = _mm_set1_ps(scale);
    for (int i = 0; i < segmentCount; ++i)
        coefficients[i] = _mm_mul_ps(coefficients[i], scales);
    return true;
}

namespace {

// The first integral at each segment's start, from the plain coefficients.
void SetIntegralOffsets(PiecewisePolynomial& form)
{
    form.integralOffsets[0] = 0.0f;
    for (int i = 1; i < form.segmentCount; ++i)
    {
        const float length = form.endTimes[i - 1] - form.SegmentStart(i - 1);
        form.integralOffsets[i] = form.integralOffsets[i - 1] +
                                  length * HornerScalar(_mm_mul_ps(form.coefficients[i - 1], kFirstIntegralScale), length);
    }
}

} // namespace

void PiecewisePolynomial::Integrate()
{
    // Offsets come first because they are computed from the plain coefficients that the loop
    // overwrites.
    SetIntegralOffsets(*this);
    for (int i = 0; i < segmentCount; ++i)
        coefficients[i] = _mm_mul_ps(coefficients[i], kFirstIntegralScale);
}

void PiecewisePolynomial::IntegrateTwice()
{
    SetIntegralOffsets(*this);
    for (int i = 0; i < segmentCount; ++i)
        coefficients[i] = _mm_mul_ps(coefficients[i], kSecondIntegralScale);
    float sum = 0.0f;
    for (int i = 0; i < segmentCount; ++i)
    {
        // Stored before adding, so it is the total up to the segment's start. The sum then grows
        // by the segment's own second integral plus the first integral carried in, held over its
        // length.
        secondIntegralOffsets[i] = sum;
        const float length = std::max(0.0f, endTimes[i] - SegmentStart(i));
        sum += length * length * HornerScalar(coefficients[i], length) + integralOffsets[i] * length;
    }
}

namespace {

// The lanes done so far keep their value; the others take the segment's.
template <class SegmentValue>
__m128 EvaluateSegments(const PiecewisePolynomial& form, __m128 times, SegmentValue&& value)
{
    int i = 0;
    // Segments are skipped only when every lane lies past them.
    while (i < form.segmentCount && _mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(form.endTimes[i]), times)) == 0xF)
        ++i;
    __m128 result = _mm_setzero_ps();
    // A lane after the last segment's end is done from the start: it keeps the
    // default instead of following the last cubic past its end.
    __m128 done = _mm_cmplt_ps(_mm_set1_ps(form.endTimes[form.segmentCount - 1]), times);
    // A lane beyond the current segment gets a value that a later pass replaces. With ends 0.5 and
    // 1 and times (0.1, 0.3, 0.7, 1.2), the first pass settles lanes 0 and 1, the second lane 2,
    // and lane 3 stays 0.
    for (; i < form.segmentCount && _mm_movemask_ps(done) != 0xF; ++i)
    {
        const __m128 s = _mm_sub_ps(times, _mm_set1_ps(form.SegmentStart(i)));
        result = Select(done, result, value(i, s));
        done = _mm_or_ps(done, _mm_cmple_ps(times, _mm_set1_ps(form.endTimes[i])));
    }
    return result;
}

} // namespace

__m128 PiecewisePolynomial::EvaluateIntegral(__m128 times) const
{
    return EvaluateSegments(*this, times, [this](int i, __m128 s) {
        return _mm_add_ps(_mm_mul_ps(Horner(coefficients[i], s), s), _mm_set1_ps(integralOffsets[i]));
    });
}

__m128 PiecewisePolynomial::EvaluateSecondIntegral(__m128 times) const
{
    return EvaluateSegments(*this, times, [this](int i, __m128 s) {
        // Integrating offset + s P(s) gives offset * s + s^2 Q(s); the second integral reached at
        // the segment's start is added on top.
        const __m128 q = _mm_mul_ps(Horner(coefficients[i], s), _mm_mul_ps(s, s));
        const __m128 linear = _mm_mul_ps(_mm_set1_ps(integralOffsets[i]), s);
        return _mm_add_ps(_mm_add_ps(q, linear), _mm_set1_ps(secondIntegralOffsets[i]));
    });
}

__m128 PiecewisePolynomial::GetIntegralRange() const
{
    __m128 range = _mm_setzero_ps();
    auto evaluate = [this](__m128 t) { return EvaluateIntegral(t); };
    // Segment starts need no sample: the first has the value 0 already in the range, and a later
    // one begins at the end sampled before it.
    for (int i = 0; i < segmentCount; ++i)
        MergeIntegralExtremes(range, coefficients[i], SegmentStart(i), endTimes[i], evaluate);
    return range;
}

__m128 PiecewisePolynomial::GetSecondIntegralRange() const
{
    return SampledRange([this](__m128 t) { return EvaluateSecondIntegral(t); });
}

void PiecewisePolynomial::IntegratePair(PiecewisePolynomial& first, PiecewisePolynomial& second)
{
    first.Integrate();
    second.Integrate();
}

void PiecewisePolynomial::IntegrateTwicePair(PiecewisePolynomial& first, PiecewisePolynomial& second)
{
    // Both forms must be plain and distinct objects; one passed twice would be rescaled twice.
    first.IntegrateTwice();
    second.IntegrateTwice();
}
