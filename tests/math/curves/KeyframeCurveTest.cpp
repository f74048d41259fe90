/*
 * Checks keyframe curves of float, vector and rotation values: wrap modes, evaluation, key
 * searches and where key storage is allocated. Evaluation has two paths, one that fills a segment
 * cache and answers later times from it, and one that bypasses the cache; several tests compare
 * the two, or alter a cache to tell a hit from a refill. Wrap words are often written directly, to
 * reach numbers the setters would convert. The last test registers a counting allocator as a
 * memory category, so its curves must be gone before it is unregistered.
 */
#include "CurveTestSupport.h"

#include "math/curves/CurveInterpolation.h"
#include "core/memory/BaseAllocator.h"
#include "core/memory/MemoryManager.h"
#include "support/ActiveMemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();
// Differs from 68, the category a new curve starts with, so the copy checks can tell an inherited
// category from the default.
constexpr MemoryCategory kOtherCategory = MemoryCategory(25);

TEST(KeyframeCurve, NewCurvesKeysAndCopies)
{
    EXPECT_EQ(Keyframe(2.0f, 3.0f).inSlope, 0.0f);
    EXPECT_EQ(Keyframe(2.0f, 3.0f).outSlope, 0.0f);

    FloatCurve curve;
    EXPECT_EQ(curve.GetStoredPreWrapMode(), int32_t(CurveWrapMode::Clamp));
    EXPECT_EQ(curve.GetStoredPostWrapMode(), int32_t(CurveWrapMode::Clamp));
    EXPECT_EQ(curve.GetRotationOrder(), 4);
    // A begin of kStepMarker is the sign of an empty cache, and the later tests look for it after
    // a setter has run.
    EXPECT_EQ(curve.m_Cache0.begin, kStepMarker);
    EXPECT_EQ(curve.m_Cache1.begin, kStepMarker);
    EXPECT_EQ(curve.m_Cache0.end, 0.0f);
    EXPECT_EQ(curve.GetKeys().GetLabel(), MemoryCategory(68));
    // Without keys the range comes back inverted, the marker first and its negation last, so
    // callers must not take it for a real span.
    const CurveTimeRange empty = curve.GetRange();
    EXPECT_EQ(empty.first, kStepMarker);
    EXPECT_EQ(empty.last, -kStepMarker);

    curve.AddKey(Keyframe(0.0f, 1.0f));
    curve.AddKey(Keyframe(1.0f, 2.0f));
    curve.SetRotationOrder(2);
    curve.SetPostWrapMode(2);
    curve.m_Keys.SetLabel(kOtherCategory);
    // Fills the cache, so that the comparison of the copy's m_Cache0 below is made with a real
    // segment and not with the empty marker.
    curve.Evaluate(0.5f);

    // The copy constructor takes the source array's category.
    FloatCurve copy(curve);
    EXPECT_EQ(copy.GetKeys().GetLabel(), kOtherCategory);
    EXPECT_EQ(copy.GetKeyCount(), 2u);
    EXPECT_EQ(copy.GetRotationOrder(), 2);
    EXPECT_EQ(copy.GetStoredPostWrapMode(), int32_t(CurveWrapMode::Repeat));
    EXPECT_EQ(copy.m_Cache0.begin, curve.m_Cache0.begin);

    // Assign keeps the target's category.
    FloatCurve target;
    target.Assign(curve);
    EXPECT_EQ(target.GetKeys().GetLabel(), MemoryCategory(68));
    EXPECT_EQ(target.GetKeyCount(), 2u);
    EXPECT_EQ(target.GetKey(1).value, 2.0f);
    EXPECT_EQ(target.GetRotationOrder(), 2);
    const Keyframe* before = target.GetKeys().data();
    // Self-assignment must leave the array alone: the same data pointer and both keys remain.
    // Clearing the target before copying would lose them.
    target.Assign(target);
    EXPECT_EQ(target.GetKeys().data(), before);
    EXPECT_EQ(target.GetKeyCount(), 2u);
}

