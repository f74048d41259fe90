/*
 * Creates and destroys the records that evaluating a controller on a rig works with: run data that
 * starts from the definition's initial values, scratch memory, evaluation outputs, and the rig
 * description with its node index maps. Creation follows one pattern: a cleared outer record comes
 * first, then its parts, sized from the definition, schema or skeleton passed in. Where a part's
 * failure is checked, the half-made record is released and null is returned. Destruction frees the
 * parts before the record that points at them, and needs the allocator used for creation.
 * Definition records only link what they are given, while run data, scratch and outputs own their
 * parts.
 */
#include "animation/definitions/EvaluationRecords.h"

#include "animation/definitions/DefinitionConstants.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/PoseConversions.h"

#include <cstring>
#include <new>

namespace
{

// Gives a cleared block with a T constructed in it, or null when the allocator refuses. The
// creators below build on this start: a pointer or count not yet filled in reads as zero, which
// lets the matching Destroy run on a record that is only partly built.
template <class T> T* NewZeroed(BlobAllocator& allocator, uint32_t alignment)
{
    void* block = allocator.Allocate(uint32_t(sizeof(T)), alignment);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(T));
    return new (block) T();
}

RootMotionState* NewRootMotionState(BlobAllocator& allocator)
{
    RootMotionState* state = NewZeroed<RootMotionState>(allocator, 16);
    if (state)
        RootMotionState::Reset(*state);
    return state;
}

BodyPose* NewBodyPose(BlobAllocator& allocator)
{
    BodyPose* pose = NewZeroed<BodyPose>(allocator, 16);
    if (pose)
        BodyPose::ResetToIdentity(*pose);
    return pose;
}

} // namespace

// Only a refused outer record makes this return null. A part that could not be made is left null
// in the returned record, just like a part that was not asked for, so users have to test each
// pointer as Copy does. A humanoid gets a motion state even when withMotion is false.
GraphEvaluationOutput* GraphEvaluationOutput::Create(const ValueArraySchema& schema, bool withMotion, bool humanoid,
                                                     bool singleBodyPose, BlobAllocator& allocator)
{
    GraphEvaluationOutput* output = NewZeroed<GraphEvaluationOutput>(allocator, alignof(GraphEvaluationOutput));
    if (!output)
        return nullptr;
    output->values = CreateValueArray(schema, allocator);
    output->mask = CreateValueArrayMask(schema, allocator);
    if (withMotion || humanoid)
        output->motion = NewRootMotionState(allocator);
    if (humanoid)
    {
        output->bodyPose = NewBodyPose(allocator);
        if (!singleBodyPose)
            output->secondBodyPose = NewBodyPose(allocator);
    }
    return output;
}

// Copies part by part into storage that already exists and allocates nothing. A part missing on
// either side is skipped, and the destination's part then keeps its earlier contents. Watch the
// argument order: ValueArray::Copy is given the source first, the other copies the destination
// first.
void GraphEvaluationOutput::Copy(const GraphEvaluationOutput& source, GraphEvaluationOutput& destination,
                                 bool withMotion, bool humanoid, const BodyPoseMask& bodyMask)
{
    if (source.values && destination.values)
        ValueArray::Copy(*source.values, *destination.values);
    if (source.mask && destination.mask)
        ValueArrayMask::Copy(*destination.mask, *source.mask);
    if (source.motion && destination.motion)
        RootMotionState::CopyFrom(*destination.motion, *source.motion, withMotion, humanoid, bodyMask);
    if (!humanoid)
        return;
    if (source.bodyPose && destination.bodyPose)
        BodyPose::CopyMasked(*destination.bodyPose, *source.bodyPose, bodyMask);
    if (source.secondBodyPose && destination.secondBodyPose)
        BodyPose::CopyMasked(*destination.secondBodyPose, *source.secondBodyPose, bodyMask);
}

