/*
 * Checks ControllerNode from the outside and through its workspace: building the sub-graph,
 * advancing frames, parameters, layers, state queries, cross-fades and snapshots. Most tests
 * follow one path: SetController builds memory and mixers, a parameter call or an update changes
 * the run data, and the result is read back from the node, the mixer weights or Run(). Changes to
 * the definition or the clip set take effect through a build, so tests make them before
 * SetController or call Rebuild afterwards. Warnings are compared by line constant through
 * LogCapture, which has to exist before the call that logs.
 */
#include "ControllerNodeFixture.h"
#include "animation/controller/WorkspaceSnapshot.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/LayerMixerNode.h"
#include "animation/graph/PoseCacheNode.h"

namespace
{

// Gives null both for an empty input and for a node of another type, so a comparison with nullptr
// checks the kind of the input as well as its presence.
template <class T> T* InputAs(const GraphNode* node, uint32_t index)
{
    return dynamic_cast<T*>(node->GetInput(index).node);
}

TEST_F(ControllerNodeTest, SettingAControllerBuildsMemoryAndTheSubGraphOnce)
{
    EXPECT_EQ(node->GetModeWord(), kControllerNodeModeWord);
    EXPECT_FALSE(node->IsReady());
    node->SetController(controller);
    ASSERT_TRUE(node->IsReady());
    EXPECT_EQ(node->GetLayerCount(), 2u);
    EXPECT_TRUE(node->GetControllerFlag());
    LayerMixerNode* layerMixer = node->GetLayerMixer();
    ASSERT_NE(layerMixer, nullptr);
    // The pointers are kept to show that setting the same controller again is no rebuild: mixer
    // and workspace must stay the very same objects.
    const ControllerRunData* workspace = node->workspace;
    node->SetController(controller);
    EXPECT_EQ(node->GetLayerMixer(), layerMixer);
    EXPECT_EQ(node->workspace, workspace);
}

TEST_F(ControllerNodeTest, AControllerWithoutDataLeavesTheNodeEmptyAndSaysWhich)
{
    // The controller itself is valid and only its definition is missing, so the node has to stop
    // before it builds anything.
    controller->def = nullptr;
    controller->SetName("Locomotion");
    LogCapture log;
    node->SetController(controller);
    EXPECT_FALSE(node->IsReady());
    // No layer mixer was ever connected, so not even an empty input slot exists. Dropping a
    // controller that had been built leaves one slot behind instead.
    EXPECT_EQ(node->GetInputCount(), 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kControllerWithoutConstantLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 512u);
    EXPECT_NE(LogCapture::Records()[0].message.find("Locomotion"), std::string::npos);
}

TEST_F(ControllerNodeTest, SyncedLayersShareOneTableWithAStateMixerPerTrack)
{
    node->SetController(controller);
    LayerMixerNode* layerMixer = node->GetLayerMixer();
    ASSERT_EQ(layerMixer->GetInputCount(), 2u);
    ASSERT_EQ(node->GetStateMachineCount(), 1u);
    // Both layers play the same machine and differ only in the track, so one table holds two state
    // mixers, indexed here by layer number.
    const StateMachineTable& table = node->GetLayerTables()[0];
    ASSERT_EQ(table.count, 2u);
    for (uint32_t layer = 0; layer < 2; ++layer)
    {
        MixerNode* stateMixer = node->GetStateMixerOfLayer(int32_t(layer));
        ASSERT_NE(stateMixer, nullptr);
        EXPECT_EQ(table.nodes[layer], stateMixer);
        EXPECT_EQ(stateMixer->GetModeWord(), kControllerCreatedModeWord);
        EXPECT_EQ(stateMixer->inputsChanged, 0);
        // The inputs are current state, next state and pose cache, in that order. The clip weight
        // queries rely on the first two places.
        ASSERT_EQ(stateMixer->GetInputCount(), 3u);
        // Before any update the current state has the full weight, while the next state and the
        // cache are silent.
        EXPECT_EQ(stateMixer->GetInput(0).weight, 1.0f);
        EXPECT_EQ(stateMixer->GetInput(1).weight, 0.0f);
        EXPECT_EQ(stateMixer->GetInput(2).weight, 0.0f);
        EXPECT_NE(InputAs<PoseCacheNode>(stateMixer, 2), nullptr);
        for (uint32_t m = 0; m < 2; ++m)
        {
            auto* motion = InputAs<MixerNode>(stateMixer, m);
            ASSERT_NE(motion, nullptr);
            // One single-clip tree per state: one clip slot, then the cache.
            ASSERT_EQ(motion->GetInputCount(), 2u);
            auto* clip = InputAs<ClipNode>(motion, 0);
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->GetPlayState(), 0);
            EXPECT_EQ(clip->GetModeWord(), kControllerCreatedModeWord);
            EXPECT_NE(InputAs<PoseCacheNode>(motion, 1), nullptr);
        }
    }
}

