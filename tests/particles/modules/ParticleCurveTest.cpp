/*
 * Checks how a ParticleCurve combines a max and a min keyframe curve by mode, scalar and random
 * value, four lanes at a time, against results worked out per lane from the same keys. Tests that
 * need the fast two-segment forms fill the curves first and then call SetScalar, which builds the
 * forms and reports whether the keys fit. After keys change, SetScalar has to run again to bring
 * the forms and fastFormsValid back in line. Clearing that flag by hand drives the other path over
 * the same data. The remaining tests cover the range, constant and ramp helpers that work on a
 * bare KeyframeCurve.
 */
#include "particles/modules/ParticleCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

struct Lanes
{
    float v[4];
};

// The unaligned store puts no alignment demand on Lanes, so it can be a plain local or temporary.
Lanes Store(__m128 v)
{
    Lanes out;
    _mm_storeu_ps(out.v, v);
    return out;
}

void SetCurve(KeyframeCurve& curve, std::initializer_list<Keyframe> keys)
{
    std::vector<Keyframe> list(keys);
    curve.SetKeys(list.data(), uint32_t(list.size()));
}

// A range holds its low bound in lane 0 and its high bound repeated in lanes 1 to 3, so all four
// lanes are checked. A tolerance of 0 asks for the exact values.
void ExpectRange(__m128 range, float low, float high, float tolerance = 1e-5f)
{
    const Lanes r = Store(range);
    EXPECT_NEAR(r.v[0], low, tolerance);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(r.v[i], high, tolerance);
}

// With ThreeKeyCurves, 0.3 falls before both middle keys, while 0.65 is past the max curve's key
// at 0.4 but before the min curve's at 0.7, so one lane reads different segments of the two
// curves. 0 and 1 are the end keys.
const float kTimes[4] = {0.0f, 0.3f, 0.65f, 1.0f};
const float kRandoms[4] = {0.0f, 0.3f, 0.5f, 1.0f};

// Three keys over 0..1 in both curves, forms built.
ParticleCurve ThreeKeyCurves(int16_t mode, float scalar = 1.0f)
{
    ParticleCurve p;
    SetCurve(p.maxCurve, {Keyframe(0, 2, 0, 1), Keyframe(0.4f, 3, 0.5f, -2), Keyframe(1, 1, 0, 0)});
    SetCurve(p.minCurve, {Keyframe(0, -1, 0, 0), Keyframe(0.7f, 0.5f, 1, 1), Keyframe(1, 0, 0, 0)});
    p.mode = mode;
    // SetScalar comes last because it builds the forms from the keys already in place.
    p.SetScalar(scalar);
    return p;
}

} // namespace

