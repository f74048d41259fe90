/*
 * Exercises the records that describe state machines and controllers, and the run data, outputs
 * and scratch memory sized from them. Most tests build small definitions, create the dependent
 * records, check their starting values and counts, then destroy everything and expect the counting
 * allocator to hold no live block. Definitions only refer to the states, trees, layers and
 * skeletons they are given, so the tests free those separately, after the records that point to
 * them. Other cases cover copying graph outputs under a mask, the rest flag, node tables matched
 * by id, and tables that do own what is attached to them.
 */
#include "../pose/PoseTestSupport.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/definitions/StateMachineRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// The description points into the two by-value vectors, so the state must be created before this
// function returns. The arguments a, b and c become the three ids that FindState compares. An
// empty tree list gives a state with no track slots.
StateDef* MakeState(CountingBlobAllocator& allocator, std::vector<const BlendTreeDef*> trees, uint32_t a, uint32_t b,
                    uint32_t c, std::vector<const TransitionDef*> transitions = {})
{
    StateDescription description;
    description.blendTrees = trees.data();
    description.trackSlotCount = uint32_t(trees.size());
    description.transitions = transitions.data();
    description.transitionCount = uint32_t(transitions.size());
    description.nameId = a;
    description.pathId = b;
    description.fullPathId = c;
    description.speed = 1.5f;
    description.clipOutputFlag = 4;
    description.mirror = 1;
    return CreateStateDefinition(description, allocator);
}

// Pins the layouts, so an added or widened field fails here first. ControllerRunData, for example,
// is two pairs of count and 4-byte link (16), the values link (4), a word (4) and a byte padded to
// 4, which makes 28.
TEST(StateMachineRecords, StoredRecordsKeepTheirSizes)
{
    EXPECT_EQ(sizeof(StateMachineDef), 32u);
    EXPECT_EQ(sizeof(StateDef), 64u);
    EXPECT_EQ(sizeof(TransitionDef), 48u);
    EXPECT_EQ(sizeof(ConditionDef), 16u);
    EXPECT_EQ(sizeof(JunctionDef), 16u);
    EXPECT_EQ(sizeof(JunctionRouteDef), 12u);
    EXPECT_EQ(sizeof(StateMachineRunData), 88u);
    EXPECT_EQ(sizeof(ControllerDef), 24u);
    EXPECT_EQ(sizeof(LayerDef), 40u);
    EXPECT_EQ(sizeof(ControllerRunData), 28u);
}

TEST(StateMachineRecords, AStateIndexesOnlyItsNonNullBlendTrees)
{
    CountingBlobAllocator allocator;
    BlendTreeDef* tree = BlendTree::CreateSingleClip(3, allocator);
    StateDef* state = MakeState(allocator, {nullptr, nullptr, tree}, 1, 2, 3);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->blendTreeOfTrack.count, 3u);
    // Tracks without a tree get -1, and the trees present are packed, so track 2 maps to entry 0
    // of a one-element array. Code that wants a tree by track has to go through this table instead
    // of indexing blendTrees directly.
    EXPECT_EQ(state->blendTreeOfTrack[0], -1);
    EXPECT_EQ(state->blendTreeOfTrack[1], -1);
    EXPECT_EQ(state->blendTreeOfTrack[2], 0);
    ASSERT_EQ(state->blendTrees.count, 1u);
    EXPECT_EQ(state->blendTrees[0].Get(), tree);
    EXPECT_EQ(StateDef::GetBlendTree(*state, 2), tree);
    // Track 0 exists but maps to -1, while track 9 lies past the three slots. Both give null, so a
    // caller need not check the range first.
    EXPECT_EQ(StateDef::GetBlendTree(*state, 0), nullptr);
    EXPECT_EQ(StateDef::GetBlendTree(*state, 9), nullptr);
    EXPECT_EQ(state->speed, 1.5f);
    EXPECT_EQ(state->clipOutputFlag, 4);
    EXPECT_EQ(state->mirror, 1);
    DestroyStateDefinition(state, allocator);
    BlendTree::Destroy(tree, allocator);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(StateMachineRecords, FindStateTakesTheFirstStateWithAnyMatchingId)
{
    CountingBlobAllocator allocator;
    std::vector<StateDef*> states;
    for (uint32_t i = 0; i < 5; ++i)
        states.push_back(MakeState(allocator, {}, 100 + i, 200 + i, 300 + i));
    // The two matches sit in different id fields. State order decides, so state 1 wins through its
    // nameId; a search through one kind of id at a time, full paths first, would return 4.
    states[4]->fullPathId = 42;
    states[1]->nameId = 42;
    std::vector<const StateDef*> list(states.begin(), states.end());
    StateMachineDef* machine =
        CreateStateMachineDefinition(list.data(), 5, 2, nullptr, 0, nullptr, 0, 1, allocator);
    EXPECT_EQ(StateMachineDef::FindState(*machine, 42), 1);
    // 203 is the pathId of state 3 (200 + 3), so with the two 42s above all three id fields are
    // covered.
    EXPECT_EQ(StateMachineDef::FindState(*machine, 203), 3);
    EXPECT_EQ(StateMachineDef::FindState(*machine, 7), -1);
    StateMachineDef* empty = CreateStateMachineDefinition(nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, allocator);
    EXPECT_TRUE(empty->states.data.IsNull());
    EXPECT_EQ(StateMachineDef::FindState(*empty, 42), -1);

    // A null machine is accepted. The real one goes before its states, and the loop can still free
    // each state because the machine does not own them.
    DestroyStateMachineDefinition(nullptr, allocator);
    DestroyStateMachineDefinition(empty, allocator);
    DestroyStateMachineDefinition(machine, allocator);
    for (StateDef* state : states)
        DestroyStateDefinition(state, allocator);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.unknownDeallocations, 0);
}

