/*
 * Checks how body values turn into joint rotations and back, and how rotation is passed between
 * neighbouring bones, all on one fixture rig. Most tests pose the rig from a few values, run one
 * operation on the local pose in place, and compare global poses computed before and after. The
 * local rotations must then change while the child bone's global rotation stays. Bones and values
 * are addressed by plain numbers: 13 and 15 are the upper arm and forearm, and 17 is the bone at
 * the arm's end.
 */
#include "HumanoidRig.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace humanoidmath;

namespace
{
// Marks a slot that a read left untouched. The checks compare it for exact equality, so it works
// only while no real value reads back as exactly 7.
constexpr float kSentinel = 7.0f;

// Fills the three value arrays and nothing else, so the sentinel proves nothing about the pose's
// root, goals or translation vectors.
void FillSentinel(BodyPose& pose)
{
    for (float& v : pose.values)
        v = kSentinel;
    for (float& v : pose.firstExtremity.values)
        v = kSentinel;
    for (float& v : pose.secondExtremity.values)
        v = kSentinel;
}

// The twist (first value) of a bone in its axes.
float Twist(const HumanoidRig& rig, const SkeletonPose& local, int bone)
{
    // Expects a local pose: the rotation is measured in the bone's own axes, and a global rotation
    // would mix in that of its parents.
    return RotationToLimitValues(local.transforms[rig.Node(bone)].rotation,
                                 HumanoidDescription::GetBoneAxes(*rig.description, bone))
        .x;
}
} // namespace

TEST(BodyValuesTest, ValuesAndRotationsConvertBothWaysAndAxesWithoutValuesStayOut)
{
    HumanoidRig rig;
    // The fixed seed makes a failing set of values come back on the next run.
    std::mt19937 random(1);
    BodyPose values;
    HumanoidRig::RandomValues(values, random, 0.7f);
    SkeletonPose* local = rig.PoseFromValues(values);
    BodyPose read;
    // Without this fill, a value that the read skips could pass by luck on whatever the fresh pose
    // held.
    FillSentinel(read);
    HumanoidDescription::ReadAllValues(*rig.description, *local, read);
    for (int v = 0; v < kHumanoidBodyValueCount; ++v)
        EXPECT_NEAR(read.values[v], values.values[v], 1e-4f) << v;
    for (int v = 0; v < kHumanoidHandValueCount; ++v)
    {
        EXPECT_NEAR(read.firstExtremity.values[v], values.firstExtremity.values[v], 1e-4f) << v;
        EXPECT_NEAR(read.secondExtremity.values[v], values.secondExtremity.values[v], 1e-4f) << v;
    }

    // The forearm bends about z only: its y lane is written as 0 and read into nothing.
    Float4 lanes;
    // Takes a skeleton node, hence the Node() lookup, while ReadBoneValues below takes the bone
    // number itself.
    GetNodeLimitValues(lanes, *rig.skeleton, *local, rig.Node(15));
    EXPECT_NEAR(lanes.y, 0.0f, 1e-5f);
    BodyPose single;
    FillSentinel(single);
    HumanoidDescription::ReadBoneValues(*rig.description, *local, single, 15);
    for (int v = 0; v < kHumanoidBodyValueCount; ++v)
    {
        // These are the forearm's two values, its bend (39) and its twist (40). All others must
        // keep the sentinel.
        if (v == 39 || v == 40)
            continue;
        EXPECT_EQ(single.values[v], kSentinel) << v;
    }
    EXPECT_NE(single.values[39], kSentinel);

    // Without mapped hands no finger value is read.
    rig.description->firstHandMapped = rig.description->secondHandMapped = 0;
    // Reads the same local pose again, so only the two hand flags differ from the first read.
    BodyPose noHands;
    FillSentinel(noHands);
    HumanoidDescription::ReadAllValues(*rig.description, *local, noHands);
    for (int v = 0; v < kHumanoidHandValueCount; ++v)
        EXPECT_TRUE(noHands.firstExtremity.values[v] == kSentinel &&
                    noHands.secondExtremity.values[v] == kSentinel);
    // A read that returned at once would also leave the fingers alone; this shows that the body
    // was read.
    EXPECT_NE(noHands.values[0], kSentinel);
}