void GraphEvaluationOutput::Destroy(GraphEvaluationOutput* output, BlobAllocator& allocator)
{
    if (!output)
        return;
    FreeValueArray(output->values, allocator);
    FreeValueArrayMask(output->mask, allocator);
    allocator.Deallocate(output->motion);
    allocator.Deallocate(output->bodyPose);
    allocator.Deallocate(output->secondBodyPose);
    allocator.Deallocate(output);
}

RigRootState* RigRootState::Create(BlobAllocator& allocator)
{
    RigRootState* state = NewZeroed<RigRootState>(allocator, 16);
    if (!state)
        return nullptr;
    state->pivotWeight = kRootPivotWeightDefault;
    return state;
}

// Can clear the flag but does not raise it. A value of exactly zero keeps bit 0 and drops the
// other bits, so a flag of 3 becomes 1 and a flag of 0 stays 0; a value such as 0.25 clears the
// flag whatever it held.
void RigRootState::UpdateRestFlag(RigRootState& state, float value)
{
    if (value == 0.0f)
        state.restFlag &= 1;
    else
        state.restFlag = 0;
}

// Links the given layers, machines, schema and defaults without copying them, so they must stay
// alive and in place as long as the controller is used. A null layers or machines array gives that
// many null links, which the walks and the run data skip.
ControllerDef* ControllerDef::Create(uint32_t layerCount, const LayerDef* const* layers, uint32_t machineCount,
                                     const StateMachineDef* const* machines, const ValueArraySchema* schema,
                                     const ValueArray* defaults, BlobAllocator& allocator)
{
    ControllerDef* controller = NewZeroed<ControllerDef>(allocator, 4);
    if (!controller)
        return nullptr;
    // Both link arrays get their final size before a link is set, and one refusal gives up the
    // whole controller. The second Resize is not tried when the first fails.
    if (!RelativeArrayRef<RelativePointer<LayerDef>>(controller->layers, &allocator).Resize(layerCount) ||
        !RelativeArrayRef<RelativePointer<StateMachineDef>>(controller->stateMachines, &allocator)
             .Resize(machineCount))
    {
        Destroy(controller, allocator);
        return nullptr;
    }
    for (uint32_t i = 0; i < layerCount; ++i)
        controller->layers[i].Set(layers ? layers[i] : nullptr);
    for (uint32_t i = 0; i < machineCount; ++i)
        controller->stateMachines[i].Set(machines ? machines[i] : nullptr);
    controller->parameterTable.Set(schema);
    controller->defaultValues.Set(defaults);
    return controller;
}

// Frees just what Create allocated: the two link arrays and the controller itself. Linked layers,
// machines, schema and defaults stay with their owner, whereas FreeControllerDef releases
// everything that can be reached from the controller.
void ControllerDef::Destroy(ControllerDef* controller, BlobAllocator& allocator)
{
    if (!controller)
        return;
    allocator.Deallocate(controller->layers.data.Get());
    allocator.Deallocate(controller->stateMachines.data.Get());
    allocator.Deallocate(controller);
}

LayerDef* LayerDef::Create(uint32_t stateMachineIndex, uint32_t trackIndex, BlobAllocator& allocator)
{
    LayerDef* layer = NewZeroed<LayerDef>(allocator, 4);
    if (!layer)
        return nullptr;
    layer->stateMachineIndex = stateMachineIndex;
    layer->trackIndex = trackIndex;
    // A new layer does not drive timing, so GetMotionTrackTimingWeight gives 0 for a track other
    // than 0 that it is the first to play, until drivesTiming is set.
    layer->limbGoalPass = 1;
    layer->drivesTiming = 0;
    return layer;
}

