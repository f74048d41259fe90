/*
 * Checks how an Animator passes parameter access, layer queries and state-script calls to the
 * controller nodes in its controllerNodes list. Writes go to each listed node and their status
 * bits are ORed, while reads and queries are answered by the first node. The tests bind an
 * Animator by activating the mover, then swap or extend controllerNodes by hand with nodes from a
 * separate allocator. The list merely borrows those nodes, so a test that fills it also empties it
 * before the fixture destroys them.
 */
#include "AnimatorDriverFixture.h"

#include "animation/animator/AnimatorConstants.h"
#include "animation/graph/MixerNode.h"

#include <algorithm>
#include <functional>

namespace
{

// A controller node that records the state-script calls it is asked for.
class RecordingNode : public ControllerNode
{
public:
    // One request as the node received it, with the state reduced to its name id so that a test
    // can compare plain numbers.
    struct Call
    {
        int32_t layer;
        uint32_t state;
        uint32_t flags;
    };
    // The call is stored before onCall runs, so the record exists even when the hook changes the
    // Animator that is walking its nodes. The result is takeOver, which lets a test decide what
    // InvokeStateScripts gets back.
    bool InvokeStateBehaviour(int32_t layer, const StateInfo& state, uint32_t flags) override
    {
        calls.push_back({layer, state.nameId, flags});
        if (onCall)
            onCall();
        return takeOver;
    }
    std::vector<Call> calls;
    // Optional hook run inside the call, used to change the Animator in the middle of its walk.
    // Empty means nothing extra happens.
    std::function<void()> onCall;
    bool takeOver = false;
};

// Adds controller nodes that the Animator does not own. They live in extraAllocator and are listed
// in extraNodes, which is the list TearDown destroys them from.
class AnimatorParametersTest : public AnimatorDriverTest
{
protected:
    // Each node has to go back to the allocator it came from, and it is released before its memory
    // is destroyed. This happens ahead of the base teardown, so no Animator list may still hold
    // these nodes when a test ends.
    void TearDown() override
    {
        for (ControllerNode* node : extraNodes)
        {
            node->ReleaseRecursive();
            node->DestroyTree(extraAllocator);
        }
        AnimatorDriverTest::TearDown();
    }
    // A bound Animator on the mover with its own controller node.
    Animator* BoundAnimator()
    {
        // Activating the entity is what binds the Animator, so the component has to be on the
        // mover first. A failed expectation here does not stop the calling test.
        Animator* a = AnimatorOn(mover);
        mover->Activate();
        EXPECT_TRUE(a->IsBound());
        EXPECT_EQ(a->controllerNodes.size(), 1u);
        return a;
    }
    // The node gets its asset at once, so it has a workspace and can be used without being part of
    // the Animator's graph.
    template <class Node = ControllerNode> Node* ExtraNode(AnimationControllerBase* asset)
    {
        Node* node = CreateAnimationNode<Node>(extraAllocator);
        node->SetController(asset);
        extraNodes.push_back(node);
        return node;
    }
    // A controller whose definition holds only the trigger.
    DriverController* TriggerOnlyController()
    {
        other_.Parameters({{kJump, kValueTrigger}});
        const StateMachineDef* machines[] = {other_.Machine({other_.State(1, {0})})};
        LayerDef* base = LayerDef::Create(0, 0, other_.allocator);
        const LayerDef* layers[] = {base};
        auto* asset = MakeLoose<DriverController>();
        asset->def =
            ControllerDef::Create(1, layers, 1, machines, other_.schema, other_.values, other_.allocator);
        return asset;
    }