TEST(BodyValuesTest, ShareTwistKeepsEverythingAtOneAndMovesAllTwistToTheChildAtZero)
{
    HumanoidRig rig;
    BodyPose values;
    values.values[38] = 0.5f; // upper arm twist
    values.values[36] = 0.3f;
    values.values[40] = -0.4f; // forearm twist
    values.values[39] = 0.5f;
    SkeletonPose* local = rig.PoseFromValues(values);
    SkeletonPose* global = rig.NewPose();
    SkeletonPose* before = rig.NewPose();
    // Must be taken before any twist is shared, because ShareTwist changes the local pose it is
    // given.
    ComputeGlobalPose(*rig.skeleton, *local, *before);
    const HumanoidDescription& h = *rig.description;

    // A second pose from the same values, so that the untouched local pose can serve as the
    // reference.
    SkeletonPose* kept = rig.PoseFromValues(values);
    HumanoidDescription::ShareTwist(h, *kept, *global, 13, 15, 1.0f);
    for (int bone : {13, 15})
        EXPECT_LT(RotationDistance(kept->transforms[rig.Node(bone)].rotation,
                                   local->transforms[rig.Node(bone)].rotation),
                  1e-6f);

    // The last argument is the share that the parent keeps: 1 left both bones as they were, 0
    // leaves the upper arm no twist.
    HumanoidDescription::ShareTwist(h, *local, *global, 13, 15, 0.0f);
    EXPECT_NEAR(Twist(rig, *local, 13), 0.0f, 1e-4f);
    SkeletonPose* after = rig.NewPose();
    ComputeGlobalPose(*rig.skeleton, *local, *after);
    // With the forearm's global rotation unchanged, the twist that the upper arm lost must have
    // gone into the forearm's local rotation.
    EXPECT_LT(
        RotationDistance(after->transforms[rig.Node(15)].rotation, before->transforms[rig.Node(15)].rotation),
        1e-6f);
    // The upper arm still points where it did.
    EXPECT_LT(
        Distance(after->transforms[rig.Node(15)].translation, before->transforms[rig.Node(15)].translation),
        1e-5f);
}

