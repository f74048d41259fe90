/*
 * Drives animation states through hand-picked clock times and checks where their time, weight,
 * event cursor and flags end up. Advance takes an absolute clock time and the state derives its
 * step from the previous one, so the calls within a test build on each other. The fixture supplies
 * the player and the clips, and its recorder notes an event before it runs the test's handler, so
 * a handler can change the state in the middle of an advance. The fired list and the handler are
 * static, so loops over cases clear the list themselves.
 */
#include "LegacyPlayerTestSupport.h"
#include "support/LogCapture.h"

#include <cmath>

namespace
{

using LegacyAnimationStateTest = LegacyPlayerFixture;

TEST_F(LegacyAnimationStateTest, InitStartsAtTheClipStartAndJoinsTheClipsUsers)
{
    ClipAsset* clip = MakeClip(0.0f, 2.0f, {0.5f, 1.5f});
    LegacyAnimationState* state = player->CreateState("walk", clip, kClipWrapOnce);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetName(), "walk");
    EXPECT_EQ(state->GetTime(), 0.0);
    EXPECT_EQ(state->GetWrappedTime(), 0.0f);
    EXPECT_EQ(state->GetWeight(), 0.0f);
    EXPECT_EQ(state->GetSpeed(), kLegacyUnitSpeed);
    EXPECT_EQ(state->GetPlaySpeed(), kLegacyUnitSpeed);
    EXPECT_EQ(state->GetEventCursor(), -1);
    // Index -1 names no event. The first advance does the seek and leaves the mode at 0, which the
    // SetSpeed test relies on.
    EXPECT_EQ(state->GetEventCursorMode(), uint32_t(kEventCursorMustSeek));
    EXPECT_EQ(state->GetChangeFlags(), 3u);
    EXPECT_EQ(state->GetEndTime(), 2.0f) << "a once-playing state ends at the clip's stop";
    EXPECT_EQ(state->GetClipStart(), 0.0f);
    EXPECT_EQ(state->GetClipStop(), 2.0f);
    // The mask picks three bits and expects one, so this also checks that a new state is neither
    // enabled nor a queued clone.
    EXPECT_EQ(state->GetFlags() & (kStateClipHasEvents | kStateQueuedClone | kStateEnabled),
              uint32_t(kStateClipHasEvents));
    // The list links a node that lives inside the state, so a state has to leave the list before
    // its memory goes.
    EXPECT_EQ(clip->GetUsers().next, &state->GetClipUserNode());

    ClipAsset* quiet = MakeClip(0.0f, 1.0f, {});
    LegacyAnimationState clone;
    clone.Init("copy", quiet, 4.0, kClipWrapLoop, true);
    EXPECT_EQ(clone.GetFlags() & (kStateClipHasEvents | kStateQueuedClone), uint32_t(kStateQueuedClone));
    EXPECT_EQ(clone.GetLastTimeStamp(), 4.0);
    EXPECT_EQ(clone.GetEndTime(), kLegacyFarEndTime);

    // Destroyed (out of an update): the clip's users list lets go of it.
    player->AddClip(clip, clip->GetName());
    // Removing the clip takes the state that plays it along, so the state pointer must not be used
    // after this. The clone was never created through the player and does not count.
    player->RemoveClip(clip);
    EXPECT_EQ(player->GetStateCount(), 0u);
    EXPECT_TRUE(clip->GetUsers().IsEmptyList());
}