TEST_F(ControllerNodeTest, RebuildingAndDroppingTheControllerGiveEveryBlockBack)
{
    // Taken before the first build, so that the last comparison shows whether dropping the
    // controller returns everything the build took.
    const int64_t empty = node->allocator.GetLiveBlocks();
    node->SetController(controller);
    const int64_t built = node->allocator.GetLiveBlocks();
    EXPECT_GT(built, empty);
    // A rebuild must free the old memory before or after making the new; a block left over would
    // push the count above the first build's.
    node->Rebuild();
    EXPECT_EQ(node->allocator.GetLiveBlocks(), built);
    node->SetController(nullptr);
    EXPECT_EQ(node->allocator.GetLiveBlocks(), empty);
    // The input slot stays for the next layer mixer; it holds nothing.
    ASSERT_EQ(node->GetInputCount(), 1u);
    EXPECT_FALSE(IsRealNode(node->GetInput(0).node));
    EXPECT_FALSE(node->GetControllerFlag());
}

TEST_F(ControllerNodeTest, AnUpdateConsumesTriggersAndSetsTheLayerWeights)
{
    node->SetController(controller);
    EXPECT_EQ(node->ArmTrigger(kJump), kAnimatorStatusDone);
    // Starts at 0, so the 1 read below has to come from the armed trigger.
    uint8_t armed = 0;
    EXPECT_EQ(node->ReadBoolParameter(kJump, armed), kAnimatorStatusDone);
    EXPECT_EQ(armed, 1);
    EXPECT_EQ(node->UpdateStateMachines(0.1f), 0);
    EXPECT_EQ(Run().inTransition, 1);
    // This is an index into the machine's states, not an id: index 1 is the state with id 2.
    EXPECT_EQ(Run().nextState, 1);
    // The transition used the trigger up, so it reads as unset now. If it stayed armed, it could
    // start the same transition again later.
    node->ReadBoolParameter(kJump, armed);
    EXPECT_EQ(armed, 0);
    // A bool that no transition consumed stays.
    uint8_t grounded = 0;
    node->ReadBoolParameter(kGrounded, grounded);
    EXPECT_EQ(grounded, 1);

    LayerMixerNode* layerMixer = node->GetLayerMixer();
    // Layer 0 is always whole; layer 1 weighs its stored weight by its track's weight.
    EXPECT_EQ(layerMixer->GetInput(0).weight, 1.0f);
    // The stored weight is the 0.5 from SetUp. The track weight is read from the run data because
    // the machine works it out during the update.
    EXPECT_FLOAT_EQ(layerMixer->GetInput(1).weight, 0.5f * Run().motionSetWeights[1]);
    EXPECT_EQ(layerMixer->GetLayerData(0)->isAdditive, 0);
    EXPECT_EQ(layerMixer->GetLayerData(1)->isAdditive, 1);
}

