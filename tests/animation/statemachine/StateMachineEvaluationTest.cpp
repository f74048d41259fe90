/*
 * Checks the state machine evaluation by building small machines by hand, stepping them by chosen
 * times and comparing run data, output and mixer weights with worked values. Start builds the run
 * data, output, scratch and graph for one machine; Step then passes them all to
 * EvaluateStateMachine, which advances the run data and rewires the graph in place. Parameters are
 * set through the builder, whose value array the input points to, so a change between two steps is
 * seen by the next step. Conditions, exit times and junctions are also tested by direct calls
 * without a step. The tests at the end add real clip assets and a flat copy of the run data.
 */
#include "StateMachineTestSupport.h"

#include "animation/statemachine/StateMachineEvaluation.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace
{

// The ids are arbitrary but distinct, and 0 is left out because a state uses parameter id 0 to say
// that no parameter overrides its value. The tests use 999 as an id that the schema does not hold.
enum : uint32_t
{
    kFloatId = 11,
    kIntId = 12,
    kBoolId = 13,
    kTriggerId = 14,
    kSpeedId = 15,
    kCycleId = 16,
    kMirrorId = 17,
};

// Stands in for the evaluation's stop callback and records each notification in order. With
// stopOnNotify set, the first notification turns running off, so the next ContinueEvaluation
// answers false; running then stays off until a test sets it again.
struct FakeListener final : StateMachineListener
{
    bool running = true;
    bool listeners = true;
    bool stopOnNotify = false;
    std::vector<std::tuple<uint32_t, int32_t, uint32_t>> notified;

    bool ContinueEvaluation() override { return running; }
    bool HasListeners() override { return listeners; }
    bool NotifyStateMachine(uint32_t id, int32_t context, uint32_t kind) override
    {
        notified.emplace_back(id, context, kind);
        if (stopOnNotify)
            running = false;
        return true;
    }
};

class StateMachineEvaluationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Indices count per storage kind, in this order: the floats kFloatId, kSpeedId and
        // kCycleId get 0, 1 and 2, and the booleans kBoolId, kTriggerId and kMirrorId get 0, 1 and
        // 2. The consumed array is indexed by the boolean index, so its four bytes cover the
        // three.
        b.Parameters({{kFloatId, kValueFloat},
                      {kIntId, kValueInteger},
                      {kBoolId, kValueBoolean},
                      {kTriggerId, kValueTrigger},
                      {kSpeedId, kValueFloat},
                      {kCycleId, kValueFloat},
                      {kMirrorId, kValueBoolean}});
    }
    void TearDown() override
    {
        // A test that never called Start leaves graph null, which delete accepts. The records need
        // no release here, since they belong to the builder's allocator.
        delete graph;
        PhaseScheduler& scheduler = GetPhaseScheduler();
        scheduler.RunPhase(0);
    }

    // Run records, scratch and a graph for the machine.
    void Start(StateMachineDef* built, uint32_t clipsPerState = 1)
    {
        // Must run after the parameters exist, because scratch and input take the schema and value
        // pointers as they are now. The input keeps pointers to fixture members, so tests can edit
        // info, listener or the values later without calling Start again. setWeights has four
        // entries, which limits a machine here to four motion sets.
        machine = built;
        graph = new SmallGraph(machine->trackCount, clipsPerState);
        run = CreateStateMachineRunData(*machine, b.allocator);
        output = CreateStateMachineOutput(b.allocator);
        scratch = CreateStateMachineScratch(*machine, 8, b.allocator);
        scratch->parameterSchema = b.schema;
        scratch->consumedTriggers = consumed;
        output->topMixers = graph->tops.data();
        input.parameters = b.values;
        input.transitionInfo = &info;
        input.stopCallback = &listener;
        input.notificationContext = 77;
        input.motionSetWeights = setWeights;
    }
    void Step(float dt)
    {
        input.deltaTime = dt;
        EvaluateStateMachine(*machine, input, *output, *run, *scratch);
    }
    // Steps until the current state's time reaches t (state durations are 1 s).
    void StepTo(float t)
    {
        Step(t - run->currentTime);
    }

    MachineBuilder b;
    StateMachineDef* machine = nullptr;
    SmallGraph* graph = nullptr;
    StateMachineRunData* run = nullptr;
    StateMachineOutput* output = nullptr;
    StateMachineScratch* scratch = nullptr;
    uint8_t consumed[4] = {};
    float setWeights[4] = {1, 1, 1, 1};
    TransitionInfo info;
    FakeListener listener;
    StateMachineInput input;
};

