/*
 * Checks how a clip sampled at one time reaches an entity tree, with and without an Animator. One
 * group of checks samples plain curves straight onto transforms and a component; the other binds
 * an Animator to a generated humanoid and samples clips that move its hips. The returned flag
 * tells who did the work: true when the Animator wrote the pose, false when the curves are applied
 * without it or left to the caller.
 */
#include "AnimatorDriverFixture.h"

#include "animation/animator/ClipSamplingOnEntity.h"
#include "animation/player/WrapTime.h"

#include <limits>

namespace
{

using ClipSamplingOnEntityTest = AnimatorDriverTest;

// Both keys hold the same value, so a sample between them should return it and the tests need not
// depend on interpolation. The key type is taken from the curve, which lets one helper fill
// rotation and vector entries.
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
    // The key holds a quaternion of length 3. Written as it is, its dot product with turn would be
    // 3, so the check for 1 passes only if the sampled rotation is normalised.
    clip->rotationCurves.push_back(CurveEntry<RotationCurveEntry>("child", 0.0f, 1.0f, turn * 3.0f));
    // A key range that starts at minus infinity is no curve to sample.
    clip->rotationCurves.push_back(
        CurveEntry<RotationCurveEntry>("other", -std::numeric_limits<float>::infinity(), 1.0f, turn));
    VectorCurveEntry euler = CurveEntry<VectorCurveEntry>("", 0.0f, 1.0f, Vector3(0.0f, 90.0f, 0.0f));
    euler.curve.SetRotationOrder(kRotationXYZ);
    clip->eulerCurves.push_back(euler);
    clip->positionCurves.push_back(CurveEntry<VectorCurveEntry>("nobody", 0.0f, 1.0f, Vector3(9, 9, 9)));
    clip->positionCurves.push_back(CurveEntry<VectorCurveEntry>("child", 0.0f, 1.0f, Vector3(1, 2, 3)));
    // Shares its path with the rejected rotation curve: when the scale arrives and the rotation
    // stays identity, the path did bind and only the key range was refused.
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

// A humanoid Animator over the fixture's generated humanoid, keeping its bones.
class HumanoidClipSamplingTest : public AnimatorDriverTest
{
protected:
    // Fills h, human and bones, so HipsPosition may only be called after this. The rig is assigned
    // before activation, and the Animator must be bound by the time Activate returns.
    Animator* HumanoidAnimator()
    {
        CharacterRig* rig = MakeHumanoid(h, human, bones);
        Animator* a = AnimatorOn(human);
        a->rig = rig->GetInstanceId();
        human->Activate();
        EXPECT_TRUE(a->IsBound());
        return a;
    }
    // A clip whose body stands at x (in the humanoid's unit) with one goal
    // channel, which makes it a humanoid clip.
    ClipAsset* BodyClip(float x)
    {
        ClipAsset* made = MakeLoose<ClipAsset>();
        for (uint32_t channel : {ClipData::kBodySet, ClipData::kFirstGoalSet})
        {
            BindingKey key;
            key.classId = kClipAnimatorClassId;
            key.attribute = channel;
            made->bindingConstants.genericBindings.PushBack(key);
        }
        PagedBlobAllocator& arena = made->GetArena();
        // The record and its curves are placed in the clip's own arena, so they live as long as
        // that arena and are not deleted one by one.
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        RelativeArrayRef<float>(curves->constants, &arena).Resize(2);
        curves->constants[0] = x;
        curves->constants[1] = 0.0f;
        // Each channel index points into the constants: the body channel reads slot 0, which holds
        // x, and the goal channel reads slot 1, which holds 0.
        data->channelIndices[ClipData::kBodySet] = 0;
        data->channelIndices[ClipData::kFirstGoalSet] = 1;
        data->curves.Set(curves);
        data->stopTime = 1.0f;
        made->SetClipDataRecord(data, 1024);
        return made;
    }
    Vector3 HipsPosition() { return T(bones[size_t(h.hips)])->GetWorldPosition(); }

    HumanoidRig h;
    Entity* human = nullptr;
    std::vector<Entity*> bones;
};

TEST_F(HumanoidClipSamplingTest, AHumanoidClipsBodyPoseIsWrittenOntoTheBones)
{
    Animator* a = HumanoidAnimator();
    ClipAsset* still = BodyClip(0.0f);
    ClipAsset* moved = BodyClip(0.25f);
    ASSERT_TRUE(still->IsHumanoid());
    EXPECT_TRUE(SampleClipOnEntity(*human, *still, 0.5f, kClipWrapLoop)) << "the Animator sampled it";
    // The still clip gives a baseline, so the hips' own offset in the rig cancels out. The clip's
    // 0.25 is in the humanoid's unit: with a human scale of 0.8 the hips would move 0.2 in the
    // world.
    const Vector3 before = HipsPosition();
    EXPECT_TRUE(a->SampleClip(*moved, 0.5f));
    const Vector3 after = HipsPosition();
    EXPECT_NEAR(after.x - before.x, 0.25f * a->GetRigHumanScale(), 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    ASSERT_NE(a->sampling.evaluationMemory->bodyPose, nullptr);
    EXPECT_NEAR(a->sampling.evaluationMemory->bodyPose->root.translation.x, 0.25f, 1e-6f) << "kept in the memory";
}

TEST_F(HumanoidClipSamplingTest, AClipWithoutBodyPoseLeavesTheHumanoidAtItsDefaultPoseForTheCaller)
{
    Animator* a = HumanoidAnimator();
    Transform* spine = T(bones[size_t(h.hips)])->GetChildTransform(0);
    ASSERT_NE(spine, nullptr);
    const Quaternion rest = spine->GetLocalRotation();
    // Turned away first, so that finding the rest rotation afterwards proves the sampling call
    // wrote it.
    spine->SetLocalRotation(Normalize(Quaternion{0.0f, 0.7f, 0.0f, 0.7f}));
    ClipAsset* generic = ConstantClip("nobody", 1, 2, 3);
    ASSERT_FALSE(generic->IsHumanoid());
    EXPECT_FALSE(a->SampleClip(*generic, 0.0f)) << "the caller samples the curves";
    EXPECT_NEAR(std::fabs(Dot(spine->GetLocalRotation(), rest)), 1.0f, 1e-4f);
}

TEST_F(HumanoidClipSamplingTest, ARebindPutsAHumanoidsBonesBackAtTheRigsRestPose)
{
    Animator* a = HumanoidAnimator();
    Transform* spine = T(bones[size_t(h.hips)])->GetChildTransform(0);
    ASSERT_NE(spine, nullptr);
    const Quaternion rest = spine->GetLocalRotation();
    spine->SetLocalRotation(Normalize(Quaternion{0.0f, 0.7f, 0.0f, 0.7f}));
    // Guards the test itself: if this turn lay near the rest rotation, the check after
    // ResetBindings would pass with nothing restored.
    ASSERT_LT(std::fabs(Dot(spine->GetLocalRotation(), rest)), 0.99f);
    a->ResetBindings(true);
    EXPECT_NEAR(std::fabs(Dot(spine->GetLocalRotation(), rest)), 1.0f, 1e-4f)
        << "the human bones are not in the controller's bindings; the rig's rest pose restores them";
    EXPECT_TRUE(a->IsBound());
}

} // namespace