TEST(StateMachineRecords, NewRunDataOutputAndScratchStartAsTheMachineSays)
{
    CountingBlobAllocator allocator;
    BlendTreeDef* small = BlendTree::CreateSingleClip(0, allocator);
    // Three nodes: the scratch records are sized for the largest tree.
    auto* big = new (allocator.Allocate(sizeof(BlendTreeDef), 4)) BlendTreeDef();
    // The node array starts empty and has to be resized before the links can be set. Each node is
    // a block of its own, which BlendTree::Destroy must release with the tree for the final live
    // check to hold.
    ASSERT_TRUE(RelativeArrayRef<RelativePointer<BlendNodeDef>>(big->nodes, &allocator).Resize(3));
    for (uint32_t i = 0; i < 3; ++i)
    {
        auto* node = new (allocator.Allocate(sizeof(BlendNodeDef), 4)) BlendNodeDef();
        node->clipIndex = i;
        big->nodes[i].Set(node);
    }
    // Linked records live in the allocator's window.
    auto& any = *new (allocator.Allocate(sizeof(TransitionDef), 4)) TransitionDef();
    auto& own = *new (allocator.Allocate(sizeof(TransitionDef), 4)) TransitionDef();
    std::vector<const TransitionDef*> anyList = {&any};
    StateDef* s0 = MakeState(allocator, {small, nullptr}, 1, 2, 3, {&own});
    StateDef* s1 = MakeState(allocator, {nullptr, big}, 4, 5, 6);
    // Both tracks of this state share the tree that state 0 uses as well. Destroying a state must
    // leave its trees alone, or this one would be freed repeatedly.
    StateDef* s2 = MakeState(allocator, {small, small}, 7, 8, 9);
    const StateDef* states[] = {s0, s1, s2};
    StateMachineDef* machine = CreateStateMachineDefinition(states, 3, 2, anyList.data(), 1, nullptr, 0, 2, allocator);
    EXPECT_EQ(LargestBlendTreeSize(*machine), 3u);

    StateMachineRunData* run = CreateStateMachineRunData(*machine, allocator);
    // The machine was created with default state 2, so the run starts there instead of at state 0.
    EXPECT_EQ(run->currentState, 2);
    EXPECT_EQ(run->nextState, 0);
    EXPECT_EQ(run->previousState, 0);
    EXPECT_EQ(run->transitionIndex, -1);
    EXPECT_EQ(run->transitionSource, -1);
    EXPECT_EQ(run->transitionFlags, 1);
    ASSERT_EQ(run->motionSetWeights.count, 2u);
    EXPECT_EQ(run->motionSetWeights[1], 0.0f);
    EXPECT_EQ(run->inTransition, 0);

    // A transitionIndex of -1 means no transition. Otherwise transitionSource picks the list: -1
    // takes the machine's own, and s takes that of state s. State 1 has no transitions, so index 0
    // is out of range there and gives null.
    EXPECT_EQ(StateMachineRunData::GetCurrentTransition(*machine, *run), nullptr);
    run->transitionIndex = 0;
    EXPECT_EQ(StateMachineRunData::GetCurrentTransition(*machine, *run), &any);
    run->transitionSource = 0;
    EXPECT_EQ(StateMachineRunData::GetCurrentTransition(*machine, *run), &own);
    run->transitionSource = 1;
    EXPECT_EQ(StateMachineRunData::GetCurrentTransition(*machine, *run), nullptr);

    StateMachineOutput* output = CreateStateMachineOutput(allocator);
    EXPECT_EQ(output->currentPhase, 128);
    EXPECT_EQ(output->nextPhase, 128);
    EXPECT_EQ(output->stateFlags, 0u);

    // The leaf capacity of 5 is the caller's choice, while the node count of 3 comes from the
    // largest tree in the machine. Each of the two motion sets gets its own output, scratch and
    // input.
    StateMachineScratch* scratch = CreateStateMachineScratch(*machine, 5, allocator);
    EXPECT_EQ(scratch->leafCapacity, 5u);
    ASSERT_NE(scratch->blendTrees, nullptr);
    ASSERT_EQ(scratch->blendTrees->motionSetCount, 2u);
    for (uint32_t f = 0; f < 2; ++f)
    {
        EXPECT_EQ(scratch->blendTrees->outputs[f]->capacity, 5u);
        EXPECT_EQ(scratch->blendTrees->scratches[f]->size, 3u);
        EXPECT_NE(scratch->blendTrees->inputs[f], nullptr);
    }

    DestroyStateMachineScratch(nullptr, allocator);
    DestroyStateMachineScratch(scratch, allocator);
    DestroyStateMachineOutput(output, allocator);
    DestroyStateMachineRunData(run, allocator);
    // The machine and its states go first, then the trees, then the two transitions. None of these
    // later blocks is released by the earlier calls.
    DestroyStateMachineDefinition(machine, allocator);
    for (StateDef* state : {s0, s1, s2})
        DestroyStateDefinition(state, allocator);
    BlendTree::Destroy(small, allocator);
    BlendTree::Destroy(big, allocator);
    allocator.Deallocate(&any);
    allocator.Deallocate(&own);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.unknownDeallocations, 0);
}