// The firing of the events in every wrap mode, as one table: each case plays
// a clip over [0, 1] and advances the state to the listed clock times.
TEST_F(LegacyAnimationStateTest, AdvanceFiresTheEventsPassedInEveryWrapMode)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        float speed;
        std::vector<float> events;
        // Absolute clock times, not steps: {0.3, 0.6} makes two steps of 0.3.
        std::vector<double> clock;
        std::vector<std::string> fired;
        // The wrapped time after the last clock value, while the fired names gather over the whole
        // list.
        float wrapped;
    };
    // Backward play leaves the start at once: at 0.3 the time is -0.3, which wraps to 0.7 and has
    // passed e2 at 0.8; at 0.6 it wraps to 0.4 and has passed e1 at 0.5. Ping-pong mirrors
    // instead: 1.4 becomes 0.6 after touching e1 at 1.0, and 1.6 becomes 0.4, passing e0 at 0.5 a
    // second time.
    const Case cases[] = {
        // 0.5 -> 1.7: past the end to 0.8, then from the start to 0.2.
        {"a loop step longer than the clip", kClipWrapLoop, 1.0f, {0.2f, 0.8f}, {0.5, 1.7}, {"e0", "e1", "e0"}, 0.7f},
        {"backward play", kClipWrapLoop, -1.0f, {0.2f, 0.5f, 0.8f}, {0.3, 0.6}, {"e2", "e1"}, 0.4f},
        {"ping-pong through the turning point", kClipWrapPingPong, 1.0f, {0.5f, 1.0f}, {0.8, 1.4, 1.6},
         {"e0", "e1", "e0"}, 0.4f},
        {"ping-pong backward through the start", kClipWrapPingPong, -1.0f, {0.0f, 0.5f}, {0.3, 0.6},
         {"e0", "e1"}, 0.6f},
        // Past the end the once-playing states stop (no fade length): back at the start.
        {"once past the end", kClipWrapOnce, 1.0f, {0.5f, 1.0f}, {0.6, 3.0}, {"e0", "e1"}, 0.0f},
        {"clamp forever stays at the end", kClipWrapClampForever, 1.0f, {0.9f}, {2.0, 3.0}, {"e0"}, 1.0f},
        {"the default mode", kClipWrapDefault, 1.0f, {0.5f}, {0.4, 1.5}, {"e0"}, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FiredEvents().clear();
        LegacyAnimationState* state = Play(MakeClip(0.0f, 1.0f, c.events), c.mode, c.speed);
        for (double now : c.clock)
            state->Advance(now, player);
        EXPECT_EQ(FiredNames(), c.fired);
        EXPECT_NEAR(state->GetWrappedTime(), c.wrapped, 1e-5f);
        for (const FiredEvent& e : FiredEvents())
        {
            EXPECT_EQ(e.state, state);
            EXPECT_EQ(e.player, player);
        }
    }
}

// A clip with one key has no length: every mode keeps the state at the start
// (no NaN time) and the event on it fires once.
TEST_F(LegacyAnimationStateTest, AnEmptyClipRangeKeepsTheStartAndFiresItsEventOnce)
{
    for (int32_t mode : {kClipWrapLoop, kClipWrapPingPong, kClipWrapOnce, kClipWrapDefault})
    {
        SCOPED_TRACE(mode);
        FiredEvents().clear();
        // With start equal to stop, MakeClip sets a single key, which gives the range [1, 1] with
        // the event on it.
        LegacyAnimationState* state = Play(MakeClip(1.0f, 1.0f, {1.0f}), mode);
        ASSERT_EQ(state->GetClipStart(), state->GetClipStop());
        for (double now : {0.5, 1.0, 2.5})
        {
            state->Advance(now, player);
            EXPECT_FALSE(std::isnan(state->GetWrappedTime()));
        }
        // The default mode is held only to a time that is not NaN and to a single firing.
        if (mode != kClipWrapDefault)
        {
            EXPECT_EQ(state->GetWrappedTime(), 1.0f);
        }
        EXPECT_EQ(FiredNames(), std::vector<std::string>{"e0"});
    }
}

TEST_F(LegacyAnimationStateTest, AnUnknownWrapModeLogsOnEveryAdvanceThatMovesTimeAndFiresNothing)
{
    // The event at 0.05 lies inside the first step, from 0 to 0.1, so an empty fired list means
    // that firing was skipped and not that no event was due.
    LegacyAnimationState* state = Play(MakeClip(0.0f, 1.0f, {0.05f}), 3);
    LogCapture log;
    state->Advance(0.1, player);
    state->Advance(0.2, player);
    // The same clock time again gives a step of zero, which logs nothing: three advances, two
    // records.
    state->Advance(0.2, player);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    for (const LogCapture::Record& record : LogCapture::Records())
    {
        EXPECT_EQ(record.mode, 1u);
        EXPECT_EQ(record.line, kUnknownWrapModeLine);
    }
    EXPECT_TRUE(FiredEvents().empty());
}