// Builds the state that lasts between updates: one run record per state machine, one weight per
// layer, and a value array laid out by the parameter table. The ok flag runs through all stages,
// so after a failure the later loops do nothing and a single exit releases what was made.
ControllerRunData* ControllerRunData::Create(const ControllerDef& controller, BlobAllocator& allocator)
{
    ControllerRunData* run = NewZeroed<ControllerRunData>(allocator, 4);
    if (!run)
        return nullptr;
    const uint32_t machineCount = controller.stateMachines.count;
    const uint32_t layerCount = controller.layers.count;
    bool ok = RelativeArrayRef<RelativePointer<StateMachineRunData>>(run->stateMachines, &allocator)
                  .Resize(machineCount) &&
              RelativeArrayRef<float>(run->layerWeights, &allocator).Resize(layerCount);
    if (ok && controller.parameterTable.Get())
    {
        ValueArray* values = CreateValueArray(*controller.parameterTable.Get(), allocator);
        // The link is set before the result is tested, so that Destroy finds the array if a later
        // stage fails. Without a parameter table the run data simply has no values, which is not a
        // failure.
        run->values.Set(values);
        ok = values != nullptr;
        if (values && controller.defaultValues.Get())
            ValueArray::Copy(*controller.defaultValues.Get(), *values);
    }
    for (uint32_t i = 0; ok && i < layerCount; ++i)
        if (const LayerDef* layer = controller.layers[i].Get())
            run->layerWeights[i] = layer->initialWeight;
    for (uint32_t i = 0; ok && i < machineCount; ++i)
    {
        const StateMachineDef* machine = controller.stateMachines[i].Get();
        StateMachineRunData* machineRun = machine ? CreateStateMachineRunData(*machine, allocator) : nullptr;
        run->stateMachines[i].Set(machineRun);
        // A null machine link is accepted and leaves a null run record at the same index, which
        // keeps run data and definition in step. Only an existing machine whose run data could not
        // be made counts as a failure.
        ok = machine == nullptr || machineRun != nullptr;
    }
    if (!ok)
    {
        Destroy(run, allocator);
        return nullptr;
    }
    return run;
}

void ControllerRunData::Destroy(ControllerRunData* run, BlobAllocator& allocator)
{
    if (!run)
        return;
    for (uint32_t i = 0; i < run->stateMachines.count; ++i)
        DestroyStateMachineRunData(run->stateMachines[i].Get(), allocator);
    FreeValueArray(run->values.Get(), allocator);
    allocator.Deallocate(run->layerWeights.data.Get());
    allocator.Deallocate(run->stateMachines.data.Get());
    allocator.Deallocate(run);
}