    // Holds the memory of the definition made by TriggerOnlyController, so it has to live as long
    // as the asset that points to it.
    MachineBuilder other_;
    NodeBlobAllocator extraAllocator{MemoryCategory(25)};
    std::vector<ControllerNode*> extraNodes;
};

// Unbound calls must not touch their missing graph: writes report the status, reads also zero
// their output, and queries give empty, false or negative answers.
TEST_F(AnimatorParametersTest, WithoutAGraphEveryOperationAnswersItsFallback)
{
    Animator* a = AnimatorOn(mover, false);
    ASSERT_FALSE(WeakHandle::IsValid(a->output));
    EXPECT_EQ(a->WriteFloatParameter(kSpeed, 1.0f), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->WriteFloatParameterSmoothed(kSpeed, 1.0f, 1.0f, 1.0f), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->WriteIntParameter(kCount, 1), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->WriteBoolParameter(kGrounded, true), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->ArmTrigger(kJump), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->DisarmTrigger(kJump), kAnimatorStatusNoGraph);
    // The outputs start at nonzero values, so the zeros expected below prove that a failed read
    // writes its output instead of leaving it alone.
    float f = 3.0f;
    int32_t i = 3;
    uint8_t b = 1;
    EXPECT_EQ(a->ReadFloatParameter(kSpeed, f), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->ReadIntParameter(kCount, i), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->ReadBoolParameter(kGrounded, b), kAnimatorStatusNoGraph);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a->GetParameterStatus(kSpeed), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->GetLayerCount(), 0u);
    EXPECT_EQ(a->FindLayer("Base"), -1);
    EXPECT_EQ(a->GetLayerBlend(0), kAnimatorNoTime);
    // The fallback is negative, which keeps it apart from a real blend of 0.
    EXPECT_LT(a->GetLayerBlend(0), 0.0f);
    EXPECT_TRUE(a->GetLayerLabel(0).empty());
    StateInfo state;
    EXPECT_FALSE(a->GetStateStatus(0, 0, state));
    TransitionStatus transition;
    EXPECT_FALSE(a->GetTransitionStatus(0, transition));
    EXPECT_FALSE(a->IsLayerBlending(0));
    EXPECT_FALSE(a->ContainsState(0, 1));
    EXPECT_EQ(a->GetClipCount(0, true), 0u);
    EXPECT_TRUE(a->GetParameters().empty());
    EXPECT_FALSE(a->InvokeStateScripts(7));
    EXPECT_TRUE(a->ResolveHash(kSpeed).empty());
    EXPECT_EQ(a->GetStatistics().counts[1], 0);
    EXPECT_EQ(std::string(a->GetStatisticsText().c_str()), "No bound graph.");
}

TEST_F(AnimatorParametersTest, WritesReachEveryControllerNodeAndReadsAndQueriesTheFirst)
{
    Animator* a = BoundAnimator();
    struct Case
    {
        uint32_t status;
        uint32_t expected;
    };
    // The braced list is evaluated from left to right before the loop body runs, so all six writes
    // are done by the first comparison. Id 99 is unknown, and kCount exists but is an integer,
    // which separates a missing parameter from one of the wrong type.
    for (const Case& c : {Case{a->WriteFloatParameter(kSpeed, 4.0f), kAnimatorStatusDone},
                          Case{a->WriteFloatParameter(99, 4.0f), kAnimatorStatusNoParameter},
                          Case{a->WriteFloatParameter(kCount, 4.0f), kAnimatorStatusWrongType},
                          Case{a->WriteIntParameter(kCount, 6), kAnimatorStatusDone},
                          Case{a->WriteBoolParameter(kGrounded, true), kAnimatorStatusDone},
                          Case{a->ArmTrigger(kJump), kAnimatorStatusDone}})
        EXPECT_EQ(c.status, c.expected);
    float f = 0.0f;
    int32_t i = 0;
    uint8_t b = 0;
    EXPECT_EQ(a->ReadFloatParameter(kSpeed, f), kAnimatorStatusDone);
    EXPECT_EQ(f, 4.0f);
    EXPECT_EQ(a->ReadIntParameter(kCount, i), kAnimatorStatusDone);
    EXPECT_EQ(i, 6);
    EXPECT_EQ(a->ReadBoolParameter(kGrounded, b), kAnimatorStatusDone);
    EXPECT_EQ(b, 1);
    // f still holds 4 from the read above, so the zero that follows comes from this failed read.
    EXPECT_EQ(a->ReadFloatParameter(kCount, f), kAnimatorStatusWrongType);
    EXPECT_EQ(f, 0.0f) << "a failed read leaves zero";
    EXPECT_EQ(a->GetParameterStatus(kSpeed), kAnimatorStatusDone);
    EXPECT_EQ(a->GetParameterStatus(99), kAnimatorStatusNoParameter);
    EXPECT_EQ(a->GetLayerCount(), 1u);
    StateInfo state;
    ASSERT_TRUE(a->GetStateStatus(0, 0, state));
    EXPECT_EQ(state.nameId, 1u);
    EXPECT_TRUE(a->ContainsState(0, 2));
    EXPECT_EQ(a->GetParameters().size(), 4u);

    // A second node that lacks the float: the statuses are ORed; reads stay on the first.
    ControllerNode* second = ExtraNode(TriggerOnlyController());
    ASSERT_TRUE(second->IsReady());
    a->controllerNodes.PushBack(second);
    // The first node stores the value and the second has no such parameter, so the result carries
    // both bits. A caller that compares with kAnimatorStatusDone alone would take this partly
    // successful write for a failure.
    EXPECT_EQ(a->WriteFloatParameter(kSpeed, 5.0f), kAnimatorStatusDone | kAnimatorStatusNoParameter);
    EXPECT_EQ(a->ArmTrigger(kJump), kAnimatorStatusDone);
    EXPECT_EQ(a->ReadFloatParameter(kSpeed, f), kAnimatorStatusDone);
    EXPECT_EQ(f, 5.0f);

    // An output that reaches no controller node: a write does nothing and says so with 0.
    a->controllerNodes.Free();
    NodeBlobAllocator foreign(MemoryCategory(25));
    auto* mixer = CreateAnimationNode<MixerNode>(foreign);
    a->BindToOutput(mixer, 0);
    ASSERT_TRUE(WeakHandle::IsValid(a->output));
    // With no node to visit, the OR of the statuses stays 0. That differs from
    // kAnimatorStatusNoGraph, which a write gives when the output itself is invalid, whereas a
    // read reports NoGraph in both cases.
    EXPECT_EQ(a->WriteFloatParameter(kSpeed, 1.0f), 0u);
    EXPECT_EQ(a->ReadFloatParameter(kSpeed, f), kAnimatorStatusNoGraph);
    EXPECT_EQ(a->GetLayerCount(), 0u);
    // The Animator lets go of the output before the mixer is destroyed, since teardown would
    // otherwise find a handle to a node whose allocator is gone.
    a->Clear();
    a->output = WeakHandle{};
    mixer->ReleaseRecursive();
    mixer->DestroyTree(foreign);
}