TEST_F(LegacyAnimationStateTest, AHandlerThatSetsTheTimeEndsTheFiringOfThatAdvance)
{
    LegacyAnimationState* state = Play(MakeClip(0.0f, 1.0f, {0.1f, 0.2f, 0.3f}), kClipWrapLoop);
    // The handler runs at e0, while 0.2 and 0.3 are still ahead in the same advance. Jumping to
    // 0.9 must drop them and must not be overwritten by the 0.5 the advance was heading for.
    EventHandler() = [&](ClipEvent&, Component&, LegacyAnimationState* s) { s->SetTime(0.9); };
    state->Advance(0.5, player);
    EXPECT_EQ(FiredNames(), std::vector<std::string>{"e0"});
    EXPECT_FLOAT_EQ(state->GetWrappedTime(), 0.9f) << "the handler's time is kept";
    EventHandler() = nullptr;
    // The step counts from the clock's 0.5, not from the time the handler set: 0.55 - 0.5 = 0.05,
    // and 0.9 + 0.05 = 0.95. That stays below the loop's end, so e0 does not come round again.
    state->Advance(0.55, player);
    EXPECT_EQ(FiredEvents().size(), 1u) << "nothing is left after 0.9 before the end";
    EXPECT_NEAR(state->GetTime(), 0.95, 1e-6);
}

TEST_F(LegacyAnimationStateTest, AHandlerThatPausesParksOnItsEventAndPlayResumesAfterIt)
{
    LegacyAnimationState* state = Play(MakeClip(0.0f, 1.0f, {0.1f, 0.25f, 0.4f}), kClipWrapLoop);
    EventHandler() = [&](ClipEvent& e, Component&, LegacyAnimationState* s)
    {
        if (e.functionName == "e1")
            s->SetSpeed(0.0f);
    };
    // The step would reach 0.5 and pass all three events, but the pause at e1 holds back e2 at
    // 0.4.
    state->Advance(0.5, player);
    EXPECT_EQ(FiredNames(), (std::vector<std::string>{"e0", "e1"}));
    EXPECT_EQ(state->GetEventCursorMode(), uint32_t(kEventCursorParked));
    EXPECT_EQ(state->GetEventCursor(), 1);
    EXPECT_FLOAT_EQ(state->GetWrappedTime(), 0.25f) << "the time is put back on the event";
    EXPECT_NEAR(state->GetTime(), 0.25, 1e-6);
    // The clock moves on while the speed is 0, and the parked event must not fire again.
    state->Advance(0.7, player);
    EXPECT_EQ(FiredEvents().size(), 2u);
    EventHandler() = nullptr;

    // Leaving speed 0 moves the cursor from the parked index 1 to 2; if it stayed on 1, e1 would
    // fire twice.
    state->SetSpeed(1.0f);
    EXPECT_EQ(state->GetEventCursorMode(), 0u);
    EXPECT_EQ(state->GetEventCursor(), 2);
    // At least 0.2 of clock time has gone by since the last advance, so the time goes from 0.25 to
    // 0.45 or more, past e2 at 0.4.
    state->Advance(0.9, player);
    EXPECT_EQ(FiredNames(), (std::vector<std::string>{"e0", "e1", "e2"})) << "each event once";
}

