/*
 * Checks the editing operations on keyframe curves of floats, vectors and quaternions: adding,
 * moving and removing keys, scaling time, smoothing and linear tangents, splitting segments,
 * cutting ranges, closing loops and building a curve from component curves. Keys stay sorted by
 * time, and calls that insert or move a key return its index, or -1 when refused. A slope equal to
 * kStepMarker marks a stepped segment, which holds the left key's value. Refused edits are
 * followed by checks that the curve kept its keys.
 */
#include "CurveTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();

// Returns one number per key, so it suits curves whose two slopes agree; a key where they differ
// is reported as a failure.
std::vector<float> Slopes(const KeyframeCurve& curve)
{
    std::vector<float> slopes;
    for (const Keyframe& key : curve.GetKeys())
    {
        EXPECT_EQ(key.inSlope, key.outSlope) << "at " << key.time;
        slopes.push_back(key.outSlope);
    }
    return slopes;
}

TEST(CurveEditing, AddKeyKeepsTimesUnique)
{
    FloatCurve curve = MakeFloatCurve({{1, 10}, {2, 20}});
    // Evaluating first gives the cache a chance to hold a segment, so that the check on its begin
    // value after the refused add means something.
    curve.Evaluate(1.5f);
    EXPECT_EQ(curve.AddKey(Keyframe(2, 99)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKey(1).value, 20.0f);
    EXPECT_EQ(curve.m_Cache0.begin, kStepMarker);
    EXPECT_EQ(curve.AddKey(Keyframe(0, 0)), 0);
    // The returned index counts the key just added at time 0: the times are now 0, 1, 1.5, 2.
    EXPECT_EQ(curve.AddKey(Keyframe(1.5f, 15)), 2);
    EXPECT_EQ(curve.AddKey(Keyframe(3, 30)), 4);
    EXPECT_EQ(KeyTimes(curve), (std::vector<float>{0, 1, 1.5f, 2, 3}));

    FloatCurve smoothed = MakeFloatCurve({{0, 0, 5, 5}, {2, 0, 5, 5}, {3, 0, 5, 5}});
    // The new key at time 1 has secants 1 and -1, mean 0. The key at 2 has -1 and 0, mean -0.5.
    // The key at 0 has one neighbour and takes its secant 1, and the key at 3 keeps its old 5.
    EXPECT_EQ(smoothed.AddKeySmoothed(1, 1), 1);
    EXPECT_EQ(Slopes(smoothed), (std::vector<float>{1, 0, -0.5f, 5})) << "before, the key, after; not the next one";
    EXPECT_EQ(smoothed.AddKeySmoothed(1, 4), -1);
}

TEST(CurveEditing, MoveKeyKeepsTheOldTimeOnACollision)
{
    // A time within the tolerance of another key counts as the same time, not just an exact match.
    const float nearTwo = 2.0f + kCurveKeyTolerance / 2;
    const struct
    {
        float time;
        int32_t index;
        float movedTime;
    } cases[] = {
        {nearTwo, 1, 1.0f}, {3.0f, 1, 1.0f}, {0.0f, 1, 1.0f}, {2.5f, 2, 2.5f}, {-1.0f, 0, -1.0f}, {9.0f, 3, 9.0f},
    };
    for (const auto& c : cases)
    {
        FloatCurve curve = MakeFloatCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
        // The index is the place after sorting: moving key 1 to 2.5 gives the times 0, 2, 2.5, 3
        // and so index 2.
        EXPECT_EQ(curve.MoveKey(1, Keyframe(c.time, 7)), c.index) << c.time;
        EXPECT_EQ(curve.GetKeyCount(), 4u);
        EXPECT_EQ(curve.GetKey(uint32_t(c.index)).time, c.movedTime);
        // After a collision the key stays at time 1 but still takes the new value.
        EXPECT_EQ(curve.GetKey(uint32_t(c.index)).value, 7.0f);
    }
    FloatCurve curve = MakeFloatCurve({{0, 0}, {1, 1}});
    EXPECT_EQ(curve.MoveKey(5, Keyframe(0.5f, 0)), -1);

    // Keys sharing a time refuse the old time as well: the key stays, unmoved.
    FloatCurve shared = MakeFloatCurve({{1, 5}, {1, 6}});
    EXPECT_EQ(shared.MoveKey(0, Keyframe(1, 9)), -1);
    EXPECT_EQ(shared.GetKeyCount(), 2u);
    // Unlike an ordinary collision, this refusal leaves the value alone as well.
    EXPECT_EQ(shared.GetKey(0).value, 5.0f);
}

TEST(CurveEditing, ScaleTimeTakesOnlyPositiveFiniteFactors)
{
    FloatCurve curve = MakeFloatCurve({{0, 0, 1, 1}, {1, 1, 1, 1}});
    // Doubling the times halves the slopes, because the same change in value is spread over twice
    // the time.
    curve.ScaleTime(2.0f);
    EXPECT_EQ(KeyTimes(curve), (std::vector<float>{0, 2}));
    EXPECT_EQ(Slopes(curve), (std::vector<float>{0.5f, 0.5f}));

    // A zero or negative factor would collapse or reverse the key order, and the other two would
    // leave times that are not finite.
    for (float factor : {0.0f, -1.0f, kInf, std::nanf("")})
    {
        LogCapture log;
        curve.ScaleTime(factor);
        EXPECT_EQ(KeyTimes(curve), (std::vector<float>{0, 2})) << factor;
        EXPECT_EQ(Slopes(curve), (std::vector<float>{0.5f, 0.5f}));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 4u);
    }
}