TEST(EvaluationRecords, GraphOutputsHoldThePartsTheirFlagsAskFor)
{
    CountingBlobAllocator allocator;
    ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, 3, allocator);
    struct Case
    {
        bool motion, humanoid, single;
        bool hasMotion, hasBody, hasSecond;
    };
    // Read each row as flags, then parts. Motion is present for motion or humanoid output, since
    // the third row asks only for humanoid and still gets it. The body pose needs humanoid, and
    // the second pose needs humanoid without single.
    const Case cases[] = {
        {false, false, false, false, false, false}, {true, false, false, true, false, false},
        {false, true, false, true, true, true},     {false, true, true, true, true, false},
        {true, true, true, true, true, false},      {true, false, true, true, false, false},
    };
    for (const Case& c : cases)
    {
        GraphEvaluationOutput* output = GraphEvaluationOutput::Create(*schema, c.motion, c.humanoid, c.single, allocator);
        ASSERT_NE(output, nullptr);
        EXPECT_NE(output->values, nullptr);
        EXPECT_NE(output->mask, nullptr);
        EXPECT_EQ(output->motion != nullptr, c.hasMotion);
        EXPECT_EQ(output->bodyPose != nullptr, c.hasBody);
        EXPECT_EQ(output->secondBodyPose != nullptr, c.hasSecond);
        if (output->motion)
        {
            // A w of 1 is what an identity rotation has, so a new output can be used as a starting
            // transform.
            EXPECT_EQ(output->motion->motionTransform.rotation.w, 1.0f);
        }
        GraphEvaluationOutput::Destroy(output, allocator);
    }
    GraphEvaluationOutput* source = GraphEvaluationOutput::Create(*schema, true, false, true, allocator);
    GraphEvaluationOutput* destination = GraphEvaluationOutput::Create(*schema, true, false, true, allocator);
    source->values->floats[2] = 7.0f;
    source->mask->floats[1] = 1;
    source->motion->motionTransform.translation.x = 3.0f;
    BodyPoseMask mask;
    BodyPoseMask::SetAll(mask);
    // The flags ask for motion but not for body poses, and neither output has a body pose. Values,
    // mask and motion must still arrive.
    GraphEvaluationOutput::Copy(*source, *destination, true, false, mask);
    EXPECT_EQ(destination->values->floats[2], 7.0f);
    EXPECT_EQ(destination->mask->floats[1], 1);
    EXPECT_EQ(destination->motion->motionTransform.translation.x, 3.0f);
    GraphEvaluationOutput::Destroy(source, allocator);
    GraphEvaluationOutput::Destroy(destination, allocator);

    // With humanoid output the body poses follow the body mask; a destination
    // without a second pose takes only the first.
    source = GraphEvaluationOutput::Create(*schema, false, true, false, allocator);
    destination = GraphEvaluationOutput::Create(*schema, false, true, true, allocator);
    source->bodyPose->values[3] = 0.5f;
    source->bodyPose->values[4] = 0.75f;
    source->secondBodyPose->values[3] = 9.0f;
    BodyPoseMask partial{};
    // Body values have their bits from kFirstValueBit on, so this selects value 3 alone. Value 4
    // then keeps the destination's 0.0 although the source holds 0.75.
    BodyPoseMask::Set(partial, BodyPoseMask::kFirstValueBit + 3, true);
    GraphEvaluationOutput::Copy(*source, *destination, false, true, partial);
    EXPECT_EQ(destination->bodyPose->values[3], 0.5f);
    EXPECT_EQ(destination->bodyPose->values[4], 0.0f);
    EXPECT_EQ(destination->secondBodyPose, nullptr);
    // Without the humanoid flag the poses stay.
    source->bodyPose->values[3] = 0.25f;
    GraphEvaluationOutput::Copy(*source, *destination, false, false, partial);
    // The mask still selects value 3, but the humanoid flag is off, so the earlier 0.5 stays and
    // the new 0.25 is ignored.
    EXPECT_EQ(destination->bodyPose->values[3], 0.5f);
    GraphEvaluationOutput::Destroy(source, allocator);
    GraphEvaluationOutput::Destroy(destination, allocator);
    GraphEvaluationOutput::Destroy(nullptr, allocator);
    ValueArraySchema::Destroy(schema, allocator);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(EvaluationRecords, TheRestFlagSurvivesOnlyAZeroTimeStep)
{
    CountingBlobAllocator allocator;
    RigRootState* state = RigRootState::Create(allocator);
    EXPECT_EQ(state->restFlag, 1);
    EXPECT_EQ(state->rootTransform.rotation.w, 1.0f);
    // The test is an exact comparison with zero, without a tolerance: negative zero counts as
    // zero, while 1e-30, a negative step and NaN all clear the flag.
    const float values[] = {0.0f, -0.0f, 1e-30f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    const uint8_t expected[] = {1, 1, 0, 0, 0};
    for (size_t i = 0; i < 5; ++i)
    {
        // Reset for each step, as a cleared flag would otherwise carry over to the next case.
        // Starting from 3 also shows that a zero step yields exactly 1, not the old value.
        state->restFlag = 3;
        RigRootState::UpdateRestFlag(*state, values[i]);
        EXPECT_EQ(state->restFlag, expected[i]) << i;
    }
    allocator.Deallocate(state);
}

TEST(EvaluationRecords, ControllerRunDataAndScratchFollowTheDefinition)
{
    CountingBlobAllocator allocator;
    ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, 4, allocator);
    schema->entries[1].type = kValueBoolean;
    schema->entries[1].index = 0;
    schema->entries[2].type = kValueTrigger;
    // The trigger takes index 1 because the boolean already has index 0 and both kinds share one
    // array. That is why consumedTriggerCount is 2 further down, with only one trigger in the
    // schema.
    schema->entries[2].index = 1;
    schema->entries[3].type = kValueInteger;
    schema->entries[3].index = 0;
    ValueArray* defaults = CreateValueArray(*schema, allocator);
    defaults->floats[0] = 2.5f;
    defaults->integers[0] = 9;

    BlendTreeDef* tree = BlendTree::CreateSingleClip(0, allocator);
    // The same tree sits in two of three tracks. That separates a maximum from a sum when the
    // scratch is sized: one leaf is enough, although two slots are filled.
    const BlendTreeDef* trees[] = {tree, nullptr, tree};
    StateDescription description;
    description.blendTrees = trees;
    description.trackSlotCount = 3;
    StateDef* state = CreateStateDefinition(description, allocator);
    const StateDef* states[] = {state};
    StateMachineDef* first = CreateStateMachineDefinition(states, 1, 0, nullptr, 0, nullptr, 0, 3, allocator);
    StateMachineDef* second = CreateStateMachineDefinition(nullptr, 0, 0, nullptr, 0, nullptr, 0, 1, allocator);
    LayerDef* layer0 = LayerDef::Create(0, 0, allocator);
    LayerDef* layer1 = LayerDef::Create(1, 2, allocator);
    EXPECT_EQ(layer1->trackIndex, 2u);
    EXPECT_EQ(layer1->limbGoalPass, 1);
    layer0->initialWeight = 1.0f;
    layer1->initialWeight = 0.25f;
    const LayerDef* layers[] = {layer0, layer1};
    const StateMachineDef* machines[] = {first, second};
    ControllerDef* controller = ControllerDef::Create(2, layers, 2, machines, schema, defaults, allocator);

    ControllerRunData* run = ControllerRunData::Create(*controller, allocator);
    ASSERT_EQ(run->layerWeights.count, 2u);
    EXPECT_EQ(run->layerWeights[0], 1.0f);
    EXPECT_EQ(run->layerWeights[1], 0.25f);
    // The run data starts from the controller's default values, so 2.5 and 9 must come through
    // from the array passed at creation.
    EXPECT_EQ(run->values->floats[0], 2.5f);
    EXPECT_EQ(run->values->integers[0], 9);
    ASSERT_EQ(run->stateMachines.count, 2u);
    EXPECT_EQ(run->stateMachines[0]->motionSetWeights.count, 3u);
    EXPECT_EQ(run->stateMachines[1]->motionSetWeights.count, 1u);

    ControllerScratch* scratch = ControllerScratch::Create(*controller, allocator);
    EXPECT_EQ(scratch->stateMachineCount, 2u);
    // The weight buffer is sized for the machine with the most motion sets, 3 out of 3 and 1, not
    // for their sum of 4, so the machines have to take turns with it.
    EXPECT_EQ(scratch->motionSetWeightCount, 3u);
    EXPECT_NE(scratch->motionSetWeights, nullptr);
    EXPECT_EQ(scratch->consumedTriggerCount, 2u);
    EXPECT_EQ(scratch->machineScratches[0]->leafCapacity, 1u);
    // The second machine has no states and so no trees; its leaf capacity is 0, but it still gets
    // a scratch and an output.
    EXPECT_EQ(scratch->machineScratches[1]->leafCapacity, 0u);
    EXPECT_EQ(scratch->machineOutputs[1]->currentPhase, 128);

    ControllerScratch::Destroy(scratch, allocator);
    ControllerRunData::Destroy(run, allocator);
    ControllerScratch::Destroy(nullptr, allocator);
    ControllerRunData::Destroy(nullptr, allocator);

    // A controller of machines without motion sets has no float block.
    StateMachineDef* still = CreateStateMachineDefinition(nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, allocator);
    const StateMachineDef* stillList[] = {still};
    // With no schema there are no triggers to track either, so both optional blocks stay null and
    // Destroy has to cope with that.
    ControllerDef* bare = ControllerDef::Create(0, nullptr, 1, stillList, nullptr, nullptr, allocator);
    ControllerScratch* bareScratch = ControllerScratch::Create(*bare, allocator);
    EXPECT_EQ(bareScratch->motionSetWeights, nullptr);
    EXPECT_EQ(bareScratch->consumedTriggers, nullptr);
    ControllerScratch::Destroy(bareScratch, allocator);
    ControllerDef::Destroy(bare, allocator);
    DestroyStateMachineDefinition(still, allocator);

    // Destroying the controller leaves its layers, machines, schema and defaults alive. The test
    // created them and frees each below.
    ControllerDef::Destroy(controller, allocator);
    ControllerDef::Destroy(nullptr, allocator);
    allocator.Deallocate(layer0);
    allocator.Deallocate(layer1);
    DestroyStateMachineDefinition(first, allocator);
    DestroyStateMachineDefinition(second, allocator);
    DestroyStateDefinition(state, allocator);
    BlendTree::Destroy(tree, allocator);
    FreeValueArray(defaults, allocator);
    ValueArraySchema::Destroy(schema, allocator);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.unknownDeallocations, 0);
}

} // namespace

