/*
 * Checks the closed forms that stand in for a keyframe curve on [0, 1]. Curves are built from
 * literal keys, turned into a two-segment or a piecewise polynomial, then evaluated four times at
 * once and compared with values worked out by hand. Build comes first, and Integrate or
 * IntegrateTwice then changes the form in place, so tests that need both integrals copy the built
 * form beforehand. The cubic root solver and the range merge are tested on their own at the end.
 */
#include "particles/modules/PolynomialForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

struct Lanes
{
    float v[4];
};

Lanes Store(__m128 v)
{
    Lanes out;
    // The unaligned store is needed because Lanes has just the alignment of a float.
    _mm_storeu_ps(out.v, v);
    return out;
}

__m128 Times(float a, float b, float c, float d)
{
    // The setr order puts a in lane 0, so arguments at the call sites read in the same order as
    // the v[0] to v[3] checks.
    return _mm_setr_ps(a, b, c, d);
}

KeyframeCurve MakeCurve(std::initializer_list<Keyframe> keys)
{
    KeyframeCurve curve;
    std::vector<Keyframe> list(keys);
    curve.SetKeys(list.data(), uint32_t(list.size()));
    return curve;
}

// The ramp (0, 0) to (1, 1) with slopes 1.
KeyframeCurve Ramp()
{
    return MakeCurve({Keyframe(0, 0, 1, 1), Keyframe(1, 1, 1, 1)});
}

// A range keeps its minimum in lane 0 and its maximum repeated in lanes 1 to 3. The three copies
// are checked one by one, so a merge that fills just one of them fails here.
void ExpectRange(__m128 range, float low, float high, float tolerance = 1e-5f)
{
    const Lanes r = Store(range);
    EXPECT_NEAR(r.v[0], low, tolerance);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(r.v[i], high, tolerance);
}

// Both ends of the curve and two inner times. With a split at 0.5, lanes 0 and 1 fall in segment 0
// and lanes 2 and 3 in segment 1, so a single call has to choose the segment per lane.
const float kSampleTimes[4] = {0.0f, 0.25f, 0.6f, 1.0f};

} // namespace

TEST(TwoSegmentPolynomial, BuildRefusesCurvesOutsideTheFormAndLeavesItUnchanged)
{
    // Each curve breaks one condition: four keys are too many, a last key at 0.9 stops short of 1,
    // and a first key at 0.1 starts after 0.
    const KeyframeCurve refused[] = {
        MakeCurve({Keyframe(0, 1), Keyframe(0.3f, 2), Keyframe(0.6f, 3), Keyframe(1, 4)}),
        MakeCurve({Keyframe(0, 1), Keyframe(0.5f, 2), Keyframe(0.9f, 3)}),
        MakeCurve({Keyframe(0.1f, 1), Keyframe(1, 2)}),
    };
    for (const KeyframeCurve& curve : refused)
    {
        TwoSegmentPolynomial form;
        // Marker values put in before the call. A Build that wrote anything here before refusing
        // would show as a changed split or coefficient.
        form.splitTime = 0.25f;
        form.coefficients[0] = _mm_set1_ps(7.0f);
        EXPECT_FALSE(form.Build(curve, 1.0f));
        EXPECT_EQ(form.splitTime, 0.25f);
        EXPECT_EQ(Store(form.coefficients[0]).v[2], 7.0f);
    }
}