TEST(CurveEditing, SmoothingWeighsTheSecants)
{
    // The secants beside key 1 are 1 and -1. A bias of 1 takes the left one, -1 the right one, and
    // 0 their mean.
    for (const auto& [bias, slope] : {std::pair{0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}})
    {
        FloatCurve curve = MakeFloatCurve({{0, 0}, {1, 1}, {2, 0}});
        curve.SmoothTangents(1, bias);
        EXPECT_EQ(curve.GetKey(1).inSlope, slope) << bias;
        EXPECT_EQ(curve.GetKey(1).outSlope, slope);
    }
    FloatCurve ends = MakeFloatCurve({{0, 0}, {1, 1}, {2, 0}});
    // An end key has a single neighbour, so its one secant is used whole and the bias of 0.7 has
    // no effect.
    ends.SmoothTangents(0, 0.7f);
    ends.SmoothTangents(2, 0.7f);
    EXPECT_EQ(ends.GetKey(0).outSlope, 1.0f);
    EXPECT_EQ(ends.GetKey(2).inSlope, -1.0f);

    // Looped: key 0 takes key n - 2 before it and the last key takes key 1 after
    // it, over the raw time differences (negative across the seam).
    const struct
    {
        int32_t index;
        float bias;
        float slope;
    } looped[] = {{0, 1.0f, 0.5f}, {0, -1.0f, 3.0f}, {0, 0.0f, 1.75f}, {3, 1.0f, -1.0f}, {3, -1.0f, -1.5f}};
    // For key 0 the secant to key 2 is (0 - 1) / (0 - 2) = 0.5 and the one to key 1 is 3, with
    // mean 1.75. For key 3 they are (0 - 1) / (3 - 2) = -1 and, to key 1, (3 - 0) / (1 - 3) =
    // -1.5.
    for (const auto& c : looped)
    {
        FloatCurve curve = MakeFloatCurve({{0, 0}, {1, 3}, {2, 1}, {3, 0}});
        curve.SmoothTangentsLooped(c.index, c.bias);
        EXPECT_EQ(curve.GetKey(uint32_t(c.index)).outSlope, c.slope) << c.index << " " << c.bias;
        EXPECT_EQ(curve.GetKey(uint32_t(c.index)).inSlope, c.slope);
    }
    RotationCurve rotations = MakeCurve<RotationCurve>({MakeRotationKey(0, {0, 0, 0, 1}), MakeRotationKey(1, {0, 2, 0, 1}),
                                                        MakeRotationKey(2, {0, 0, 0, 1})});
    rotations.SmoothTangentsLooped(1, 1.0f);
    EXPECT_EQ(rotations.GetKey(1).inSlope, Quaternion(0, 2, 0, 0)) << "per component";
}

