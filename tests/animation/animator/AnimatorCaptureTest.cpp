/*
 * Takes an Animator through recording and playback and checks what each mode does to its speed,
 * its frame output and the posed entities. The full path is BeginCapture on a bound Animator, one
 * recorded frame per StepManually, EndCapture, BeginReplay, SetReplayTime to restore a frame, a
 * step that writes it to the entities, and EndReplay. Some tests write the Animator's fields
 * directly to reach a single branch.
 */
#include "AnimatorDriverFixture.h"

#include "animation/animator/AnimatorConstants.h"

namespace
{

using AnimatorCaptureTest = AnimatorDriverTest;

// Idle turns -1 into 0, while capturing keeps -0.5 and replaying keeps -1. The workspace flag is 1
// just for the negative speed under capture.
TEST_F(AnimatorCaptureTest, ANegativeSpeedIsKeptOnlyWhileRecordingAndStopsTheNodesOwnUpdate)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->HasOwnController());
    ControllerRunData& workspace = *a->ownNode->workspace;
    struct Case
    {
        int32_t mode;
        float set, expected;
        uint8_t updated;
    };
    // The cases share one Animator, so their order counts: 0.5 straight after -0.5 shows that the
    // flag drops back to 0 and does not stick.
    for (const Case& c : {Case{kCaptureIdle, -1.0f, 0.0f, 0}, Case{kCaptureIdle, 0.0f, 0.0f, 0},
                          Case{kCaptureIdle, 2.0f, 2.0f, 0}, Case{kCaptureCapturing, -0.5f, -0.5f, 1},
                          Case{kCaptureCapturing, 0.5f, 0.5f, 0}, Case{kCaptureReplaying, -1.0f, -1.0f, 0}})
    {
        a->captureMode = c.mode;
        a->SetSpeed(c.set);
        EXPECT_EQ(a->GetSpeed(), c.expected) << c.mode << " " << c.set;
        EXPECT_EQ(workspace.flag, c.updated) << c.mode << " " << c.set;
        EXPECT_EQ(a->ownNode->memory->weight, c.expected) << "the node plays at the Animator's speed";
    }
    a->captureMode = kCaptureIdle;
}

TEST_F(AnimatorCaptureTest, ReplayStartsOnlyOutsideARecordingAndEndsWithAForwardSpeed)
{
    Animator* a = AnimatorOn(mover);
    EXPECT_EQ(a->GetReplayTime(), kAnimatorNoTime);
    a->BeginCapture(10);
    EXPECT_EQ(a->captureMode, kCaptureIdle) << "an unbound Animator does not record";
    mover->Activate();
    a->BeginCapture(10);
    EXPECT_EQ(a->captureMode, kCaptureCapturing);
    EXPECT_EQ(a->recording.GetCapacity(), 10);
    EXPECT_EQ(a->GetCaptureFirstTime(), kAnimatorNoTime) << "nothing recorded yet";
    a->BeginReplay();
    EXPECT_EQ(a->captureMode, kCaptureCapturing);
    a->EndCapture();
    a->BeginReplay();
    EXPECT_EQ(a->captureMode, kCaptureReplaying);
    EXPECT_EQ(a->ownNode->workspace->flag, 1);
    a->SetSpeed(-2.0f);
    // Replay kept the -2, but idle allows no negative speed, so ending the replay resets it to 0.
    // The 1.5 set further down survives the same call.
    a->EndReplay();
    EXPECT_EQ(a->captureMode, kCaptureIdle);
    EXPECT_EQ(a->GetSpeed(), 0.0f);
    EXPECT_EQ(a->ownNode->workspace->flag, 0);
    a->SetSpeed(1.5f);
    a->BeginReplay();
    a->EndReplay();
    EXPECT_EQ(a->GetSpeed(), 1.5f);
    EXPECT_EQ(a->GetReplayTime(), kAnimatorNoTime);
    a->SetReplayTime(1.0f);
    EXPECT_EQ(a->replayTime, 0.0f) << "only played back recordings seek";
}

TEST_F(AnimatorCaptureTest, TheWorkspaceBecomesOneBlockOnce)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_EQ(a->ownNode->workspaceBlockSize, 0);
    a->EnsureOutputCopy();
    EXPECT_NE(a->main.blobSize, 0u);
    const ControllerRunData* block = a->ownNode->workspace;
    EXPECT_GT(a->ownNode->workspaceBlockSize, 0);
    a->EnsureOutputCopy();
    EXPECT_EQ(a->ownNode->workspace, block);
}

