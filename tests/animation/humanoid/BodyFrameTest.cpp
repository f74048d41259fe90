/*
 * Checks the body-level frame that is worked out from a humanoid's global pose: segment points,
 * centre of mass, body rotation, knee and elbow hints, and the goal frames of hands and feet.
 * Expected values are rebuilt from the rig's own bone positions, so they follow the rig if its
 * proportions change. Segment points feed the centre of mass, and goal rotations feed the knee
 * hints, so a fault in the earlier pair can also show up in the later tests.
 */
#include "animation/humanoid/BodyFrame.h"

#include "HumanoidRig.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/KernelConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace humanoidmath;

namespace
{
// Compares x, y and z only; a test that cares about w checks it separately.
void ExpectNear3(const Float4& a, const Float4& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
Float4 Mid(const Float4& a, const Float4& b)
{
    return Scale(Add(a, b), 0.5f);
}
} // namespace

TEST(BodyFrameTest, SegmentPointsAndTheirFallbacks)
{
    HumanoidRig rig;
    const SkeletonPose& g = *rig.globalDefault;
    // Bone numbers are not node indices, so each lookup goes through the rig's own mapping. The
    // rig is a parameter because the second half of the test uses other rigs.
    auto p = [&](const HumanoidRig& r, int bone) { return Position(*r.globalDefault, r.Node(bone)); };
    const HumanoidDescription& h = *rig.description;
    ExpectNear3(HumanoidDescription::GetSegmentPoint(h, g, 15), Mid(p(rig, 15), p(rig, 17)), 1e-6f);
    ExpectNear3(HumanoidDescription::GetSegmentPoint(h, g, 16), Mid(p(rig, 16), p(rig, 18)), 1e-6f);
    ExpectNear3(HumanoidDescription::GetSegmentPoint(h, g, 7), Mid(p(rig, 7), p(rig, 8)), 1e-6f);
    // With every optional bone present this segment is the plain mean of four bones, hence the
    // factor 0.25. Segment 17 has no further bone to average with and sits exactly on its own.
    ExpectNear3(HumanoidDescription::GetSegmentPoint(h, g, 8),
                Scale(Add(Add(p(rig, 8), p(rig, 9)), Add(p(rig, 11), p(rig, 12))), 0.25f), 1e-6f);
    ExpectNear3(HumanoidDescription::GetSegmentPoint(h, g, 17), p(rig, 17), 0.0f);

    // Each rig switches off one option. Without a chest, segment 7 mixes the midpoint of bones 13
    // and 14 with bone 7 by two weights. In the other two rigs, segment 8 falls back to the mean
    // of bones 13, 8 and 14, whichever of the two options is off.
    for (const RigOptions& options :
         {RigOptions{true, true, false, true, true, 24}, RigOptions{false, true, true, true, true, 24},
          RigOptions{true, false, true, true, true, 24}})
    {
        HumanoidRig missing(options);
        const HumanoidDescription& m = *missing.description;
        const SkeletonPose& mg = *missing.globalDefault;
        if (!options.chest)
            ExpectNear3(HumanoidDescription::GetSegmentPoint(m, mg, 7),
                        Add(Scale(Mid(p(missing, 13), p(missing, 14)), kSpineSegmentArmsWeight),
                            Scale(p(missing, 7), kSpineSegmentSpineWeight)),
                        1e-6f);
        else
            ExpectNear3(HumanoidDescription::GetSegmentPoint(m, mg, 8),
                        Scale(Add(Add(p(missing, 13), p(missing, 8)), p(missing, 14)), 1.0f / 3.0f), 1e-6f);
    }
}

TEST(BodyFrameTest, CentreOfMassWeighsTheSegmentsAndSurvivesWeightlessRigs)
{
    HumanoidRig rig;
    HumanoidDescription& h = *rig.description;
    const SkeletonPose& g = *rig.globalDefault;
    for (float& w : h.massWeights)
        w = 0.0f;
    // Only segment 0 has mass, so the centre must equal that segment's point, the mean of bones 1,
    // 2 and 7. The weight is 3 and not 1 to show that the sum is divided by the total mass.
    h.massWeights[0] = 3.0f;
    const Float4 expected = Scale(
        Add(Add(Position(g, rig.Node(1)), Position(g, rig.Node(2))), Position(g, rig.Node(7))), 1.0f / 3.0f);
    ExpectNear3(HumanoidDescription::ComputeCentreOfMass(h, g), expected, 1e-6f);
    EXPECT_EQ(HumanoidDescription::ComputeCentreOfMass(h, g).w, 0.0f);

    // A damaged rig whose mapped bones weigh nothing stands on its hips
    // instead of giving a NaN root.
    h.massWeights[0] = 0.0f;
    const Float4 centre = HumanoidDescription::ComputeCentreOfMass(h, g);
    EXPECT_TRUE(std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z));
    ExpectNear3(centre, HumanoidDescription::GetSegmentPoint(h, g, 0), 1e-6f);
}