TEST(CurveEditing, KeysAtOneTimeGetFlatTangents)
{
    // Equal times are allowed in a key list set at once; no slope may become
    // infinite or not a number from them.
    FloatCurve atStart = MakeFloatCurve({{0, 0}, {0, 1}, {1, 2}});
    // Keys 0 and 1 share time 0, so their secant would divide by zero; it counts as flat instead.
    atStart.SmoothTangents(0, 0.0f);
    EXPECT_EQ(atStart.GetKey(0).outSlope, 0.0f);
    FloatCurve atEnd = MakeFloatCurve({{0, 0}, {1, 1}, {1, 2}});
    atEnd.SmoothTangents(2, 0.0f);
    EXPECT_EQ(atEnd.GetKey(2).inSlope, 0.0f);
    // With three keys the looped last key takes key 1 on both sides, and both time differences are
    // zero.
    atEnd.SmoothTangentsLooped(2, 0.0f);
    EXPECT_TRUE(std::isfinite(atEnd.GetKey(2).inSlope));
    atEnd.SetLinearTangents();
    EXPECT_EQ(atEnd.GetKey(1).outSlope, 0.0f);
    EXPECT_EQ(atEnd.GetKey(2).inSlope, 0.0f);

    // A segment of no length gives the left key's value and a flat slope.
    const Keyframe split = KeyframeCurve::KeyAtTime({1, 4, 0, 0}, {1, 8, 0, 0}, 1.0f);
    EXPECT_EQ(split.value, 4.0f);
    EXPECT_EQ(split.outSlope, 0.0f);
}

TEST(CurveEditing, LinearTangentsAndNonFiniteKeys)
{
    FloatCurve curve = MakeFloatCurve({{0, 0, 9, 9}, {1, 2, 9, 9}, {3, 0, 9, 9}});
    curve.Evaluate(0.5f);
    const float cachedBegin = curve.m_Cache0.begin;
    curve.SetLinearTangents();
    const Keyframe* k = curve.GetKeys().data();
    // The outer slopes, into the first key and out of the last, have no segment and keep their 9.
    // The inner ones are the secants 2 / 1 and -2 / 2.
    EXPECT_EQ(k[0].inSlope, 9.0f);
    EXPECT_EQ(k[0].outSlope, 2.0f);
    EXPECT_EQ(k[1].inSlope, 2.0f);
    EXPECT_EQ(k[1].outSlope, -1.0f);
    EXPECT_EQ(k[2].inSlope, -1.0f);
    EXPECT_EQ(k[2].outSlope, 9.0f);
    EXPECT_EQ(curve.m_Cache0.begin, cachedBegin) << "the caches are left alone";

    // The keys are pushed straight into the array because SetKeys would drop the bad ones itself.
    FloatCurve mixed;
    mixed.m_Keys.PushBack({0, 1, kStepMarker, kStepMarker});
    mixed.m_Keys.PushBack({std::nanf(""), 1, 0, 0});
    mixed.m_Keys.PushBack({1, kInf, 0, 0});
    mixed.m_Keys.PushBack({2, 3, 0, kStepMarker});
    mixed.RemoveNonFiniteKeys();
    EXPECT_EQ(KeyTimes(mixed), (std::vector<float>{0, 2}));
    // Just time and value decide whether a key goes; a step marker in a slope is a valid setting
    // and has to survive.
    EXPECT_EQ(mixed.GetKey(1).outSlope, kStepMarker);

    VectorCurve vectors = MakeCurve<VectorCurve>(
        {MakeVectorKey(0, {0, 0, 0}), MakeVectorKey(1, {0, std::nanf(""), 0}), MakeVectorKey(2, {1, 1, 1})});
    EXPECT_EQ(vectors.GetKeyCount(), 2u) << "SetKeys drops the key with a NaN component";

    FloatCurve removing = MakeFloatCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // The end index is exclusive, so keys 1 and 2 go and key 3 stays.
    removing.RemoveKeys(1, 3);
    EXPECT_EQ(KeyTimes(removing), (std::vector<float>{0, 3}));
}