TEST_F(ControllerNodeTest, AdvancingCountsFramesAndHonoursTheUpdatedMark)
{
    node->SetController(controller);
    GraphFrameRecord frame;
    frame.time = 1.0;
    frame.referenceTime = 0.9;
    // No parent node is passed, so this call tests the advance alone; passing requests up the
    // graph has its own test.
    node->AdvanceFrame(frame, nullptr, false);
    EXPECT_EQ(node->workspace->word, 1u);
    node->EndFrame();
    EXPECT_EQ(node->workspace->word, 2u);
    // A second EndFrame without an advance in between must not count again, so the word goes 1, 2
    // and stays at 2.
    node->EndFrame();
    EXPECT_EQ(node->workspace->word, 2u);

    // A restored workspace is not advanced again unless forced.
    node->workspace->flag = 1;
    // The trigger is armed after the mark is set. The unforced advance must leave it armed, since
    // the forced one below needs it to start the transition.
    node->ArmTrigger(kJump);
    node->AdvanceFrame(frame, nullptr, false);
    EXPECT_EQ(Run().inTransition, 0);
    node->AdvanceFrame(frame, nullptr, true);
    EXPECT_EQ(Run().inTransition, 1);
}

TEST_F(ControllerNodeTest, TheRequestsOfAFrameReachTheTopOfTheGraph)
{
    node->SetController(controller);
    MixerNode* top = CreateAnimationNode<MixerNode>(graphAllocator);
    MixerNode* middle = CreateAnimationNode<MixerNode>(graphAllocator);
    // The chain is node, middle, top. Requests start at middle, the parent passed to AdvanceFrame,
    // and have to arrive at top.
    ASSERT_TRUE(AnimationNode::Connect(node, middle, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(middle, top, -1, -1));
    EXPECT_EQ(FindGraphTop(middle, AnimationNode::kAnimationNodeKind), top);
    GraphFrameRecord frame;
    frame.time = 0.1;
    // The walk begins at the parent given here, so the bind request is expected on top rather than
    // on the node or on middle.
    node->AdvanceFrame(frame, middle, false);
    // The first frame binds the state's clips.
    EXPECT_EQ(top->needsBind, 1);

    // A cycle that scripts connected ends the walk instead of running forever.
    ASSERT_TRUE(AnimationNode::Connect(top, middle, -1, -1));
    // Top and middle now feed each other, so no node is without a parent and the answer is null.
    EXPECT_EQ(FindGraphTop(middle, AnimationNode::kAnimationNodeKind), nullptr);
    // The loop is the second input of middle, as the node took the first. All links are cut before
    // the two mixers are destroyed, so neither they nor the node keep a link to a destroyed
    // neighbour; TearDown still destroys the node.
    AnimationNode::Disconnect(middle, 1);
    AnimationNode::Disconnect(top, 0);
    AnimationNode::Disconnect(middle, 0);
    middle->DestroySelf(graphAllocator);
    top->DestroySelf(graphAllocator);
}

// One row of the parameter table: the operation text picks the call, the two flags pick the node's
// condition, and status is the expected answer.
struct ParameterCase
{
    const char* operation;
    uint32_t id;
    bool ready;
    // Puts the clip set in place before the controller is set, so that slot 0 counts as driven by
    // a curve.
    bool curveDriven;
    uint32_t status;
};

TEST_F(ControllerNodeTest, ParameterOperationsAnswerTheirStatus)
{
    // The rows pair each kind of call with a fitting id, an id of another type, the unknown id 99
    // or a node without a controller. Triggers and bools share the bool calls: jump can be read
    // and written as a bool, and grounded can be armed. For id 99 on an unready node the expected
    // answer is "not ready", so readiness is tested before the look-up.
    const ParameterCase cases[] = {
        {"read float", kSpeed, true, false, kAnimatorStatusDone},
        {"read float", kCount, true, false, kAnimatorStatusWrongType},
        {"read float", 99, true, false, kAnimatorStatusNoParameter},
        {"read float", kSpeed, false, false, kAnimatorStatusNotReady},
        {"read float", kSpeed, true, true, kAnimatorStatusDone},
        {"write float", kSpeed, true, false, kAnimatorStatusDone},
        {"write float", kSpeed, true, true, kAnimatorStatusCurveDriven},
        {"write float", kGrounded, true, false, kAnimatorStatusWrongType},
        {"write float", 99, false, false, kAnimatorStatusNotReady},
        {"read int", kCount, true, false, kAnimatorStatusDone},
        {"read int", kSpeed, true, false, kAnimatorStatusWrongType},
        {"write int", kCount, true, false, kAnimatorStatusDone},
        {"write int", 99, true, false, kAnimatorStatusNoParameter},
        {"read bool", kGrounded, true, false, kAnimatorStatusDone},
        {"read bool", kJump, true, false, kAnimatorStatusDone},
        {"read bool", kCount, true, false, kAnimatorStatusWrongType},
        {"write bool", kJump, true, false, kAnimatorStatusDone},
        {"arm trigger", kGrounded, true, false, kAnimatorStatusDone},
        {"disarm trigger", kSpeed, true, false, kAnimatorStatusWrongType},
        {"curve status", kSpeed, true, true, kAnimatorStatusCurveDriven},
        {"curve status", kSpeed, true, false, kAnimatorStatusDone},
        {"curve status", 99, true, false, kAnimatorStatusNoParameter},
        {"curve status", kSpeed, false, false, kAnimatorStatusNotReady},
    };
    for (const ParameterCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.id));
        controller->clipSet = nullptr;
        if (c.curveDriven)
            DriveSpeedByCurve();
        // Dropping the controller first forces a new build, because setting the same one again
        // would keep the old workspace. Each row therefore starts from the defaults: a 4.0 written
        // by one row is back at 2.5 in the next.
        node->SetController(nullptr);
        if (c.ready)
            node->SetController(controller);
        const std::string op = c.operation;
        // The start values differ from every expected answer, so a read that fails without writing
        // its zero is noticed: f would stay at -1 instead of becoming 0.
        float f = -1.0f;
        int32_t i = -1;
        uint8_t flag = 9;
        uint32_t status = 0;
        if (op == "read float")
            status = node->ReadFloatParameter(c.id, f);
        else if (op == "write float")
            status = node->WriteFloatParameter(c.id, 4.0f);
        else if (op == "read int")
            status = node->ReadIntParameter(c.id, i);
        else if (op == "write int")
            status = node->WriteIntParameter(c.id, 3);
        else if (op == "read bool")
            status = node->ReadBoolParameter(c.id, flag);
        else if (op == "write bool")
            status = node->WriteBoolParameter(c.id, 1);
        else if (op == "arm trigger")
            status = node->ArmTrigger(c.id);
        else if (op == "disarm trigger")
            status = node->DisarmTrigger(c.id);
        else
            status = node->GetParameterCurveStatus(c.id);
        EXPECT_EQ(status, c.status);
        // Failed reads answer zero; writes that failed change nothing.
        if (op == "read float")
        {
            // The curve-driven row also expects 2.5: nothing has been evaluated yet, so the read
            // still gives the default.
            EXPECT_EQ(f, status == kAnimatorStatusDone ? 2.5f : 0.0f);
        }
        if (op == "read int")
        {
            EXPECT_EQ(i, status == kAnimatorStatusDone ? 7 : 0);
        }
        // Unready rows are left out, as the read below would fail there too and give 0.
        if (op == "write float" && c.ready)
        {
            float after = 0.0f;
            node->ReadFloatParameter(kSpeed, after);
            // Reads speed whatever id the row wrote. A write to grounded is refused for its type,
            // so speed must still be 2.5; only a successful write to speed gives 4.0.
            EXPECT_EQ(after, status == kAnimatorStatusDone && c.id == kSpeed ? 4.0f : 2.5f);
        }
        if (op == "arm trigger")
        {
            node->ReadBoolParameter(c.id, flag);
            EXPECT_EQ(flag, 1);
        }
    }
}

