#include "animation/definitions/EvaluationRecords.h"

#include "animation/definitions/DefinitionConstants.h"

#include <cstring>
#include <new>

namespace
{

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

void RigRootState::UpdateRestFlag(RigRootState& state, float value)
{
    if (value == 0.0f)
        state.restFlag &= 1;
    else
        state.restFlag = 0;
}

ControllerDef* ControllerDef::Create(uint32_t layerCount, const LayerDef* const* layers, uint32_t machineCount,
                                     const StateMachineDef* const* machines, const ValueArraySchema* schema,
                                     const ValueArray* defaults, BlobAllocator& allocator)
{
    ControllerDef* controller = NewZeroed<ControllerDef>(allocator, 4);
    if (!controller)
        return nullptr;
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
    layer->limbGoalPass = 1;
    layer->drivesTiming = 0;
    return layer;
}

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
            scratch->stateMachineCount = n;
        }
    }
    uint32_t largestSets = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const StateMachineDef* machine = controller.stateMachines[i].Get(); machine && machine->motionSetCount > largestSets)
            largestSets = machine->motionSetCount;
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
        ok = scratch->machineOutputs[i] && scratch->machineScratches[i];
    }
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