TEST(CurveEditing, KeyAtTimeSplitsSegments)
{
    const Keyframe left{0, 0, 0, 0}, right{1, 1, 0, 0};
    // Between flat ends the curve is 3u^2 - 2u^3, which at u = 0.5 has value 0.5 and slope 6u -
    // 6u^2 = 1.5.
    const Keyframe middle = KeyframeCurve::KeyAtTime(left, right, 0.5f);
    EXPECT_EQ(middle.time, 0.5f);
    EXPECT_FLOAT_EQ(middle.value, 0.5f);
    EXPECT_FLOAT_EQ(middle.inSlope, 1.5f);
    EXPECT_FLOAT_EQ(middle.outSlope, 1.5f);

    // This close to an end the split takes that key's value and flat slopes, not its slope of 5,
    // but keeps the requested time.
    const Keyframe nearLeft = KeyframeCurve::KeyAtTime({0, 2, 5, 5}, right, kKeyFractionLower / 2);
    EXPECT_EQ(nearLeft.time, kKeyFractionLower / 2);
    EXPECT_EQ(nearLeft.value, 2.0f);
    EXPECT_EQ(nearLeft.inSlope, 0.0f);
    EXPECT_EQ(nearLeft.outSlope, 0.0f);
    const Keyframe nearRight = KeyframeCurve::KeyAtTime(left, {1, 3, 5, 5}, 1.0f - kKeyFractionLower / 2);
    EXPECT_EQ(nearRight.value, 3.0f);
    EXPECT_EQ(nearRight.outSlope, 0.0f);

    // A split inside a stepped segment must leave both halves stepped, hence the marker in both
    // slopes.
    const Keyframe stepped = KeyframeCurve::KeyAtTime({0, 4, 0, kStepMarker}, right, 0.5f);
    EXPECT_EQ(stepped.value, 4.0f);
    EXPECT_EQ(stepped.inSlope, kStepMarker);
    EXPECT_EQ(stepped.outSlope, kStepMarker);

    // Vector components step on their own: x holds 4 while y follows the smooth curve.
    const VectorKeyframe vector = VectorKeyframeCurve::KeyAtTime(
        MakeVectorKey(0, {4, 0, 0}, {}, {kStepMarker, 0, 0}), MakeVectorKey(1, {8, 1, 0}), 0.5f);
    EXPECT_EQ(vector.value.x, 4.0f);
    EXPECT_FLOAT_EQ(vector.value.y, 0.5f);
    EXPECT_EQ(vector.outSlope.x, kStepMarker);
    EXPECT_FLOAT_EQ(vector.outSlope.y, 1.5f);

    // One marked component, here y on the right key's incoming side, is enough to hold the whole
    // quaternion, since mixing held and moving components would give a different rotation. The
    // slopes are still worked out per component.
    const QuaternionKeyframe rotation = QuaternionKeyframeCurve::KeyAtTime(
        MakeRotationKey(0, {0, 0, 0, 1}), MakeRotationKey(1, {0, 1, 0, 0}, {0, kStepMarker, 0, 0}), 0.5f);
    EXPECT_EQ(rotation.value, Quaternion(0, 0, 0, 1)) << "the whole value steps";
    EXPECT_EQ(rotation.outSlope.y, kStepMarker);
    EXPECT_FLOAT_EQ(rotation.outSlope.w, -1.5f) << "the other slopes follow the segment";
}

TEST(CurveEditing, CutRange)
{
    const FloatCurve source = MakeFloatCurve({{0, 0}, {2, 4}, {4, 0}});
    FloatCurve cut;
    // The cut adds keys at both borders and moves the times by -begin: 1, 2, 3 become 0, 1, 2.
    ASSERT_TRUE(KeyframeCurve::CutRange(source, cut, 1, 3));
    EXPECT_EQ(KeyTimes(cut), (std::vector<float>{0, 1, 2}));
    FloatCurve probe = source;
    EXPECT_NEAR(cut.GetKey(0).value, probe.EvaluateClamped(1.0f), 1e-5f);
    EXPECT_EQ(cut.GetKey(1).value, 4.0f);
    EXPECT_NEAR(cut.GetKey(2).value, probe.EvaluateClamped(3.0f), 1e-5f);

    FloatCurve early;
    // The range begins before the first key, where no border key is made. The keys at 0 and 2 and
    // the border at 3 move by +1.
    ASSERT_TRUE(KeyframeCurve::CutRange(source, early, -1, 3));
    EXPECT_EQ(KeyTimes(early), (std::vector<float>{1, 3, 4})) << "the first key at first - begin";

    FloatCurve kept = MakeFloatCurve({{5, 5}});
    kept.SetPostWrapMode(2);
    const FloatCurve invalid = MakeFloatCurve({{0, 0}, {kInf, 1}});
    const struct
    {
        const FloatCurve* from;
        float begin, end;
    } refused[] = {{&invalid, 0, 1}, {&source, 1, 1}, {&source, 5, 7}, {&source, 3, 1}, {&source, std::nanf(""), 2}};
    // In order: a key with an infinite time, an empty range, a range past the last key at 4, a
    // reversed range and a NaN border. The destination must keep its own key each time.
    for (const auto& c : refused)
    {
        EXPECT_FALSE(KeyframeCurve::CutRange(*c.from, kept, c.begin, c.end)) << c.begin << " " << c.end;
        ASSERT_EQ(kept.GetKeyCount(), 1u);
        EXPECT_EQ(kept.GetKey(0).time, 5.0f);
    }
    FloatCurve empty;
    EXPECT_FALSE(KeyframeCurve::CutRange(empty, kept, 0, 1));

    // Wrap modes and rotation order of the destination stay.
    ASSERT_TRUE(KeyframeCurve::CutRange(source, kept, 0, 4));
    EXPECT_EQ(kept.GetStoredPostWrapMode(), int32_t(CurveWrapMode::Repeat));
    EXPECT_EQ(KeyTimes(kept), (std::vector<float>{0, 2, 4}));
}

