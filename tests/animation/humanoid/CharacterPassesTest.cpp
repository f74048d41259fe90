/*
 * Runs a character through the humanoid steps of a frame: root motion, building the pose, solving
 * the limb goals and writing the result to the rig's skeleton. The steps share state and depend on
 * their order: goals and motion travel in the output, working poses in the scratch, and the root
 * state carries the pivot and the saved feet into the next frame. Expected results come from a
 * formula, from a snapshot taken before the call, or from a second character treated another way.
 * The last two tests compare parallel with serial builds and follow planted feet over 60 steps.
 */
#include "animation/humanoid/CharacterPasses.h"

#include "HumanoidRig.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/humanoid/Retargeting.h"
#include "app/GlobalJobQueue.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// The fixture rig under a character: rig node 0 the scene root, node 1 the
// node that carries the humanoid (humanoid node 0), then the humanoid's other
// nodes, and one rig node of its own that is no humanoid node.
struct Character final : HumanoidRigHolder
{
    // Declared first, since the constructor allocates the rig's skeleton, poses and scratch from
    // this member's allocator.
    HumanoidRig humanoid;
    Skeleton* rigSkeleton = nullptr;
    SkeletonPose* rigDefault = nullptr;
    RigDescription* rig = nullptr;
    // The last rig node, n + 1. It hangs under the carrier and shows whether a pass touches nodes
    // that are not the humanoid's.
    int32_t ownNode = -1;
    // The output points at these two members, so a Character must stay at its address once built.
    BodyPose first, second;
    RootMotionState motion;
    RigEvaluationOutput output;
    RigRootState root;
    HumanoidScratch* scratch = nullptr;
    RigEvaluationInput input;
    bool humanoidRig = true;

    // Without a humanoid the skeleton and the poses are built just the same. Only the description
    // and the IsHumanoid() answer differ, so a pass has to decide by those.
    explicit Character(bool withHumanoid = true)
    {
        RigAllocator& allocator = humanoid.allocator;
        const uint32_t n = humanoid.NodeCount();
        // Two more than the humanoid has: the scene root in front and the rig's own node at the
        // end.
        rigSkeleton = CreateSkeleton(n + 2, 0, allocator);
        rigSkeleton->nodes[0].parent = -1;
        rigSkeleton->ids[0] = 1;
        for (uint32_t h = 0; h < n; ++h)
        {
            const int32_t parent = humanoid.skeleton->nodes[h].parent;
            // Humanoid node h is rig node h + 1, and parents shift alike: a parent of 2 becomes 3,
            // while the humanoid's root (parent -1) hangs under rig node 0.
            rigSkeleton->nodes[h + 1].parent = parent < 0 ? 0 : parent + 1;
            rigSkeleton->ids[h + 1] = humanoid.skeleton->ids[h];
        }
        ownNode = int32_t(n + 1);
        rigSkeleton->nodes[ownNode].parent = 1;
        rigSkeleton->ids[ownNode] = 7;
        rigDefault = CreateSkeletonPose(*rigSkeleton, allocator);
        rigDefault->transforms[0].translation = Float3{5, 0, 0, 0};
        // The carrier gets an offset and a turn of its own, so that a pass which takes it for
        // identity gives a visibly different result.
        rigDefault->transforms[1].translation = Float3{0, 0.1f, 0.2f, 0};
        rigDefault->transforms[1].rotation = AxisAngle(0, 1, 0, 0.3f);
        // Starts at 1, because humanoid node 0 is the carrier, whose transform was set above.
        for (uint32_t h = 1; h < n; ++h)
            rigDefault->transforms[h + 1] = humanoid.defaultPose->transforms[h];
        rigDefault->transforms[ownNode].translation = Float3{0, 0.3f, 0, 0};
        rig = BuildRigDescription(rigSkeleton, rigDefault, nullptr, withHumanoid ? humanoid.description : nullptr,
                                  nullptr, -1, TRSTransform{}, allocator);
        humanoidRig = withHumanoid;
        scratch = HumanoidScratch::Create(*rig, allocator);
        // A rig without a humanoid gets its working poses here, so that a test can show that they
        // are not written to.
        if (!withHumanoid)
        {
            scratch->localPose = humanoid.NewPose();
            scratch->workingPose = humanoid.NewPose();
            scratch->scratchPose = humanoid.NewPose();
        }
        output.skeletonPose = CreateSkeletonPose(*rigSkeleton, allocator);
        // The passes reach both body poses and the motion only through these pointers, so a test
        // may change the members directly between calls.
        output.bodyPose = &first;
        output.secondBodyPose = &second;
        output.motion = &motion;
        RootMotionState::Reset(motion);
        BodyPose::ResetToIdentity(first);
        BodyPose::ResetToIdentity(second);
        // The pose of the rig's default stance, read back as a body pose.
        SkeletonPose* global = humanoid.NewPose();
        SkeletonPose* work[3] = {humanoid.NewPose(), humanoid.NewPose(), humanoid.NewPose()};
        RetargetSkeletonToBodyPose(*humanoid.description, *humanoid.defaultPose, second, *global, *work[0], *work[1],
                                   *work[2], nullptr);
        // As a clip node hands them on: the goals in the motion frame, under the root.
        for (BodyGoal& goal : second.goals)
            goal.target = ComposeTransforms(second.root, goal.target);
        // Copied after the goals were moved, so that both poses start out alike.
        BodyPose::Copy(first, second, false);
        input.timeStep = 1.0f / 60.0f;
        input.pivotCorrection = 1.0f;
        root.pivotWeight = 0.5f;
        // Starts at rest, and at rest the pivot does not correct the velocity. Tests that need
        // that correction or pinned feet from the first call clear this flag.
        root.restFlag = 1;
    }
    const RigDescription* GetRigDescription() const override { return rig; }
    bool IsHumanoid() const override { return humanoidRig; }
    const HumanoidDescription& Description() const { return *humanoid.description; }
    // Returns a copy, so it still holds the old state after a pass has written to the pose. The
    // count comes from the caller, because humanoid poses have two nodes fewer than the rig's, and
    // it must not exceed the pose's size.
    std::vector<TRSTransform> Pose(const SkeletonPose* pose, uint32_t count) const
    {
        return std::vector<TRSTransform>(pose->transforms.begin(), pose->transforms.begin() + count);
    }
};