TEST(TwoSegmentPolynomial, BuildByKeyCount)
{
    // One form serves all the builds below, so a successful Build must also replace whatever the
    // previous curve left in it.
    TwoSegmentPolynomial form;
    ASSERT_TRUE(form.Build(KeyframeCurve(), 3.0f));
    for (float v : Store(form.Evaluate(_mm_loadu_ps(kSampleTimes))).v)
        EXPECT_EQ(v, 0.0f);

    ASSERT_TRUE(form.Build(MakeCurve({Keyframe(0.4f, 0.1f)}), 3.0f));
    // Lane 3 of a coefficient register is the constant term. The key value is multiplied by the
    // scalar in double and rounded to float once, which is why an exact comparison holds.
    EXPECT_EQ(Store(form.coefficients[0]).v[3], float(double(0.1f) * 3.0));
    for (float v : Store(form.Evaluate(_mm_loadu_ps(kSampleTimes))).v)
        EXPECT_EQ(v, float(double(0.1f) * 3.0));

    ASSERT_TRUE(form.Build(Ramp(), 2.0f));
    // Two keys need a single segment, so the split sits at the end and segment 0 covers the whole
    // of [0, 1].
    EXPECT_EQ(form.splitTime, 1.0f);
    const Lanes ramp = Store(form.Evaluate(_mm_loadu_ps(kSampleTimes)));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ramp.v[i], 2.0f * kSampleTimes[i], 1e-6f);

    // A peak at 0.4: segment 0 rises, segment 1 falls, split at the middle key.
    KeyframeCurve peak = MakeCurve({Keyframe(0, 0), Keyframe(0.4f, 1), Keyframe(1, 0)});
    ASSERT_TRUE(form.Build(peak, 1.0f));
    EXPECT_EQ(form.splitTime, 0.4f);
    // At the split itself segment 0 gives the key's value; segment 1 would give
    // its start value too, so tell them apart by a segment 1 moved up.
    form.coefficients[1] = _mm_add_ps(form.coefficients[1], _mm_setr_ps(0, 0, 0, 5));
    // The split belongs to segment 0: at 0.4 the value stays 1 although segment 1 was raised by 5.
    // At 0.41 the raised segment answers with about 1 + 5 = 6, and the small fall since the peak
    // fits in the wider tolerance.
    EXPECT_NEAR(Store(form.Evaluate(_mm_set1_ps(0.4f))).v[0], 1.0f, 1e-6f);
    EXPECT_NEAR(Store(form.Evaluate(_mm_set1_ps(0.41f))).v[0], 6.0f, 1e-2f);
}

TEST(TwoSegmentPolynomial, FastFormMatchesTheCurve)
{
    // Uneven spacing and nonzero slopes on both segments, so a wrong scaling of slopes by segment
    // length would show against the curve's own Evaluate.
    KeyframeCurve curve = MakeCurve({Keyframe(0, 0.5f, 0, 2), Keyframe(0.3f, 1.5f, -1, -1), Keyframe(1, -0.5f, 3, 0)});
    TwoSegmentPolynomial form;
    ASSERT_TRUE(form.Build(curve, 1.0f));
    for (int i = 0; i <= 20; ++i)
    {
        const float t = i / 20.0f;
        EXPECT_NEAR(Store(form.Evaluate(_mm_set1_ps(t))).v[0], curve.Evaluate(t), 1e-5f) << t;
    }
}

TEST(TwoSegmentPolynomial, RampIntegratesToHalfSquareAndSixthCube)
{
    // The first pass has its split at 1 and the second at 0.5. The curve is the same line, so the
    // expected integrals do not change while the second pass also exercises the carry over the
    // split.
    for (bool three : {false, true})
    {
        // The same ramp split in two segments at 0.5.
        KeyframeCurve curve = three ? MakeCurve({Keyframe(0, 0, 1, 1), Keyframe(0.5f, 0.5f, 1, 1), Keyframe(1, 1, 1, 1)})
                                    : Ramp();
        TwoSegmentPolynomial once, twice;
        ASSERT_TRUE(once.Build(curve, 1.0f));
        // The copy must be taken before either integration, since both start from the coefficients
        // Build left.
        twice = once;
        once.Integrate();
        twice.IntegrateTwice();
        // The first integral at the split is what segment 1 continues from: 0.5 for a split at 1,
        // and 0.125 for a split at 0.5.
        EXPECT_NEAR(twice.integralAtSplit, twice.splitTime * twice.splitTime / 2, 1e-6f);
        const Lanes first = Store(once.EvaluateIntegral(_mm_loadu_ps(kSampleTimes)));
        const Lanes second = Store(twice.EvaluateSecondIntegral(_mm_loadu_ps(kSampleTimes)));
        for (int i = 0; i < 4; ++i)
        {
            const float t = kSampleTimes[i];
            EXPECT_NEAR(first.v[i], t * t / 2, 1e-6f) << three << " " << t;
            EXPECT_NEAR(second.v[i], t * t * t / 6, 1e-6f) << three << " " << t;
        }
        // The ramp is never negative on [0, 1], so its integrals grow from 0 and their maxima are
        // the values at t = 1.
        ExpectRange(once.GetIntegralRange(), 0.0f, 0.5f);
        ExpectRange(twice.GetSecondIntegralRange(), 0.0f, 1.0f / 6.0f);
    }
}