TEST(ParticleCurve, Defaults)
{
    ParticleCurve p;
    EXPECT_EQ(p.scalar, 1.0f);
    EXPECT_EQ(p.mode, 0);
    EXPECT_FALSE(p.fastFormsValid);
    for (const KeyframeCurve* c : {&p.maxCurve, &p.minCurve})
    {
        ASSERT_EQ(c->GetKeyCount(), 2u);
        EXPECT_EQ(c->GetKeys().GetLabel(), kKeyframeCategory);
        EXPECT_EQ(c->GetStoredPreWrapMode(), 2);
        EXPECT_EQ(c->GetStoredPostWrapMode(), 2);
        EXPECT_EQ(c->GetRotationOrder(), 4);
        EXPECT_EQ(c->GetKey(0).time, 0.0f);
        EXPECT_EQ(c->GetKey(1).time, 1.0f);
        for (uint32_t k = 0; k < 2; ++k)
        {
            EXPECT_EQ(c->GetKey(k).inSlope, 0.0f);
            EXPECT_EQ(c->GetKey(k).outSlope, 0.0f);
        }
    }
    EXPECT_EQ(p.maxCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(p.maxCurve.GetKey(1).value, 1.0f);
    EXPECT_EQ(p.minCurve.GetKey(0).value, 0.0f);
    EXPECT_EQ(p.minCurve.GetKey(1).value, 0.0f);

    // Both modes must give 1: the constant is the scalar itself, and the curve is a flat 1 times a
    // scalar of 1.
    for (int16_t mode : {int16_t(0), int16_t(1)})
        for (bool fast : {false, true})
        {
            p.mode = mode;
            // When fast is false the && stops before the build and leaves the flag false, which
            // selects the slow path.
            p.fastFormsValid = fast && p.BuildTwoSegmentForms(p.scalar, mode);
            // Looping over member v of the returned temporary keeps the whole Lanes alive until
            // the loop ends.
            for (float v : Store(p.Evaluate4(_mm_loadu_ps(kTimes), _mm_loadu_ps(kRandoms))).v)
                EXPECT_EQ(v, 1.0f) << mode << fast;
        }
}

TEST(ParticleCurve, EvaluateByMode)
{
    const __m128 times = _mm_loadu_ps(kTimes);
    const __m128 randoms = _mm_loadu_ps(kRandoms);
    // Mode 9 has no case of its own in the switch below and is expected to behave like mode 1.
    for (int16_t mode : {int16_t(0), int16_t(1), int16_t(2), int16_t(3), int16_t(9)})
    {
        ParticleCurve p = ThreeKeyCurves(mode, 1.5f);
        ASSERT_TRUE(p.fastFormsValid);
        const Lanes fast = Store(p.Evaluate4(times, randoms));
        const Lanes slow = Store(p.EvaluateSlow(times, randoms));
        for (int i = 0; i < 4; ++i)
        {
            const float hi = p.maxCurve.Evaluate(kTimes[i]) * 1.5f;
            const float lo = p.minCurve.Evaluate(kTimes[i]) * 1.5f;
            float expected;
            switch (mode)
            {
            case 0: expected = 1.5f; break;
            // The random value blends from the min curve at 0 to the max curve at 1.
            case 2: expected = (hi - lo) * kRandoms[i] + lo; break;
            // The constants are the first keys' values, 2 and -1, times the scalar. For r = 0.3
            // that is (3 + 1.5) * 0.3 - 1.5 = -0.15, whatever the time.
            case 3: expected = (2.0f * 1.5f - -1.0f * 1.5f) * kRandoms[i] + -1.0f * 1.5f; break;
            default: expected = hi; break;
            }
            EXPECT_NEAR(fast.v[i], expected, 1e-5f) << "mode " << mode << " lane " << i;
            // The two paths are compared for the modes whose result follows the curves over time.
            if (mode == 1 || mode == 2 || mode == 9)
            {
                EXPECT_NEAR(slow.v[i], fast.v[i], 1e-5f) << "mode " << mode << " lane " << i;
            }
        }
    }

    // Mode Curve at r = 0.3 is the max form's value exactly.
    ParticleCurve curve = ThreeKeyCurves(1);
    const Lanes exact = Store(curve.Evaluate4(times, _mm_set1_ps(0.3f)));
    const Lanes max = Store(curve.maxForm.Evaluate(times));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(exact.v[i], max.v[i]);
}

TEST(ParticleCurve, RandomBetweenConstantsIgnoresLaterKeysAndTimes)
{
    ParticleCurve p = ThreeKeyCurves(3);
    // Halfway between the first keys is (2 + 1) * 0.5 - 1 = 0.5. The curves themselves have moved
    // on by time 0.9, so an equal result there shows that time plays no part.
    const Lanes a = Store(p.Evaluate4(_mm_setzero_ps(), _mm_set1_ps(0.5f)));
    const Lanes b = Store(p.Evaluate4(_mm_set1_ps(0.9f), _mm_set1_ps(0.5f)));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(a.v[i], 0.5f);
        EXPECT_EQ(b.v[i], 0.5f);
    }
    // Stored data may leave a curve without keys: that constant is 0.
    p.maxCurve.SetKeys(nullptr, 0);
    p.minCurve.SetKeys(nullptr, 0);
    // SetScalar is not called after the keys are removed, so the 0 has to come from the keys as
    // they are now and not from the forms built earlier.
    for (float v : Store(p.Evaluate4(_mm_setzero_ps(), _mm_set1_ps(0.5f))).v)
        EXPECT_EQ(v, 0.0f);
}

TEST(ParticleCurve, SetScalarRebuildsAndFourKeysTakeTheSlowPath)
{
    ParticleCurve p = ThreeKeyCurves(1);
    const __m128 times = _mm_loadu_ps(kTimes);
    const Lanes once = Store(p.Evaluate4(times, _mm_setzero_ps()));
    EXPECT_TRUE(p.SetScalar(2.0f));
    const Lanes twice = Store(p.Evaluate4(times, _mm_setzero_ps()));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(twice.v[i], 2.0f * once.v[i], 1e-5f);

    // Four keys make three segments, one more than a two-segment form can hold. SetScalar then
    // returns false and clears the flag, and Evaluate4 must still apply the scalar of 2.
    SetCurve(p.maxCurve, {Keyframe(0, 2, 0, 1), Keyframe(0.3f, 3, 0.5f, -2), Keyframe(0.6f, 0, 0, 0), Keyframe(1, 1)});
    EXPECT_FALSE(p.SetScalar(2.0f));
    EXPECT_FALSE(p.fastFormsValid);
    const Lanes slow = Store(p.Evaluate4(times, _mm_setzero_ps()));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(slow.v[i], 2.0f * p.maxCurve.Evaluate(kTimes[i]), 1e-6f);
}

TEST(ParticleCurve, RangeOfDefaultsAndNegativeScalars)
{
    struct Case
    {
        // The default curves are flat at 1 and 0. A scalar of -2 turns them into -2 and 0, so the
        // max curve supplies the low bound and the bounds must be put back in order.
        float scalar;
        float low, high;
    } cases[] = {{1.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 3.0f}, {-2.0f, -2.0f, 0.0f}};
    for (const Case& c : cases)
    {
        ParticleCurve p;
        p.mode = int16_t(ParticleCurveMode::RandomBetweenCurves);
        p.SetScalar(c.scalar);
        ExpectRange(p.GetRange(), c.low, c.high, 0.0f);
    }
    // Mode Curve ranges the max curve alone.
    ParticleCurve curve;
    curve.mode = int16_t(ParticleCurveMode::Curve);
    // The min curve's 0 must not widen the range, so low stays at 1.
    ExpectRange(curve.GetRange(), 1.0f, 1.0f, 0.0f);
}