#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/PoseConversions.h"

namespace
{

// The skeleton goes last because the addresses of its arrays are read from its links. Freeing it
// first would leave nothing to follow.
void FreeTestSkeleton(Skeleton* skeleton, BlobAllocator& allocator)
{
    allocator.Deallocate(skeleton->axes.Get());
    allocator.Deallocate(skeleton->ids.Get());
    allocator.Deallocate(skeleton->nodes.Get());
    allocator.Deallocate(skeleton);
}

Skeleton* SkeletonOfIds(CountingBlobAllocator& allocator, std::vector<uint32_t> ids)
{
    Skeleton* skeleton = CreateSkeleton(uint32_t(ids.size()), 0, allocator);
    for (uint32_t i = 0; i < ids.size(); ++i)
    {
        skeleton->ids[i] = ids[i];
        // Builds a plain chain: node 0 gets parent -1 and each later node hangs on the one before
        // it.
        skeleton->nodes[i].parent = int32_t(i) - 1;
    }
    return skeleton;
}

TEST(EvaluationRecords, RigsBuiltAtRunTimeMapTheirNodesById)
{
    CountingBlobAllocator allocator;
    Skeleton* rigSkeleton = SkeletonOfIds(allocator, {10, 20, 30, 40});
    Skeleton* humanSkeleton = SkeletonOfIds(allocator, {30, 99, 10});
    HumanoidDescription* humanoid = CreateHumanoidDescription(allocator);
    humanoid->skeleton.Set(humanSkeleton);
    TRSTransform root;
    root.translation.x = 5.0f;
    RigDescription* rig = BuildRigDescription(rigSkeleton, nullptr, nullptr, humanoid, nullptr, -1, root, allocator);
    ASSERT_EQ(rig->humanoidToRig.count, 3u);
    // Each humanoid id is looked up among the rig ids 10, 20, 30, 40: 30 is at 2, 99 is absent and
    // gives -1, and 10 is at 0. The reverse table holds the same pairs seen from the rig, with -1
    // for 20 and 40.
    EXPECT_EQ(rig->humanoidToRig[0], 2);
    EXPECT_EQ(rig->humanoidToRig[1], -1);
    EXPECT_EQ(rig->humanoidToRig[2], 0);
    ASSERT_EQ(rig->rigToHumanoid.count, 4u);
    const int32_t inverse[] = {2, -1, 0, -1};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(rig->rigToHumanoid[i], inverse[i]) << i;
    EXPECT_EQ(rig->rootToRig.count, 0u);
    EXPECT_EQ(rig->rootTransform.translation.x, 5.0f);
    EXPECT_EQ(rig->humanoid.Get(), humanoid);

    // Without a humanoid, a root index builds the root-to-rig table.
    Skeleton* rootSkeleton = SkeletonOfIds(allocator, {40, 20});
    RigDescription* plain =
        BuildRigDescription(rigSkeleton, nullptr, nullptr, nullptr, rootSkeleton, 3, root, allocator);
    ASSERT_EQ(plain->rootToRig.count, 2u);
    // The ids 40 and 20 sit at rig nodes 3 and 1. No humanoid is given, so the humanoid table
    // stays empty.
    EXPECT_EQ(plain->rootToRig[0], 3);
    EXPECT_EQ(plain->rootToRig[1], 1);
    EXPECT_EQ(plain->humanoidToRig.count, 0u);
    EXPECT_EQ(plain->rootNode, 3);

    // Outputs and scratch of both rigs.
    struct Case
    {
        const RigDescription* rig;
        bool kind;
        bool skeletonPose, matrixPose, bodyPoses;
    };
    // With kind set, the matrix pose is dropped and the skeleton pose is kept only for a humanoid
    // rig; with kind clear, both are made. The body poses depend on the humanoid alone.
    const Case cases[] = {{rig, true, true, false, true},
                          {rig, false, true, true, true},
                          {plain, true, false, false, false},
                          {plain, false, true, true, false}};
    for (const Case& c : cases)
    {
        RigEvaluationOutput* output = RigEvaluationOutput::Create(*c.rig, c.kind, allocator);
        EXPECT_EQ(output->skeletonPose != nullptr, c.skeletonPose);
        EXPECT_EQ(output->matrixPose != nullptr, c.matrixPose);
        EXPECT_EQ(output->bodyPose != nullptr, c.bodyPoses);
        EXPECT_EQ(output->secondBodyPose != nullptr, c.bodyPoses);
        EXPECT_EQ(output->values, nullptr);
        ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, 2, allocator);
        // Values come in a second step because creation only needs the rig, while these need a
        // schema. Passing true also asks for the motion part.
        RigEvaluationOutput::InitValues(*output, true, *schema, allocator);
        EXPECT_NE(output->motion, nullptr);
        EXPECT_EQ(output->values->floats.count, 2u);
        // Releasing resets the three pointers to null as well as freeing the blocks, so the
        // Destroy that follows finds nothing left to free twice.
        RigEvaluationOutput::ReleaseValues(*output, allocator);
        EXPECT_EQ(output->motion, nullptr);
        EXPECT_EQ(output->values, nullptr);
        EXPECT_EQ(output->mask, nullptr);
        RigEvaluationOutput::Destroy(output, allocator);
        ValueArraySchema::Destroy(schema, allocator);
    }
    HumanoidScratch* scratch = HumanoidScratch::Create(*rig, allocator);
    ASSERT_NE(scratch->localPose, nullptr);
    // Sized by the humanoid skeleton's 3 nodes, not by the rig's 4. A rig without a humanoid gets
    // no local pose at all.
    EXPECT_EQ(scratch->localPose->transforms.count, 3u);
    HumanoidScratch::Destroy(scratch, allocator);
    scratch = HumanoidScratch::Create(*plain, allocator);
    EXPECT_EQ(scratch->localPose, nullptr);
    HumanoidScratch::Destroy(scratch, allocator);
    HumanoidScratch::Destroy(nullptr, allocator);
    RigEvaluationOutput::Destroy(nullptr, allocator);