// Stricter than comparing floats: unused lanes count too, and 0 differs from -0. It suits results
// that must be untouched or computed in exactly the same way.
bool SameBytes(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

// Leaves out the w lane, which is no part of a position.
float Distance4(const Float4& a, const Float4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

TEST(CharacterPassesTest, OtherRigsAreLeftToTheRootPass)
{
    Character c(false);
    // From here to the hint flag, everything is set that would give a humanoid pass work to do.
    // With zeros, a pass that wrongly ran might change nothing and go unnoticed.
    c.motion.deltaTime = 0.5f;
    c.motion.velocity = Float4{2, 0, 0, 0};
    c.second.goals[0].translationWeight = 1.0f;
    c.second.lookAtWeights = Float4{1, 1, 1, 1};
    c.scratch->recomputeHints = 1;
    // The snapshots are taken after those inputs are set, so any change seen later comes from the
    // passes.
    const BodyPose first = c.first, second = c.second;
    const RigRootState root = c.root;
    const TRSTransform after = c.scratch->rootAfterStep;
    const auto outPose = c.Pose(c.output.skeletonPose, c.rigSkeleton->nodeCount);
    const auto local = c.Pose(c.scratch->localPose, c.humanoid.NodeCount());

    ApplyHumanoidRootMotion(c, c.input, c.root, *c.scratch, c.output);
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, true);
    SolveHumanoidGoals(*c.rig, c.output, c.root, *c.scratch, true);
    FinishHumanoidPose(*c.rig, c.output, c.root.rootTransform, *c.scratch);
    EXPECT_TRUE(SameBytes(&c.first, &first, sizeof(BodyPose)));
    EXPECT_TRUE(SameBytes(&c.second, &second, sizeof(BodyPose)));
    EXPECT_TRUE(SameBytes(&c.root, &root, sizeof(RigRootState)));
    EXPECT_TRUE(SameBytes(&c.scratch->rootAfterStep, &after, sizeof(TRSTransform)));
    // 48 is the size in bytes of one transform, here and in the other pose comparisons.
    EXPECT_TRUE(SameBytes(c.output.skeletonPose->transforms.begin(), outPose.data(), outPose.size() * 48));
    EXPECT_TRUE(SameBytes(c.scratch->localPose->transforms.begin(), local.data(), local.size() * 48));

    // The root pass moves the root, with the humanoid scale only for a humanoid.
    ApplyRootMotion(*c.rig, c.output, c.root);
    // 0.5 s at a speed of 2 moves the root by 1.0, starting from x = 0.
    EXPECT_FLOAT_EQ(c.root.rootTransform.translation.x, 1.0f);
    Character h;
    h.motion = c.motion;
    ApplyRootMotion(*h.rig, h.output, h.root);
    // The same motion gives 1.0 times the humanoid scale. The check after it makes sure that this
    // scale is not 1, or the two cases would look alike.
    EXPECT_FLOAT_EQ(h.root.rootTransform.translation.x, h.Description().tuning[0]);
    EXPECT_NE(h.Description().tuning[0], 1.0f);
}

TEST(CharacterPassesTest, HumanoidRootMotionPivotAndCorrection)
{
    // No time: no goal speeds, the pivot weight from the default.
    Character c;
    // A goal's speed is its movement divided by the time, so at 0 the 0.2 set below must be
    // ignored instead of divided.
    c.motion.deltaTime = 0.0f;
    c.motion.horizontalWeight = 1.0f;
    c.motion.firstGoalDelta.translation = Float3{0.2f, 0, 0, 0};
    ApplyHumanoidRootMotion(c, c.input, c.root, *c.scratch, c.output);
    // The constructor set another weight on the root, so the pass must have replaced it.
    EXPECT_FLOAT_EQ(c.root.pivotWeight, kPivotWeightDefault);
    const Float4 g0 = humanoidmath::ToFloat4(c.second.goals[0].target.translation);
    const Float4 g1 = humanoidmath::ToFloat4(c.second.goals[1].target.translation);
    // The pivot lies on the line between the foot goals: weight 0 is the first foot, 1 the second,
    // and 0.25 would be a quarter of the way across.
    EXPECT_NEAR(c.root.footPivot.x, g0.x + (g1.x - g0.x) * kPivotWeightDefault, 1e-6f);

    // Only the first foot moves: the pivot goes to it as far as the horizontal weight says.
    for (float horizontal : {0.0f, 0.5f, 1.0f})
    {
        Character m;
        m.motion.deltaTime = 0.1f;
        m.motion.horizontalWeight = horizontal;
        m.motion.firstGoalDelta.translation = Float3{0.2f, 0, 0, 0};
        ApplyHumanoidRootMotion(m, m.input, m.root, *m.scratch, m.output);
        // The weight runs in a straight line from the centre to 1, the second foot, which has no
        // movement here. With a centre of 0.5 the three rounds would give 0.5, 0.75 and 1.
        EXPECT_FLOAT_EQ(m.root.pivotWeight, float(kPivotWeightCentre + horizontal * (1.0 - kPivotWeightCentre)));
    }

    // A pivot that the feet no longer stand on corrects the velocity, unless at rest.
    for (uint8_t rest : {uint8_t(1), uint8_t(0)})
    {
        // A new character each round, because the pass writes its pivot back to the root state.
        Character m;
        m.motion.deltaTime = 0.1f;
        m.motion.horizontalWeight = 1.0f;
        m.motion.velocity = Float4{0, 0, 1, 0};
        m.root.restFlag = rest;
        // Lies away from the pivot that the current feet give on all axes, so a correction has
        // something to act on, the vertical one included.
        m.root.footPivot = Float4{0.3f, 0.5f, 0.2f, 0};
        ApplyHumanoidRootMotion(m, m.input, m.root, *m.scratch, m.output);
        const Float4 unchanged{0, 0, 1, 0};
        if (rest)
            EXPECT_TRUE(SameBytes(&m.motion.velocity, &unchanged, sizeof(Float4)));
        else
        {
            EXPECT_NE(m.motion.velocity.x, 0.0f);
            EXPECT_EQ(m.motion.velocity.y, 0.0f) << "the vertical lane is not corrected";
        }
        const float scale = m.Description().tuning[0];
        // The velocity is read after the pass, so the step must already use the corrected one: at
        // rest that is 1 * 0.1 * scale. The new root goes to the scratch, and the caller decides
        // when to take it over.
        EXPECT_NEAR(m.scratch->rootAfterStep.translation.z, m.motion.velocity.z * 0.1f * scale, 1e-5f);
    }
}

TEST(CharacterPassesTest, BuildPlacesThePoseAndPinsTheFeet)
{
    for (bool replace : {false, true})
    {
        Character c;
        // Makes the first pose differ from the second; otherwise replacing its values would leave
        // no trace.
        c.first.values[30] = 0.4f;
        c.second.goals[2].translationWeight = 0.7f;
        c.second.lookAtWeights = Float4{1, 1, 1, 1};
        // Copies of both poses before the build, which clears weights and moves goals in place.
        const BodyPose firstBefore = c.first, secondBefore = c.second;
        BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, replace);
        // Replacing takes over the second pose's values. Without it the first pose has to stay as
        // it was, down to the last byte.
        if (replace)
            EXPECT_TRUE(SameBytes(c.first.values, secondBefore.values, sizeof(c.first.values)));
        else
            EXPECT_TRUE(SameBytes(&c.first, &firstBefore, sizeof(BodyPose)));
        for (const BodyGoal& goal : c.second.goals)
            EXPECT_EQ(goal.translationWeight + goal.rotationWeight + goal.hintWeight, 0.0f);
        EXPECT_EQ(c.second.lookAtWeights.x + c.second.lookAtWeights.w, 0.0f);
        // The same as placing the poses directly.
        Character d;
        // When the values are replaced there is only one pose to apply, so the second one is
        // passed as null.
        BodyPose a = replace ? secondBefore : firstBefore, placed = secondBefore;
        ApplyBodyPoseToSkeleton(d.Description(), a, replace ? nullptr : &secondBefore, d.root.rootTransform, placed,
                                *d.scratch->localPose, *d.scratch->workingPose);
        EXPECT_TRUE(SameBytes(c.scratch->localPose->transforms.begin(), d.scratch->localPose->transforms.begin(),
                              48 * c.humanoid.NodeCount()));
    }

    // Pinning: each foot moves toward its animation within its speed budget and
    // is saved; the side offset pushes the feet apart along their third axis.
    Character c;
    // Pinning needs both of these inputs and a character that is not at rest.
    c.input.pinningPass = 1;
    c.input.footPinning = 1;
    c.root.restFlag = 0;
    // The side offset, which is multiplied by the humanoid scale before it is applied.
    c.humanoid.description->tuning[7] = 0.05f;
    const float scale = c.Description().tuning[0];
    c.motion.firstGoalSpeed = 0.6f;  // budget 0.6 * 1.5 per second
    c.motion.secondGoalSpeed = 0.0f; // planted
    // No root motion pass runs here, so the step is set by hand to leave the root in place.
    c.scratch->rootAfterStep = c.root.rootTransform;
    BodyPose placed = c.second;
    ApplyBodyPoseToSkeleton(c.Description(), c.first, &c.second, c.root.rootTransform, placed,
                            *c.scratch->localPose, *c.scratch->workingPose);
    // Where the animation wants the feet, taken from a separate copy so that the build below still
    // starts from the original goals.
    const TRSTransform pinned[2] = {placed.goals[0].target, placed.goals[1].target};
    c.root.firstFootGoal = pinned[0];
    c.root.secondFootGoal = pinned[1];
    // Half a unit behind the animation is far more than one step allows: 0.6 * 1.5 / 60 = 0.015.
    // The foot therefore stops on its budget and not on its target.
    c.root.firstFootGoal.translation.z -= 0.5f;
    c.root.secondFootGoal.translation.z -= 0.5f;
    // As the last goal pass saved them: with their side offsets.
    for (int k = 0; k < 2; ++k)
    {
        TRSTransform& t = k == 0 ? c.root.firstFootGoal : c.root.secondFootGoal;
        // The first foot goes along the negative third axis and the second along the positive one,
        // each in its own rotation.
        const Float3 side = RotateVector(t.rotation, Float3{0, 0, 0.05f * scale * (k == 0 ? -1.0f : 1.0f), 0});
        t.translation = Float3{t.translation.x + side.x, t.translation.y + side.y, t.translation.z + side.z, 0};
    }
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
    // The start plus one step's budget, without the side offset: the build takes off the offset
    // that the saved goal came with.
    const float moved0 = pinned[0].translation.z - 0.5f + 0.6f * kPinSpeedFactor * c.input.timeStep;
    EXPECT_NEAR(c.root.firstFootGoal.translation.z, moved0, 1e-5f);
    // A speed of 0 gives no budget, so this foot stays half a unit behind however far away its
    // animation is.
    EXPECT_NEAR(c.root.secondFootGoal.translation.z, pinned[1].translation.z - 0.5f, 1e-6f);
    for (int k = 0; k < 2; ++k)
    {
        const TRSTransform& saved = k == 0 ? c.root.firstFootGoal : c.root.secondFootGoal;
        // The build raises the weights of pinned feet to 1, though no weight was set before. The
        // goal pass then pulls the legs fully onto the pins.
        EXPECT_EQ(c.second.goals[k].translationWeight, 1.0f);
        EXPECT_EQ(c.second.goals[k].rotationWeight, 1.0f);
        const Float3 side = RotateVector(saved.rotation, Float3{0, 0, 0.05f * scale * (k == 0 ? -1.0f : 1.0f), 0});
        // After the build the goal holds the side offset and the saved foot does not. The goal
        // pass then saves the goal, offset included.
        EXPECT_NEAR(c.second.goals[k].target.translation.x, saved.translation.x + side.x, 1e-6f);
        EXPECT_NEAR(c.second.goals[k].target.translation.z, saved.translation.z + side.z, 1e-6f);
    }

    // A paused step after a moving one keeps the pinned feet where they were.
    SolveHumanoidGoals(*c.rig, c.output, c.root, *c.scratch, false);
    // A copy, because the next build writes to the saved foot.
    const TRSTransform saved = c.root.firstFootGoal;
    c.input.timeStep = 0.0f;
    RigRootState::UpdateRestFlag(c.root, c.input.timeStep);
    // An assertion that stops the test: at rest the feet would not be pinned, and the checks below
    // would say nothing about a pause.
    ASSERT_EQ(c.root.restFlag & 1, 0);
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
    const TRSTransform& foot = c.second.goals[0].target;
    // No time means no budget, and nothing may be divided by that time.
    EXPECT_TRUE(std::isfinite(foot.translation.x) && std::isfinite(foot.translation.z));
    // Both sides include the side offset, so this also fails if a build adds it a second time.
    EXPECT_LT(Distance(foot.translation, saved.translation), 1e-6f);
    EXPECT_LT(RotationDistance(foot.rotation, saved.rotation), 1e-6f);
}