TEST(BodyValuesTest, SwingMoveLeavesSmallSwingsAloneAndStopsAtItsIterationCount)
{
    HumanoidRig rig;
    const HumanoidDescription& h = *rig.description;
    BodyPose values;
    values.values[39] = 0.4f;
    SkeletonPose* local = rig.PoseFromValues(values);
    SkeletonPose* global = rig.NewPose();
    SkeletonPose* copy = rig.NewPose();
    CopyPose(*local, *copy);
    // A plain bend leaves the swing under the threshold, so the move reports 0 iterations.
    EXPECT_EQ(HumanoidDescription::MoveSwingToParent(h, *local, *global, 13, 15, kRetargetMoveThreshold, 10),
              0);
    // Compares bytes, not distances: even a rotation that was only normalised again could fail
    // here.
    for (uint32_t i = 0; i < rig.NodeCount(); ++i)
        EXPECT_EQ(std::memcmp(&local->transforms[i], &copy->transforms[i], sizeof(TRSTransform)), 0);

    // A swing on the forearm's y axis (which has no value) moves to the upper
    // arm; the forearm's global rotation stays.
    const int32_t fore = rig.Node(15);
    local->transforms[fore].rotation =
        NormalizeQuaternion(Multiply(local->transforms[fore].rotation, AxisAngle(0, 0, 1, 0.5f)));
    SkeletonPose* before = rig.NewPose();
    ComputeGlobalPose(*rig.skeleton, *local, *before);
    // The result is the number of iterations run, which shows whether the move stopped at the
    // threshold or at its limit of 10.
    const int32_t iterations =
        HumanoidDescription::MoveSwingToParent(h, *local, *global, 13, 15, kRetargetMoveThreshold, 10);
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 10);
    Float4 lanes;
    GetNodeLimitValues(lanes, *rig.skeleton, *local, fore);
    // The swing need not vanish, only fall to a small remainder, as the move stops once it is
    // under the threshold.
    EXPECT_LT(std::fabs(lanes.y), 0.02f);
    SkeletonPose* after = rig.NewPose();
    ComputeGlobalPose(*rig.skeleton, *local, *after);
    EXPECT_LT(RotationDistance(after->transforms[fore].rotation, before->transforms[fore].rotation), 1e-5f);

    // With no threshold to reach, the move runs exactly its iterations.
    local->transforms[fore].rotation =
        NormalizeQuaternion(Multiply(local->transforms[fore].rotation, AxisAngle(0, 0, 1, 0.5f)));
    // At a threshold of 0 only the iteration limit ends the move, so the count must equal the 10
    // passed in.
    EXPECT_EQ(HumanoidDescription::MoveSwingToParent(h, *local, *global, 13, 15, 0.0f, 10), 10);
    EXPECT_LE(HumanoidDescription::MoveTwistToParent(h, *local, *global, 15, 17, 0.0f, 5), 5);
    EXPECT_EQ(HumanoidDescription::MoveTwistToParent(h, *local, *global, 15, 17, 0.0f, 1), 1);

    // A half turn (w = 0) in the axes frame divides by the guard and stays finite.
    const SkeletonAxes axes = HumanoidDescription::GetBoneAxes(h, 15);
    // The quaternion is a half turn about the frame's z axis: w is the cosine of half the angle,
    // cos 90° = 0.
    local->transforms[fore].rotation = FromAxesFrame(Float4{0, 0, 1, 0}, axes);
    HumanoidDescription::MoveSwingToParent(h, *local, *global, 13, 15, kRetargetMoveThreshold, 10);
    for (int bone : {13, 15})
    {
        const Float4 q = local->transforms[rig.Node(bone)].rotation;
        // No particular pose is expected, only finite numbers. A NaN here would spread to every
        // node below the bone when the global pose is computed.
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    }
}

TEST(BodyValuesTest, TwistMoveHandsTheChildTwistToTheParent)
{
    HumanoidRig rig;
    const HumanoidDescription& h = *rig.description;
    BodyPose values;
    values.values[24] = 0.5f; // the foot's twist
    values.values[21] = 0.3f;
    SkeletonPose* local = rig.PoseFromValues(values);
    SkeletonPose* global = rig.NewPose();
    SkeletonPose* before = rig.NewPose();
    ComputeGlobalPose(*rig.skeleton, *local, *before);
    // Parent first, then child: the twist leaves bone 5 for bone 3 in at most 5 iterations.
    HumanoidDescription::MoveTwistToParent(h, *local, *global, 3, 5, kRetargetMoveThreshold, 5);
    // The checks below only mean something together. Simply dropping the twist would pass this
    // one, but would leave the parent without twist and turn the child's global rotation.
    EXPECT_LT(std::fabs(Twist(rig, *local, 5)), 0.02f);
    EXPECT_GT(std::fabs(Twist(rig, *local, 3)), 0.05f);
    SkeletonPose* after = rig.NewPose();
    ComputeGlobalPose(*rig.skeleton, *local, *after);
    EXPECT_LT(
        RotationDistance(after->transforms[rig.Node(5)].rotation, before->transforms[rig.Node(5)].rotation),
        1e-5f);
}