TEST_F(LegacyAnimationStateTest, SetSpeedSeeksOnASignChangeAndSetsTheEndTimeByWrapMode)
{
    LegacyAnimationState* state = Play(MakeClip(1.0f, 3.0f, {2.0f}), kClipWrapLoop);
    // This advance performs the pending seek, so that a later must-seek mode can come only from a
    // speed change.
    state->Advance(0.5, player);
    ASSERT_EQ(state->GetEventCursorMode(), 0u);
    // A script's normalised speed writes both speeds and nothing else.
    const float endTime = state->GetEndTime();
    state->SetSpeedKeepingCursor(-1.0f);
    EXPECT_EQ(state->GetEventCursorMode(), 0u);
    EXPECT_EQ(state->GetPlaySpeed(), -1.0f);
    EXPECT_EQ(state->GetEndTime(), endTime);
    // The sign is put back first, or the SetSpeed(2.0f) below would itself be a change of
    // direction.
    state->SetSpeedKeepingCursor(1.0f);
    state->SetSpeed(2.0f);
    EXPECT_EQ(state->GetEventCursorMode(), 0u) << "the same direction keeps the cursor";
    state->SetSpeed(-1.0f);
    EXPECT_EQ(state->GetEventCursorMode(), uint32_t(kEventCursorMustSeek));

    struct Case
    {
        int32_t mode;
        float speed;
        float endTime;
    };
    // Over the clip range [1, 3] a once-playing state ends at 3 going forward and at 1 going
    // backward, and speed 0 counts as forward. The modes that do not end get the far end time,
    // with its sign following the direction.
    for (const Case& c : {Case{kClipWrapDefault, 1.0f, 3.0f}, Case{kClipWrapOnce, 0.0f, 3.0f},
                          Case{kClipWrapOnce, -1.0f, 1.0f}, Case{kClipWrapLoop, 1.0f, kLegacyFarEndTime},
                          Case{kClipWrapPingPong, -1.0f, -kLegacyFarEndTime},
                          Case{kClipWrapClampForever, 2.0f, kLegacyFarEndTime}})
    {
        // The speed here is the one the previous case left, and -1 from above for the first case,
        // so the order of the table matters. SetWrapMode is expected to return false while the
        // state plays backward.
        EXPECT_TRUE(state->SetWrapMode(c.mode) == (state->GetSpeed() >= 0.0f));
        state->SetSpeed(c.speed);
        EXPECT_EQ(state->GetEndTime(), c.endTime) << c.mode << " " << c.speed;
    }
}

TEST_F(LegacyAnimationStateTest, AOnceStateFadesOutBeforeItsEndStopsAndSavesItsTime)
{
    LegacyAnimationState* state = Play(MakeClip(0.0f, 1.0f, {}), kClipWrapOnce);
    state->SetWeight(1.0f, false);
    // With the end at 1.0, a fade length of 0.25 puts the start of the fade at 0.75, so the
    // advance to 0.5 leaves the weight alone.
    state->SetAutoFadeLength(0.25f);
    EXPECT_FALSE(state->Advance(0.5, player));
    EXPECT_EQ(state->GetWeight(), 1.0f);
    // 0.1 s into the last quarter second: the fade-out has begun.
    EXPECT_FALSE(state->Advance(0.85, player));
    // 1 - 0.1 / 0.25 = 0.6.
    EXPECT_NEAR(state->GetWeight(), 0.6f, 1e-5f);
    EXPECT_EQ(state->GetFlags() & (kStateFading | kStateEndFadeStarted | kStateStopWhenFaded),
              uint32_t(kStateFading | kStateEndFadeStarted | kStateStopWhenFaded));
    // Advance returns true for the step in which the state stops, and false for the steps before
    // it.
    EXPECT_TRUE(state->Advance(1.1, player));
    EXPECT_EQ(state->GetWeight(), 0.0f);
    EXPECT_FALSE(state->IsEnabled());
    EXPECT_EQ(state->GetFlags() & (kStateFading | kStateEndFadeStarted), 0u);
    // The saved time is held to the clip's stop, 1.0 and not 1.1, while the running time goes back
    // to the start.
    EXPECT_EQ(state->GetStoppedTime(), 1.0f);
    EXPECT_EQ(state->GetTime(), 0.0);

    // Sampled once more at its last time, then back as it was.
    state->BeginSampleStopped();
    // Begin puts in the saved time, the enabled flag and full weight together, and End takes all
    // three out again, so the two calls belong in a pair.
    EXPECT_EQ(state->GetWrappedTime(), 1.0f);
    EXPECT_TRUE(state->IsEnabled());
    EXPECT_EQ(state->GetWeight(), kLegacyFullWeight);
    state->EndSampleStopped();
    EXPECT_EQ(state->GetWrappedTime(), 0.0f);
    EXPECT_FALSE(state->IsEnabled());
    EXPECT_EQ(state->GetWeight(), 0.0f);

    // Without a fade length it stops in the advance that passes the end.
    LegacyAnimationState* abrupt = Play(MakeClip(0.0f, 1.0f, {}), kClipWrapOnce);
    abrupt->SetWeight(1.0f, false);
    EXPECT_TRUE(abrupt->Advance(1.2, player));
    EXPECT_EQ(abrupt->GetWeight(), 0.0f);
    EXPECT_EQ(abrupt->GetStoppedTime(), 1.0f);
}