TEST_F(AnimatorCaptureTest, ASeekWritesTheRecordedFrameOutputInPlaceElseInAFreshBlockElseStops)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    a->BeginCapture(4);
    for (int frame = 0; frame < 3; ++frame)
    {
        T(mover)->SetWorldPosition(Vector3(float(frame), 0.0f, 0.0f));
        a->StepManually(0.1f);
    }
    ASSERT_EQ(a->recording.GetLast(), 2);
    const auto recordedX = [&](int frame)
    {
        return static_cast<const RigRootState*>(a->recording.GetEntries()[size_t(frame)].stateSnapshot)
            ->rootTransform.translation.x;
    };
    ASSERT_NE(recordedX(1), recordedX(2)) << "each frame keeps its own root";
    a->EndCapture();
    a->BeginReplay();
    const float at1 = a->recording.GetEntries()[1].time;

    // In place: the frame output stays the same block.
    RigRootState* block = a->main.frameOutput;
    // Frames are 0.1 s apart, so 0.05 s past frame 1 still picks frame 1, and the remaining 0.05
    // becomes replayStep.
    a->SetReplayTime(at1 + 0.05f);
    EXPECT_EQ(a->main.frameOutput, block);
    EXPECT_EQ(a->main.frameOutput->rootTransform.translation.x, recordedX(1));
    EXPECT_NEAR(a->replayStep, 0.05f, 1e-6f);

    // No block to write over: a fresh one of the stored size.
    a->graphAllocator.Deallocate(a->main.frameOutput);
    a->main.frameOutput = nullptr;
    // 10 s lies far past the last frame at 0.2 s: that frame is restored, yet the replay time is
    // not clamped.
    a->SetReplayTime(10.0f);
    ASSERT_NE(a->main.frameOutput, nullptr);
    EXPECT_EQ(a->main.frameOutput->rootTransform.translation.x, recordedX(2));
    EXPECT_EQ(a->GetReplayTime(), 10.0f);

    // A stored size too small for the frame: nothing is put back and the
    // frame output keeps what it held.
    const uint32_t stored = a->main.blobSize;
    block = a->main.frameOutput;
    a->main.blobSize = 16;
    a->SetReplayTime(at1);
    EXPECT_EQ(a->GetReplayTime(), 0.0f);
    EXPECT_EQ(a->replayStep, 0.0f);
    EXPECT_EQ(a->main.frameOutput, block);
    EXPECT_EQ(a->main.frameOutput->rootTransform.translation.x, recordedX(2));
    // The true size goes back before EndReplay and teardown run.
    a->main.blobSize = stored;
    a->EndReplay();
}

TEST_F(AnimatorCaptureTest, ARecordingOfSixtyFramesPlayedBackAtFrameThirtyPosesFrameThirty)
{
    // State 1 holds "child" at (1, 2, 3), state 2 at (5, 0, 0): the cross-fade
    // that the trigger starts at frame 10 moves it over 0.25 s.
    MachineBuilder m;
    // The definition is allocated from m, so m has to outlive the Animator's binding; the Clear at
    // the end sees to that.
    ControllerDef* definition = CrossFadeDefinition(m);
    ClipAsset* second = ConstantClip("child", 5, 0, 0);
    auto* asset = MakeLoose<DriverController>();
    asset->def = definition;
    InstanceId clipIds[] = {clip->GetInstanceId(), second->GetInstanceId()};
    for (InstanceId id : clipIds)
        asset->clipIds.PushBack(id);
    ClipBindingSet* set = BuildClipBindingSet(clipIds, 2, definition, setAllocator);
    asset->clipSet = set;

    Animator* a = AnimatorOn(mover, false);
    a->controller = asset->GetInstanceId();
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    a->BeginCapture(60);
    std::vector<Vector3> recorded;
    for (int frame = 0; frame < 60; ++frame)
    {
        if (frame == 10)
            a->ArmTrigger(kJump);
        // The entity walks; each frame records where it stood.
        T(mover)->SetWorldPosition(Vector3(0.1f * float(frame), 0.0f, 0.0f));
        a->StepManually(0.01f);
        recorded.push_back(T(child)->GetLocalPosition());
    }
    ASSERT_EQ(a->recording.GetLast(), 59);
    EXPECT_EQ(a->GetCaptureFirstTime(), 0.0f);
    EXPECT_NEAR(a->GetCaptureLastTime(), 0.59f, 1e-4f);
    // Frame 10 starts the fade and each later step adds 0.01 s, so frame 30 is 0.2 s into 0.25 s:
    // 80 %, with x near 1 + 0.8 * 4 = 4.2.
    ASSERT_NE(recorded[30], recorded[29]) << "frame 30 lies inside the cross-fade";
    ASSERT_NE(recorded[30], recorded[59]);

    a->EndCapture();
    a->BeginReplay();
    const float at = a->recording.GetEntries()[30].time;
    a->SetReplayTime(at);
    EXPECT_EQ(a->recording.GetCurrent(), 30);
    EXPECT_EQ(a->GetReplayTime(), at);
    EXPECT_EQ(a->replayStep, 0.0f);
    const auto* snapshot = static_cast<const ControllerRunData*>(a->recording.GetEntries()[30].extraSnapshot);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->stateMachines[0].Get()->restored, 1)
        << "the seek marks the recorded machines restored";
    // Zeroed so that a match with frame 30 can come from the replayed step alone.
    T(child)->SetLocalPosition(Vector3(0, 0, 0));
    // The entity still stands at 5.9 from frame 59; with root motion on, the step carries it back
    // to 0.1 * 30 = 3.
    a->moveByRootMotion = 1;
    // Fading on by this 0.01 s would shift x by 0.16, so the 1e-4 tolerance below shows that the
    // step plays frame 30 itself.
    a->StepManually(0.01f);
    EXPECT_NEAR(T(mover)->GetWorldPosition().x, 3.0f, 1e-4f) << "the entity stands where frame 30 left it";
    const Vector3 played = T(child)->GetLocalPosition();
    EXPECT_NEAR(played.x, recorded[30].x, 1e-4f);
    EXPECT_NEAR(played.y, recorded[30].y, 1e-4f);
    EXPECT_NEAR(played.z, recorded[30].z, 1e-4f);
    EXPECT_EQ(a->recording.GetLast(), 59) << "playing back records nothing";

    a->EndReplay();
    // Unbind first: the bindings were built from this set, which is freed next.
    a->Clear();
    FreeClipBindingSet(set, setAllocator);
}

} // namespace