TEST(BodyValuesTest, ReaimPointsTheBoneAtTheSourceEnd)
{
    HumanoidRig rig;
    const HumanoidDescription& h = *rig.description;
    BodyPose values;
    values.values[36] = 0.4f;
    values.values[39] = 0.5f;
    SkeletonPose* source = rig.NewPose();
    ComputeGlobalPose(*rig.skeleton, *rig.PoseFromValues(values), *source);
    SkeletonPose* local = rig.NewPose();
    CopyPose(*rig.defaultPose, *local);
    // Bends the arm differently from the source, so that its end starts out in another direction.
    local->transforms[rig.Node(15)].rotation = AxisAngle(0, 1, 0, 0.6f);
    SkeletonPose* global = rig.NewPose();
    // ReaimBone reads this pose, so it must match the local one before the call.
    ComputeGlobalPose(*rig.skeleton, *local, *global);
    HumanoidDescription::ReaimBone(h, *source, *global, *local, 17, 13);
    // Both directions start at this pose's own bone 13, not at the source's, because the bone aims
    // from where it is.
    const Float4 origin = Position(*global, rig.Node(13));
    const Float4 d = NormalizeVector(Sub(Position(*global, rig.Node(17)), origin));
    const Float4 t = NormalizeVector(Sub(Position(*source, rig.Node(17)), origin));
    // The dot product of two unit vectors is 1 when they point the same way. Distances are left
    // out, since the arm's bend differs from the source's.
    EXPECT_NEAR(Dot3(d, t), 1.0f, 1e-5f);
    // The global pose follows the new local rotation.
    SkeletonPose* check = rig.NewPose();
    ComputeGlobalPose(*rig.skeleton, *local, *check);
    EXPECT_LT(
        Distance(check->transforms[rig.Node(17)].translation, global->transforms[rig.Node(17)].translation),
        1e-5f);
}

TEST(BodyValuesTest, TranslationVectorsReadBackWhatWasWritten)
{
    HumanoidRig rig;
    HumanoidDescription& h = *rig.description;
    h.usesTranslation = 1;
    // Any scale other than 1 will do: at 1, a scale missed on one side would go unnoticed.
    h.tuning[0] = 1.3f;
    SkeletonPose* global = rig.NewPose();
    SkeletonPose* work = rig.NewPose();
    SkeletonPose* local = rig.NewPose();
    CopyPose(*rig.defaultPose, *local);
    // The references: the default offsets, so that the default pose reads as 0.
    Float3 zero[kHumanoidTranslationVectorCount];
    Float3 references[kHumanoidTranslationVectorCount];
    BodyPose defaults;
    ComputeGlobalPose(*rig.skeleton, *local, *global);
    HumanoidDescription::ReadTranslationVectors(h, *global, zero, defaults, *local, *work);
    // A read vector is divided by the scale while a reference is not, so it is multiplied back: an
    // offset of 0.26 reads as 0.2 at 1.3, and 0.2 * 1.3 = 0.26.
    for (int i = 0; i < kHumanoidTranslationVectorCount; ++i)
        references[i] = ToFloat3(Scale(ToFloat4(defaults.vectors[i]), h.tuning[0]));

    BodyPose pose;
    // Each index gets its own vector, so swapped entries fail: index 0 holds (0.01, -0.02, 0),
    // index 2 holds (0.03, -0.02, 0.03).
    for (int i = 0; i < kHumanoidTranslationVectorCount; ++i)
        pose.vectors[i] = Float3{0.01f * float(i + 1), -0.02f, 0.015f * float(i), 0};
    HumanoidDescription::WriteTranslationVectors(h, pose, *local, *work);
    // Writing changes only the local pose handed in, and the read works from a global one, so it
    // is computed anew in between.
    ComputeGlobalPose(*rig.skeleton, *local, *global);
    BodyPose read;
    HumanoidDescription::ReadTranslationVectors(h, *global, references, read, *local, *work);
    for (int i = 0; i < kHumanoidTranslationVectorCount; ++i)
        EXPECT_LT(Distance(read.vectors[i], pose.vectors[i]), 1e-5f) << i;
}