TEST(CharacterPassesTest, GoalPassSolvesOnlyWhenAskedAndSavesTheFeet)
{
    Character c;
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
    const uint32_t n = c.humanoid.NodeCount();
    const auto working = c.Pose(c.scratch->workingPose, n), third = c.Pose(c.scratch->scratchPose, n);
    // With solving turned off the pass leaves these two working poses alone, yet it still saves
    // the feet that the next frame pins to.
    SolveHumanoidGoals(*c.rig, c.output, c.root, *c.scratch, false);
    EXPECT_TRUE(SameBytes(c.scratch->workingPose->transforms.begin(), working.data(), 48 * n));
    EXPECT_TRUE(SameBytes(c.scratch->scratchPose->transforms.begin(), third.data(), 48 * n));
    EXPECT_TRUE(SameBytes(&c.root.firstFootGoal, &c.second.goals[0].target, sizeof(TRSTransform)));
    EXPECT_TRUE(SameBytes(&c.root.secondFootGoal, &c.second.goals[1].target, sizeof(TRSTransform)));

    // Hints recomputed from the pose; a goal solved and every weight cleared.
    c.second.goals[2].translationWeight = 1.0f;
    Float3& hand = c.second.goals[2].target.translation;
    hand.x += 0.1f; // toward the shoulder, within reach
    hand.y += 0.1f;
    // Kept as a copy, since hand refers to the goal that the pass itself works on.
    const Float3 wanted = hand;
    SkeletonPose* entry = c.humanoid.NewPose();
    // Puts the pose under the body's root, so that its global positions share a space with the
    // goals.
    c.scratch->localPose->transforms[0] = c.second.root;
    // Taken before the solve: the hints are expected from the pose as it came in, not from the
    // solved one.
    ComputeGlobalPose(*c.humanoid.skeleton, *c.scratch->localPose, *entry);
    SolveHumanoidGoals(*c.rig, c.output, c.root, *c.scratch, true);
    SkeletonPose* global = c.humanoid.NewPose();
    ComputeGlobalPose(*c.humanoid.skeleton, *c.scratch->localPose, *global);
    // Goal 2 belongs to the limb that ends in bone 17, which has to arrive at the moved target.
    EXPECT_LT(Distance(global->transforms[c.humanoid.Node(17)].translation, wanted), 1e-3f);
    for (int k = 0; k < 4; ++k)
    {
        // A weight left standing would pull the limb again on the next frame.
        EXPECT_EQ(c.second.goals[k].translationWeight, 0.0f);
        const Float4 hint = HumanoidDescription::ComputeHintPosition(c.Description(), *entry, k);
        EXPECT_LT(Distance4(humanoidmath::ToFloat4(c.second.goals[k].hintPosition), hint), 1e-6f) << k;
    }
}