// The look-up tests ids in groups of four: a match in any place of a group,
// in the rest after the last group, or nowhere.
TEST_F(ControllerNodeTest, EveryParameterOfALongTableIsFoundInItsOwnSlot)
{
    MachineBuilder wide;
    // Eleven ids make two full groups, 101 to 104 and 105 to 108, and a rest of three, 109 to 111.
    // The integer 103 sits inside the first group, so the float slots after it do not simply
    // follow the table position.
    wide.Parameters({{101, kValueFloat}, {102, kValueFloat}, {103, kValueInteger}, {104, kValueFloat},
                     {105, kValueFloat}, {106, kValueFloat}, {107, kValueFloat}, {108, kValueFloat},
                     {109, kValueFloat}, {110, kValueFloat}, {111, kValueFloat}});
    const LayerDef* layerList[] = {LayerDef::Create(0, 0, wide.allocator)};
    const StateMachineDef* machines[] = {wide.Machine({wide.State(1, {0})})};
    auto* wideController = MakeLoose<DefinitionController>();
    wideController->def = ControllerDef::Create(1, layerList, 1, machines, wide.schema, wide.values, wide.allocator);
    node->SetController(wideController);
    const uint32_t floats[] = {101, 102, 104, 105, 106, 107, 108, 109, 110, 111};
    // All values are written before any is read. If two ids shared a slot, the later write would
    // replace the earlier value and the second loop would see it.
    for (uint32_t id : floats)
        EXPECT_EQ(node->WriteFloatParameter(id, float(id)), kAnimatorStatusDone) << id;
    for (uint32_t id : floats)
    {
        float value = 0.0f;
        EXPECT_EQ(node->ReadFloatParameter(id, value), kAnimatorStatusDone) << id;
        EXPECT_EQ(value, float(id)) << id;
    }
    float value = 0.0f;
    // "Wrong type" rather than "no parameter" shows that 103 was found and refused only for its
    // type.
    EXPECT_EQ(node->ReadFloatParameter(103, value), kAnimatorStatusWrongType);
    // Ids 112 and 100 lie just outside the table at either end, so neither a group nor the rest
    // may match them.
    EXPECT_EQ(node->ReadFloatParameter(112, value), kAnimatorStatusNoParameter);
    EXPECT_EQ(node->WriteFloatParameter(100, 1.0f), kAnimatorStatusNoParameter);
    // The local builder ends with this test, before TearDown runs, so the node has to let go of
    // the definition made with its allocator.
    node->SetController(nullptr);
}