// Allocates the working memory for evaluating one controller: an output and a scratch per state
// machine, one weight buffer for motion sets, and a byte for each boolean or trigger parameter.
// Its sizes are taken from the definition here, so a controller with more machines, tracks or such
// parameters needs a new scratch.
ControllerScratch* ControllerScratch::Create(const ControllerDef& controller, BlobAllocator& allocator)
{
    ControllerScratch* scratch = NewZeroed<ControllerScratch>(allocator, alignof(ControllerScratch));
    if (!scratch)
        return nullptr;
    const uint32_t n = controller.stateMachines.count;
    bool ok = true;
    if (n != 0)
    {
        const uint32_t bytes = n * uint32_t(sizeof(void*));
        scratch->machineScratches = static_cast<StateMachineScratch**>(allocator.Allocate(bytes, alignof(void*)));
        scratch->machineOutputs = static_cast<StateMachineOutput**>(allocator.Allocate(bytes, alignof(void*)));
        ok = scratch->machineScratches && scratch->machineOutputs;
        if (ok)
        {
            std::memset(scratch->machineScratches, 0, bytes);
            std::memset(scratch->machineOutputs, 0, bytes);
            // The count is published only once both pointer tables exist and are cleared. Destroy
            // loops up to this count and indexes both tables, so setting it earlier would make it
            // read a missing table or stray pointers.
            scratch->stateMachineCount = n;
        }
    }
    // One buffer is sized for the machine with the most tracks instead of one buffer per machine.
    // Machines with 1, 3 and 2 tracks give 3 floats, or 12 bytes; the contents therefore have to
    // be used up before another machine overwrites them.
    uint32_t largestSets = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const StateMachineDef* machine = controller.stateMachines[i].Get(); machine && machine->trackCount > largestSets)
            largestSets = machine->trackCount;
    if (ok && largestSets != 0)
    {
        scratch->motionSetWeights = static_cast<float*>(allocator.Allocate(largestSets * 4, 4));
        ok = scratch->motionSetWeights != nullptr;
        if (ok)
        {
            std::memset(scratch->motionSetWeights, 0, largestSets * 4);
            scratch->motionSetWeightCount = largestSets;
        }
    }
    for (uint32_t i = 0; ok && i < scratch->stateMachineCount; ++i)
    {
        const StateMachineDef* machine = controller.stateMachines[i].Get();
        if (!machine)
            continue;
        scratch->machineOutputs[i] = CreateStateMachineOutput(allocator);
        scratch->machineScratches[i] = CreateStateMachineScratch(*machine, LargestBlendTreeSize(*machine), allocator);
        // Both results are stored before they are tested, so if only one of the pair was made,
        // Destroy still finds it through the tables.
        ok = scratch->machineOutputs[i] && scratch->machineScratches[i];
    }
    // Plain booleans are counted along with triggers, so the buffer has room for both kinds. A
    // table holding a boolean, a float and a trigger gives 2 bytes. With neither kind present no
    // buffer is made and the pointer stays null.
    uint32_t booleans = 0;
    if (const ValueArraySchema* schema = controller.parameterTable.Get())
        for (const ValueSchemaEntry& entry : schema->entries)
            booleans += entry.type == kValueBoolean || entry.type == kValueTrigger ? 1 : 0;
    if (ok && booleans != 0)
    {
        scratch->consumedTriggers = static_cast<uint8_t*>(allocator.Allocate(booleans, 1));
        ok = scratch->consumedTriggers != nullptr;
        if (ok)
        {
            std::memset(scratch->consumedTriggers, 0, booleans);
            scratch->consumedTriggerCount = booleans;
        }
    }
    if (!ok)
    {
        Destroy(scratch, allocator);
        return nullptr;
    }
    return scratch;
}

void ControllerScratch::Destroy(ControllerScratch* scratch, BlobAllocator& allocator)
{
    if (!scratch)
        return;
    // The per-machine records are reachable only through the two tables, so they go before the
    // tables are freed below.
    for (uint32_t i = 0; i < scratch->stateMachineCount; ++i)
    {
        DestroyStateMachineOutput(scratch->machineOutputs[i], allocator);
        DestroyStateMachineScratch(scratch->machineScratches[i], allocator);
    }
    allocator.Deallocate(scratch->motionSetWeights);
    allocator.Deallocate(scratch->consumedTriggers);
    allocator.Deallocate(scratch->machineScratches);
    allocator.Deallocate(scratch->machineOutputs);
    allocator.Deallocate(scratch);
}

namespace
{
bool HasNodes(const Skeleton* skeleton)
{
    return skeleton && skeleton->nodeCount != 0;
}
const Skeleton* HumanoidSkeleton(const RigDescription& rig)
{
    const HumanoidDescription* humanoid = rig.humanoid.Get();
    return humanoid ? humanoid->skeleton.Get() : nullptr;
}
} // namespace

