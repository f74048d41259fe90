#include "animation/humanoid/BodyIK.h"

#include "HumanoidRig.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/PoseConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using humanoidmath::ToFloat4;

namespace
{

// The rig's default pose with its global form and a work pose.
struct Posed
{
    HumanoidRig rig;
    SkeletonPose* local;
    SkeletonPose* global;
    SkeletonPose* work;
    BodyPose pose;

    explicit Posed(const RigOptions& options = RigOptions()) : rig(options)
    {
        local = rig.NewPose();
        global = rig.NewPose();
        work = rig.NewPose();
        CopyPose(*rig.defaultPose, *local);
        ComputeGlobalPose(*rig.skeleton, *local, *global);
        BodyPose::ResetToIdentity(pose);
    }
    void Solve() { SolveBodyIK(*rig.description, pose, *local, *global, *work); }
    std::vector<TRSTransform> Local() const
    {
        return std::vector<TRSTransform>(local->transforms.begin(), local->transforms.begin() + rig.NodeCount());
    }
    // Global transforms from the local pose.
    SkeletonPose* Globals()
    {
        SkeletonPose* g = rig.NewPose();
        ComputeGlobalPose(*rig.skeleton, *local, *g);
        return g;
    }
    Float3 GlobalPosition(int32_t bone) { return Globals()->transforms[rig.Node(bone)].translation; }
};

float Angle(const Float4& a, const Float4& b)
{
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::fmin(dot, 1.0f));
}

// The angle between the head's forward direction and the direction from the eye point to the target.
float HeadMiss(Posed& p, const Float3& target)
{
    SkeletonPose* g = p.Globals();
    const int32_t head = p.rig.Node(10);
    const Float4 frame = ToGoalRotation(*p.rig.description, 10, g->transforms[head].rotation);
    const Float3 forward =
        RotateVector(frame, Float3{kHeadForwardAxis[0], kHeadForwardAxis[1], kHeadForwardAxis[2], 0});
    const Float3 e0 = g->transforms[p.rig.Node(21)].translation, e1 = g->transforms[p.rig.Node(22)].translation;
    const Float3 h{0.5f * (e0.x + e1.x), 0.5f * (e0.y + e1.y), 0.5f * (e0.z + e1.z), 0};
    Float3 d{target.x - h.x, target.y - h.y, target.z - h.z, 0};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return std::acos(std::fmin((forward.x * d.x + forward.y * d.y + forward.z * d.z) / length, 1.0f));
}

} // namespace

TEST(BodyIKTest, AllWeightsZeroLeaveThePose)
{
    Posed p;
    p.pose.lookAtTarget = Float3{3, 1, 1, 0};
    for (BodyGoal& goal : p.pose.goals)
        goal.target.translation = Float3{1, 1, 1, 0};
    const auto before = p.Local();
    p.Solve();
    EXPECT_EQ(std::memcmp(p.Local().data(), before.data(), before.size() * sizeof(TRSTransform)), 0);
}

TEST(BodyIKTest, HandAndFootGoalsAreReached)
{
    Posed p;
    const int32_t ends[4] = {5, 6, 17, 18};
    const Float3 offsets[4] = {{0.05f, 0.15f, 0.1f, 0}, {-0.02f, 0.2f, -0.1f, 0}, {0.1f, -0.2f, 0.15f, 0},
                               {-0.15f, 0.1f, 0.1f, 0}};
    Float3 wanted[4];
    for (int k = 0; k < 4; ++k)
    {
        const Float3 at = p.global->transforms[p.rig.Node(ends[k])].translation;
        wanted[k] = Float3{at.x + offsets[k].x, at.y + offsets[k].y, at.z + offsets[k].z, 0};
        p.pose.goals[k].target.translation = wanted[k];
        p.pose.goals[k].translationWeight = k == 3 ? 4.0f : 1.0f; // above 1 acts as 1
    }
    p.Solve();
    for (int k = 0; k < 4; ++k)
        EXPECT_LT(Distance(p.GlobalPosition(ends[k]), wanted[k]), 1e-3f) << "goal " << k;
}

