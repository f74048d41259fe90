/*
 * Drives root motion by hand on a bound Animator: body part alignment, the root step made from a
 * motion record, and the frame values around them. AlignBodyPart picks a time window in the
 * current state's loop, UpdateBodyPartAlign works out the share of the way to go or ends the
 * match, and ComputeRootMotion applies the result to the root transform. The tests keep that order
 * and set the state machine's run data and the motion record directly instead of stepping frames,
 * so the expected numbers follow from a few chosen inputs.
 */
#include "AnimatorDriverFixture.h"

#include "animation/animator/AnimatorConstants.h"
#include "animation/pose/RootMotionState.h"

namespace
{

// Still needs the machine's loop flag and moveByRootMotion set before activation, because binding
// builds the evaluation memory from them.
class AnimatorRootMotionTest : public AnimatorDriverTest
{
protected:
    // A bound Animator whose rig names its root, at the origin, its motion
    // record still for a 0.5 s frame, in layer 0's looping state at time t.
    Animator* Still(float t)
    {
        // The first state loops, so a passed window waits for the next loop.
        machine->states[0].Get()->clipPlayerFlag = 1;
        Animator* a = AnimatorOn(mover);
        // Moving by root motion gives the evaluation a motion record.
        a->moveByRootMotion = 1;
        mover->Activate();
        EXPECT_TRUE(a->IsBound());
        a->main.rigData->rootNode = 0;
        // A still record leaves the alignment as the sole source of movement. The delta time is
        // written after the reset, so the reset cannot overwrite it.
        RootMotionState::Reset(*a->main.evaluationMemory->motion);
        a->main.evaluationMemory->motion->deltaTime = 0.5f;
        Run(a).currentTime = t;
        Run(a).currentDuration = 1.0f;
        return a;
    }
    // Valid once the Animator is bound, since ownNode and its workspace are read without a check.
    static StateMachineRunData& Run(Animator* a) { return *a->ownNode->workspace->stateMachines[0].Get(); }
};

TEST_F(AnimatorRootMotionTest, AlignmentWindowsFollowTheStatesLoopAndBadRequestsAreIgnored)
{
    Animator* a = Still(3.5f);
    struct Case
    {
        float now, start, target;
    };
    // The window 0.2 to 0.8 is placed in the loop of the current time. At 3.5 it is open, so the
    // match starts now and ends at 3.8. At 3.9 it has passed and moves on to 4.2 and 4.8. At 3.1
    // it lies ahead, at 3.2 and 3.8.
    for (const Case& c : {Case{3.5f, 3.5f, 3.8f}, Case{3.9f, 4.2f, 4.8f}, Case{3.1f, 3.2f, 3.8f}})
    {
        Run(a).currentTime = c.now;
        a->AlignBodyPart(Vector3(1, 0, 0), Quaternion::Identity(), 0, Vector3(1, 1, 1), 0.0f, 0.2f, 0.8f);
        ASSERT_TRUE(a->IsAligningBodyPart()) << c.now;
        EXPECT_NEAR(a->partAlign.startTime, c.start, 1e-5f) << c.now;
        EXPECT_NEAR(a->main.frameInput->targetNormalizedTime, c.target, 1e-5f) << c.now;
        EXPECT_EQ(a->partAlign.stateId, 1);
        EXPECT_EQ(a->main.frameInput->targetIndex, 0);
        // Ending without completion drops the match at once and restores the idle values, so the
        // next case starts from nothing.
        a->EndBodyPartAlign(false);
        EXPECT_FALSE(a->IsAligningBodyPart());
        EXPECT_EQ(a->partAlign.startTime, kAnimatorNoTime);
        EXPECT_EQ(a->partAlign.stateId, -1);
    }
    // Body part 6 is no body part; nothing starts during a transition.
    a->AlignBodyPart(Vector3(1, 0, 0), Quaternion::Identity(), 6, Vector3(1, 1, 1), 0.0f, 0.2f, 0.8f);
    EXPECT_FALSE(a->IsAligningBodyPart());
    Run(a).inTransition = 1;
    a->AlignBodyPart(Vector3(1, 0, 0), Quaternion::Identity(), 0, Vector3(1, 1, 1), 0.0f, 0.2f, 0.8f);
    EXPECT_FALSE(a->IsAligningBodyPart());
    Run(a).inTransition = 0;
    // A state that does not loop has no later window.
    machine->states[0].Get()->clipPlayerFlag = 0;
    // The time is still 3.1 from the last case. Without looping, the window keeps to 0.2 and 0.8,
    // which has passed.
    a->AlignBodyPart(Vector3(1, 0, 0), Quaternion::Identity(), 0, Vector3(1, 1, 1), 0.0f, 0.2f, 0.8f);
    EXPECT_FALSE(a->IsAligningBodyPart());
}

TEST_F(AnimatorRootMotionTest, AnAlignmentStepsTheRootTowardTheTargetByTheShareOfTheWindowLeft)
{
    Animator* a = Still(3.5f);
    a->AlignBodyPart(Vector3(4, 0, 0), Quaternion::Identity(), 0, Vector3(1, 1, 1), 0.0f, 0.2f, 0.8f);
    ASSERT_TRUE(a->IsAligningBodyPart());
    // 0.1 s of a 1 s state: a step of 0.1 of the 0.4 left to 3.8 is a quarter.
    a->main.frameInput->deltaTime = 0.1f;
    // The update has to run first, because it prepares the step that ComputeRootMotion then adds
    // to the root.
    a->UpdateBodyPartAlign();
    a->ComputeRootMotion();
    EXPECT_NEAR(a->main.frameOutput->rootTransform.translation.x, 1.0f, 1e-4f);
    EXPECT_NEAR(a->rootLinearRate.x, 2.0f, 1e-4f) << "a quarter of 4 over the 0.5 s frame";
    EXPECT_TRUE(a->IsAligningBodyPart());

    // Completing now snaps onto the target and ends the match.
    a->EndBodyPartAlign(true);
    EXPECT_TRUE(a->IsAligningBodyPart());
    // The record is made still again, so the way from 1 to 4 is covered by the snap alone.
    RootMotionState::Reset(*a->main.evaluationMemory->motion);
    a->main.evaluationMemory->motion->deltaTime = 0.5f;
    a->UpdateBodyPartAlign();
    a->ComputeRootMotion();
    EXPECT_NEAR(a->main.frameOutput->rootTransform.translation.x, 4.0f, 1e-4f);
    EXPECT_FALSE(a->IsAligningBodyPart());
}

TEST_F(AnimatorRootMotionTest, TheRotationWeightTurnsTheRootOntoTheTargetRotation)
{
    Animator* a = Still(3.5f);
    // Equal y and w parts, once normalised, are a turn of 90 degrees about the y axis.
    const Quaternion quarter = Normalize(Quaternion{0.0f, 1.0f, 0.0f, 1.0f});
    a->AlignBodyPart(Vector3(0, 0, 0), quarter, 0, Vector3(1, 1, 1), 1.0f, 0.2f, 0.8f);
    a->EndBodyPartAlign(true);
    a->UpdateBodyPartAlign();
    a->ComputeRootMotion();
    const Float4& r = a->main.frameOutput->rootTransform.rotation;
    // A quaternion and its negation are the same rotation, so the size of the dot product is
    // compared and not its sign.
    EXPECT_NEAR(std::fabs(Dot(Quaternion{r.x, r.y, r.z, r.w}, quarter)), 1.0f, 1e-4f);
    EXPECT_FALSE(a->IsAligningBodyPart());
}

TEST_F(AnimatorRootMotionTest, AStateWithoutLengthCompletesTheMatchInsteadOfMovingToNaN)
{
    Animator* a = Still(3.5f);
    a->AlignBodyPart(Vector3(4, 0, 0), Quaternion::Identity(), 0, Vector3(1, 1, 1), 0.0f, 0.2f, 0.8f);
    // The length is removed after the match has started. Progress is measured in state lengths, so
    // a length of 0 would mean a division by zero, and the match must complete on its target
    // instead.
    Run(a).currentDuration = 0.0f;
    a->main.frameInput->deltaTime = 0.1f;
    a->UpdateBodyPartAlign();
    a->ComputeRootMotion();
    const float x = a->main.frameOutput->rootTransform.translation.x;
    EXPECT_FALSE(std::isnan(x));
    EXPECT_NEAR(x, 4.0f, 1e-4f);
    EXPECT_FALSE(a->IsAligningBodyPart());
}

TEST_F(AnimatorRootMotionTest, LeavingTheMatchedStateCompletesTheMatch)
{
    Animator* a = Still(3.5f);
    a->AlignBodyPart(Vector3(4, 0, 0), Quaternion::Identity(), 0, Vector3(1, 1, 1), 0.0f, 0.2f, 0.8f);
    EXPECT_TRUE(a->IsAlignStateCurrent());
    // The match was made for the state at index 0, whose id is 1. Moving to index 1 breaks that
    // link, and the next update ends the match.
    Run(a).currentState = 1;
    EXPECT_FALSE(a->IsAlignStateCurrent());
    a->UpdateBodyPartAlign();
    EXPECT_FALSE(a->IsAligningBodyPart());
}

TEST_F(AnimatorRootMotionTest, WithoutAHumanoidRigAMotionRecordMovesTheRootAtScaleOne)
{
    // No root node named in the rig: the motion record alone makes the root generic.
    Animator* a = Still(0.0f);
    a->main.rigData->rootNode = -1;
    // The context is a stored result, so it has to be filled again after the root node or the
    // motion record changes.
    a->FillEvaluationContext();
    ASSERT_EQ(a->context.genericRoot, 1);
    a->outputRootMotion = 0;
    a->main.evaluationMemory->motion->velocity = Float4{2.0f, 0.0f, 0.0f, 0.0f};
    // A velocity of 2 over the 0.5 s frame gives a step of 1, which reaches the root unscaled.
    a->ComputeRootMotion();
    EXPECT_NEAR(a->rootStep.x, 1.0f, 1e-6f);
    EXPECT_NEAR(a->main.frameOutput->rootTransform.translation.x, 1.0f, 1e-6f);

    // Without a motion record there is nothing to move by.
    RootMotionState* motion = a->main.evaluationMemory->motion;
    a->main.evaluationMemory->motion = nullptr;
    a->FillEvaluationContext();
    EXPECT_EQ(a->context.genericRoot, 0);
    // The record goes back to the evaluation memory it was taken from, so teardown finds it there.
    a->main.evaluationMemory->motion = motion;
}

TEST_F(AnimatorRootMotionTest, TheOutputRootMotionSwitchAloneGivesTheRatesButKeepsTheRoot)
{
    Animator* a = Still(0.0f);
    a->context.genericRoot = 0;
    a->outputRootMotion = 1;
    a->main.evaluationMemory->motion->velocity = Float4{2.0f, 0.0f, 0.0f, 0.0f};
    // The rate and the step are computed as usual, 2 and 2 * 0.5 = 1, but with genericRoot at 0
    // they are not applied to the root transform.
    a->ComputeRootMotion();
    EXPECT_NEAR(a->rootLinearRate.x, 2.0f, 1e-6f);
    EXPECT_NEAR(a->rootStep.x, 1.0f, 1e-6f);
    EXPECT_EQ(a->main.frameOutput->rootTransform.translation.x, 0.0f);
}

TEST_F(AnimatorRootMotionTest, FrameValuesAndRigQueriesAnswerNeutrallyWithoutBindingOrRig)
{
    // The mover is not active yet, so each getter has to answer without bindings: zero, identity
    // or false, and 1 for the body scale, which leaves a product unchanged.
    Animator* a = AnimatorOn(mover);
    EXPECT_EQ(a->GetRootPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(a->GetRootRotation(), Quaternion::Identity());
    EXPECT_EQ(a->GetRootMotionWeight(), 0.0f);
    EXPECT_EQ(a->GetFrameInputWeight(), 0.0f);
    EXPECT_FALSE(a->GetPoseSwitch());
    EXPECT_FALSE(a->IsRigValid());
    EXPECT_FALSE(a->IsHumanoid());
    EXPECT_FALSE(a->HasRigRoot());
    EXPECT_EQ(a->GetBodyScale(), 1.0f);
    EXPECT_EQ(a->GetRigBodyLengthA(), 0.0f);
    EXPECT_EQ(a->GetRigBodyLengthB(), 0.0f);

    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    a->SetRootPosition(Vector3(1, 2, 3));
    EXPECT_EQ(a->GetRootPosition(), Vector3(1, 2, 3));
    a->SetRootRotation(Quaternion{0.0f, 0.0f, 0.0f, 2.0f});
    EXPECT_EQ(a->GetRootRotation(), Quaternion::Identity()) << "read back normalised";
    a->SetPoseSwitch(true);
    a->SetFrameInputSwitch(true);
    a->SetFrameInputWeight(0.5f);
    EXPECT_TRUE(a->GetPoseSwitch());
    EXPECT_TRUE(a->GetFrameInputSwitch());
    EXPECT_EQ(a->GetFrameInputWeight(), 0.5f);
    a->SetPredictedPart(3, 0.75f);
    EXPECT_EQ(a->main.frameInput->targetIndex, 3);
    EXPECT_EQ(a->main.frameInput->targetNormalizedTime, 0.75f);
    // An index outside the body parts leaves the earlier prediction in place instead of clearing
    // it.
    a->SetPredictedPart(6, 0.5f);
    EXPECT_EQ(a->main.frameInput->targetIndex, 3) << "6 is no body part";
}

} // namespace