// What is made depends on outputKind and on the rig. When it is false, a skeleton with nodes gets
// both a skeleton pose and a matrix pose. When it is true there is no matrix pose, and a rig
// without a humanoid gets an empty record. A humanoid rig gets two body poses either way. Values,
// mask and motion are left to InitValues.
RigEvaluationOutput* RigEvaluationOutput::Create(const RigDescription& rig, bool outputKind, BlobAllocator& allocator)
{
    RigEvaluationOutput* output = NewZeroed<RigEvaluationOutput>(allocator, alignof(RigEvaluationOutput));
    if (!output)
        return nullptr;
    const Skeleton* skeleton = rig.skeleton.Get();
    const bool humanoid = rig.humanoid.Get() != nullptr;
    if (outputKind)
    {
        if (!humanoid)
            return output;
        if (HasNodes(skeleton))
            output->skeletonPose = CreateSkeletonPose(*skeleton, allocator);
    }
    else if (HasNodes(skeleton))
    {
        output->skeletonPose = CreateSkeletonPose(*skeleton, allocator);
        output->matrixPose = CreateSkeletonMatrixPose(*skeleton, allocator);
    }
    if (humanoid)
    {
        output->bodyPose = NewBodyPose(allocator);
        output->secondBodyPose = NewBodyPose(allocator);
    }
    return output;
}

// Overwrites the pointers without freeing what they held, so call it on a fresh output or after
// ReleaseValues. With withMotion false the motion pointer is left untouched.
void RigEvaluationOutput::InitValues(RigEvaluationOutput& output, bool withMotion, const ValueArraySchema& schema,
                                     BlobAllocator& allocator)
{
    if (withMotion)
        output.motion = NewRootMotionState(allocator);
    output.values = CreateValueArray(schema, allocator);
    output.mask = CreateValueArrayMask(schema, allocator);
}

void RigEvaluationOutput::ReleaseValues(RigEvaluationOutput& output, BlobAllocator& allocator)
{
    allocator.Deallocate(output.motion);
    FreeValueArray(output.values, allocator);
    FreeValueArrayMask(output.mask, allocator);
    // Cleared so that a later Destroy does not free the same blocks again, and so that InitValues
    // can fill the record anew, perhaps for another schema.
    output.motion = nullptr;
    output.values = nullptr;
    output.mask = nullptr;
}

void RigEvaluationOutput::Destroy(RigEvaluationOutput* output, BlobAllocator& allocator)
{
    if (!output)
        return;
    FreeValueArray(output->values, allocator);
    FreeValueArrayMask(output->mask, allocator);
    FreeSkeletonPose(output->skeletonPose, allocator);
    FreeSkeletonMatrixPose(output->matrixPose, allocator);
    allocator.Deallocate(output->motion);
    allocator.Deallocate(output->secondBodyPose);
    allocator.Deallocate(output->bodyPose);
    allocator.Deallocate(output);
}

HumanoidScratch* HumanoidScratch::Create(const RigDescription& rig, BlobAllocator& allocator)
{
    HumanoidScratch* scratch = NewZeroed<HumanoidScratch>(allocator, 16);
    if (!scratch)
        return nullptr;
    const Skeleton* humanoidSkeleton = HumanoidSkeleton(rig);
    // The three poses are sized by the humanoid's skeleton, not the rig's, although the rig must
    // have a skeleton too. Otherwise the scratch is returned with null poses, so a non-null result
    // does not promise that they exist.
    if (HasNodes(humanoidSkeleton) && rig.skeleton.Get())
    {
        scratch->localPose = CreateSkeletonPose(*humanoidSkeleton, allocator);
        scratch->workingPose = CreateSkeletonPose(*humanoidSkeleton, allocator);
        scratch->scratchPose = CreateSkeletonPose(*humanoidSkeleton, allocator);
    }
    return scratch;
}

void HumanoidScratch::Destroy(HumanoidScratch* scratch, BlobAllocator& allocator)
{
    if (!scratch)
        return;
    FreeSkeletonPose(scratch->scratchPose, allocator);
    FreeSkeletonPose(scratch->workingPose, allocator);
    FreeSkeletonPose(scratch->localPose, allocator);
    allocator.Deallocate(scratch);
}

RigEvaluationInput* RigEvaluationInput::Create(BlobAllocator& allocator)
{
    RigEvaluationInput* input = NewZeroed<RigEvaluationInput>(allocator, 4);
    if (!input)
        return nullptr;
    input->first = kRigInputFirstDefault;
    input->pivotCorrection = kRigInputPivotCorrectionDefault;
    return input;
}