TEST(TwoSegmentPolynomial, IntegralRangeStartsAtZeroAndFindsTheInnerMinimum)
{
    // -1 to 1: the integral -t + t^2 is -0.25 at 0.5 and 0 at 1.
    KeyframeCurve curve = MakeCurve({Keyframe(0, -1, 2, 2), Keyframe(1, 1, 2, 2)});
    TwoSegmentPolynomial form;
    ASSERT_TRUE(form.Build(curve, 1.0f));
    form.Integrate();
    // The minimum lies where the curve crosses zero, not at a segment end. Looking at the ends
    // alone would give 0 and 0 and lose the -0.25.
    ExpectRange(form.GetIntegralRange(), -0.25f, 0.0f);

    PiecewisePolynomial piecewise;
    ASSERT_TRUE(piecewise.Build(curve, 1.0f));
    piecewise.Integrate();
    ExpectRange(piecewise.GetIntegralRange(), -0.25f, 0.0f);
}

TEST(PiecewisePolynomial, FitsCountsKeySegmentsLeadInAndTail)
{
    // Spreads count keys evenly from first to 1, which makes count - 1 segments between keys.
    auto evenKeys = [](int count, float first) {
        KeyframeCurve curve;
        for (int i = 0; i < count; ++i)
            curve.AddKey(Keyframe(first + (1.0f - first) * float(i) / float(count - 1), float(i)));
        return curve;
    };
    // The limit is eight segments, and a first key after 0 costs one for the lead-in. Nine keys
    // from 0 give 8 and fit, ten give 9, nine from 0.1 give 8 + 1 = 9, and eight from 0.1 give 7 +
    // 1 = 8.
    struct Case
    {
        int keys;
        float first;
        bool fits;
    } cases[] = {{9, 0.0f, true}, {10, 0.0f, false}, {9, 0.1f, false}, {8, 0.1f, true}};
    for (const Case& c : cases)
    {
        const KeyframeCurve curve = evenKeys(c.keys, c.first);
        EXPECT_EQ(PiecewisePolynomial::Fits(curve), c.fits) << c.keys << " from " << c.first;
        PiecewisePolynomial form;
        // A marker no curve in the table would produce, so the refused cases can show that the
        // count was not written.
        form.segmentCount = 5;
        EXPECT_EQ(form.Build(curve, 1.0f), c.fits);
        if (c.fits)
            EXPECT_EQ(form.segmentCount, 8);
        else
            EXPECT_EQ(form.segmentCount, 5) << "a curve that does not fit leaves the form as it was";
    }
    EXPECT_TRUE(PiecewisePolynomial::Fits(KeyframeCurve()));
}

TEST(PiecewisePolynomial, LeadInAndTailAreConstantSegments)
{
    // Keys at 0.2 (value 3) and 0.6 (value 5): lead-in [0, 0.2] at 3, tail [0.6, 1] at 5.
    KeyframeCurve curve = MakeCurve({Keyframe(0.2f, 3), Keyframe(0.6f, 5)});
    PiecewisePolynomial form;
    ASSERT_TRUE(form.Build(curve, 2.0f));
    ASSERT_EQ(form.segmentCount, 3);
    EXPECT_EQ(form.endTimes[0], 0.2f);
    EXPECT_EQ(form.endTimes[1], 0.6f);
    EXPECT_EQ(form.endTimes[2], 1.0f);
    // The scalar 2 is already folded into the coefficients: 3 becomes 6 and 5 becomes 10.
    EXPECT_EQ(Store(form.coefficients[0]).v[3], 6.0f);
    EXPECT_EQ(Store(form.coefficients[2]).v[3], 10.0f);
    PiecewisePolynomial once = form, twice = form;
    once.Integrate();
    twice.IntegrateTwice();
    // The offset of a segment is the integral gathered before it starts, here 0.2 x 6 = 1.2 from
    // the lead-in.
    EXPECT_NEAR(once.integralOffsets[1], 0.2f * 6.0f, 1e-6f);
    // One call covers the inside of the lead-in, its end, the middle of the step and the end of
    // the tail.
    const Lanes at = Store(once.EvaluateIntegral(Times(0.1f, 0.2f, 0.4f, 1.0f)));
    EXPECT_NEAR(at.v[0], 0.6f, 1e-6f);
    EXPECT_NEAR(at.v[1], 1.2f, 1e-6f);
    // The smooth step from 6 to 10 over [0.2, 0.6] averages 8, and its first
    // half 6 + 4 x 3/16.
    EXPECT_NEAR(at.v[2], 1.2f + 0.2f * (6.0f + 4.0f * 0.1875f), 1e-5f);
    // Lead-in, step and tail add up: 1.2 + 3.2 + 4.0 = 8.4.
    EXPECT_NEAR(at.v[3], 1.2f + 0.4f * 8.0f + 0.4f * 10.0f, 1e-5f);
    // Second integral of the constant lead-in: 6 t^2 / 2.
    EXPECT_NEAR(Store(twice.EvaluateSecondIntegral(_mm_set1_ps(0.2f))).v[0], 3.0f * 0.04f, 1e-6f);
}