TEST_F(ControllerNodeTest, ACurveDrivenFloatReadsBackTheLastEvaluation)
{
    // The clip set must be in place before the controller is set, as the node builds against it.
    DriveSpeedByCurve();
    node->SetController(controller);
    ValueArraySchema* outputLayout = ValueArraySchema::Create(kValueFloat, 1, b.allocator);
    OutputBuffers* buffers = AllocateOutputBuffers(*outputLayout, false, false, false, b.allocator);
    // Value 0 is the one that the speed slot is bound to, so this number should come back from the
    // parameter read.
    buffers->values->floats[0] = 0.75f;
    AnimatorEvaluationContext context;
    EvaluationSettings settings;
    EvaluationOutput output{buffers};
    node->Evaluate(context, settings, output);
    // The write is refused, so 9.0 must not turn up in the read that follows.
    EXPECT_EQ(node->WriteFloatParameter(kSpeed, 9.0f), kAnimatorStatusCurveDriven);
    float value = 0.0f;
    EXPECT_EQ(node->ReadFloatParameter(kSpeed, value), kAnimatorStatusDone);
    // Neither the default 2.5 nor the refused 9.0, but the value of the last Evaluate call.
    EXPECT_EQ(value, 0.75f);
    // The buffers were made from the layout, so they are freed while it still exists.
    FreeOutputBuffers(buffers, b.allocator);
    FreeValueArraySchema(outputLayout, b.allocator);
}