LayerScratch* LayerScratch::Create(const ControllerDef& controller, BlobAllocator& allocator)
{
    LayerScratch* scratch = NewZeroed<LayerScratch>(allocator, alignof(LayerScratch));
    if (!scratch)
        return nullptr;
    scratch->weight = kLayerScratchWeightDefault;
    const uint32_t n = controller.layers.count;
    if (n != 0)
    {
        scratch->entries = static_cast<LayerScratchEntry*>(allocator.Allocate(n * uint32_t(sizeof(LayerScratchEntry)), 4));
        // Nothing but the record itself exists at this point, so it is freed directly. A
        // controller without layers succeeds with no entries.
        if (!scratch->entries)
        {
            allocator.Deallocate(scratch);
            return nullptr;
        }
        for (uint32_t i = 0; i < n; ++i)
            new (scratch->entries + i) LayerScratchEntry();
        scratch->entryCount = n;
    }
    return scratch;
}

void LayerScratch::Destroy(LayerScratch* scratch, BlobAllocator& allocator)
{
    if (!scratch)
        return;
    allocator.Deallocate(scratch->entries);
    allocator.Deallocate(scratch);
}

// Makes the arrays in the order targets, indices, masks, and skips the rest after the first
// failure. A count of zero leaves that array null. Indices start at -1 and mask pointers at null;
// the masks themselves and the schema are not made here, but Destroy frees them, so whoever stores
// them in the table hands over ownership.
BoundValueTable* BoundValueTable::Create(uint32_t targetCount, uint32_t maskCount, uint32_t indexCount,
                                         BlobAllocator& allocator)
{
    BoundValueTable* table = NewZeroed<BoundValueTable>(allocator, alignof(BoundValueTable));
    if (!table)
        return nullptr;
    table->pair[0] = table->pair[1] = -1;
    bool ok = true;
    if (targetCount != 0)
    {
        table->targets = static_cast<BoundValueTarget*>(
            allocator.Allocate(targetCount * uint32_t(sizeof(BoundValueTarget)), alignof(BoundValueTarget)));
        ok = table->targets != nullptr;
        for (uint32_t i = 0; ok && i < targetCount; ++i)
            new (table->targets + i) BoundValueTarget();
        // The count covers the targets only when the block exists and each one has been
        // constructed, because Destroy reads the block pointers of every counted target.
        table->targetCount = ok ? targetCount : 0;
    }
    if (ok && indexCount != 0)
    {
        table->indices = static_cast<int32_t*>(allocator.Allocate(indexCount * 4, 4));
        ok = table->indices != nullptr;
        for (uint32_t i = 0; ok && i < indexCount; ++i)
            table->indices[i] = -1;
        table->indexCount = ok ? indexCount : 0;
    }
    if (ok && maskCount != 0)
    {
        const uint32_t bytes = maskCount * uint32_t(sizeof(ValueArrayMask*));
        table->masks = static_cast<ValueArrayMask**>(allocator.Allocate(bytes, alignof(ValueArrayMask*)));
        ok = table->masks != nullptr;
        if (ok)
            std::memset(table->masks, 0, bytes);
        table->maskCount = ok ? maskCount : 0;
    }
    if (!ok)
    {
        Destroy(table, allocator);
        return nullptr;
    }
    return table;
}

void BoundValueTable::Destroy(BoundValueTable* table, BlobAllocator& allocator)
{
    if (!table)
        return;
    for (uint32_t i = 0; table->masks && i < table->maskCount; ++i)
        FreeValueArrayMask(table->masks[i], allocator);
    // The blocks of words 8, 9, 3, 4, 7, 5 and 6 of a target record.
    constexpr uint32_t kBlockOrder[7] = {5, 6, 0, 1, 4, 2, 3};
    // Each target owns seven blocks, freed in the listed order before the target array that holds
    // their pointers. Index 0 in blocks is word 3 of the record, so index 5, the first freed, is
    // word 8.
    for (uint32_t i = 0; table->targets && i < table->targetCount; ++i)
        for (uint32_t block : kBlockOrder)
            allocator.Deallocate(table->targets[i].blocks[block]);
    allocator.Deallocate(table->targets);
    allocator.Deallocate(table->indices);
    allocator.Deallocate(table->masks);
    FreeValueArraySchema(table->schema, allocator);
    allocator.Deallocate(table);
}