TEST(BodyIKTest, GoalRotationWeightOnePutsTheEndBoneOnTheGoal)
{
    for (float weight : {1.0f, 3.0f})
    {
        Posed p;
        const int32_t hand = p.rig.Node(17);
        const Float4 current = ToGoalRotation(*p.rig.description, 17, p.global->transforms[hand].rotation);
        const Float4 wanted = NormalizeQuaternion(MultiplyQuaternions(AxisAngle(0.3f, 1.0f, 0.2f, 0.6f), current));
        p.pose.goals[2].target.rotation = wanted;
        p.pose.goals[2].rotationWeight = weight;
        p.Solve();
        SkeletonPose* g = p.Globals();
        const Float4 reached = ToGoalRotation(*p.rig.description, 17, g->transforms[hand].rotation);
        // The twist step may hand the turn about the bone to the forearm; the
        // bone's own axis lands on the goal's.
        const Float3 a = RotateVector(reached, Float3{1, 0, 0, 0}), b = RotateVector(wanted, Float3{1, 0, 0, 0});
        EXPECT_LT(Distance(a, b), 1e-4f) << weight;
        // Here the turn's twist stays under the twist move's threshold, so the
        // whole rotation lands.
        EXPECT_LT(RotationDistance(reached, wanted), 1e-6f) << weight;
    }
}

TEST(BodyIKTest, LookAtTurnsHeadAndBodyTowardTheTarget)
{
    const Float3 target{1.0f, 1.9f, 2.0f, 0};
    // The head alone, at full weight, aims at the target after its three turns.
    {
        RigOptions options;
        options.neck = false;
        Posed p(options);
        p.pose.lookAtTarget = target;
        p.pose.lookAtWeights = Float4{0, 0, 1, 0};
        const float before = HeadMiss(p, target);
        p.Solve();
        EXPECT_GT(before, 0.3f);
        EXPECT_LT(HeadMiss(p, target), 0.02f);
    }
    // A lower head weight turns by its square three times: less than full, more than once.
    {
        RigOptions options;
        options.neck = false;
        Posed p(options);
        p.pose.lookAtTarget = target;
        p.pose.lookAtWeights = Float4{0, 0, 0.5f, 0};
        const float before = HeadMiss(p, target);
        p.Solve();
        const float after = HeadMiss(p, target);
        EXPECT_LT(after, before * 0.75f);
        EXPECT_GT(after, before * 0.25f);
    }
    // Without a chest the spine takes the whole body weight, with one half of it.
    for (bool chest : {false, true})
    {
        RigOptions options;
        options.chest = chest;
        Posed p(options);
        const int32_t spine = p.rig.Node(7), head = p.rig.Node(10);
        const float w = chest ? 0.5f : 1.0f;
        const Float4 expected = LookAtRotation(
            ToFloat4(p.global->transforms[spine].translation), ToFloat4(p.global->transforms[head].translation),
            ToGoalRotation(*p.rig.description, 10, p.global->transforms[head].rotation),
            Float4{kHeadAimAxis[0], kHeadAimAxis[1], kHeadAimAxis[2], 0}, ToFloat4(target), Float4{w, w, w, w});
        const Float4 spineBefore = p.global->transforms[spine].rotation;
        p.pose.lookAtTarget = target;
        p.pose.lookAtWeights = Float4{0, 1, 0, 0};
        p.Solve();
        const Float4 spineAfter = p.Globals()->transforms[spine].rotation;
        EXPECT_LT(Angle(spineAfter, NormalizeQuaternion(MultiplyQuaternions(expected, spineBefore))), 1e-3f) << chest;
        EXPECT_GT(Angle(spineAfter, spineBefore), 0.05f);
    }
}

TEST(BodyIKTest, LookAtClampKeepsTargetsInsideTheCone)
{
    // In front of the head: clamping does not move it.
    const Float3 ahead{0.2f, 1.7f, 2.0f, 0};
    auto headAfter = [](const Float3& target, float clamp)
    {
        Posed p;
        p.pose.lookAtTarget = target;
        p.pose.lookAtWeights = Float4{clamp, 0, 1, 0};
        p.Solve();
        return p.Globals()->transforms[p.rig.Node(10)].rotation;
    };
    EXPECT_LT(Angle(headAfter(ahead, 0.0f), headAfter(ahead, 0.3f)), 1e-4f);
    // Behind the head: a full clamp pulls it back toward forward, so the head turns less.
    const Float3 behind{0.5f, 1.7f, -2.0f, 0};
    Posed rest;
    const Float4 start = rest.global->transforms[rest.rig.Node(10)].rotation;
    EXPECT_LT(Angle(headAfter(behind, 1.0f), start), Angle(headAfter(behind, 0.0f), start) - 0.1f);
}