TEST_F(ControllerNodeTest, StatusReportsLogOneWarningPerBitInOrder)
{
    node->SetController(controller);
    LogCapture log;
    // All bits are passed at once. The "done" bit adds no warning, which leaves four records for
    // five names.
    node->ReportParameterStatus(kAnimatorStatusCurveDriven | kAnimatorStatusNotReady | kAnimatorStatusNoParameter |
                                    kAnimatorStatusWrongType | kAnimatorStatusDone,
                                "speed");
    const auto& records = LogCapture::Records();
    ASSERT_EQ(records.size(), 4u);
    // The expected order is fixed by the report and differs from the order in which the bits are
    // combined above.
    const int lines[] = {kParameterWrongTypeLine, kParameterMissingLine, kControllerNotReadyLine,
                         kParameterCurveDrivenLine};
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(records[k].line, lines[k]);
        EXPECT_EQ(records[k].mode, 512u);
        EXPECT_EQ(records[k].context, controller);
        // The "not ready" warning concerns the whole node and is the only one that does not
        // mention the parameter.
        EXPECT_EQ(records[k].message.find("speed") != std::string::npos, lines[k] != kControllerNotReadyLine);
    }
    // The reference above points at this same list, so after clearing it the count below covers
    // only the next report.
    LogCapture::Records().clear();
    // This id has no name in the controller, so the message has to show the number itself.
    node->ReportParameterStatusById(kAnimatorStatusNoParameter, 1234);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message.find("1234"), std::string::npos);
}

TEST_F(ControllerNodeTest, LayersAreCheckedNamedAndWeighed)
{
    node->SetController(controller);
    LogCapture log;
    // Only layers 0 and 1 exist. A bad index answers 0 and logs one warning tied to the
    // controller's instance id.
    EXPECT_EQ(node->GetLayerBlend(5), 0.0f);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kInvalidLayerLine);
    EXPECT_EQ(LogCapture::Records()[0].instanceId, controller->GetInstanceId());
    EXPECT_EQ(node->GetLayerBlend(1), 0.5f);
    node->SetLayerBlend(1, 0.75f);
    EXPECT_EQ(node->GetLayerBlend(1), 0.75f);

    EXPECT_EQ(node->FindLayer("Base"), 0);
    // The full 200 characters are passed, although the layer's hash was made from 127, so the
    // look-up has to shorten the name itself.
    EXPECT_EQ(node->FindLayer(kLongName.c_str()), 1);
    EXPECT_EQ(node->FindLayer("Nothing"), -1);
    EXPECT_EQ(node->ResolveHash(10), "speed");

    // Without layers, layer 0 still counts as whole.
    const StateMachineDef* machines[] = {machine};
    controller->def = ControllerDef::Create(0, nullptr, 1, machines, b.schema, b.values, b.allocator);
    // The controller pointer is unchanged, so SetController would keep the old build; Rebuild
    // makes the node take the new definition.
    node->Rebuild();
    EXPECT_EQ(node->GetLayerBlend(0), 1.0f);
}

TEST_F(ControllerNodeTest, StateStatusCoversEachSlotAndRefusesTheMissingNext)
{
    node->SetController(controller);
    StateInfo info;
    // The second argument picks the slot: 0 is the current state, 1 the next one, 2 the slot that
    // reports a finished time of 1.0 while nothing is interrupted.
    ASSERT_TRUE(node->GetStateStatus(0, 0, info));
    EXPECT_EQ(info.nameId, 1u);
    EXPECT_EQ(info.pathId, 1001u);
    // No transition: there is no next state (index -1 is not read before the states).
    EXPECT_FALSE(node->GetStateStatus(0, 1, info));
    EXPECT_FALSE(node->GetStateStatus(0, 7, info));
    // Calls the filling step directly with the index that means "no state", since it must refuse a
    // negative index by itself.
    EXPECT_FALSE(node->FillStateStatus(0, -1, info));
    ASSERT_TRUE(node->GetStateStatus(0, 2, info));
    EXPECT_EQ(info.normalizedTime, 1.0f);

    node->ArmTrigger(kJump);
    // Arming alone changes no state; the update consumes the trigger and gives slot 1 a next
    // state.
    node->UpdateStateMachines(0.1f);
    ASSERT_TRUE(node->GetStateStatus(0, 1, info));
    EXPECT_EQ(info.nameId, 2u);
    TransitionStatus transition;
    ASSERT_TRUE(node->GetTransitionStatus(0, transition));
    // The transition belongs to state 1 and not to the machine as a whole, so it is not reported
    // as global.
    EXPECT_EQ(transition.global, 0);
    EXPECT_TRUE(node->IsLayerBlending(0));
    EXPECT_TRUE(node->ContainsState(0, 2002));
    EXPECT_FALSE(node->ContainsState(0, 3));
}