TEST_F(LegacyAnimationStateTest, CrossFadeKeepsAFasterFadeTowardTheSameWeight)
{
    LegacyAnimationState state;
    state.Init("s", nullptr, 0.0, kClipWrapLoop, false);
    state.CrossFade(1.0f, 0.1f, false);
    // The rate is the distance to the target over the length: (1 - 0) / 0.1 = 10. No advance runs
    // between these calls, so the weight is still 0 for the next ones.
    EXPECT_FLOAT_EQ(state.GetFadeRate(), 10.0f);
    // This fade alone would have the rate 1, so 10 stays, but its request to stop when faded is
    // still taken over.
    state.CrossFade(1.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(state.GetFadeRate(), 10.0f) << "the running fade is faster";
    EXPECT_TRUE(state.GetFlags() & kStateStopWhenFaded);
    // A new target replaces the running fade even though 0.5 / 1 is slower than 10.
    state.CrossFade(0.5f, 1.0f, false);
    EXPECT_FLOAT_EQ(state.GetFadeRate(), 0.5f) << "another target";
    for (float length : {0.0f, kMinimumFadeLength})
    {
        // Back at weight 0 the distance is 1, so both lengths are compared from the same start.
        state.SetWeight(0.0f, false);
        state.CrossFade(1.0f, length, false);
        EXPECT_FLOAT_EQ(state.GetFadeRate(), kInstantFadeFactor) << length;
    }
    // A fade that would not move gets a rate that ends it at the next advance.
    state.SetWeight(1.0f, false);
    // The distance is 0, and a rate of 0 / 1 would never finish the fade.
    state.CrossFade(1.0f, 1.0f, false);
    EXPECT_EQ(state.GetFadeRate(), kReplacementFadeRate);
    // A null player is fine here, since a state without a clip has no event to send.
    EXPECT_FALSE(state.Advance(0.1, nullptr));
    EXPECT_EQ(state.GetWeight(), 1.0f);
    EXPECT_EQ(state.GetFlags() & kStateFading, 0u);
}

TEST_F(LegacyAnimationStateTest, MaskTransformsLimitTheStateToTheirSubtrees)
{
    Transform* root = Make<Transform>();
    Transform* child = Make<Transform>();
    Transform* grandchild = Make<Transform>();
    Transform* other = Make<Transform>();
    root->AppendChild(child);
    child->AppendChild(grandchild);
    ASSERT_TRUE(grandchild->IsChildOf(root));

    LegacyAnimationState state;
    state.Init("s", nullptr, 0.0, kClipWrapLoop, false);
    for (Transform* t : {root, child, grandchild, other})
        EXPECT_TRUE(state.ShouldAnimate(*t)) << "an empty set animates everything";

    state.ClearChangeFlags();
    state.AddMaskTransform(*child, true);
    state.AddMaskTransform(*other, false);
    // The second add for the same transform is ignored, so child stays recursive and grandchild
    // below it stays animated.
    state.AddMaskTransform(*child, false);
    EXPECT_TRUE(state.GetMixingTransforms().at(child->GetInstanceId())) << "the first entry keeps its flag";
    EXPECT_EQ(state.GetChangeFlags(), kStateChangedClipOrMask);
    // A mask reaches downward only; the parent of a listed transform is left out.
    EXPECT_FALSE(state.ShouldAnimate(*root));
    EXPECT_TRUE(state.ShouldAnimate(*child));
    EXPECT_TRUE(state.ShouldAnimate(*grandchild));
    EXPECT_TRUE(state.ShouldAnimate(*other));

    // The entry has to go first, because adding again would keep its old flag.
    state.RemoveMaskTransform(*child);
    state.AddMaskTransform(*child, false);
    EXPECT_FALSE(state.ShouldAnimate(*grandchild)) << "not recursive: the transform alone";

    state.ClearChangeFlags();
    LogCapture log;
    // root was never added: the call logs once with root as the context, and still raises the
    // change flag that was cleared above.
    state.RemoveMaskTransform(*root);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kMaskTransformNotFoundLine);
    EXPECT_EQ(LogCapture::Records()[0].context, root);
    EXPECT_EQ(state.GetChangeFlags(), kStateChangedClipOrMask) << "changed all the same";
}