TEST(KeyframeCurve, WrapCodesConvertBothWays)
{
    // Each case gives the code passed in, the mode stored and the code read back. The trip is not
    // symmetric: 1 and 7 are both stored as Clamp, and Clamp reads back as 8.
    const struct
    {
        int32_t code;
        CurveWrapMode stored;
        int32_t readBack;
    } cases[] = {
        {2, CurveWrapMode::Repeat, 2},   {4, CurveWrapMode::PingPong, 4}, {0, CurveWrapMode::Unspecified, 0},
        {1, CurveWrapMode::Clamp, 8},    {8, CurveWrapMode::Clamp, 8},    {7, CurveWrapMode::Clamp, 8},
    };
    for (const auto& c : cases)
    {
        FloatCurve curve = MakeFloatCurve({{0, 0}, {1, 1}});
        // Both evaluations come first so that the setter has something to clear; on an unused
        // curve the marker checks would pass by themselves.
        curve.Evaluate(0.5f);
        curve.EvaluateClamped(0.5f);
        EXPECT_EQ(curve.SetPreWrapMode(c.code), int32_t(c.stored)) << c.code;
        EXPECT_EQ(curve.m_Cache0.begin, kStepMarker) << "every setter empties both caches";
        EXPECT_EQ(curve.m_Cache1.begin, kStepMarker);
        // The first setter has emptied the cache, so it is filled again before the second one is
        // checked.
        curve.Evaluate(0.5f);
        EXPECT_EQ(curve.SetPostWrapMode(c.code), int32_t(c.stored));
        EXPECT_EQ(curve.m_Cache0.begin, kStepMarker);
        EXPECT_EQ(curve.GetPreWrapMode(), c.readBack);
        EXPECT_EQ(curve.GetPostWrapMode(), c.readBack);
    }
    // Reading back: stored 9 (no mode) reads as clamp.
    EXPECT_EQ(ExternalCodeFromWrapMode(9), 8);
    // The argument is a stored number, not an outside code. Outside code 2 means Repeat, but
    // stored number 2 reads back as 8, so the two numberings must not be mixed.
    EXPECT_EQ(ExternalCodeFromWrapMode(2), 8);
}

// Keys (0, 0) and (2, 4) with flat slopes: the value at 1 is 2.
FloatCurve TwoSecondCurve(int32_t storedPost)
{
    FloatCurve curve = MakeFloatCurve({{0, 0}, {2, 4}});
    // Written past the setters, which would turn a number such as 7 into Clamp. The curve has not
    // been evaluated yet, so no cache built under another mode is left behind.
    curve.m_PostWrapMode = storedPost;
    curve.m_PreWrapMode = storedPost;
    return curve;
}

