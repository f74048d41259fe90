/*
 * Checks how CopyClipCurveRange cuts a time range out of a clip's curves, moves it to start at
 * zero and, on request, adds one more frame that closes the loop. Three tests share the clip built
 * by SourceClip, whose key values are simple enough to work out by hand; the others build a small
 * clip for one edge case. Clips are made through NewClip, which records them so that TearDown can
 * destroy them while the object system still runs.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipRangeCopy.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"
#include "support/LogCapture.h"
#include "support/ObjectBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

class ClipRangeCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shutdown comes first so that an object system left running by an earlier test does
        // not leak into this one. Base classes are registered before the classes built on them,
        // and the id tables come last.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        for (ClipAsset* clip : m_Clips)
            DestroySceneObject(clip);
        ShutdownObjectSystem();
    }
    ClipAsset* NewClip()
    {
        auto* clip = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The fixture owns the clip from here on; a test must not destroy it itself, or TearDown
        // would do so a second time.
        m_Clips.push_back(clip);
        return clip;
    }

    static Quaternion TurnAboutY(float angle)
    {
        // A quaternion holds the sine and cosine of half the angle: a turn of 0.6 has y =
        // sin(0.3).
        return Quaternion(0, std::sin(angle / 2), 0, std::cos(angle / 2));
    }
    // Appends an entry and returns a reference into the array. The next Add to the same array may
    // move its entries, so finish with the reference before that.
    template <class Entry> static Entry& Add(ClipArray<Entry>& entries, const char* path, uint32_t word)
    {
        entries.resize(entries.size() + 1);
        entries.back().path = path;
        entries.back().word = word;
        return entries.back();
    }

    // Keys at 0..4: a float zigzag 0, 1, 0, 1, 0 with flat slopes, a turn about
    // y and three vectors growing with the time. Besides them a position
    // curve that lies after 1..3 and a float curve that lies before it.
    ClipAsset* SourceClip()
    {
        ClipAsset* clip = NewClip();
        clip->SetSampleRate(10.0f);
        std::vector<Keyframe> f;
        std::vector<QuaternionKeyframe> q(5);
        std::vector<VectorKeyframe> v(5);
        for (int k = 0; k < 5; ++k)
        {
            f.emplace_back(float(k), float(k % 2));
            q[k].time = v[k].time = float(k);
            q[k].value = TurnAboutY(0.2f * float(k));
            v[k].value = Vector3(float(k), 2.0f * float(k), 3.0f * float(k));
            // The slopes equal the growth per second, so these curves are straight lines and
            // cutting between two keys gives values that lie on them.
            v[k].inSlope = v[k].outSlope = Vector3(1, 2, 3);
        }
        Add(clip->rotationCurves, "hips", 1).curve.SetKeys(q.data(), 5);
        Add(clip->eulerCurves, "hips/spine", 2).curve.SetKeys(v.data(), 5);
        Add(clip->positionCurves, "hips", 3).curve.SetKeys(v.data(), 5);
        Add(clip->scaleCurves, "hips/spine/head", 4).curve.SetKeys(v.data(), 5);
        FloatCurveEntry& light = Add(clip->floatCurves, "lamp", 5);
        light.attribute = "m_Intensity";
        light.classId = 108;
        light.script = 77;
        light.curve.SetKeys(f.data(), 5);
        // The wrap modes are set on the source because the copy must replace them, the rotation
        // order because the copy must keep it.
        light.curve.SetPreWrapMode(2);
        light.curve.SetPostWrapMode(4);
        light.curve.SetRotationOrder(1);

        VectorKeyframe late[2];
        late[0].time = 5.0f;
        late[1].time = 6.0f;
        Add(clip->positionCurves, "late", 6).curve.SetKeys(late, 2);
        const Keyframe early[2] = {Keyframe(0.0f, 1.0f), Keyframe(0.5f, 2.0f)};
        // This may move the float entries, so the reference named light is not used after this
        // point.
        Add(clip->floatCurves, "early", 7).curve.SetKeys(early, 2);
        return clip;
    }

    std::vector<ClipAsset*> m_Clips;
};

template <class Entry> void ExpectSameCurves(const ClipArray<Entry>& a, const ClipArray<Entry>& b, const char* array)
{
    SCOPED_TRACE(array);
    ASSERT_EQ(a.size(), b.size());
    for (uint32_t i = 0; i < a.size(); ++i)
    {
        EXPECT_STREQ(a[i].path.c_str(), b[i].path.c_str());
        ASSERT_EQ(a[i].curve.GetKeyCount(), b[i].curve.GetKeyCount());
        // Compares the raw bytes, slopes and weights included, so the curves must match to the
        // last bit. The key counts are asserted equal first, which keeps the comparison inside
        // both arrays. GetKey(0) stands only inside sizeof and is never called.
        EXPECT_EQ(std::memcmp(a[i].curve.GetKeys().data(), b[i].curve.GetKeys().data(),
                              a[i].curve.GetKeyCount() * sizeof(a[i].curve.GetKey(0))),
                  0);
    }
}

} // namespace

TEST_F(ClipRangeCopyTest, CopiesTheCurvesOfTheRangeShiftedToStartAtZeroAndLeavesOutTheEmptyOnes)
{
    ClipAsset* source = SourceClip();
    ClipAsset* copy = NewClip();
    const Keyframe kept[2] = {Keyframe(0.0f, 9.0f), Keyframe(1.0f, 9.0f)};
    Add(copy->floatCurves, "kept", 0).curve.SetKeys(kept, 2);
    // Asking for the range here makes the clip work it out while it holds only the curve ending at
    // 1. If the copy did not refresh it, the last check of this test would still see 1.
    ASSERT_EQ(copy->GetRange().stop, 1.0f);

    CopyClipCurveRange(*source, *copy, 1.0f, 3.0f, false);

    // The curves after and before the range are not copied; what the clip had stays first.
    ASSERT_EQ(copy->rotationCurves.size(), 1u);
    ASSERT_EQ(copy->eulerCurves.size(), 1u);
    ASSERT_EQ(copy->positionCurves.size(), 1u);
    ASSERT_EQ(copy->scaleCurves.size(), 1u);
    ASSERT_EQ(copy->floatCurves.size(), 2u);
    EXPECT_STREQ(copy->floatCurves[0].path.c_str(), "kept");
    EXPECT_STREQ(copy->eulerCurves[0].path.c_str(), "hips/spine");
    EXPECT_STREQ(copy->scaleCurves[0].path.c_str(), "hips/spine/head");
    EXPECT_EQ(copy->rotationCurves[0].word, 1u);
    EXPECT_EQ(copy->positionCurves[0].word, 3u);

    const FloatCurveEntry& light = copy->floatCurves[1];
    EXPECT_STREQ(light.path.c_str(), "lamp");
    EXPECT_STREQ(light.attribute.c_str(), "m_Intensity");
    EXPECT_EQ(light.classId, 108);
    EXPECT_EQ(light.script, 77);
    EXPECT_EQ(light.word, 5u);
    // Clamped at both ends whatever the source did; its rotation order kept.
    EXPECT_EQ(light.curve.GetStoredPreWrapMode(), int32_t(CurveWrapMode::Clamp));
    EXPECT_EQ(light.curve.GetStoredPostWrapMode(), int32_t(CurveWrapMode::Clamp));
    EXPECT_EQ(light.curve.GetRotationOrder(), 1);
    ASSERT_EQ(light.curve.GetKeyCount(), 3u);
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The source keys at 1, 2 and 3 land on 0, 1 and 2. Their values are those of odd, even
        // and odd keys, hence 1, 0, 1.
        EXPECT_EQ(light.curve.GetKey(k).time, float(k));
        EXPECT_EQ(light.curve.GetKey(k).value, float((k + 1) % 2));
    }
    FloatCurveEntry evaluated = light;
    EXPECT_FLOAT_EQ(evaluated.curve.Evaluate(0.5f), source->floatCurves[0].curve.Evaluate(1.5f));
    // Time 5 lies past the last key at 2, so the clamped end holds that key's value, 1.
    EXPECT_FLOAT_EQ(evaluated.curve.Evaluate(5.0f), 1.0f);

    const QuaternionKeyframeCurve& turn = copy->rotationCurves[0].curve;
    ASSERT_EQ(turn.GetKeyCount(), 3u);
    EXPECT_EQ(turn.GetKey(2).time, 2.0f);
    // Key 2 of the copy is the source key at time 3, whose angle is 0.2 * 3 = 0.6.
    EXPECT_FLOAT_EQ(turn.GetKey(2).value.y, TurnAboutY(0.6f).y);

    // The range cached before follows the new curves.
    EXPECT_EQ(copy->GetRange().stop, 2.0f);
}

TEST_F(ClipRangeCopyTest, ARangeGivenBackwardsCopiesLikeTheOrderedOne)
{
    ClipAsset* source = SourceClip();
    for (bool loop : {false, true})
    {
        SCOPED_TRACE(loop ? "with a loop frame" : "without a loop frame");
        ClipAsset* ordered = NewClip();
        ClipAsset* backwards = NewClip();
        CopyClipCurveRange(*source, *ordered, 0.5f, 3.25f, loop);
        CopyClipCurveRange(*source, *backwards, 3.25f, 0.5f, loop);
        ASSERT_EQ(ordered->positionCurves.size(), 1u);
        // Neither end falls on a key, so the cut adds one at 0.5 and one at 3.25 around those at
        // 1, 2 and 3. That makes five, and the loop frame is the sixth.
        EXPECT_EQ(ordered->positionCurves[0].curve.GetKeyCount(), loop ? 6u : 5u);
        ExpectSameCurves(ordered->rotationCurves, backwards->rotationCurves, "rotation");
        ExpectSameCurves(ordered->eulerCurves, backwards->eulerCurves, "euler");
        ExpectSameCurves(ordered->positionCurves, backwards->positionCurves, "position");
        ExpectSameCurves(ordered->scaleCurves, backwards->scaleCurves, "scale");
        ExpectSameCurves(ordered->floatCurves, backwards->floatCurves, "float");
    }
}

TEST_F(ClipRangeCopyTest, ALoopFrameEndsEveryCurveOneFrameAfterTheRangeOnItsFirstValue)
{
    ClipAsset* source = SourceClip();
    ClipAsset* copy = NewClip();
    CopyClipCurveRange(*source, *copy, 1.0f, 3.0f, true);

    // One frame at 10 frames per second after end - start = 2.
    const float seam = 2.1f;
    auto expectSeam = [&](const auto& curve, const char* array)
    {
        SCOPED_TRACE(array);
        ASSERT_EQ(curve.GetKeyCount(), 4u);
        EXPECT_FLOAT_EQ(curve.GetKey(3).time, seam);
        // The last key must repeat the first value bit for bit. This holds for the rotation too,
        // because its angles of 0.2 to 0.6 stay in one hemisphere and no sign has to be turned.
        EXPECT_EQ(std::memcmp(&curve.GetKey(3).value, &curve.GetKey(0).value, sizeof(curve.GetKey(0).value)), 0);
        EXPECT_EQ(curve.GetStoredPostWrapMode(), int32_t(CurveWrapMode::Clamp));
    };
    expectSeam(copy->rotationCurves[0].curve, "rotation");
    expectSeam(copy->eulerCurves[0].curve, "euler");
    expectSeam(copy->positionCurves[0].curve, "position");
    expectSeam(copy->scaleCurves[0].curve, "scale");
    expectSeam(copy->floatCurves[0].curve, "float");

    // Values 1, 0, 1, 1 at 0, 1, 2, 2.1, smoothed as a loop: the first key from
    // its secant to the key at 1 (the one at 2 is level with it), the seam from
    // its secant back to the key at 1 across the loop.
    const KeyframeCurve& light = copy->floatCurves[0].curve;
    // The secant to the key at 1 is (0 - 1) / 1 = -1 and the other one is 0; their mean is -0.5.
    EXPECT_FLOAT_EQ(light.GetKey(0).inSlope, -0.5f);
    EXPECT_FLOAT_EQ(light.GetKey(0).outSlope, -0.5f);
    // From the key at 1 to the seam the value rises by 1 in 1.1 s. The other side is level, so the
    // mean is half of 1 / 1.1.
    EXPECT_FLOAT_EQ(light.GetKey(3).inSlope, 0.5f / 1.1f);
    EXPECT_FLOAT_EQ(light.GetKey(3).outSlope, 0.5f / 1.1f);
    EXPECT_EQ(light.GetKey(2).inSlope, 0.0f);
}

TEST_F(ClipRangeCopyTest, ARotationSeamTurnsTheShortWayFromTheKeyBeforeIt)
{
    struct Case
    {
        const char* name;
        Quaternion last;
        Quaternion seam;
        Quaternion seamSlope;
    };
    // Keys at 0 (identity) and 1; the seam follows one frame (0.1) after 1.
    const Case cases[] = {
        {"same hemisphere", Quaternion(0, 0.6f, 0, 0.8f), Quaternion(0, 0, 0, 1), Quaternion(0, -6, 0, 2)},
        {"other hemisphere", Quaternion(0, 0.6f, 0, -0.8f), Quaternion(0, 0, 0, -1), Quaternion(0, -6, 0, -2)},
    };
    // A quaternion and its negative are the same rotation, so the seam takes the sign nearer to
    // the key before it. Identity against w = 0.8 has a positive dot product and stays; against w
    // = -0.8 it is negated. The slope is the step over 0.1 s: (0 - 0.6) / 0.1 = -6 for y and (1 -
    // 0.8) / 0.1 = 2 for w.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClipAsset* source = NewClip();
        source->SetSampleRate(10.0f);
        QuaternionKeyframe keys[2];
        keys[0].value = Quaternion(0, 0, 0, 1);
        keys[1].time = 1.0f;
        keys[1].value = c.last;
        Add(source->rotationCurves, "hips", 0).curve.SetKeys(keys, 2);
        ClipAsset* copy = NewClip();
        CopyClipCurveRange(*source, *copy, 0.0f, 1.0f, true);

        ASSERT_EQ(copy->rotationCurves.size(), 1u);
        const QuaternionKeyframeCurve& curve = copy->rotationCurves[0].curve;
        ASSERT_EQ(curve.GetKeyCount(), 3u);
        const QuaternionKeyframe& seam = curve.GetKey(2);
        EXPECT_FLOAT_EQ(seam.time, 1.1f);
        for (int i = 0; i < 4; ++i)
        {
            // Negating identity turns its zeros into negative zeros. They compare equal here,
            // whereas a comparison of bytes would fail.
            EXPECT_EQ(seam.value[i], c.seam[i]) << i;
            EXPECT_NEAR(seam.inSlope[i], c.seamSlope[i], 1e-4f) << i;
            EXPECT_NEAR(seam.outSlope[i], c.seamSlope[i], 1e-4f) << i;
        }
    }
}

// A sample rate that a clip cannot be given comes only from damaged data: the
// stored rate of a written clip is overwritten and the clip read back.
TEST_F(ClipRangeCopyTest, AnUnusableSampleRateGivesTheLoopFrameOfTheDefaultRateWithAWarning)
{
    // The marker must not occur elsewhere in the written clip, because the first match in the
    // bytes is taken for the sample rate. The key times and values here are only 0, 1, 2 and 3.
    const float marker = 37.0f;
    for (float rate : {0.0f, -30.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(rate);
        ClipAsset* written = NewClip();
        written->SetSampleRate(marker);
        const Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(2.0f, 3.0f)};
        Add(written->floatCurves, "lamp", 0).curve.SetKeys(keys, 2);
        std::vector<uint8_t> bytes = ObjectBytes::Write(*written);
        auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(&marker),
                              reinterpret_cast<const uint8_t*>(&marker) + 4);
        ASSERT_NE(at, bytes.end());
        std::memcpy(&*at, &rate, 4);
        ClipAsset* source = NewClip();
        ASSERT_TRUE(ObjectBytes::Read(*source, bytes));
        // Written as a negated comparison so that it covers NaN too: NaN >= x is false, and so is
        // NaN < x.
        ASSERT_FALSE(source->GetSampleRate() >= kClipMinimumSampleRate);

        ClipAsset* copy = NewClip();
        LogCapture log;
        CopyClipCurveRange(*source, *copy, 0.0f, 1.0f, true);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
        ASSERT_EQ(copy->floatCurves.size(), 1u);
        const KeyframeCurve& curve = copy->floatCurves[0].curve;
        ASSERT_EQ(curve.GetKeyCount(), 3u);
        // The key cut at 1 is followed by the seam one default frame later. Using the stored rate
        // would divide by zero, put the seam before that key for -30, or make its time NaN.
        EXPECT_FLOAT_EQ(curve.GetKey(2).time, 1.0f + 1.0f / kClipDefaultSampleRate);
        EXPECT_TRUE(curve.IsValid());
    }
}