// Links the skeletons, poses and humanoid without taking ownership, and allocates only the index
// maps between their nodes. A humanoid rig gets maps in both directions. Otherwise a rig with a
// root node and a root skeleton gets the single map from root skeleton to rig. The humanoid case
// wins, so rootToRig is not built when both are given.
RigDescription* BuildRigDescription(const Skeleton* skeleton, const SkeletonPose* defaultPose,
                                    const SkeletonPose* secondPose, const HumanoidDescription* humanoid,
                                    const Skeleton* rootSkeleton, int32_t rootNode, const TRSTransform& rootTransform,
                                    BlobAllocator& allocator)
{
    RigDescription* rig = CreateRigDescription(allocator, 16);
    if (!rig)
        return nullptr;
    rig->skeleton.Set(skeleton);
    rig->defaultPose.Set(defaultPose);
    rig->secondPose.Set(secondPose);
    rig->humanoid.Set(humanoid);
    rig->rootSkeleton.Set(rootSkeleton);
    rig->rootNode = rootNode;
    rig->rootTransform = rootTransform;
    const uint32_t rigNodes = skeleton ? skeleton->nodeCount : 0;
    const Skeleton* humanoidSkeleton = humanoid ? humanoid->skeleton.Get() : nullptr;
    bool ok = true;
    if (humanoid)
    {
        const uint32_t humanoidNodes = humanoidSkeleton ? humanoidSkeleton->nodeCount : 0;
        ok = RelativeArrayRef<int32_t>(rig->humanoidToRig, &allocator).Resize(humanoidNodes) &&
             RelativeArrayRef<int32_t>(rig->rigToHumanoid, &allocator).Resize(rigNodes);
        if (ok && humanoidNodes != 0 && skeleton)
            BuildNodeIndexMap(rig->humanoidToRig.begin(), *humanoidSkeleton, *skeleton);
        // Inverts the map filled just above, so that one has to be built first. If humanoid node 1
        // maps to rig node 4, the inverse has 1 at index 4. It also runs with zero humanoid nodes,
        // since the rig-sized map still needs its contents set.
        if (ok && rigNodes != 0)
            InvertNodeIndexMap(rig->rigToHumanoid.begin(), rig->humanoidToRig.begin(), humanoidNodes, rigNodes);
    }
    else if (rootNode != -1 && rootSkeleton)
    {
        // A rootNode of -1 means there is no root node, and then no map is allocated. This map is
        // sized by the root skeleton and is indexed by its nodes.
        ok = RelativeArrayRef<int32_t>(rig->rootToRig, &allocator).Resize(rootSkeleton->nodeCount);
        if (ok && rootSkeleton->nodeCount != 0 && skeleton)
            BuildNodeIndexMap(rig->rootToRig.begin(), *rootSkeleton, *skeleton);
    }
    if (!ok)
    {
        DestroyBuiltRigDescription(rig, allocator);
        return nullptr;
    }
    return rig;
}

// Undoes BuildRigDescription, also when it stopped halfway: the maps and the record go, while the
// linked skeletons, poses and humanoid remain for their owner to release.
void DestroyBuiltRigDescription(RigDescription* rig, BlobAllocator& allocator)
{
    if (!rig)
        return;
    allocator.Deallocate(rig->humanoidToRig.data.Get());
    allocator.Deallocate(rig->rigToHumanoid.data.Get());
    allocator.Deallocate(rig->rootToRig.data.Get());
    allocator.Deallocate(rig);
}