TEST(KeyframeCurve, EvaluatesWithEveryWrapMode)
{
    const int32_t repeat = int32_t(CurveWrapMode::Repeat), pingPong = int32_t(CurveWrapMode::PingPong),
                  unspecified = int32_t(CurveWrapMode::Unspecified), clamp = int32_t(CurveWrapMode::Clamp);
    // The period is 2. Repeat takes 3 to 3 - 2 = 1 and -1 to -1 + 2 = 1, both giving 2. PingPong
    // runs back after the last key, so 3 mirrors to 1 and 4 to 0. At exactly 2 the modes part:
    // Repeat is already at the first key and gives 0, while Unspecified still gives the last key's
    // 4.
    const struct
    {
        int32_t mode;
        float time;
        float value;
    } cases[] = {
        {clamp, 1.0f, 2.0f},      {clamp, -1.0f, 0.0f},    {clamp, 3.0f, 4.0f},
        {repeat, 2.0f, 0.0f},     {repeat, 3.0f, 2.0f},    {repeat, -1.0f, 2.0f},  {repeat, 5.0f, 2.0f},
        {unspecified, 2.0f, 4.0f}, {unspecified, 3.0f, 2.0f}, {unspecified, -1.0f, 2.0f},
        {pingPong, 3.0f, 2.0f},   {pingPong, 5.0f, 2.0f},  {pingPong, 4.0f, 0.0f},
        // A stored number without a mode evaluates as Unspecified.
        {7, 2.0f, 4.0f},          {7, 3.0f, 2.0f},
    };
    for (const auto& c : cases)
    {
        // A new curve for each case makes the first evaluation start from an empty cache and the
        // second one find it filled.
        FloatCurve curve = TwoSecondCurve(c.mode);
        EXPECT_NEAR(curve.Evaluate(c.time), c.value, 1e-5f) << "mode " << c.mode << " at " << c.time;
        EXPECT_NEAR(curve.Evaluate(c.time), c.value, 1e-5f) << "again, from the cache";
    }

    FloatCurve smooth = MakeFloatCurve({{0, 0, 0, 0}, {1, 1, 0, 0}});
    EXPECT_FLOAT_EQ(smooth.Evaluate(0.5f), 0.5f);
    EXPECT_EQ(smooth.Evaluate(-1.0f), 0.0f);
    EXPECT_EQ(smooth.Evaluate(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(smooth.EvaluateClamped(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(smooth.EvaluateUncached(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(smooth.EvaluateUncached(0.25f), smooth.Evaluate(0.25f));
}

TEST(KeyframeCurve, OneKeyEmptyAndInvalidCurves)
{
    // With a single key there is no span to wrap over, so each of these stored numbers gives the
    // key's value before, at and after its time.
    for (int32_t mode : {0, 1, 2, 3, 7})
    {
        FloatCurve one = MakeFloatCurve({{1, 5}});
        one.m_PreWrapMode = one.m_PostWrapMode = mode;
        for (float t : {-10.0f, 1.0f, 3.0f})
        {
            EXPECT_EQ(one.Evaluate(t), 5.0f);
            EXPECT_EQ(one.EvaluateClamped(t), 5.0f);
            EXPECT_EQ(one.EvaluateUncached(t), 5.0f);
        }
        EXPECT_EQ(one.m_Cache0.begin, kStepMarker) << "one key never touches the caches";
        EXPECT_EQ(one.m_Cache1.begin, kStepMarker);
    }
    FloatCurve empty;
    EXPECT_EQ(empty.Evaluate(1.0f), 0.0f);
    EXPECT_EQ(empty.EvaluateUncached(1.0f), 0.0f);
    EXPECT_FALSE(empty.IsValid());

    FloatCurve open = MakeFloatCurve({{0, 1}, {1, 2}});
    // The time is changed in place, past SetKeys. A last key at infinity or NaN makes the curve
    // invalid, and Evaluate then answers 0, not a value between 1 and 2.
    open.m_Keys[1].time = kInf;
    EXPECT_FALSE(open.IsValid());
    EXPECT_EQ(open.Evaluate(0.5f), 0.0f);
    open.m_Keys[1].time = std::nanf("");
    EXPECT_EQ(open.Evaluate(0.5f), 0.0f);
}

TEST(KeyframeCurve, CacheHitsInsideTheCoveredSegment)
{
    // Repeat after the last key: the cache covers the wrapped copy at the caller's time.
    FloatCurve curve = TwoSecondCurve(int32_t(CurveWrapMode::Repeat));
    KeyframeCurve::Cache cache;
    // 2.5 wraps to 0.5 in the segment from 0 to 2. The cache is moved by the same period of 2, so
    // it covers 2 to 4 and can be tested against unwrapped times.
    const float first = curve.Evaluate(2.5f, &cache);
    EXPECT_EQ(cache.begin, 2.0f);
    EXPECT_EQ(cache.end, 4.0f);
    // d is the constant term of the cubic, so a hit comes out exactly 100 too high while a refill
    // gives the true value. 3.5 lies inside 2 to 4 and hits; 4.5 lies outside, wraps to 0.5 and
    // matches the first result.
    cache.d += 100.0f;
    EXPECT_NEAR(curve.Evaluate(3.5f, &cache), curve.EvaluateUncached(3.5f) + 100.0f, 1e-4f) << "a hit";
    EXPECT_NEAR(curve.Evaluate(4.5f, &cache), first, 1e-5f) << "the next copy refills";

    // Clamped before the first key: [t - D, first) hits.
    const float t = -3.0f;
    // The cache still covers a Repeat segment well after this time, so the call refills it with
    // the first key's constant.
    EXPECT_EQ(curve.EvaluateClamped(t, &cache), 0.0f);
    EXPECT_EQ(cache.begin, t - kCurvePreClampMargin);
    EXPECT_EQ(cache.end, 0.0f);
    // For a constant stretch d alone is the value, so reading 7 shows that the cache answered and
    // the keys did not.
    cache.d = 7.0f;
    EXPECT_EQ(curve.EvaluateClamped(t - kCurvePreClampMargin + 0.5f, &cache), 7.0f);
    EXPECT_EQ(curve.EvaluateClamped(-0.001f, &cache), 7.0f);
    EXPECT_EQ(curve.EvaluateClamped(t - kCurvePreClampMargin - 1.0f, &cache), 0.0f) << "outside: refilled";

    FloatCurve clamped = TwoSecondCurve(int32_t(CurveWrapMode::Clamp));
    clamped.Evaluate(t);
    EXPECT_EQ(clamped.m_Cache0.begin, t - kCurvePreClampMargin);
    // After the last key the constant has no end: the cache begins at that key's time, 2, and its
    // end is the marker.
    clamped.Evaluate(9.0f);
    EXPECT_EQ(clamped.m_Cache0.begin, 2.0f);
    EXPECT_EQ(clamped.m_Cache0.end, kStepMarker);
}

// The reference for a cached evaluation at t: the uncached path, with the
// curve's wrap modes (Evaluate) or clamped at both ends (EvaluateClamped).
// Cubic and Hermite forms round apart, so values agree within a tolerance.
void ExpectSameValue(float cached, float uncached, const char* path, int32_t pre, int32_t post, float earlier,
                     float time)
{
    // NaN matches only NaN, and a NaN on the cached side alone fails the comparison. The tolerance
    // is absolute up to a magnitude of 1 and relative above it: an uncached 1000 allows a
    // difference of 0.1.
    const bool same = std::isnan(uncached) ? std::isnan(cached)
                                           : std::fabs(cached - uncached) <= 1e-4f * std::max(1.0f, std::fabs(uncached));
    EXPECT_TRUE(same) << path << " pre " << pre << " post " << post << " after " << earlier << " at " << time
                      << ": cached " << cached << ", uncached " << uncached;
}

TEST(KeyframeCurve, CachedAndUncachedAgreeAtEveryTime)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The first curve is the straight line from (0, 0) to (1, 1), with a period of 1. The second
    // has a period of 1.75 - (-0.5) = 2.25.
    const FloatCurve shapes[] = {
        MakeFloatCurve({{0, 0, 1, 1}, {1, 1, 1, 1}}),
        // A period that is no power of two, a first key off zero and a stepped segment.
        MakeFloatCurve({{-0.5f, 2, 0, -1}, {0.25f, -1, 3, 3}, {1.0f, 0.5f, 1, kStepMarker}, {1.75f, 4, -2, 0}}),
    };
    // Every stored mode, and a stored number that names none (evaluated as Unspecified).
    const int32_t modes[] = {int32_t(CurveWrapMode::PingPong), int32_t(CurveWrapMode::Repeat),
                             int32_t(CurveWrapMode::Clamp), int32_t(CurveWrapMode::Unspecified), 7};
    // An evaluation before the one compared: it leaves the cache that the next
    // one may hit (NaN here stands for none).
    const float earlierTimes[] = {kNaN, -kInf, -1e30f, -1e20f, -kMax, 1e20f, kInf};
    // The far times include some where wrapping before the first key shifts
    // the segment's begin, rounded, to just after the time (-1e15, -7.3e18,
    // -7.3e26 for the second curve).
    const float times[] = {-kInf,  -kMax, -1e30f, -7.3e26f, -1e20f, -7.3e18f, -1e15f, -1.0e4f, -7.25f,
                           -3.0f,  -0.5f, 0.0f,   0.1f,     0.6f,   1.0f,     1.3f,   1.75f,   2.0f,
                           3.1f,   1e4f,  1e20f,  1e30f,    kMax,   kInf,     kNaN};
    for (const FloatCurve& shape : shapes)
    {
        // EvaluateUncached follows the curve's own wrap modes while EvaluateClamped ignores them,
        // so the clamped comparison needs a reference whose two modes are Clamp.
        FloatCurve clampedReference = shape;
        clampedReference.m_PreWrapMode = clampedReference.m_PostWrapMode = int32_t(CurveWrapMode::Clamp);
        const float last = shape.GetRange().last;
        for (int32_t pre : modes)
            for (int32_t post : modes)
                for (float earlier : earlierTimes)
                    for (float t : times)
                    {
                        // At the last key's time Repeat wraps to the first key on the
                        // cached path, while the uncached path keeps the last key.
                        if (t == last && post == int32_t(CurveWrapMode::Repeat))
                            continue;
                        // The copy constructor copies the cache too. The shapes themselves are not
                        // evaluated, so each copy starts empty and the earlier time alone decides
                        // what the compared call finds.
                        FloatCurve curve = shape;
                        curve.m_PreWrapMode = pre;
                        curve.m_PostWrapMode = post;
                        if (!std::isnan(earlier))
                        {
                            // Both kinds of evaluation run at the earlier time, so each comparison
                            // below can meet what its own kind left behind.
                            curve.Evaluate(earlier);
                            curve.EvaluateClamped(earlier);
                        }
                        ExpectSameValue(curve.Evaluate(t), curve.EvaluateUncached(t), "Evaluate", pre, post,
                                        earlier, t);
                        ExpectSameValue(curve.EvaluateClamped(t), clampedReference.EvaluateUncached(t),
                                        "EvaluateClamped", pre, post, earlier, t);
                    }
    }
}

TEST(KeyframeCurve, ConstantEndsHoldTheirValueFarFromTheKeys)
{
    // Both wraps Clamp: far after the last key, and after an evaluation at -inf
    // has left a cache that begins there.
    FloatCurve curve = MakeFloatCurve({{0, 0, 1, 1}, {1, 1, 1, 1}});
    // The last key has a slope of 1, so a cubic carried on past it would run far away from 1. The
    // exact comparison demands the key's own value.
    EXPECT_EQ(curve.Evaluate(1e20f), 1.0f);
    EXPECT_EQ(curve.EvaluateClamped(1e20f), 1.0f);
    EXPECT_EQ(curve.Evaluate(-kInf), 0.0f);
    // Time minus a begin of -inf is infinite, and zero coefficients times infinity give NaN. The
    // exact 0 shows that a constant cache is answered without that product reaching the result.
    EXPECT_EQ(curve.Evaluate(-3.0f), 0.0f);
    EXPECT_EQ(curve.m_Cache0.begin, -kInf) << "the -3 was a hit on that cache";

    // The clamped evaluation of the other value types shares the cache.
    VectorCurve vectors = MakeCurve<VectorCurve>(
        {MakeVectorKey(0, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}), MakeVectorKey(1, {1, 2, 3}, {1, 1, 1}, {1, 1, 1})});
    Vector3 v;
    // The infinite time goes first so that the finite one is evaluated after it, as in the float
    // case above. The slopes of 1 would move each component off the first key if the cubic were
    // used.
    vectors.EvaluateClamped(-kInf, nullptr, v);
    vectors.EvaluateClamped(-7.25f, nullptr, v);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    vectors.EvaluateClamped(std::numeric_limits<float>::max(), nullptr, v);
    EXPECT_EQ(v, Vector3(1, 2, 3));
    RotationCurve rotations = MakeCurve<RotationCurve>(
        {MakeRotationKey(0, {0, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}), MakeRotationKey(1, {0, 1, 0, 0})});
    Quaternion q;
    rotations.EvaluateClamped(-1e30f, nullptr, q);
    rotations.EvaluateClamped(-2.0f, nullptr, q);
    EXPECT_EQ(q, Quaternion(0, 0, 0, 1));
    rotations.EvaluateClamped(kInf, nullptr, q);
    EXPECT_EQ(q, Quaternion(0, 1, 0, 0));
}

TEST(KeyframeCurve, ClampedEvaluationOfVectorsAndRotations)
{
    VectorCurve vectors = MakeCurve<VectorCurve>({MakeVectorKey(0, {0, 0, 0}), MakeVectorKey(1, {1, 2, 3})});
    Vector3 v;
    // Flat slopes make the middle of the segment the plain average of the two keys, here half of
    // (1, 2, 3).
    vectors.EvaluateClamped(0.5f, nullptr, v);
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);
    EXPECT_FLOAT_EQ(v.z, 1.5f);
    vectors.EvaluateClamped(-1.0f, nullptr, v);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    vectors.EvaluateClamped(5.0f, nullptr, v);
    EXPECT_EQ(v, Vector3(1, 2, 3));

    RotationCurve rotations =
        MakeCurve<RotationCurve>({MakeRotationKey(0, {0, 0, 0, 1}), MakeRotationKey(1, {0, 1, 0, 0})});
    Quaternion q;
    // The four components are blended as separate numbers: halfway between (0, 0, 0, 1) and (0, 1,
    // 0, 0) is (0, 0.5, 0, 0.5), with length sqrt(0.5), about 0.707. A caller that needs a unit
    // rotation has to normalise the result.
    rotations.EvaluateClamped(0.5f, nullptr, q);
    EXPECT_FLOAT_EQ(q.y, 0.5f);
    EXPECT_FLOAT_EQ(q.w, 0.5f);
    EXPECT_NEAR(std::sqrt(Dot(q, q)), std::sqrt(0.5f), 1e-6f) << "not normalised";
    rotations.EvaluateClamped(2.0f, nullptr, q);
    EXPECT_EQ(q, Quaternion(0, 1, 0, 0));

    VectorCurve none;
    // v still holds (1, 2, 3) from the last call, so the zero shows that the output is written
    // even when there are no keys.
    none.EvaluateClamped(1.0f, nullptr, v);
    EXPECT_EQ(v, Vector3(0, 0, 0)) << "an empty curve gives zero, it reads no key";
}

TEST(KeyframeCurve, SteppedTangentsHoldTheLeftValue)
{
    // The marker in the left key's out slope steps the segment that starts there. The segment from
    // 1 to 2 has none and falls smoothly from 9 to 0.
    FloatCurve stepped = MakeFloatCurve({{0, 3, 0, kStepMarker}, {1, 9, 0, 0}, {2, 0, 0, 0}});
    EXPECT_EQ(stepped.Evaluate(0.5f), 3.0f);
    EXPECT_EQ(stepped.EvaluateClamped(0.75f), 3.0f);
    EXPECT_EQ(stepped.EvaluateUncached(0.25f), 3.0f);
    EXPECT_GT(stepped.Evaluate(1.5f), 0.0f) << "the next segment is cubic";
    // The marker in the right key's in slope is enough too: the segment before that key holds 3
    // although the left key's out slope is an ordinary 0.
    FloatCurve steppedIn = MakeFloatCurve({{0, 3, 0, 0}, {1, 9, kStepMarker, 0}});
    EXPECT_EQ(steppedIn.Evaluate(0.5f), 3.0f);

    const Vector3 marker(kStepMarker, 0, 0);
    // Vectors step by component. Only x carries the marker and holds 1, while y and z reach their
    // midpoints, 2 / 2 = 1 and 4 / 2 = 2.
    VectorCurve vectors =
        MakeCurve<VectorCurve>({MakeVectorKey(0, {1, 0, 0}, {}, marker), MakeVectorKey(1, {5, 2, 4})});
    Vector3 v;
    vectors.EvaluateClamped(0.5f, nullptr, v);
    EXPECT_EQ(v.x, 1.0f) << "the stepped component holds";
    EXPECT_FLOAT_EQ(v.y, 1.0f);
    EXPECT_FLOAT_EQ(v.z, 2.0f);

    // Only z carries the marker, yet y and w hold as well; blending them would give 0.5 each. This
    // differs from vectors, where the other components go on.
    RotationCurve rotations = MakeCurve<RotationCurve>(
        {MakeRotationKey(0, {0, 0, 0, 1}), MakeRotationKey(1, {0, 1, 0, 0}, {0, 0, kStepMarker, 0})});
    Quaternion q;
    rotations.EvaluateClamped(0.5f, nullptr, q);
    EXPECT_EQ(q, Quaternion(0, 0, 0, 1)) << "one stepped component steps the whole rotation";
}

TEST(KeyframeCurve, EqualKeyTimesGiveFiniteCoefficients)
{
    FloatCurve curve = MakeFloatCurve({{1, 0, 3, 3}, {1, 5, 3, 3}});
    KeyframeCurve::Cache cache;
    // The segment length is 1 - 1 = 0 while the value rises by 5, so dividing by the true length
    // would give coefficients that are not finite.
    curve.BuildSegmentCache(cache, 0, 1, 0.0f);
    for (float coefficient : {cache.a, cache.b, cache.c, cache.d})
        EXPECT_TRUE(std::isfinite(coefficient));
    EXPECT_EQ(cache.begin, 1.0f) << "begin and end keep the true times";
    EXPECT_EQ(cache.end, 1.0f);
}

TEST(KeyframeCurve, KeySearches)
{
    // Key i sits at time i, so the expected indices below can be read straight off the times.
    const FloatCurve curve = MakeFloatCurve({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // The hint affects where the search starts, not its answer: 2.5 gives keys 2 and 3 from hints
    // -1, 1, 3 and even 10, which is past the keys. A time on a key makes it the left one, so 3.0
    // gives 3 and 4. Before the first key the left index is -1; from the last key on both are 4.
    const struct
    {
        int32_t hint;
        float time;
        int32_t left, right;
    } around[] = {
        {-1, 2.5f, 2, 3}, {1, 1.5f, 1, 2},  {1, 2.5f, 2, 3},  {1, 3.5f, 3, 4},  {1, 4.5f, 4, 4},
        {3, 3.0f, 3, 4},  {3, 2.5f, 2, 3},  {3, 1.5f, 1, 2},  {3, 0.5f, 0, 1},  {0, 3.5f, 3, 4},
        {-1, -1.0f, -1, 0}, {2, -1.0f, -1, 0}, {-1, 4.0f, 4, 4}, {4, 9.0f, 4, 4}, {10, 2.5f, 2, 3},
    };
    for (const auto& c : around)
    {
        // 99 is no index of this curve, so an output left unwritten fails the checks.
        int32_t l = 99, r = 99;
        curve.FindKeysAround(c.hint, c.time, l, r);
        EXPECT_EQ(l, c.left) << "hint " << c.hint << " time " << c.time;
        EXPECT_EQ(r, c.right) << "hint " << c.hint << " time " << c.time;
    }

    // Here a time on an inner key belongs to the segment that ends there: 1.0 gives 0, where
    // FindKeysAround would make key 1 the left one. Both end keys and times outside them give -1.
    const std::pair<float, int32_t> segments[] = {{-1.0f, -1}, {0.0f, -1}, {0.5f, 0}, {1.0f, 0},
                                                  {1.5f, 1},   {3.9f, 3},  {4.0f, -1}, {5.0f, -1}};
    for (const auto& [time, segment] : segments)
        EXPECT_EQ(curve.FindSegmentIndex(time), segment) << time;

    // This search clamps instead of giving -1: -1.0 gives the first segment and 9.0 the last, 3.
    // Hint 4 is the last key, which starts no segment, and still leads to the right answer.
    const struct
    {
        int32_t hint;
        float time;
        int32_t segment;
    } hinted[] = {
        {-1, 2.5f, 2}, {0, 1.5f, 1}, {0, 2.5f, 2}, {4, 1.5f, 1}, {4, 3.5f, 3},
        {3, 3.5f, 3},  {1, 0.5f, 0}, {-1, -1.0f, 0}, {-1, 9.0f, 3}, {0, 9.0f, 3},
    };
    for (const auto& c : hinted)
        EXPECT_EQ(curve.FindSegmentWithHint(c.hint, c.time), c.segment) << c.hint << " " << c.time;

    // 1.5 is equally far from keys 1 and 2, and the lower index wins the tie. Times outside the
    // keys give the end key, and an empty curve gives -1.
    const std::pair<float, int32_t> nearest[] = {{1.5f, 1}, {1.6f, 2}, {1.4f, 1}, {-1.0f, 0}, {9.0f, 4}, {2.0f, 2}};
    for (const auto& [time, index] : nearest)
        EXPECT_EQ(curve.FindNearestKeyIndex(time), index) << time;
    EXPECT_EQ(FloatCurve().FindNearestKeyIndex(1.0f), -1);
}

TEST(KeyframeCurve, DamagedKeyListsStayInsideTheirKeys)
{
    // Keys that do not ascend, and keys that share one time: every path answers
    // without reading outside the keys (the address sanitizer watches).
    const FloatCurve shapes[] = {MakeFloatCurve({{3, 1}, {0, 2}, {5, 3}, {-2, 4}, {6, 5}}),
                                 MakeFloatCurve({{2, 1}, {-9, 2}, {-9, 3}, {2, 4}}),
                                 MakeFloatCurve({{1, 5}, {1, 7}, {1, 9}})};
    for (const FloatCurve& shape : shapes)
    {
        for (int32_t mode : {0, 1, 2, 3})
        {
            FloatCurve curve = shape;
            curve.m_PreWrapMode = curve.m_PostWrapMode = mode;
            // The times run past the keys on both sides, which lie between -9 and 6. One curve
            // serves the whole sweep, so a cache built from disordered keys is also tried at the
            // next time. The results are dropped because such keys have no agreed value.
            for (float t = -12.0f; t < 12.0f; t += 0.37f)
            {
                curve.Evaluate(t);
                curve.EvaluateClamped(t);
                curve.EvaluateUncached(t);
            }
        }
    }
}

TEST(KeyframeCurve, ZeroLengthRangesWrapAsClamp)
{
    // Keys all at one time have no period: the wrapping modes act as Clamp
    // rather than dividing by zero.
    for (int32_t mode : {0, 1, 3})
    {
        FloatCurve curve = MakeFloatCurve({{1, 5}, {1, 7}});
        curve.m_PreWrapMode = curve.m_PostWrapMode = mode;
        // Clamping still separates the ends although both keys are at time 1: a later time takes
        // the last key's 7 and an earlier one the first key's 5.
        EXPECT_EQ(curve.Evaluate(3.0f), 7.0f) << mode;
        EXPECT_EQ(curve.Evaluate(-3.0f), 5.0f) << mode;
        // With both keys at the same time the uncached path may settle on either, so the test
        // accepts both values.
        const float uncached = curve.EvaluateUncached(3.0f);
        EXPECT_TRUE(uncached == 5.0f || uncached == 7.0f) << mode << ": " << uncached;
        EXPECT_EQ(curve.WrapTime(3.0f), 1.0f);
    }
}

TEST(KeyframeCurve, HermiteAndTimeWrapping)
{
    // The arguments are the position from 0 to 1, left value, left slope, right slope and right
    // value. The checks at 0 and 1 pin that order: the ends return 2 and 9, and the derivative
    // returns the slopes 5 and -1.
    EXPECT_FLOAT_EQ(HermiteInterpolate(0.5f, 0.0f, 0.0f, 0.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(HermiteInterpolate(0.0f, 2.0f, 5.0f, 5.0f, 9.0f), 2.0f);
    EXPECT_FLOAT_EQ(HermiteInterpolate(1.0f, 2.0f, 5.0f, 5.0f, 9.0f), 9.0f);
    EXPECT_FLOAT_EQ(HermiteDerivative(0.0f, 2.0f, 5.0f, -1.0f, 9.0f), 5.0f);
    EXPECT_FLOAT_EQ(HermiteDerivative(1.0f, 2.0f, 5.0f, -1.0f, 9.0f), -1.0f);
    const Quaternion q = HermiteInterpolate4(1.0f, {1, 0, 0, 0}, {}, {}, {0, 0, 1, 0});
    EXPECT_EQ(q, Quaternion(0, 0, 1, 0));
    // The range 1 to 3 has length 2. 5.5 is 4.5 past the start, which leaves 0.5 and gives 1.5.
    // -0.5 is 1.5 before it, and the remainder must be brought up to 0.5; a remainder that kept
    // its sign would land below the range.
    EXPECT_FLOAT_EQ(RepeatTime(5.5f, 1.0f, 3.0f), 1.5f);
    EXPECT_FLOAT_EQ(RepeatTime(-0.5f, 1.0f, 3.0f), 1.5f);
    // A full swing is 4 long. 3.5 is 2.5 past the start, on the way back, so it is at 4 - 2.5 =
    // 1.5 and gives 2.5. 5.5 is 4.5 past it, 0.5 into the next swing, and gives 1.5.
    EXPECT_FLOAT_EQ(PingPongTime(3.5f, 1.0f, 3.0f), 2.5f);
    EXPECT_FLOAT_EQ(PingPongTime(5.5f, 1.0f, 3.0f), 1.5f);
}

} // namespace

namespace
{

// Counts the blocks of one registered category, so that a test sees every key
// block come back to the category it was taken from.
class CountingAllocator : public BaseAllocator
{
public:
    CountingAllocator() : BaseAllocator("CurveKeys") {}
    void* Allocate(uint32_t size, uint32_t) override
    {
        void* block = std::malloc(size);
        m_Blocks.insert(block);
        ++m_LiveAllocations;
        return block;
    }
    // Replaces one block by another, so the live count stays as it was; a null pointer counts as a
    // first allocation through Allocate.
    void* Reallocate(void* pointer, uint32_t size, uint32_t alignment) override
    {
        if (!pointer)
            return Allocate(size, alignment);
        // The old address is dropped before realloc, which may move the block and end the life of
        // that pointer.
        m_Blocks.erase(pointer);
        void* block = std::realloc(pointer, size);
        m_Blocks.insert(block);
        return block;
    }
    bool Deallocate(void* pointer) override
    {
        m_Blocks.erase(pointer);
        --m_LiveAllocations;
        std::free(pointer);
        return true;
    }
    bool Contains(const void* pointer) override { return m_Blocks.count(pointer) != 0; }
    uint32_t GetPtrSize(const void*) override { return 0; }

private:
    // The addresses now handed out; Contains uses them to tell this allocator's blocks from
    // others.
    std::set<const void*> m_Blocks;
};

TEST(KeyframeCurve, KeyStorageGoesBackToItsCategory)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    CountingAllocator counting;
    const MemoryCategory category = MemoryCategory(GetMemoryManager()->RegisterAllocator(&counting));
    {
        // The inner scope destroys all three curves before the final count and before the category
        // is unregistered, while their blocks can still be returned to this allocator.
        FloatCurve curve;
        // The label is set before the first key is added, so the key block comes from the counting
        // allocator. Nine keys added one by one still leave one live block, because growth gives
        // up the old storage.
        curve.m_Keys.SetLabel(category);
        for (int i = 0; i < 9; ++i)
            curve.AddKey(Keyframe(float(i), 0));
        EXPECT_EQ(counting.GetLiveAllocations(), 1);
        FloatCurve copy(curve);
        EXPECT_EQ(counting.GetLiveAllocations(), 2) << "the copy's keys in the source's category";
        FloatCurve assigned;
        // The keys copied here are allocated under the target's own label, so the counter stays at
        // 2: the source's block and the copy's.
        assigned.Assign(curve);
        EXPECT_EQ(counting.GetLiveAllocations(), 2) << "the target keeps its own category";
    }
    EXPECT_EQ(counting.GetLiveAllocations(), 0);
    GetMemoryManager()->UnregisterAllocator(int32_t(category));
}

} // namespace