TEST(CharacterPassesTest, WriteBackScattersUnderTheCarrier)
{
    Character c;
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
    TRSTransform root;
    root.translation = Float3{1, 2, 3, 0};
    FinishHumanoidPose(*c.rig, c.output, root, *c.scratch);
    const SkeletonPose& out = *c.output.skeletonPose;
    EXPECT_TRUE(SameBytes(&out.transforms[0], &root, sizeof(TRSTransform)));
    // This node belongs to no humanoid bone, so it must come from the rig's default pose.
    EXPECT_TRUE(SameBytes(&out.transforms[c.ownNode], &c.rigDefault->transforms[c.ownNode], sizeof(TRSTransform)));
    // The carrier keeps its transform (through a global and back).
    EXPECT_LT(Distance(out.transforms[1].translation, c.rigDefault->transforms[1].translation), 1e-6f);
    // Checked with a tolerance, as the way through a global transform and back rounds.
    EXPECT_LT(RotationDistance(out.transforms[1].rotation, c.rigDefault->transforms[1].rotation), 1e-6f);
    // The humanoid's nodes below the hips come from its pose.
    for (uint32_t h = 2; h < c.humanoid.NodeCount(); ++h)
        EXPECT_TRUE(SameBytes(&out.transforms[h + 1], &c.scratch->workingPose->transforms[h], sizeof(TRSTransform)));

    // A rig that does not map the carrier still gets its default pose, root and nodes.
    c.rig->humanoidToRig[0] = -1;
    // Called directly, and reuses the working pose that the finished pass above left in the
    // scratch.
    WriteHumanoidPoseToRig(*c.rig, root, *c.scratch, *c.output.skeletonPose);
    EXPECT_TRUE(SameBytes(&out.transforms[0], &root, sizeof(TRSTransform)));
    // Equal to the byte this time: an unmapped carrier is copied from the default pose and not
    // converted.
    EXPECT_TRUE(SameBytes(&out.transforms[1], &c.rigDefault->transforms[1], sizeof(TRSTransform)));
    EXPECT_TRUE(SameBytes(&out.transforms[3], &c.scratch->workingPose->transforms[2], sizeof(TRSTransform)));
}