// The value moves by the fraction d / (damping + d) of the remaining distance, where d is the size
// of the delta. From 2.5 toward 10 with damping 1 and delta 1 that is half of 7.5, giving 6.25.
TEST_F(AnimatorParametersTest, SmoothedWritesMoveTowardTheTargetByTheDampingTime)
{
    Animator* a = BoundAnimator();
    float f = 0.0f;
    ASSERT_EQ(a->ReadFloatParameter(kSpeed, f), kAnimatorStatusDone);
    ASSERT_EQ(f, 2.5f) << "the stored default";
    EXPECT_EQ(a->WriteFloatParameterSmoothed(kSpeed, 10.0f, 1.0f, 1.0f), kAnimatorStatusDone);
    a->ReadFloatParameter(kSpeed, f);
    EXPECT_FLOAT_EQ(f, 6.25f) << "half way";
    // A negative delta counts by its size.
    a->WriteFloatParameterSmoothed(kSpeed, 10.0f, 3.0f, -1.0f);
    a->ReadFloatParameter(kSpeed, f);
    // The remaining distance is 3.75 and the fraction is 1 / (3 + 1), so the negative delta still
    // moves the value toward the target, to 7.1875.
    EXPECT_FLOAT_EQ(f, 6.25f + 3.75f / 4.0f);
    // Zero damping makes the fraction 1 / (0 + 1), so the write lands on the target exactly.
    EXPECT_EQ(a->WriteFloatParameterSmoothed(kSpeed, -2.0f, 0.0f, 1.0f), kAnimatorStatusDone);
    a->ReadFloatParameter(kSpeed, f);
    EXPECT_EQ(f, -2.0f) << "no damping sets the target";
    EXPECT_EQ(a->WriteFloatParameterSmoothed(99, 1.0f, 1.0f, 1.0f), kAnimatorStatusNoParameter);
}

TEST_F(AnimatorParametersTest, ReadsThroughSamplingNeedTheSamplingBindingsAndTheParameter)
{
    Animator* a = BoundAnimator();
    float f = 1.0f;
    EXPECT_EQ(a->ReadFloatParameterWithSampling(kSpeed, f, true), kAnimatorStatusNotReady);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(a->ReadFloatParameterWithSampling(kSpeed, f, false), kAnimatorStatusDone);
    EXPECT_EQ(f, 2.5f) << "without sampling it is the plain read";

    // A sampling controller of the same parameters.
    ControllerRunData* memory = ControllerRunData::Create(*def, b.allocator);
    a->samplingDefinition = def;
    a->samplingMemory = memory;
    // The sampling side borrows the bindings of the main side, so both look up the same parameters
    // but read different value memory.
    a->sampling.bindings = a->main.bindings;
    // The main memory still holds 2.5, so reading 8 shows which of the two memories answered.
    memory->values.Get()->floats[0] = 8.0f;
    EXPECT_EQ(a->ReadFloatParameterWithSampling(kSpeed, f, true), kAnimatorStatusDone);
    EXPECT_EQ(f, 8.0f);
    EXPECT_EQ(a->ReadFloatParameterWithSampling(99, f, true), kAnimatorStatusNoParameter);
    EXPECT_EQ(f, 0.0f);
    // The borrowed pointers are taken back before the memory is destroyed, so the Animator's own
    // teardown does not meet them.
    a->sampling.bindings = nullptr;
    a->samplingDefinition = nullptr;
    a->samplingMemory = nullptr;
    ControllerRunData::Destroy(memory, b.allocator);
}