TEST(CurveEditing, CloseLoopAddsTheSeamKey)
{
    FloatCurve curve = MakeFloatCurve({{0, 1, 0, 2}, {1, 3}});
    // The new key at time 2 repeats the value of key 0. The loop secants of key 0 are both 2 and
    // those of the new key both -2; key 1 is not smoothed and keeps 0.
    curve.CloseLoop(2.0f);
    ASSERT_EQ(KeyTimes(curve), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(curve.GetKey(2).value, 1.0f);
    EXPECT_EQ(Slopes(curve), (std::vector<float>{2, 0, -2})) << "key 0 and the last smoothed as a loop";

    FloatCurve refused = MakeFloatCurve({{0, 1}, {1, 3}});
    // The last key already sits at time 1, so there is no room for a seam key.
    refused.CloseLoop(1.0f);
    EXPECT_EQ(refused.GetKeyCount(), 2u);
    EXPECT_EQ(refused.GetKey(1).value, 3.0f);
    // An empty curve has no first key to repeat.
    FloatCurve none;
    none.CloseLoop(1.0f);
    EXPECT_EQ(none.GetKeyCount(), 0u);
}

TEST(CurveEditing, RotationHemispheres)
{
    // q and -q are the same rotation, but interpolating from one to the other passes through
    // unrelated values. Flipping signs so that neighbours agree avoids that, and the equal values
    // then give zero tangents.
    const Quaternion q(0, 0, 0.6f, 0.8f);
    const Quaternion slope(1, 1, 1, 1);
    RotationCurve curve = MakeCurve<RotationCurve>(
        {MakeRotationKey(0, q, slope, slope), MakeRotationKey(1, -q, slope, slope), MakeRotationKey(2, q, slope, slope)});
    curve.EnsureContinuity();
    for (const QuaternionKeyframe& key : curve.GetKeys())
    {
        EXPECT_EQ(key.value, q);
        EXPECT_EQ(key.outSlope, Quaternion(0, 0, 0, 0)) << "tangents recomputed";
    }
    RotationCurve firstFlipped = MakeCurve<RotationCurve>({MakeRotationKey(0, -q), MakeRotationKey(1, q)});
    firstFlipped.EnsureContinuity();
    EXPECT_EQ(firstFlipped.GetKey(0).value, q) << "into the hemisphere of the last key";

    RotationCurve closing = MakeCurve<RotationCurve>({MakeRotationKey(0, q), MakeRotationKey(1, -q)});
    // Here the first key is the reference and the last one flips, the reverse of what
    // EnsureContinuity did to the two-key curve above.
    closing.AlignClosingKey();
    EXPECT_EQ(closing.GetKey(1).value, q);
    EXPECT_EQ(closing.GetKey(0).value, q);
}

TEST(CurveEditing, VectorCurvesFromComponentCurves)
{
    FloatCurve x = MakeFloatCurve({{0, 1, 0.5f, 0.5f}, {1, 3, 0.25f, 0.25f}});
    x.SetRotationOrder(1);
    // Written to the field directly so that the stored value is one outside the named modes,
    // whatever the setter does.
    x.m_PreWrapMode = 7;
    x.m_PostWrapMode = int32_t(CurveWrapMode::PingPong);
    FloatCurve y = MakeFloatCurve({{0.5f, 7}});
    y.SetRotationOrder(3);
    y.SetPostWrapMode(2);
    FloatCurve z = MakeFloatCurve({{0, 0}, {1, 10}});

    VectorCurve built;
    const Vector3 fallback(9, 9, 9);
    // The empty destination takes over the key times of x. The other two components get the
    // fallback value and zero slopes.
    VectorKeyframeCurve::SetComponentFromCurve(x, 0, built, fallback);
    ASSERT_EQ(built.GetKeyCount(), 2u);
    EXPECT_EQ(built.GetKey(0).value, Vector3(1, 9, 9));
    EXPECT_EQ(built.GetKey(0).outSlope, Vector3(0.5f, 0, 0));
    EXPECT_EQ(built.GetRotationOrder(), 1);
    EXPECT_EQ(built.GetStoredPreWrapMode(), int32_t(CurveWrapMode::Clamp)) << "stored 7 passes as clamp";
    EXPECT_EQ(built.GetStoredPostWrapMode(), int32_t(CurveWrapMode::PingPong));

    // y has its single key at 0.5, a time the destination lacks, so a third key is added there and
    // x is filled in from its own curve.
    VectorKeyframeCurve::SetComponentFromCurve(y, 1, built, fallback);
    VectorKeyframeCurve::SetComponentFromCurve(z, 2, built, fallback);
    ASSERT_EQ(built.GetKeyCount(), 3u);
    EXPECT_EQ(built.GetKey(1).time, 0.5f);
    EXPECT_EQ(built.GetRotationOrder(), 1) << "only an empty destination takes the order";
    EXPECT_EQ(built.GetStoredPostWrapMode(), int32_t(CurveWrapMode::PingPong)) << "only component 0 passes modes";
    FloatCurve xProbe = x, zProbe = z;
    // The added key must lie on the x and z curves too, not just hold y. A curve with one key is
    // constant, hence 7 and a flat slope everywhere.
    for (const VectorKeyframe& key : built.GetKeys())
    {
        EXPECT_NEAR(key.value.x, xProbe.EvaluateClamped(key.time), 1e-5f) << key.time;
        EXPECT_EQ(key.value.y, 7.0f);
        EXPECT_EQ(key.outSlope.y, 0.0f);
        EXPECT_NEAR(key.value.z, zProbe.EvaluateClamped(key.time), 1e-5f) << key.time;
    }

    RotationCurve rotation;
    // Component 3 is w. The values are stored as given, without normalizing, so the second key is
    // (0, 0, 0, 10).
    QuaternionKeyframeCurve::SetComponentFromCurve(z, 3, rotation, Quaternion(0, 0, 0, 1));
    ASSERT_EQ(rotation.GetKeyCount(), 2u);
    EXPECT_EQ(rotation.GetKey(1).value, Quaternion(0, 0, 0, 10));
    QuaternionKeyframeCurve::SetComponentFromCurve(z, 4, rotation, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(rotation.GetKeyCount(), 2u) << "no fifth component";
}

TEST(CurveEditing, StepHelpersChangeOnlyTheSteppedOutputs)
{
    Keyframe a{0, 1, 0, 0}, b{1, 2, 0, 0};
    float value = 5, slope = 6;
    // Neither slope facing the segment is marked, so the outputs keep what they held. A caller can
    // therefore compute the smooth result first and let these helpers overwrite it.
    StepFloatValue(a, b, value);
    StepFloatSlope(a, b, slope);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(slope, 6);
    // A marker on the right key's incoming slope is enough to step; the value still comes from the
    // left key.
    b.inSlope = kStepMarker;
    StepFloatValue(a, b, value);
    StepFloatSlope(a, b, slope);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(slope, kStepMarker);

    VectorKeyframe v0, v1;
    v0.value = Vector3(1, 2, 3);
    // Only y is marked, so x and z keep their earlier contents in both outputs.
    v0.outSlope.y = kStepMarker;
    Vector3 out(7, 8, 9), slopes(4, 5, 6);
    StepVectorValue(v0, v1, out);
    StepVectorSlope(v0, v1, slopes);
    EXPECT_EQ(out, Vector3(7, 2, 9));
    EXPECT_EQ(slopes, Vector3(4, kStepMarker, 6));
}

} // namespace