namespace
{
// Holds pointers to the characters, because each one's output points into itself and a growing
// vector would move the objects.
struct Crowd
{
    std::vector<std::unique_ptr<Character>> characters;
};
// Has the form that the job system calls. Each index works on its own character alone, so jobs can
// run side by side without locks.
void BuildOne(void* data, uint32_t index)
{
    Character& c = *static_cast<Crowd*>(data)->characters[index];
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
}
} // namespace

TEST(CharacterPassesTest, ParallelBuildsEqualTheSerialOnes)
{
    SetMainThreadId(CurrentThreadId());
    // The queue runs until the end of the test, and every scheduled build must be done before it
    // is shut down.
    StartDefaultJobQueue();
    Crowd parallel, serial;
    for (int i = 0; i < 64; ++i)
        for (Crowd* crowd : {&parallel, &serial})
        {
            crowd->characters.push_back(std::make_unique<Character>());
            Character& c = *crowd->characters.back();
            c.input.pinningPass = 1;
            c.input.footPinning = 1;
            c.root.restFlag = 0;
            // Together with the root position and the foot speed, this makes the characters
            // differ, so a job given the wrong index shows up. The index wraps at 52: character 60
            // sets value 8 to 0.6.
            c.first.values[i % 52] = 0.01f * float(i);
            c.root.rootTransform.translation = Float3{float(i), 0, 0, 0};
            c.motion.firstGoalSpeed = 0.1f * float(i);
        }
    JobGroup fence;
    // The jobs may already run while the loop below builds the other crowd, which shares no
    // character with this one.
    ScheduleParallelJob(fence, BuildOne, &parallel, 64, nullptr, 0);
    for (uint32_t i = 0; i < 64; ++i)
        BuildOne(&serial, i);
    // Nothing in the parallel crowd may be read, or go out of scope, before this returns.
    WaitForJobGroup(fence);
    for (uint32_t i = 0; i < 64; ++i)
    {
        Character &p = *parallel.characters[i], &s = *serial.characters[i];
        // No tolerance, as both builds do the same arithmetic on the same input, whichever thread
        // runs them.
        EXPECT_TRUE(SameBytes(&p.second, &s.second, sizeof(BodyPose))) << i;
        EXPECT_TRUE(SameBytes(&p.root, &s.root, sizeof(RigRootState))) << i;
        EXPECT_TRUE(SameBytes(p.scratch->localPose->transforms.begin(), s.scratch->localPose->transforms.begin(),
                              48 * p.humanoid.NodeCount()))
            << i;
    }
    ShutdownDefaultJobQueue();
}

