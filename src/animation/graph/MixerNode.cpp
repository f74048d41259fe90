/*
 * Blends the node's inputs into the caller's output buffers. A first pass counts the inputs with a
 * real node and a positive weight, and the count picks one of three paths: reset poses, a direct
 * pass to a lone input at full weight, or a blend. The blend evaluates its inputs one after
 * another into a single reused temporary set, accumulates that set by weight, and completes the
 * sums once the total weight is known.
 */
#include "animation/graph/MixerNode.h"

#include "animation/graph/AnimationScriptClassTable.h"

#include <vector>

ScriptClass* MixerNode::GetScriptClass() const
{
    return GetAnimationScriptClass(kAnimationScriptMixerNode);
}

void MixerNode::Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                         EvaluationOutput& output)
{
    OutputBuffers* buffers = output.buffers;
    if (!buffers || !buffers->values || !buffers->mask)
        return;
    uint32_t activeCount = 0;
    uint32_t firstActive = 0;
    for (uint32_t i = 0; i < GetInputCount(); ++i)
    {
        const GraphNodeInput& input = GetInput(i);
        if (IsRealNode(input.node) && input.weight > 0.0f)
        {
            if (activeCount == 0)
                firstActive = i;
            ++activeCount;
        }
    }
    if (activeCount == 0)
    {
        ValueArrayMask::Fill(*buffers->mask, 0);
        ResetOutputPoses(context, *buffers);
        return;
    }
    // Only a weight of exactly 1 takes this shortcut, where the input writes straight into the
    // caller's output. A lone input at 0.5 goes through the blend below, with a weightSum of 0.5.
    if (activeCount == 1 && GetInput(firstActive).weight == 1.0f)
    {
        if (AnimationNode* node = GetAnimationInput(firstActive))
            node->Evaluate(context, settings, output);
        return;
    }
    // The layout is needed from here on to size the weights and the temporary set; the paths above
    // do without it.
    if (!context.valueLayout)
        return;

    const bool withPose = context.hasTransformPose || context.humanoid;
    NodeBlobAllocator temporary(kEvaluationTemporaryCategory);
    // The inputs are added onto these buffers, so each must be cleared before the loop or an
    // earlier evaluation would leak into the blend.
    ValueArrayMask::Fill(*buffers->mask, 0);
    if (withPose && buffers->motion)
        RootMotionState::ClearForAccumulation(*buffers->motion);
    if (context.humanoid)
    {
        if (buffers->bodyPose)
            BodyPose::ClearForAccumulation(*buffers->bodyPose);
        if (buffers->secondBodyPose)
            BodyPose::ClearForAccumulation(*buffers->secondBodyPose);
    }
    ValueArrayWeights* weights = ValueArrayWeights::Create(*context.valueLayout, temporary);
    OutputBuffers* work =
        AllocateOutputBuffers(*context.valueLayout, context.hasTransformPose, context.humanoid,
                              buffers->secondBodyPose == nullptr, temporary);
    if (weights && work)
    {
        float weightSum = 0.0f;
        for (uint32_t i = 0; i < GetInputCount(); ++i)
        {
            const float weight = GetInput(i).weight;
            AnimationNode* node = weight > 0.0f ? GetAnimationInput(i) : nullptr;
            if (!node)
                continue;
            // Counts only inputs that are evaluated: weights 0.25, 0 and 0.5 give 0.75, the total
            // that the completing calls after the loop receive.
            weightSum += weight;
            // The flag starts at 0 for each input; the OR below keeps any bit that one of them
            // sets.
            EvaluationOutput inner{work, 0};
            node->Evaluate(context, settings, inner);
            output.resultFlag |= inner.resultFlag;
            ValueArray::AccumulateWeighted(*buffers->values, *weights, *buffers->mask, *work->values,
                                           *work->mask, weight);
            if (withPose && buffers->motion && work->motion)
                RootMotionState::Accumulate(*buffers->motion, *work->motion, weight,
                                            context.hasTransformPose != 0, context.humanoid != 0,
                                            settings.humanMask);
            if (context.humanoid)
            {
                if (buffers->bodyPose && work->bodyPose)
                    BodyPose::AccumulateWeighted(*buffers->bodyPose, *work->bodyPose, weight);
                if (buffers->secondBodyPose && work->secondBodyPose)
                    BodyPose::AccumulateWeighted(*buffers->secondBodyPose, *work->secondBodyPose, weight);
            }
        }
        ValueArray::CompleteWithDefaults(*buffers->values, *buffers->mask, *weights,
                                         settings.additive ? nullptr : context.defaultValues);
        if (withPose && buffers->motion)
            RootMotionState::Complete(*buffers->motion, context.hasTransformPose != 0, context.humanoid != 0,
                                      settings.humanMask, weightSum);
        if (context.humanoid)
        {
            if (buffers->bodyPose)
                BodyPose::CompleteAccumulation(*buffers->bodyPose, weightSum);
            if (buffers->secondBodyPose)
                BodyPose::CompleteAccumulation(*buffers->secondBodyPose, weightSum);
        }
    }
    // Reached also when one of the two allocations failed, so the one that succeeded is still
    // given back.
    ValueArraySchema::Destroy(weights, temporary);
    FreeOutputBuffers(work, temporary);
}