TEST_F(ControllerNodeTest, ClipWeightsShareTheStateMixerBetweenCurrentAndNext)
{
    node->SetController(controller);
    ClipAsset* clip = MakeLoose<ClipAsset>();
    MixerNode* stateMixer = node->GetStateMixerOfLayer(0);
    auto* current = InputAs<MixerNode>(stateMixer, 0);
    auto* next = InputAs<MixerNode>(stateMixer, 1);
    // Both states play the same asset, so the clip id cannot tell them apart; only the weights
    // show which side was listed.
    ClipNode::SetClip(*InputAs<ClipNode>(current, 0), clip);
    ClipNode::SetClip(*InputAs<ClipNode>(next, 0), clip);
    AnimationNode::SetInputBlend(*current, 0, 0.5f);
    AnimationNode::SetInputBlend(*next, 0, 1.0f);
    // Only the current side of the state mixer is set. The next state's share is expected to be
    // the remainder, 1 - 0.75 = 0.25, and not the weight of input 1.
    AnimationNode::SetInputBlend(*stateMixer, 0, 0.75f);

    EXPECT_EQ(node->GetClipCount(0, true), 1u);
    std::vector<ClipWeightEntry> list;
    ASSERT_TRUE(node->GetClipWeights(0, true, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].clipId, clip->GetInstanceId());
    EXPECT_FLOAT_EQ(list[0].weight, 0.75f * 0.5f);
    // Emptied so that the size check counts only what the next call adds.
    list.clear();
    ASSERT_TRUE(node->GetClipWeights(0, false, list));
    ASSERT_EQ(list.size(), 1u);
    // The remainder 0.25 times the next clip's own weight of 1.0.
    EXPECT_FLOAT_EQ(list[0].weight, 0.25f);

    // A silent clip is not listed; the current clips are refused while a reset is pending.
    AnimationNode::SetInputBlend(*current, 0, 0.0f);
    EXPECT_EQ(node->GetClipCount(0, true), 0u);
    list.clear();
    // An empty result is still a success; false is kept for the refusal tested next.
    ASSERT_TRUE(node->GetClipWeights(0, true, list));
    EXPECT_TRUE(list.empty());
    Run().interruptedLayout = 1;
    EXPECT_FALSE(node->GetClipWeights(0, true, list));
    // Only the current side is refused, and the next state's clips can still be asked for.
    EXPECT_TRUE(node->GetClipWeights(0, false, list));
}

TEST_F(ControllerNodeTest, CrossFadesQueueUnlessTheyWouldReplayTheCurrentState)
{
    node->SetController(controller);
    // State 1 is already current and no start time is given, so nothing is queued. The explicit
    // 0.5 in the next call asks for a certain place in the state, and that is queued.
    node->CrossFade(0, 1, kDefaultTransitionTime, 0.2f, 0.0f);
    EXPECT_EQ(Run().transitionStarted, 0);
    node->CrossFade(0, 1, 0.5f, 0.2f, 0.0f);
    EXPECT_EQ(Run().transitionStarted, 1);
    EXPECT_EQ(node->GetTransitionRequest(0)->requestedId, 1u);
    EXPECT_EQ(node->GetTransitionRequest(0)->offset, 0.5f);
    // Layer -1 leaves the choice to the node, which finds the id in layer 0. The new request
    // replaces the queued one, and the variant in seconds fills timeOffset and marks the duration
    // as fixed, where CrossFade filled offset.
    node->CrossFadeSeconds(-1, 2002, 0.5f, 0.2f, 0.0f);
    EXPECT_EQ(node->GetTransitionRequest(0)->requestedId, 2002u);
    EXPECT_EQ(node->GetTransitionRequest(0)->timeOffset, 0.5f);
    EXPECT_EQ(node->GetTransitionRequest(0)->fixedDuration, 1);

    LogCapture log;
    int32_t layer = -1;
    // No layer has a state 77, so the search from layer -1 fails with the "not found" warning.
    EXPECT_FALSE(node->ResolvePlayTarget(layer, 77));
    layer = 1;
    // State 1 exists, but layer 1 only follows the machine of layer 0 and cannot be told to play
    // by itself.
    EXPECT_FALSE(node->ResolvePlayTarget(layer, 1));
    // The first and the last record are compared, which allows for further warnings between them.
    ASSERT_GE(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kPlayStateNotFoundLine);
    EXPECT_EQ(LogCapture::Records().back().line, kPlaySyncedLayerLine);
}