    RigEvaluationInput* input = RigEvaluationInput::Create(allocator);
    EXPECT_EQ(input->mode, -1);
    EXPECT_EQ(input->timeStep, 0.0f);
    allocator.Deallocate(input);

    // The built rigs go before the skeletons and the humanoid they refer to. Both rigs share
    // rigSkeleton, so destroying one must not free it.
    DestroyBuiltRigDescription(rig, allocator);
    DestroyBuiltRigDescription(plain, allocator);
    DestroyBuiltRigDescription(nullptr, allocator);
    allocator.Deallocate(humanoid);
    for (Skeleton* skeleton : {rigSkeleton, humanSkeleton, rootSkeleton})
        FreeTestSkeleton(skeleton, allocator);
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(allocator.unknownDeallocations, 0);
}

TEST(EvaluationRecords, LayerScratchAndBoundValueTablesStartEmpty)
{
    CountingBlobAllocator allocator;
    LayerDef* layer = LayerDef::Create(0, 0, allocator);
    // One layer in all three places is enough, because the scratch follows the number of entries;
    // the layer itself is freed once, at the end.
    const LayerDef* layers[] = {layer, layer, layer};
    ControllerDef* controller = ControllerDef::Create(3, layers, 0, nullptr, nullptr, nullptr, allocator);
    LayerScratch* scratch = LayerScratch::Create(*controller, allocator);
    EXPECT_EQ(scratch->entryCount, 3u);
    EXPECT_EQ(scratch->entries[2].flag, 0);
    LayerScratch::Destroy(scratch, allocator);
    LayerScratch::Destroy(nullptr, allocator);

    BoundValueTable* table = BoundValueTable::Create(2, 3, 4, allocator);
    EXPECT_EQ(table->targetCount, 2u);
    EXPECT_EQ(table->targets[1].blocks[6], nullptr);
    // Unused indices and both pair members start at -1 instead of 0, since 0 would be a valid
    // index. Index 3 is the last of the four asked for.
    EXPECT_EQ(table->indices[3], -1);
    EXPECT_EQ(table->masks[2], nullptr);
    EXPECT_EQ(table->pair[0], -1);
    EXPECT_EQ(table->pair[1], -1);
    // Blocks that the builder hangs on the table are freed with it.
    table->targets[0].blocks[4] = allocator.Allocate(16, 4);
    ValueArraySchema* schema = ValueArraySchema::Create(kValueFloat, 1, allocator);
    table->masks[1] = CreateValueArrayMask(*schema, allocator);
    // From here the table owns the schema and the mask as well as the block above. Freeing them in
    // the test too would release them twice, so only the table is destroyed.
    table->schema = schema;
    BoundValueTable::Destroy(table, allocator);
    BoundValueTable::Destroy(nullptr, allocator);
    ControllerDef::Destroy(controller, allocator);
    allocator.Deallocate(layer);
    EXPECT_TRUE(allocator.live.empty());
}

} // namespace