TEST_F(AnimatorParametersTest, StateScriptsRunForTheStatesTheUpdateMarkedOverACopyOfTheNodes)
{
    Animator* a = BoundAnimator();
    a->hasStateCallbacks = 1;
    auto* first = ExtraNode<RecordingNode>(controller);
    auto* second = ExtraNode<RecordingNode>(controller);
    a->controllerNodes.Free();
    a->controllerNodes.PushBack(first);
    a->controllerNodes.PushBack(second);
    for (RecordingNode* node : {first, second})
    {
        // A nonzero word marks a workspace that has run. Without it the node is passed over, as
        // the last part of this test shows.
        node->workspace->word = 1;
        StateMachineRunData& run = *node->workspace->stateMachines[0].Get();
        run.currentState = 1;
        run.previousState = 0;
        run.nextState = -1;
    }
    StateMachineOutput& out = *first->stateOutputs->machineOutputs[0];

    // The current state entered (1) and runs its root-move pass (8).
    out.currentPhase = 1 | 8;
    out.nextPhase = kPhaseNone;
    // A script that rebinds empties the Animator's list: the walk goes on.
    first->onCall = [&] { a->controllerNodes.Free(); };
    // The phases 1 | 8 masked with 7 leave 1, so the script sees the enter phase without the
    // root-move phase. The call goes on after the hook has emptied the list because it walks a
    // copy.
    EXPECT_FALSE(a->InvokeStateScripts(7));
    ASSERT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(first->calls[0].layer, 0);
    EXPECT_EQ(first->calls[0].state, 2u) << "state index 1 is the state of id 2";
    EXPECT_EQ(first->calls[0].flags, 1u);
    EXPECT_TRUE(second->calls.empty()) << "the second node's machine marked nothing";
    first->onCall = nullptr;
    a->controllerNodes.PushBack(first);
    a->controllerNodes.PushBack(second);

    // A state that was left (2) is the third slot; the second target is then the current one.
    first->calls.clear();
    out.currentPhase = 2;
    out.nextPhase = 4;
    first->takeOver = true;
    // Index 0, the previous state, has id 1 and gets phase 2, then index 1 gets phase 4. The first
    // call already returns true and the second still runs, so a true answer is collected and does
    // not end the walk.
    EXPECT_TRUE(a->InvokeStateScripts(7));
    ASSERT_EQ(first->calls.size(), 2u);
    EXPECT_EQ(first->calls[0].state, 1u);
    EXPECT_EQ(first->calls[0].flags, 2u);
    EXPECT_EQ(first->calls[1].state, 2u);
    EXPECT_EQ(first->calls[1].flags, 4u);
    // The root-move mask finds nothing marked for it now.
    first->calls.clear();
    // Neither 2 nor 4 shares a bit with 8, so no script is called and the result is false although
    // takeOver is still set.
    EXPECT_FALSE(a->InvokeStateScripts(8));
    EXPECT_TRUE(first->calls.empty());

    // Nothing without state callbacks or with a workspace that never ran.
    a->hasStateCallbacks = 0;
    EXPECT_FALSE(a->InvokeStateScripts(7));
    a->hasStateCallbacks = 1;
    first->workspace->word = 0;
    EXPECT_FALSE(a->InvokeStateScripts(7));
    EXPECT_TRUE(first->calls.empty());
    // The recording nodes belong to the fixture, which destroys them before the base teardown, so
    // the list must not keep them.
    a->controllerNodes.Free();
}

TEST_F(AnimatorParametersTest, StatisticsSumTheClipCountersAndTheTextHasThreeLines)
{
    Animator* a = BoundAnimator();
    const ClipBindingStatistics one = GetClipBindingStatistics(*clip);
    // A single clip is bound, so the sum over the clips must equal that clip's own counters in all
    // twelve places.
    const ClipBindingStatistics sum = a->GetStatistics();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(sum.counts[i], one.counts[i]) << i;
    const std::string text = a->GetStatisticsText().c_str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_NE(text.find("Clips: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Positions: 1"), std::string::npos) << text;
}

} // namespace