TEST(ParticleCurve, RangeHoldsAPeakInsideASegment)
{
    // Rising slope out of 0 and into 1: the cubic overshoots 1 within the segment.
    KeyframeCurve curve;
    // As a Hermite cubic this segment is -2t^3 - t^2 + 4t. It peaks at t = 2/3 with 44/27, about
    // 1.63, so a range taken from the key values alone would stop short at 1.
    SetCurve(curve, {Keyframe(0, 0, 0, 4), Keyframe(1, 1, -4, 0)});
    __m128 range = EmptyRange();
    GetKeyframeCurveRange(curve, range);
    float peak = 0;
    for (int i = 0; i <= 1000; ++i)
        peak = std::max(peak, curve.Evaluate(i / 1000.0f));
    ASSERT_GT(peak, 1.1f);
    // Sampling can miss the true peak by a little, hence the wider tolerance.
    ExpectRange(range, 0.0f, peak, 1e-3f);

    __m128 untouched = EmptyRange();
    // A curve without keys adds nothing, so the low bound stays infinite and a caller has to
    // expect that.
    GetKeyframeCurveRange(KeyframeCurve(), untouched);
    EXPECT_TRUE(std::isinf(Store(untouched).v[0]));
}

TEST(ParticleCurve, IntegralRangesAgreeThroughBothForms)
{
    for (int16_t mode : {int16_t(1), int16_t(2)})
    {
        ParticleCurve fast = ThreeKeyCurves(mode, 2.0f);
        ParticleCurve piecewise = fast;
        ASSERT_TRUE(fast.fastFormsValid);
        // The copy keeps the same keys and scalar, so clearing its flag changes just the path by
        // which the integrals are found.
        piecewise.fastFormsValid = false;
        const Lanes a = Store(fast.GetIntegralRange()), b = Store(piecewise.GetIntegralRange());
        const Lanes c = Store(fast.GetSecondIntegralRange()), d = Store(piecewise.GetSecondIntegralRange());
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(a.v[i], b.v[i], 1e-4f) << mode;
            EXPECT_NEAR(c.v[i], d.v[i], 1e-4f) << mode;
        }
        // Without this, two paths that both returned an empty span of zeros would agree and pass.
        EXPECT_LT(a.v[0], a.v[1]);
    }
}

TEST(ParticleCurve, IntegralRangesOfCurvesThatFitNoFormAreUnbounded)
{
    ParticleCurve p;
    p.mode = int16_t(ParticleCurveMode::Curve);
    KeyframeCurve& keys = p.maxCurve;
    // The default keys at 0 and 1 have to go first, or they would sit among the twelve added
    // below.
    keys.SetKeys(nullptr, 0);
    for (int i = 0; i < 12; ++i)
        keys.AddKey(Keyframe(i / 11.0f, float(i % 3)));
    // Eleven segments are too many for the forms. The integral ranges then widen to infinity on
    // both sides, which still bounds whatever the curve does.
    EXPECT_FALSE(p.SetScalar(1.0f));
    for (__m128 range : {p.GetIntegralRange(), p.GetSecondIntegralRange()})
    {
        const Lanes r = Store(range);
        EXPECT_EQ(r.v[0], -std::numeric_limits<float>::infinity());
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(r.v[i], std::numeric_limits<float>::infinity());
    }
}

TEST(ParticleCurve, SetCurveToConstantAndRamp)
{
    KeyframeCurve curve;
    SetCurve(curve, {Keyframe(0, 5), Keyframe(0.5f, 1), Keyframe(1, 2)});
    // Evaluating at 0.3 first lets the curve cache that segment, so the later call at the same
    // time would show a stale one.
    curve.Evaluate(0.3f);
    TwoSegmentPolynomial form;
    EXPECT_TRUE(SetCurveToConstant(curve, form, 4.0f));
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKey(1).value, 4.0f);
    EXPECT_EQ(curve.Evaluate(0.3f), 4.0f) << "the old segment was not reused";
    EXPECT_EQ(Store(form.Evaluate(_mm_set1_ps(0.5f))).v[0], 4.0f);

    EXPECT_TRUE(SetCurveToLinearRamp(curve, form));
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    // Slope 1 is set on the sides facing the segment; the outer slopes stay 0.
    EXPECT_EQ(curve.GetKey(0).outSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(0).inSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 0.0f);
    EXPECT_NEAR(Store(form.Evaluate(_mm_set1_ps(0.25f))).v[0], 0.25f, 1e-6f);

    // A value that is not finite leaves no keys; the form is then constant 0.
    EXPECT_TRUE(SetCurveToConstant(curve, form, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(curve.GetKeyCount(), 0u);
    EXPECT_EQ(Store(form.Evaluate(_mm_set1_ps(0.5f))).v[0], 0.0f);
}