TEST(PiecewisePolynomial, SkipsOnlyWhenAllLanesArePastAndLanesAfterTheEndGiveZero)
{
    PiecewisePolynomial form;
    ASSERT_TRUE(form.Build(MakeCurve({Keyframe(0, 0, 1, 1), Keyframe(0.5f, 0.5f, 1, 1), Keyframe(1, 1, 1, 1)}), 1.0f));
    form.Integrate();
    // One lane in the first segment keeps the other lanes from skipping it.
    const float times[4] = {0.1f, 0.7f, 0.9f, 1.0f};
    const Lanes mixed = Store(form.EvaluateIntegral(_mm_loadu_ps(times)));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(mixed.v[i], times[i] * times[i] / 2, 1e-6f);
    // Lanes at 1.5 and 2.0 lie past the last end time. They match no segment and give exactly 0,
    // not the value at t = 1, so a caller has to keep its times within [0, 1].
    const Lanes late = Store(form.EvaluateIntegral(Times(0.8f, 1.5f, 0.9f, 2.0f)));
    EXPECT_NEAR(late.v[0], 0.32f, 1e-6f);
    EXPECT_EQ(late.v[1], 0.0f);
    EXPECT_EQ(late.v[3], 0.0f);
}

TEST(PiecewisePolynomial, RampIntegratesLikeTheTwoSegmentForm)
{
    PiecewisePolynomial once, twice;
    ASSERT_TRUE(once.Build(Ramp(), 1.0f));
    twice = once;
    once.Integrate();
    twice.IntegrateTwice();
    const Lanes first = Store(once.EvaluateIntegral(_mm_loadu_ps(kSampleTimes)));
    const Lanes second = Store(twice.EvaluateSecondIntegral(_mm_loadu_ps(kSampleTimes)));
    for (int i = 0; i < 4; ++i)
    {
        const float t = kSampleTimes[i];
        EXPECT_NEAR(first.v[i], t * t / 2, 1e-6f);
        EXPECT_NEAR(second.v[i], t * t * t / 6, 1e-6f);
    }
    ExpectRange(twice.GetSecondIntegralRange(), 0.0f, 1.0f / 6.0f);
}

TEST(SolveCubicRoots, Cases)
{
    // The coefficients run from the cubic term a down to the constant d. The expected roots are in
    // the order the solver returns them, which is not sorted: x^2 - x - 2 gives 2 before -1.
    struct Case
    {
        const char* what;
        double a, b, c, d;
        std::vector<double> roots;
    } cases[] = {
        {"linear", 1e-9, 1e-9, 2.0, -1.0, {0.5}},
        {"constant: no root", 0.0, 0.0, 0.0, 3.0, {}},
        {"quadratic, + root first", 0.0, 1.0, -1.0, -2.0, {2.0, -1.0}},
        {"quadratic without real roots", 0.0, 1.0, 0.0, 1.0, {}},
        {"one real root", 1.0, 0.0, 1.0, -2.0, {1.0}},
        // (x - 1)(x - 2)(x + 3): the largest first, then the deflated quadratic's.
        {"three real roots", 2.0, 0.0, -14.0, 12.0, {2.0, 1.0, -3.0}},
    };
    for (const Case& c : cases)
    {
        double roots[3];
        const int count = SolveCubicRoots(c.a, c.b, c.c, c.d, roots);
        // The assertion ends the test on a wrong count, so the loop below never reads a root that
        // was not written or expected.
        ASSERT_EQ(count, int(c.roots.size())) << c.what;
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 1e-9) << c.what << " root " << i;
    }
}

TEST(MergeRange, MinimumInLaneZeroMaximumInTheOthers)
{
    // Folding (3, -2, 5, 1) into the empty range must give exactly -2 and 5. Zeros then lie inside
    // and change nothing, and -7 and 9 widen both ends. Bounds are copies of inputs, hence the
    // tolerance of 0.
    __m128 range = EmptyRange();
    MergeRange(range, Times(3, -2, 5, 1));
    ExpectRange(range, -2, 5, 0);
    MergeRange(range, Times(0, 0, 0, 0));
    ExpectRange(range, -2, 5, 0);
    MergeRange(range, Times(-7, 9, 0, 0));
    ExpectRange(range, -7, 9, 0);
}