TEST_F(StateMachineEvaluationTest, ConditionsHoldByModeAndParameterKind)
{
    b.SetFloat(kFloatId, 1.0f);
    b.SetInt(kIntId, 3);
    b.SetBool(kBoolId, true);
    struct Case
    {
        // The cases fix what the modes do: 1 holds for a set bool, 2 for a cleared one, 3 is
        // greater, 4 is less, 6 is equal and 7 is not equal, the last two for integers only. Modes
        // 5 and 8 hold for nothing tested here.
        uint32_t mode, id;
        float threshold;
        bool holds;
    };
    // A mode that does not suit the parameter's kind gives false instead of an error: float 1.0
    // fails both "equal to 1.0" and "not equal to 2.0". An unknown id fails mode 2 as well as mode
    // 1, so a missing parameter is not read as a cleared bool.
    const Case cases[] = {
        {3, kFloatId, 1.0f, false}, {3, kFloatId, 0.5f, true},  {4, kFloatId, 1.5f, true},
        {6, kFloatId, 1.0f, false}, {7, kFloatId, 2.0f, false}, {1, kFloatId, 0.0f, false},
        {6, kIntId, 3.0f, true},    {7, kIntId, 3.0f, false},   {3, kIntId, 2.5f, true},
        {4, kIntId, 3.0f, false},   {1, kIntId, 0.0f, false},   {1, kBoolId, 0.0f, true},
        {2, kBoolId, 0.0f, false},  {3, kBoolId, 0.0f, false},  {5, kIntId, 3.0f, false},
        {1, 999, 0.0f, false},      {2, 999, 0.0f, false},
        // Strict comparisons; an int is compared as a float (3 > 2 holds, 3 > 3 does not).
        {3, kIntId, 2.0f, true},    {3, kIntId, 3.0f, false},   {4, kFloatId, 1.0f, false},
        {4, kIntId, 3.5f, true},    {1, kTriggerId, 0.0f, false}, {2, kTriggerId, 0.0f, true},
        {3, kTriggerId, -1.0f, false}, {8, kIntId, 3.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateCondition(*b.Condition(c.mode, c.id, c.threshold), b.schema, b.values), c.holds)
            << c.mode << " " << c.id << " " << c.threshold;
    // A trigger reads like a bool.
    b.SetBool(kTriggerId, true);
    EXPECT_TRUE(EvaluateCondition(*b.Condition(1, kTriggerId, 0), b.schema, b.values));
    EXPECT_FALSE(EvaluateCondition(*b.Condition(2, kTriggerId, 0), b.schema, b.values));
}

TEST_F(StateMachineEvaluationTest, ExitTimesFireWhenTheWindowCrossesThemInEveryLoop)
{
    struct Case
    {
        float exit, before, now;
        bool fires;
        float overshoot;
    };
    // An exit time below 1 repeats in each loop: 0.9 is met again at 1.9, inside the window 1.85
    // to 1.95, with 0.05 left over. The window 0.95 to 1.05 holds neither 0.9 nor 1.9. An exit
    // time above 1 counts from the start and fires once, so 1.5 is not met again at 2.5.
    const Case cases[] = {
        {0.9f, 0.85f, 0.95f, true, 0.05f}, {0.9f, 1.85f, 1.95f, true, 0.05f}, {0.9f, 0.95f, 1.05f, false, 0.0f},
        {0.1f, 0.95f, 1.15f, true, 0.05f}, {1.5f, 1.4f, 1.6f, true, 0.1f},    {1.5f, 2.4f, 2.6f, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        const TransitionTest test =
            TestTransition(*b.ExitTransition(1, c.exit), TransitionWindow{c.before, c.now}, b.schema, b.values);
        EXPECT_EQ(test.valid, c.fires) << c.exit << " " << c.before;
        if (c.fires)
        {
            EXPECT_NEAR(test.overshoot, c.overshoot, 1e-5f) << c.exit << " " << c.before;
        }
    }
    // No exit time and no conditions never fires.
    EXPECT_FALSE(TestTransition(*b.Transition(1), TransitionWindow{0.0f, 5.0f}, b.schema, b.values).valid);
    // With exit time the conditions must hold as well.
    TransitionDef* both = b.Transition(1, {b.Condition(1, kBoolId, 0)});
    // The window 0.4 to 0.6 crosses 0.5 in both calls below, so only the bool decides between the
    // two results.
    both->usesLeaveTime = 1;
    both->leaveTime = 0.5f;
    EXPECT_FALSE(TestTransition(*both, TransitionWindow{0.4f, 0.6f}, b.schema, b.values).valid);
    b.SetBool(kBoolId, true);
    EXPECT_TRUE(TestTransition(*both, TransitionWindow{0.4f, 0.6f}, b.schema, b.values).valid);
}

TEST_F(StateMachineEvaluationTest, TheAnyStateListComesFirstThenTheEarlierTransitionOfTheStatesList)
{
    // Both transitions of the state share this one condition and hold together, so only their
    // place in the list decides: index 0, which leads to state 2, wins over index 1.
    ConditionDef* flag = b.Condition(1, kBoolId, 0);
    StateDef* s0 = b.State(1, {0}, {b.Transition(2, {flag}), b.Transition(1, {flag})});
    TransitionDef* any = b.Transition(3, {b.Condition(6, kIntId, 3)});
    // The any-state transition waits for the integer to be 3, which stays unset in the first part,
    // so the state's own list is seen working alone first.
    Start(b.Machine({s0, b.State(2, {0}), b.State(3, {0}), b.State(4, {0})}, {any}));
    Step(0.1f);
    EXPECT_EQ(run->inTransition, 0);

    b.SetBool(kBoolId, true);
    Step(0.1f);
    EXPECT_EQ(run->nextState, 2);
    EXPECT_EQ(run->transitionIndex, 0);
    EXPECT_EQ(run->transitionSource, 0);
    EXPECT_EQ(output->nextPhase, kPhaseStarted);
    EXPECT_EQ(StateMachineRunData::GetCurrentTransition(*machine, *run), s0->transitions[0].Get());

    // A fresh run where both lists fire: the any-state transition wins.
    DestroyStateMachineRunData(run, b.allocator);
    // Only the run data is made anew; the graph and output carry over. The flag is still set, so
    // once the integer is 3 both lists fire in the same step.
    run = CreateStateMachineRunData(*machine, b.allocator);
    b.SetInt(kIntId, 3);
    Step(0.1f);
    EXPECT_EQ(run->nextState, 3);
    // The source is the index of the state that owns the list, and -1 stands for the any-state
    // list.
    EXPECT_EQ(run->transitionSource, -1);
    EXPECT_TRUE(StateMachineRunData::IsTransitionFromAnyState(*run));
}

TEST_F(StateMachineEvaluationTest, ATransitionToTheCurrentStateNeedsCanTransitionToSelf)
{
    // The target 0 is also the initial state, so this any-state transition points back to the
    // state it leaves.
    TransitionDef* self = b.Transition(0, {b.Condition(1, kTriggerId, 0)});
    Start(b.Machine({b.State(1, {0}), b.State(2, {0})}, {self}));
    b.SetBool(kTriggerId, true);
    Step(0.1f);
    EXPECT_EQ(run->inTransition, 0);
    // A trigger is marked consumed only when its transition is taken; the refused one leaves it
    // available for the next step.
    EXPECT_EQ(consumed[b.Entry(kTriggerId).index], 0);

    // Changing the record after the machine was built relies on the machine referring to it, as
    // several tests below do too.
    self->allowsSelfTarget = 1;
    Step(0.1f);
    EXPECT_EQ(run->inTransition, 1);
    EXPECT_EQ(run->nextState, 0);
    // The if-condition's trigger is consumed.
    EXPECT_EQ(consumed[b.Entry(kTriggerId).index], 1);
}

TEST_F(StateMachineEvaluationTest, JunctionsSetFlagsNotifyAndResolveToAStateOrZero)
{
    // 30000: entry junction to 30001 when the bool holds, else nothing holds.
    JunctionDef* entry = b.Junction(501, true, {{30001, {b.Condition(1, kBoolId, 0)}}});
    // Destinations from 30000 up name junctions by their position in the machine's list, so this
    // one is 30001. Its route has no conditions and therefore holds at once, unlike a transition
    // without conditions, which never fires.
    JunctionDef* exit = b.Junction(502, false, {{2, {}}});
    Start(b.Machine({b.State(1, {0}), b.State(2, {0}), b.State(3, {0})}, {}, {entry, exit}));

    // The walk adds bits to the flags already there: an entry junction adds 2 and an exit junction
    // adds 4. From 1 this gives 3 when the walk ends at the first junction and 7 when it passes
    // both.
    run->transitionFlags = 1;
    EXPECT_EQ(ResolveSelectors(*machine, 30000, input, *run, *scratch), 0);
    EXPECT_EQ(run->transitionFlags, 3);
    ASSERT_EQ(listener.notified.size(), 1u);
    // The notification carries the junction's full path id, the context 77 given in Start, and
    // kind 32 for an entry junction; an exit junction sends 64. The entry junction is reported
    // even though none of its routes held.
    EXPECT_EQ(listener.notified[0], std::make_tuple(501u, 77, 32u));

    b.SetBool(kBoolId, true);
    listener.notified.clear();
    run->transitionFlags = 1;
    EXPECT_EQ(ResolveSelectors(*machine, 30000, input, *run, *scratch), 2);
    EXPECT_EQ(run->transitionFlags, 7);
    EXPECT_EQ(listener.notified.size(), 2u);
    EXPECT_EQ(std::get<2>(listener.notified[1]), 64u);

    // Without listeners nobody is notified; a stop answer ends the walk at 0.
    listener.notified.clear();
    listener.listeners = false;
    EXPECT_EQ(ResolveSelectors(*machine, 30000, input, *run, *scratch), 2);
    EXPECT_TRUE(listener.notified.empty());
    listener.listeners = true;
    // The same walk reached state 2 just above. Now the first notification turns running off, and
    // the result falls back to 0.
    listener.stopOnNotify = true;
    EXPECT_EQ(ResolveSelectors(*machine, 30000, input, *run, *scratch), 0);
    listener.running = true;
    listener.stopOnNotify = false;
    // A negative destination gives state 0, while an index of an existing state is returned as it
    // is.
    EXPECT_EQ(ResolveSelectors(*machine, -1, input, *run, *scratch), 0);
    EXPECT_EQ(ResolveSelectors(*machine, 1, input, *run, *scratch), 1);
}

TEST_F(StateMachineEvaluationTest, DestinationsOutsideTheMachineGiveStateZero)
{
    // The route leads to state 7 in a machine of two states, so the junction itself is valid but
    // its destination is not.
    JunctionDef* toFar = b.Junction(1, true, {{7, {}}});
    Start(b.Machine({b.State(1, {0}), b.State(2, {0})}, {}, {toFar}));
    listener.listeners = false;
    EXPECT_EQ(ResolveSelectors(*machine, 1, input, *run, *scratch), 1);
    // These are the edges of the valid ranges: 2 is the first index past the last state, 29999
    // lies just below the junctions, and 30001 is one past the only junction.
    EXPECT_EQ(ResolveSelectors(*machine, 2, input, *run, *scratch), 0);
    EXPECT_EQ(ResolveSelectors(*machine, 29999, input, *run, *scratch), 0);
    EXPECT_EQ(ResolveSelectors(*machine, 30001, input, *run, *scratch), 0);
    EXPECT_EQ(ResolveSelectors(*machine, 30000, input, *run, *scratch), 0);
}

TEST_F(StateMachineEvaluationTest, ACycleOfJunctionsEndsAtStateZeroWithOneError)
{
    // The two junctions lead to each other without conditions, 30000 to 30001 and back, so the
    // walk would not end by itself.
    JunctionDef* a = b.Junction(1, true, {{30001, {}}});
    JunctionDef* c = b.Junction(2, false, {{30000, {}}});
    Start(b.Machine({b.State(1, {0}), b.State(2, {0})}, {}, {a, c}));
    // The capture must exist before the call so that it can collect the error written during the
    // walk.
    LogCapture log;
    EXPECT_EQ(ResolveSelectors(*machine, 30000, input, *run, *scratch), 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    // With two junctions, three notifications allow at most one repeated visit before the walk
    // gives up.
    EXPECT_LE(listener.notified.size(), 3u);
}

TEST_F(StateMachineEvaluationTest, AZeroDurationTransitionCompletesOnItsFrameAndRewiresAtTheNext)
{
    StateDef* s0 = b.State(1, {0}, {b.ExitTransition(1, 0.5f, 0.0f)});
    Start(b.Machine({s0, b.State(2, {0})}));
    // The mixers are remembered by address before any step, because Input reads the present wiring
    // and would give the other node after an exchange.
    MixerNode* first = graph->Input(0, 0);
    MixerNode* second = graph->Input(0, 1);
    Step(0.4f);
    EXPECT_EQ(run->currentState, 0);
    // The time goes from 0.4 to 0.6 and crosses the exit time 0.5. With a duration of zero the
    // fade starts and ends within this step, so inTransition is already 0 again and only
    // stateChanged and the phase tell that something happened.
    Step(0.2f);
    EXPECT_EQ(run->currentState, 1);
    EXPECT_EQ(run->previousState, 0);
    EXPECT_EQ(run->inTransition, 0);
    EXPECT_EQ(run->stateChanged, 1);
    EXPECT_EQ(output->currentPhase, kPhaseCompleted);
    EXPECT_EQ(run->transitionIndex, -1);
    // The state indices have moved on but the graph has not: the exchange waits for the next step,
    // which stateChanged announces.
    EXPECT_EQ(graph->Input(0, 0), first);

    Step(0.1f);
    EXPECT_EQ(run->stateChanged, 0);
    EXPECT_EQ(graph->Input(0, 0), second);
    EXPECT_EQ(graph->Input(0, 1), first);
    EXPECT_EQ(MixerNode::GetInputWeight(*graph->Top(0), 0), 1.0f);
    EXPECT_EQ(MixerNode::GetInputWeight(*graph->Top(0), 1), 0.0f);
}

TEST_F(StateMachineEvaluationTest, CrossFadeProgressIsStepOverDurationWithOvershoot)
{
    StateDef* s0 = b.State(1, {0}, {b.ExitTransition(1, 0.5f, 0.5f)});
    Start(b.Machine({s0, b.State(2, {0})}));
    // The second step takes the time from 0.45 to 0.55, which is 0.05 past the exit time of 0.5.
    Step(0.45f);
    Step(0.1f);
    ASSERT_EQ(run->inTransition, 1);
    // The start frame advances by the overshoot only: 0.05 / 0.5.
    EXPECT_NEAR(run->transitionProgress, 0.1f, 1e-5f);
    EXPECT_NEAR(run->nextTime, 0.05f, 1e-5f);
    // A full step adds 0.1 / 0.5 = 0.2 to the progress, which gives 0.3. Input 1 of the top mixer
    // carries the next state with that weight and input 0 keeps the rest.
    Step(0.1f);
    EXPECT_NEAR(run->transitionProgress, 0.3f, 1e-5f);
    EXPECT_NEAR(MixerNode::GetInputWeight(*graph->Top(0), 1), 0.3f, 1e-5f);
    EXPECT_NEAR(MixerNode::GetInputWeight(*graph->Top(0), 0), 0.7f, 1e-5f);
    // Two steps of 0.2 add 0.4 each and take the progress from 0.3 past 1, so the fade completes.
    // The next state's time becomes the current one: 0.05 + 0.1 + 0.2 + 0.2 = 0.55.
    Step(0.2f);
    Step(0.2f);
    EXPECT_EQ(run->currentState, 1);
    EXPECT_NEAR(run->currentTime, 0.55f, 1e-4f);

    // Fixed durations count seconds: 0.05 s overshoot then 0.1 s of a 0.5 s fade.
    DestroyStateMachineRunData(run, b.allocator);
    run = CreateStateMachineRunData(*machine, b.allocator);
    s0->transitions[0]->durationInSeconds = 1;
    s0->transitions[0]->duration = 0.5f;
    input.speed = 2.0f;
    // At speed 2 the steps of 0.225 and 0.05 move the state by 0.45 and 0.1, so the exit time is
    // again passed by 0.05.
    Step(0.225f);
    Step(0.05f);
    ASSERT_EQ(run->inTransition, 1);
    EXPECT_NEAR(run->transitionProgress, 0.05f * 0.5f / 0.5f, 1e-4f);
    Step(0.05f);
    // The step of 0.05 counts as 0.1 at speed 2 and adds 0.1 / 0.5 = 0.2, so the progress goes
    // from 0.05 to 0.25.
    EXPECT_NEAR(run->transitionProgress, 0.05f + 0.1f / 0.5f, 1e-4f);
}

TEST_F(StateMachineEvaluationTest, AStateOfSpeedZeroHasAnInfiniteDurationAndStandsStill)
{
    Start(b.Machine({b.State(1, {0}, {}, 0.0f)}));
    Step(0.5f);
    EXPECT_TRUE(std::isinf(run->currentDuration));
    // Comparing the value with itself is true for infinity but false for NaN.
    EXPECT_EQ(run->currentDuration, run->currentDuration);
    EXPECT_EQ(run->currentTime, 0.0f);
}

TEST_F(StateMachineEvaluationTest, ParametersOverrideSpeedMirrorAndTheClampedCycleOffset)
{
    StateDef* state = b.State(1, {0}, {}, 2.0f);
    state->speedScaleParameterId = kSpeedId;
    state->phaseParameterId = kCycleId;
    state->mirrorSwitchParameterId = kMirrorId;
    // This offset must lose against the cycle parameter in the first step and come back once the
    // parameter id is cleared.
    state->phaseOffset = 0.25f;
    Start(b.Machine({state}));
    b.SetFloat(kSpeedId, 0.5f);
    b.SetFloat(kCycleId, 1.5f);
    b.SetBool(kMirrorId, true);
    Step(0.2f);
    // The parameter scales the state's own speed: 2.0 * 0.5 = 1, so 0.2 s moves the time by 0.2
    // and the duration stays 1 s.
    EXPECT_EQ(run->currentSpeedMultiplier, 0.5f);
    EXPECT_NEAR(run->currentTime, 0.2f, 1e-6f);
    EXPECT_NEAR(run->currentDuration, 1.0f, 1e-6f);
    ClipNode* clip = graph->Clip(0, 0, 0);
    EXPECT_EQ(clip->mirror, 1);
    // The cycle value 1.5 is clamped to 1, and mirroring adds its own constant on top.
    EXPECT_FLOAT_EQ(clip->cycleOffset, kMirrorCycleOffset + 1.0f);
    // The node gets the state's own speed without the multiplier. Its ids come from the builder,
    // which derives 2001 from the state id 1.
    EXPECT_EQ(clip->speed, 2.0f);
    EXPECT_EQ(clip->stateIds[0], 1u);
    EXPECT_EQ(clip->stateIds[2], 2001u);

    // Without the parameters the state's own values hold.
    state->speedScaleParameterId = state->phaseParameterId = state->mirrorSwitchParameterId = 0;
    Step(0.1f);
    EXPECT_EQ(clip->mirror, 0);
    EXPECT_FLOAT_EQ(clip->cycleOffset, 0.25f);
    // Speed 2 without a multiplier halves the one-second duration.
    EXPECT_NEAR(run->currentDuration, 0.5f, 1e-6f);
}

TEST_F(StateMachineEvaluationTest, TheDefaultInputCarriesAStateWithoutActiveMotion)
{
    // The clip index -1 gives the state no blend tree for its only motion set.
    StateDef* state = b.State(1, {-1});
    Start(b.Machine({state}));
    Step(0.1f);
    MixerNode* mixer = graph->Input(0, 0);
    // With one clip per state the default input is input 1 of the state's mixer. It takes the full
    // weight here, and the motion set still counts as fully weighted.
    EXPECT_EQ(MixerNode::GetInputWeight(*mixer, 1), 1.0f);
    EXPECT_EQ(output->defaultInputInUse, 1);
    EXPECT_EQ(graph->Clip(0, 0, 1)->defaultInputMark, 1);
    EXPECT_EQ(run->motionSetWeights[0], 1.0f);

    // A state that keeps unanimated values needs no default input, so its weight and both of its
    // marks' source go quiet in the next step.
    state->keepUnanimatedValues = 1;
    Step(0.1f);
    EXPECT_EQ(MixerNode::GetInputWeight(*mixer, 1), 0.0f);
    EXPECT_EQ(output->defaultInputInUse, 0);
}

TEST_F(StateMachineEvaluationTest, APlayRequestStartsTheFirstStateWithTheIdAndAnUnknownIdChangesNothing)
{
    Start(b.Machine({b.State(1, {0}), b.State(2, {0}), b.State(3, {0})}));
    info.requestedId = 999;
    // Set by hand, so that the 0 expected after the accepted request shows that it was cleared on
    // the way.
    run->transitionStarted = 1;
    Step(0.1f);
    EXPECT_EQ(run->inTransition, 0);
    EXPECT_EQ(run->nextState, 0);

    // The second id of the third state.
    info.requestedId = 1003;
    info.duration = 0.5f;
    info.offset = 0.2f;
    info.startProgress = 0.1f;
    Step(0.1f);
    EXPECT_EQ(run->nextState, 2);
    EXPECT_EQ(run->inTransition, 1);
    EXPECT_EQ(run->notInterruptible, 1);
    EXPECT_EQ(run->transitionStarted, 0);
    // A play request has no transition record behind it, hence no index; its duration and offset
    // come straight from the request.
    EXPECT_EQ(run->transitionIndex, -1);
    EXPECT_EQ(run->transitionDuration, 0.5f);
    EXPECT_EQ(run->transitionOffset, 0.2f);
    EXPECT_EQ(output->nextPhase, kPhaseStarted);
    // The step that accepts the request also advances it: the time goes from the offset 0.2 to
    // 0.3, and the progress from 0.1 by 0.1 / 0.5 to 0.3.
    EXPECT_NEAR(run->nextTime, 0.3f, 1e-6f);
    EXPECT_NEAR(run->transitionProgress, 0.1f + 0.1f / 0.5f, 1e-5f);
}

TEST_F(StateMachineEvaluationTest, AStopAnswerEndsTheTransitionStageAtOnce)
{
    StateDef* s0 = b.State(1, {0}, {b.Transition(1, {b.Condition(1, kBoolId, 0)})});
    Start(b.Machine({s0, b.State(2, {0})}));
    b.SetBool(kBoolId, true);
    // Without a stop callback there is no transition stage at all.
    input.stopCallback = nullptr;
    EXPECT_FALSE(IsEvaluationStopped(input));
    Step(0.1f);
    EXPECT_EQ(run->inTransition, 0);

    input.stopCallback = &listener;
    // The bool still holds, so a transition is ready to fire, but the listener answers false from
    // the start.
    listener.running = false;
    EXPECT_TRUE(IsEvaluationStopped(input));
    Step(0.1f);
    // The transition that fired went no further than its destination.
    EXPECT_EQ(run->transitionIndex, -1);
    EXPECT_EQ(run->transitionStarted, 0);
    EXPECT_EQ(output->nextPhase, kPhaseNone);
    EXPECT_EQ(run->transitionProgress, 0.0f);

    listener.running = true;
    // Cleared by hand so that the next step starts from a state at rest and tests the lists
    // afresh.
    run->inTransition = 0;
    Step(0.1f);
    EXPECT_EQ(run->inTransition, 1);
    EXPECT_EQ(run->transitionIndex, 0);
}

TEST_F(StateMachineEvaluationTest, AnInterruptionExchangesInputsZeroAndTwoAndRewiresAsOneTwoZero)
{
    TransitionDef* toOne = b.Transition(1, {b.Condition(1, kBoolId, 0)}, 0.5f);
    // Only the list of state 1, the destination of the running transition, may interrupt it.
    toOne->interruptSource = kInterruptDestination;
    TransitionDef* fromOne = b.Transition(2, {b.Condition(6, kIntId, 5)}, 0.5f);
    Start(b.Machine({b.State(1, {0}, {toOne}), b.State(2, {0}, {fromOne}), b.State(3, {0})}));
    MixerNode* a = graph->Input(0, 0);
    MixerNode* bNode = graph->Input(0, 1);
    MixerNode* c = graph->Input(0, 2);
    b.SetBool(kBoolId, true);
    Step(0.1f);
    ASSERT_EQ(run->inTransition, 1);
    // The first condition is dropped, so the second step can only take the transition from state 1
    // to state 2.
    b.SetBool(kBoolId, false);
    b.SetInt(kIntId, 5);
    Step(0.1f);
    EXPECT_EQ(output->interrupted, 1);
    EXPECT_EQ(run->nextState, 2);
    EXPECT_EQ(run->transitionSource, 1);
    EXPECT_EQ(run->interruptedLayout, 1);
    // The inputs stood as a, bNode, c and now stand as c, bNode, a. State 1 is recorded as the
    // source although it was never fully reached.
    EXPECT_EQ(graph->Input(0, 0), c);
    EXPECT_EQ(graph->Input(0, 2), a);
    EXPECT_EQ(c->GetMark(), 1);
    // The interrupted layout fades in the next state by the progress.
    EXPECT_NEAR(MixerNode::GetInputWeight(*graph->Top(0), 1), run->transitionProgress, 1e-6f);
    EXPECT_EQ(run->motionSetWeights[0], 1.0f);

    // A fade of 0.5 at 0.1 per step ends well within ten steps; the bound keeps a fade that never
    // ends from hanging the test.
    for (int i = 0; i < 10 && run->inTransition; ++i)
        Step(0.1f);
    EXPECT_EQ(run->currentState, 2);
    Step(0.1f);
    // The rewiring comes one step after completion. From c, bNode, a, old input 1 moves to 0, old
    // 2 to 1 and old 0 to 2, which gives bNode, a, c.
    EXPECT_EQ(graph->Input(0, 0), bNode);
    EXPECT_EQ(graph->Input(0, 1), a);
    EXPECT_EQ(graph->Input(0, 2), c);
    EXPECT_EQ(run->interruptedLayout, 0);
}

TEST_F(StateMachineEvaluationTest, TheInterruptionSourceNamesTheListsThatMayInterrupt)
{
    // A -> B runs; then both A's own list (to D) and B's list (to C) would fire.
    struct Case
    {
        int32_t source;
        int32_t interruptedBy;
    };
    // Both interrupting transitions hold at the same time, so the modes with two lists show which
    // one is tested first: state 3 comes from A's list and state 2 from B's.
    const Case cases[] = {{kInterruptNone, -1},
                          {kInterruptSource, 3},
                          {kInterruptDestination, 2},
                          {kInterruptSourceThenDestination, 3},
                          {kInterruptDestinationThenSource, 2}};
    ConditionDef* flag = b.Condition(1, kBoolId, 0);
    ConditionDef* count = b.Condition(6, kIntId, 5);
    // At 0.9 the fade is far from over after two steps of 0.1, so an interruption is still
    // possible in the second.
    TransitionDef* toB = b.Transition(1, {flag}, 0.9f);
    TransitionDef* toD = b.Transition(3, {count}, 0.9f);
    TransitionDef* toC = b.Transition(2, {count}, 0.9f);
    Start(b.Machine({b.State(1, {0}, {toB, toD}), b.State(2, {0}, {toC}), b.State(3, {0}), b.State(4, {0})}));
    for (const Case& c : cases)
    {
        DestroyStateMachineRunData(run, b.allocator);
        run = CreateStateMachineRunData(*machine, b.allocator);
        toB->interruptSource = c.source;
        // The values outlive the run data, so the integer must go back to 0; otherwise the 5 of
        // the previous case would let toD fire in the first step.
        b.SetInt(kIntId, 0);
        b.SetBool(kBoolId, true);
        Step(0.1f);
        ASSERT_EQ(run->nextState, 1) << c.source;
        b.SetBool(kBoolId, false);
        b.SetInt(kIntId, 5);
        Step(0.1f);
        if (c.interruptedBy < 0)
        {
            EXPECT_EQ(output->interrupted, 0) << c.source;
            EXPECT_EQ(run->nextState, 1) << c.source;
        }
        else
        {
            EXPECT_EQ(output->interrupted, 1) << c.source;
            EXPECT_EQ(run->nextState, c.interruptedBy) << c.source;
        }
        // A fresh graph for the next case.
        delete graph;
        // The interruptions leave the inputs in another order, so the next case needs untouched
        // wiring. The output points into the old graph's list and must be given the new one before
        // the next step.
        graph = new SmallGraph(1);
        output->topMixers = graph->tops.data();
    }
}

TEST_F(StateMachineEvaluationTest, OrderedInterruptionTestsOnlyTransitionsBeforeTheActiveOne)
{
    ConditionDef* flag = b.Condition(1, kBoolId, 0);
    ConditionDef* count = b.Condition(6, kIntId, 5);
    TransitionDef* early = b.Transition(2, {count}, 0.5f);
    TransitionDef* active = b.Transition(1, {flag}, 0.5f);
    TransitionDef* late = b.Transition(2, {count}, 0.5f);
    active->interruptSource = kInterruptSource;
    // Limits the source list to entries before the running transition, which has index 1, so only
    // index 0 is tested.
    active->interruptInOrder = 1;
    Start(b.Machine({b.State(1, {0}, {early, active, late}), b.State(2, {0}), b.State(3, {0})}));
    b.SetBool(kBoolId, true);
    Step(0.1f);
    ASSERT_EQ(run->transitionIndex, 1);
    // Only the one before the active transition may interrupt: make only the later one hold.
    early->conditions[0].Set(b.Condition(6, kIntId, 6));
    b.SetInt(kIntId, 5);
    Step(0.1f);
    EXPECT_EQ(output->interrupted, 0);
    EXPECT_EQ(run->transitionIndex, 1);
    b.SetInt(kIntId, 6);
    Step(0.1f);
    EXPECT_EQ(output->interrupted, 1);
    EXPECT_EQ(run->transitionIndex, 0);
}

TEST_F(StateMachineEvaluationTest, AMachineWithoutStatesZeroesItsWeights)
{
    Start(b.Machine({}, {}, {}, 0, 2));
    // Nonzero values beforehand make sure that the zeroes are written by the step and not merely
    // left over.
    run->motionSetWeights[0] = run->motionSetWeights[1] = 0.5f;
    Step(0.1f);
    EXPECT_EQ(run->motionSetWeights[0], 0.0f);
    EXPECT_EQ(run->motionSetWeights[1], 0.0f);
}

TEST_F(StateMachineEvaluationTest, CrossFadeWeightsPerMotionSetFollowWhichSideHasMotion)
{
    // Set 0: both states move; set 1: only the current; set 2: only the next; set 3: neither.
    StateDef* s0 = b.State(1, {0, 0, -1, -1}, {b.Transition(1, {b.Condition(1, kBoolId, 0)}, 0.5f)});
    StateDef* s1 = b.State(2, {0, -1, 0, -1});
    // Without this a default input would fill in for the missing motion and give such a set its
    // full weight.
    s0->keepUnanimatedValues = s1->keepUnanimatedValues = 1;
    Start(b.Machine({s0, s1}, {}, {}, 0, 4));
    b.SetBool(kBoolId, true);
    Step(0.1f);
    Step(0.1f);
    const float p = run->transitionProgress;
    // At a progress of 0, sets 0 and 1 would expect the same weights and the test could not tell
    // them apart.
    ASSERT_GT(p, 0.0f);
    // Where only one side moves, the top mixer gives that side everything: 0 for the next state in
    // set 1, and 1 in set 2. Where both or neither move, it fades by p.
    const float expectedNext[4] = {p, 0.0f, 1.0f, p};
    for (uint32_t f = 0; f < 4; ++f)
    {
        EXPECT_NEAR(MixerNode::GetInputWeight(*graph->Top(f), 1), expectedNext[f], 1e-6f) << f;
        EXPECT_NEAR(MixerNode::GetInputWeight(*graph->Top(f), 0), 1.0f - expectedNext[f], 1e-6f) << f;
    }
    // The fade lost in the top mixer shows up in the set's own weight: set 1 fades out with 1 - p
    // and set 2 fades in with p.
    EXPECT_NEAR(run->motionSetWeights[1], 1.0f - p, 1e-6f);
    EXPECT_NEAR(run->motionSetWeights[2], p, 1e-6f);
}

} // namespace

#include "animation/clips/ClipAsset.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

namespace
{

// Adds the object system to the fixture, so that clips exist as real objects with instance ids
// that an override table can refer to.
class StateClipBindingTest : public StateMachineEvaluationTest
{
protected:
    void SetUp() override
    {
        // Starts from an empty object system whatever ran before. Base classes are registered
        // ahead of the classes built on them, and the id tables follow once the classes are known.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        StateMachineEvaluationTest::SetUp();
    }
    void TearDown() override
    {
        // The graph goes first, because its clip nodes refer to the clips; the clips go before the
        // object system that made them.
        StateMachineEvaluationTest::TearDown();
        for (ClipAsset* clip : clips)
            DestroySceneObject(clip);
        ShutdownObjectSystem();
    }
    ClipAsset* NewClip(float length)
    {
        auto* clip = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        clips.push_back(clip);
        // The data lives in the clip's own arena and is not freed separately. The clip is listed
        // for TearDown, so callers must not destroy it.
        ClipData* data = new (clip->GetArena().Allocate(sizeof(ClipData), 16)) ClipData();
        data->stopTime = length;
        clip->SetClipDataRecord(data, int32_t(sizeof(ClipData)));
        return clip;
    }
    std::vector<ClipAsset*> clips;
};

TEST_F(StateClipBindingTest, ClipsComeFromTheControllerThroughTheOverrideTable)
{
    ClipAsset* walk = NewClip(2.0f);
    // This local hides the fixture's run data of the same name, which is why the test writes
    // this->run below.
    ClipAsset* run = NewClip(4.0f);
    ClipAsset* replacement = NewClip(1.0f);
    StateClipEntry entries[3];
    entries[0].clip = walk;
    entries[1].clip = run;
    const StateClipList list{entries, 3};
    input.clips = &list;
    // Leaves of clips 0, 2 (no clip in the controller) and 1.
    auto* tree = b.New<BlendTreeDef>();
    std::vector<BlendNodeDef*> nodes;
    // Clip nodes follow the order of the leaves, not the clip indices: node 1 belongs to clip 2
    // and node 2 to clip 1.
    for (uint32_t clip : {0u, 2u, 1u})
    {
        nodes.push_back(b.New<BlendNodeDef>());
        nodes.back()->clipIndex = clip;
        nodes.back()->durationScale = 1.0f;
    }
    b.Fill(tree->nodes, nodes);
    StateDescription description;
    const BlendTreeDef* trees[] = {tree};
    description.blendTrees = trees;
    description.trackSlotCount = 1;
    description.speed = 1.0f;
    Start(b.Machine({CreateStateDefinition(description, b.allocator)}), 3);
    // Node 1 starts with a known clip, so it can be seen that a missing controller clip leaves the
    // node alone.
    ClipNode::SetClip(*graph->Clip(0, 0, 1), replacement);

    // Each pair maps the id of the controller's clip to the id of its replacement.
    const ClipOverridePair pairs[] = {{run->GetInstanceId(), replacement->GetInstanceId()},
                                      {walk->GetInstanceId(), 0x7ffffff0}};
    const ClipOverrideTable table{pairs, 2};
    input.overrides = &table;
    BindStateClips(*machine, input, *output, *this->run, true);
    EXPECT_EQ(output->clipsRebound, 1);
    // Walk's replacement does not resolve: walk stays.
    EXPECT_EQ(graph->Clip(0, 0, 0)->GetClip(), walk);
    EXPECT_EQ(graph->Clip(0, 0, 0)->GetDuration(), 2.0);
    // No clip at index 2: the node keeps its clip.
    EXPECT_EQ(graph->Clip(0, 0, 1)->GetClip(), replacement);
    EXPECT_EQ(graph->Clip(0, 0, 2)->GetClip(), replacement);

    // Through the evaluation: times in seconds of each clip, the weighted duration.
    input.overrides = nullptr;
    // Requests a new binding inside the step, which clears the flag again. Without overrides, node
    // 2 goes back from the replacement to the controller's own clip.
    this->run->rebindClips = 1;
    Step(0.5f);
    EXPECT_EQ(graph->Clip(0, 0, 2)->GetClip(), run);
    EXPECT_EQ(this->run->rebindClips, 0);
    const float duration = this->run->currentDuration;
    // The blended duration depends on the leaf weights, so the test requires only that it is
    // positive and builds its other expectations on it.
    EXPECT_GT(duration, 0.0f);
    // Walk is 2 s long, so its time in seconds is the normalized state time times 2.
    EXPECT_NEAR(graph->Clip(0, 0, 0)->time, this->run->currentTime * 2.0, 1e-5);
    EXPECT_NEAR(graph->Clip(0, 0, 0)->normalizedTime, 0.5f / duration, 1e-5f);
}

} // namespace

#include "animation/definitions/FlatRunData.h"

namespace
{

TEST_F(StateMachineEvaluationTest, AFlatCopyOfTheRunDataEvaluatesLikeTheOriginal)
{
    StateDef* s0 = b.State(1, {0}, {b.ExitTransition(1, 0.5f, 0.5f)});
    Start(b.Machine({s0, b.State(2, {0})}));
    Step(0.3f);
    // The time reaches 0.6 and crosses the exit time by 0.1, so the copy is taken in the middle of
    // a fade, at a progress of 0.1 / 0.5 = 0.2.
    Step(0.3f);
    ASSERT_EQ(run->inTransition, 1);

    const FlatBlobTarget target{};
    BlobBytes blob(MemoryCategory::Default);
    BlobWriter writer(blob, 0, FlatBlobPlatform(target));
    WriteFlat(writer, *run, target);
    // The bytes move to memory of the fixture's allocator and the blob is freed at once, so the
    // copy has to work at a new address without the blob.
    auto* copy = static_cast<StateMachineRunData*>(b.allocator.Allocate(blob.size(), 16));
    std::memcpy(static_cast<void*>(copy), blob.data(), blob.size());
    blob.Free();
    SmallGraph second(1);
    StateMachineOutput* otherOutput = CreateStateMachineOutput(b.allocator);
    // The second graph starts as the first stands.
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < 2; ++k)
            AnimationNode::SetInputBlend(*second.Input(0, i), int32_t(k), MixerNode::GetInputWeight(*graph->Input(0, i), int32_t(k)));
    // The copy needs its own graph and output, because both evaluations write weights and rewire
    // inputs.
    otherOutput->topMixers = second.tops.data();
    for (int frame = 0; frame < 4; ++frame)
    {
        Step(0.1f);
        // Must follow Step, which sets the input's delta time for both. The scratch is shared, and
        // the exact comparisons below demand that nothing left in it affects the second run.
        EvaluateStateMachine(*machine, input, *otherOutput, *copy, *scratch);
        EXPECT_EQ(copy->currentState, run->currentState) << frame;
        EXPECT_EQ(copy->currentTime, run->currentTime) << frame;
        EXPECT_EQ(copy->transitionProgress, run->transitionProgress) << frame;
        EXPECT_EQ(copy->motionSetWeights[0], run->motionSetWeights[0]) << frame;
    }
}

} // namespace