TEST_F(ControllerNodeTest, ParametersAreListedInTableOrder)
{
    // Without a controller there is no table to list, and the answer is an empty list rather than
    // a failure.
    EXPECT_TRUE(node->GetParameters().empty());
    node->SetController(controller);
    const std::vector<ParameterRecord> list = node->GetParameters();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "speed");
    EXPECT_EQ(list[0].type, int32_t(kValueFloat));
    EXPECT_EQ(list[0].defaultFloat, 2.5f);
    // Each record has a field per type, and only the field of the parameter's own type is checked:
    // 7 for the integer, 0 for the trigger and 1 for the bool.
    EXPECT_EQ(list[1].defaultInt, 7);
    EXPECT_EQ(list[2].name, "jump");
    EXPECT_EQ(list[2].defaultBool, 0);
    EXPECT_EQ(list[3].defaultBool, 1);
}

TEST_F(ControllerNodeTest, StateScriptsArePreparedOnlyForAReadyNodeWithScripts)
{
    SceneObject* owner = MakeLoose<DefinitionController>();
    // A node without a controller answers true, while the ready node below answers false because
    // it finds no scripts. The result therefore does not mean that scripts were made.
    EXPECT_TRUE(node->PrepareBehaviours(owner));
    node->SetController(controller);
    // No state scripts and no inputs that have any.
    EXPECT_FALSE(node->PrepareBehaviours(owner));
    // The owner is recorded even though no script was prepared.
    EXPECT_EQ(node->behaviourContext.owner, owner);
    EXPECT_TRUE(node->GetBehaviours().empty());
    EXPECT_EQ(node->FindStateScript(nullptr), nullptr);
    node->DestroyStateBehaviours();
}

TEST_F(ControllerNodeTest, AWorkspaceRoundTripsThroughOneBlock)
{
    node->SetController(controller);
    node->WriteFloatParameter(kSpeed, 6.0f);
    // Moves the workspace into one block; a block size above zero marks that form. The write of
    // 6.0 comes first, so the read below shows that run data moves along with it.
    node->MakeWorkspaceSelfContained(node->allocator);
    ASSERT_GT(node->workspaceBlockSize, 0);
    float value = 0.0f;
    node->ReadFloatParameter(kSpeed, value);
    EXPECT_EQ(value, 6.0f);

    uint32_t size = 0;
    // The snapshot comes from the builder's allocator, apart from the node's own memory, so it
    // outlives the rebuild below.
    void* saved = SnapshotToBlock(*node->workspace, b.allocator, size);
    // Changes the live value after the snapshot, so that reading 6.0 again can only come from the
    // restore.
    node->WriteFloatParameter(kSpeed, 1.0f);
    node->RestoreWorkspace(saved, node->allocator);
    node->ReadFloatParameter(kSpeed, value);
    EXPECT_EQ(value, 6.0f);
    // Restoring sets the mark that makes the next unforced AdvanceFrame leave the workspace as it
    // is.
    EXPECT_EQ(node->workspace->flag, 1);

    // A workspace that is not one block yet gets a new block.
    node->Rebuild();
    // A rebuilt workspace consists of separate blocks again, shown by size 0, which leads the
    // restore down its other path.
    ASSERT_EQ(node->workspaceBlockSize, 0);
    node->RestoreWorkspace(saved, node->allocator);
    EXPECT_EQ(node->workspaceBlockSize, int32_t(size));
    node->ReadFloatParameter(kSpeed, value);
    EXPECT_EQ(value, 6.0f);
    // The same snapshot served two restores and still belongs to the test, which frees it with the
    // allocator that made it.
    b.allocator.Deallocate(saved);
}

} // namespace