TEST_F(LegacyAnimationStateTest, AClipChangeReachesEveryUserAndAClipGoingAwayIsForgotten)
{
    ClipAsset* clip = MakeClip(0.0f, 1.0f, {0.5f});
    LegacyAnimationState* first = Play(clip, kClipWrapOnce);
    LegacyAnimationState* second = Play(clip, kClipWrapLoop);
    first->ClearChangeFlags();
    second->ClearChangeFlags();

    clip->events.clear();
    const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(2.0f, 1.0f)};
    clip->floatCurves[0].curve.SetKeys(keys, 2);
    // The fixture's clip change callback carries this to the states in the clip's users list,
    // which read the range and the events again.
    clip->MarkModified();
    for (LegacyAnimationState* state : {first, second})
    {
        EXPECT_EQ(state->GetClipStop(), 2.0f);
        EXPECT_EQ(state->GetFlags() & kStateClipHasEvents, 0u);
        EXPECT_EQ(state->GetChangeFlags(), kStateChangedClipOrMask);
        EXPECT_EQ(state->GetClip(), clip);
    }
    EXPECT_EQ(first->GetEndTime(), 2.0f) << "the once-playing state ends at the new stop";

    // Teardown looks objects up by instance id before destroying them, so a clip destroyed here is
    // not destroyed twice.
    DestroySceneObject(clip);
    for (LegacyAnimationState* state : {first, second})
    {
        EXPECT_EQ(state->GetClip(), nullptr);
        EXPECT_FALSE(state->GetClipUserNode().IsInList());
    }
    // A state without clip still advances, firing nothing.
    first->Advance(0.5, player);
    EXPECT_TRUE(FiredEvents().empty());
}

TEST_F(LegacyAnimationStateTest, TransformWeightsAreOwnedOrSharedAndHugeCountsAreRefused)
{
    LegacyAnimationState owner;
    LegacyAnimationState sharer;
    ASSERT_TRUE(owner.AllocateTransformWeights(8));
    EXPECT_TRUE(owner.GetFlags() & kStateOwnsTransformWeights);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(owner.GetTransformWeights()[i], 0.0f);
    // The sharer takes the same pointer without the ownership flag, so freeing it only drops the
    // pointer and leaves the owner's array in place.
    sharer.ShareTransformWeights(owner);
    EXPECT_EQ(sharer.GetTransformWeights(), owner.GetTransformWeights());
    EXPECT_EQ(sharer.GetFlags() & kStateOwnsTransformWeights, 0u);
    sharer.FreeTransformWeights();
    EXPECT_EQ(sharer.GetTransformWeights(), nullptr);

    LogCapture log;
    // The limit itself is already refused, so the largest accepted count is below it. A refusal
    // also costs the owner its earlier eight weights: the pointer is null afterwards, not the old
    // array.
    for (uint32_t count : {kMaxTransformWeightCount, 0xFFFFFFFFu})
    {
        EXPECT_FALSE(owner.AllocateTransformWeights(count)) << count;
        EXPECT_EQ(owner.GetTransformWeights(), nullptr);
        EXPECT_EQ(owner.GetFlags() & kStateOwnsTransformWeights, 0u);
    }
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kTooManyTransformWeightsLine);
}

} // namespace
