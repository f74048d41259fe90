#include "AnimatorDriverFixture.h"

#include "animation/animator/ClipSamplingOnEntity.h"
#include "animation/player/WrapTime.h"

#include <limits>

namespace
{

using ClipSamplingOnEntityTest = AnimatorDriverTest;

template <class Entry, class Value>
Entry CurveEntry(const char* path, float first, float last, const Value& value)
{
    Entry entry;
    entry.path = path;
    using Key = std::remove_cvref_t<decltype(entry.curve.GetKey(0))>;
    Key a, b;
    a.time = first;
    a.value = value;
    b.time = last;
    b.value = value;
    entry.curve.AddKey(a);
    entry.curve.AddKey(b);
    return entry;
}

TEST_F(ClipSamplingOnEntityTest, WithoutAnimatorEachCurveIsWrittenDirectlyAndUnboundOnesAreSkipped)
{
    auto* gauge = Make<Gauge>();
    child->AddComponent(gauge);
    auto* clip = MakeLoose<ClipAsset>();
    const Quaternion turn = Normalize(Quaternion{0.5f, 0.0f, 0.0f, 1.0f});
    clip->rotationCurves.push_back(CurveEntry<RotationCurveEntry>("child", 0.0f, 1.0f, turn * 3.0f));
    // A key range that starts at minus infinity is no curve to sample.
    clip->rotationCurves.push_back(
        CurveEntry<RotationCurveEntry>("other", -std::numeric_limits<float>::infinity(), 1.0f, turn));
    VectorCurveEntry euler = CurveEntry<VectorCurveEntry>("", 0.0f, 1.0f, Vector3(0.0f, 90.0f, 0.0f));
    euler.curve.SetRotationOrder(kRotationXYZ);
    clip->eulerCurves.push_back(euler);
    clip->positionCurves.push_back(CurveEntry<VectorCurveEntry>("nobody", 0.0f, 1.0f, Vector3(9, 9, 9)));
    clip->positionCurves.push_back(CurveEntry<VectorCurveEntry>("child", 0.0f, 1.0f, Vector3(1, 2, 3)));
    clip->scaleCurves.push_back(CurveEntry<VectorCurveEntry>("other", 0.0f, 1.0f, Vector3(2, 2, 2)));
    FloatCurveEntry level;
    level.path = "child";
    level.attribute = "m_Level";
    level.classId = kGaugeId;
    level.curve.AddKey(Keyframe(0.0f, 0.5f));
    level.curve.AddKey(Keyframe(1.0f, 0.5f));
    clip->floatCurves.push_back(level);

    EXPECT_FALSE(SampleClipOnEntity(*mover, *clip, 0.5f, kClipWrapLoop));
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));
    EXPECT_NEAR(std::fabs(Dot(T(child)->GetLocalRotation(), turn)), 1.0f, 1e-5f) << "normalised";
    EXPECT_EQ(T(other)->GetLocalRotation(), Quaternion::Identity());
    EXPECT_EQ(T(other)->GetLocalScale(), Vector3(2, 2, 2));
    const Quaternion expected = EulerToQuaternion(Vector3(0.0f, float(M_PI / 2), 0.0f), kRotationXYZ);
    EXPECT_NEAR(std::fabs(Dot(T(mover)->GetLocalRotation(), expected)), 1.0f, 1e-5f) << "degrees to radians";
    EXPECT_EQ(gauge->level, 0.5f);
}

TEST(WrapTime, TimesOutsideTheRangeFollowTheWrapMode)
{
    struct Case
    {
        int32_t mode;
        float t, expected;
    };
    for (const Case& c : {Case{kClipWrapLoop, 3.5f, 1.5f}, Case{kClipWrapLoop, 3.0f, 1.0f},
                          Case{kClipWrapLoop, 0.5f, 2.5f}, Case{kClipWrapOnce, 4.0f, 3.0f},
                          Case{kClipWrapClampForever, 0.0f, 1.0f}, Case{kClipWrapPingPong, 3.5f, 2.5f},
                          Case{kClipWrapDefault, 7.0f, 7.0f}, Case{kClipWrapOnce, 2.0f, 2.0f}})
        EXPECT_NEAR(WrapTime(c.t, 1.0f, 3.0f, c.mode), c.expected, 1e-6f) << c.mode << " " << c.t;
}

} // namespace