TEST(BodyFrameTest, UprightSkeletonFacingForwardHasTheIdentityBodyRotation)
{
    HumanoidRig rig;
    HumanoidDescription& h = *rig.description;
    // The root rotation is taken off the result, so it is reset first to see the bare body frame.
    h.rootTransform = TRSTransform{};
    EXPECT_LT(
        RotationDistance(HumanoidDescription::ComputeBodyRotation(h, *rig.globalDefault), kIdentityRotation),
        1e-7f);
    // Turning the whole body turns its frame; the root rotation is taken off.
    const Float4 turn = AxisAngle(0, 1, 0, 0.8f);
    SkeletonPose* turned = rig.NewPose();
    for (uint32_t i = 0; i < rig.NodeCount(); ++i)
    {
        turned->transforms[i] = rig.globalDefault->transforms[i];
        // Only positions are turned; the bone rotations stay as copied. The body rotation still
        // follows the turn, so it must come from where the bones are and not from how they are
        // rotated.
        turned->transforms[i].translation = ToFloat3(Rotate(turn, Position(*rig.globalDefault, int32_t(i))));
    }
    EXPECT_LT(RotationDistance(HumanoidDescription::ComputeBodyRotation(h, *turned), turn), 1e-6f);
    // With the root holding the same turn as the body, the two cancel and identity is left.
    h.rootTransform.rotation = turn;
    EXPECT_LT(RotationDistance(HumanoidDescription::ComputeBodyRotation(h, *turned), kIdentityRotation),
              1e-6f);
}

TEST(BodyFrameTest, HintsSitAtElbowsAndInFrontOfKnees)
{
    HumanoidRig rig;
    const HumanoidDescription& h = *rig.description;
    const SkeletonPose& g = *rig.globalDefault;
    // Goals 2 and 3 return the position of bones 15 and 16 itself, so the tolerance is zero.
    ExpectNear3(HumanoidDescription::ComputeHintPosition(h, g, 2), Position(g, rig.Node(15)), 0.0f);
    ExpectNear3(HumanoidDescription::ComputeHintPosition(h, g, 3), Position(g, rig.Node(16)), 0.0f);
    for (int goal = 0; goal < 2; ++goal)
    {
        const int foot = 5 + goal, knee = 3 + goal;
        // The direction comes from the foot's goal frame, not from the knee's rotation, so turning
        // the foot swings the hint around the knee.
        const Float4 frame = ToGoalRotation(h, foot, g.transforms[rig.Node(foot)].rotation);
        const Float4 axis = Rotate(frame, Float4{kKneeHintAxis[0], kKneeHintAxis[1], kKneeHintAxis[2], 0});
        const Float4 hint = HumanoidDescription::ComputeHintPosition(h, g, goal);
        // The offset is subtracted, so the hint lies against the axis. Its length is the offset
        // constant scaled by the first tuning value of the rig.
        ExpectNear3(hint, Sub(Position(g, rig.Node(knee)), Scale(axis, h.tuning[0] * kKneeHintOffset)),
                    1e-6f);
        // In front of the knee, at its height.
        EXPECT_GT(hint.z, Position(g, rig.Node(knee)).z + 0.1f);
        EXPECT_NEAR(hint.y, Position(g, rig.Node(knee)).y, 1e-5f);
    }
}

TEST(BodyFrameTest, GoalRotationsConvertBothWays)
{
    HumanoidRig rig;
    std::mt19937 random(9);
    // Both feet and both hands are tried, since each bone may carry its own frame. Converting to
    // the goal frame and back must return the start for any rotation.
    for (int bone : {5, 6, 17, 18})
        for (int i = 0; i < 20; ++i)
        {
            const Float4 q = RandomRotation(random);
            const Float4 goal = ToGoalRotation(*rig.description, bone, q);
            EXPECT_LT(RotationDistance(FromGoalRotation(*rig.description, bone, goal), q), 1e-6f);
        }
    // The default foot frame points its x axis down, so the foot goal sits on the sole.
    const Float4 down = Rotate(ToGoalRotation(*rig.description, 5, kIdentityRotation), Float4{1, 0, 0, 0});
    EXPECT_NEAR(down.y, -1.0f, 1e-6f);
    for (int goal = 0; goal < 4; ++goal)
        EXPECT_LT(RotationDistance(GetGoalFrameCorrection(goal), kIdentityRotation), 1e-7f);
}

TEST(BodyFrameTest, MirroredFootGoalFramesMatchWithTheGoalMirrorTurn)
{
    // Root motion mirrors a clip's foot goals across x = 0 (rotations negate y
    // and z), swaps them and turns each by the goal mirror rotation: on a
    // symmetric rig that must give the other foot's frame.
    HumanoidRig rig;
    // Component order is x, y, z, w, as in the other quaternions here.
    const Float4 turn{kGoalMirrorRotation[0], kGoalMirrorRotation[1], kGoalMirrorRotation[2],
                      kGoalMirrorRotation[3]};
    std::mt19937 random(6);
    for (int i = 0; i < 10; ++i)
    {
        // The first pass uses the identity, so a wrong mirror constant already shows in the
        // simplest case.
        const Float4 q = i == 0 ? kIdentityRotation : RandomRotation(random);
        // Mirroring across x = 0 keeps turns about x and reverses turns about y and z: 30 degrees
        // about y becomes -30 degrees.
        const Float4 mirrored{q.x, -q.y, -q.z, q.w};
        const Float4 first = ToGoalRotation(*rig.description, 5, q);
        const Float4 second = ToGoalRotation(*rig.description, 6, mirrored);
        const Float4 firstMirrored{first.x, -first.y, -first.z, first.w};
        // The mirror turn is multiplied on the right, so it acts within the goal's own frame. On
        // the left it would turn the goal about the world axes and would not match the other foot
        // for a general rotation.
        EXPECT_LT(RotationDistance(Multiply(firstMirrored, turn), second), 1e-6f);
    }
}