TEST(CharacterPassesTest, PlantedFootStaysWhileTheAnimationSlides)
{
    // Stepping in place for 60 steps: each foot is planted for 30 steps while
    // its animation jitters by a centimetre, and swings forward for the other 30.
  // With a foot side offset too: the feet stand apart, and stay.
  for (float sideOffset : {0.0f, 0.05f})
  {
    Character c;
    c.input.pinningPass = 1;
    c.input.footPinning = 1;
    c.humanoid.description->tuning[7] = sideOffset;
    // The clip's pose before any pass. Every step starts from it again, because the passes clear
    // weights and overwrite goals.
    const BodyPose base = c.second;
    const float dt = c.input.timeStep;
    Float3 planted[2] = {};
    float swing[2] = {0.0f, 0.0f};
    float lastSwing = 0.0f;
    for (int step = 0; step < 60; ++step)
    {
        const int plantedFoot = step < 30 ? 0 : 1;
        c.second = base;
        for (int k = 0; k < 2; ++k)
        {
            Float3& t = c.second.goals[k].target.translation;
            if (k == plantedFoot)
                t.z += (step % 2 == 0 ? 0.01f : -0.01f);
            else
                t.z += (swing[k] += 0.5f * dt);
        }
        RootMotionState::Reset(c.motion);
        c.motion.deltaTime = dt;
        // The speeds and deltas describe the same movement as the goals above: 0.5 per second for
        // the swinging foot. The planted foot gets 0 in spite of its jitter, and that is what
        // holds it.
        c.motion.firstGoalSpeed = plantedFoot == 0 ? 0.0f : 0.5f;
        c.motion.secondGoalSpeed = plantedFoot == 1 ? 0.0f : 0.5f;
        c.motion.firstGoalDelta.translation = Float3{0, 0, plantedFoot == 0 ? 0.0f : 0.5f * dt, 0};
        c.motion.secondGoalDelta.translation = Float3{0, 0, plantedFoot == 1 ? 0.0f : 0.5f * dt, 0};
        // The order matters: the root motion sets the step, the build pins the feet with it, and
        // the goal pass saves them for the next round. Only then does the root move and the rest
        // flag follow.
        ApplyHumanoidRootMotion(c, c.input, c.root, *c.scratch, c.output);
        BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
        SolveHumanoidGoals(*c.rig, c.output, c.root, *c.scratch, false);
        c.root.rootTransform = c.scratch->rootAfterStep;
        RigRootState::UpdateRestFlag(c.root, dt);

        const TRSTransform& saved = plantedFoot == 0 ? c.root.firstFootGoal : c.root.secondFootGoal;
        const TRSTransform& swinging = plantedFoot == 0 ? c.root.secondFootGoal : c.root.firstFootGoal;
        // At step 0 there is no earlier position, and at step 30 the feet change roles, so the
        // last one belongs to the other foot.
        if (step > 0 && step != 30)
        {
            EXPECT_GT(swinging.translation.z, lastSwing) << "the swinging foot follows its animation, step " << step;
        }
        lastSwing = swinging.translation.z;
        // The first step of each phase fixes the spot that the other 29 have to keep.
        if (step == 0 || step == 30)
            planted[plantedFoot] = saved.translation;
        else
        {
            // The tolerance is a hundredth of the jitter, so a foot that followed its animation
            // would fail at once.
            EXPECT_LT(Distance(saved.translation, planted[plantedFoot]), 1e-4f) << "step " << step << " offset " << sideOffset;
        }
    }
    // Makes sure that the swing was a real one: 30 steps of 0.5 / 60 add up to 0.25.
    EXPECT_GT(swing[1], 0.2f);
  }
}
