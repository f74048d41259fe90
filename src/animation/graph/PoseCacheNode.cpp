/*
 * Holds one set of output buffers that Bind allocates, ResetOutputs fills when a capture was
 * requested, and Evaluate copies out without evaluating any input.
 */
#include "animation/graph/PoseCacheNode.h"

PoseCacheNode::~PoseCacheNode()
{
    FreeCachedOutput();
}

void PoseCacheNode::FreeCachedOutput()
{
    FreeOutputBuffers(cachedOutput, allocator);
    // Clearing the pointer keeps the destructor from freeing the same set again after Release.
    cachedOutput = nullptr;
}

void PoseCacheNode::Bind(const AnimatorEvaluationContext& context)
{
    if (bound)
        return;
    if (context.valueLayout)
        cachedOutput = AllocateOutputBuffers(*context.valueLayout, context.hasTransformPose, context.humanoid,
                                             context.outputOption, allocator);
    bound = 1;
}

void PoseCacheNode::Release()
{
    if (bound)
        FreeCachedOutput();
    AnimationNode::Release();
}

void PoseCacheNode::Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                             EvaluationOutput& output)
{
    if (cachedOutput && output.buffers)
        CopyOutputBuffers(*cachedOutput, *output.buffers, context.hasTransformPose, context.humanoid,
                          settings.humanMask);
}

void PoseCacheNode::ResetOutputs(const AnimatorEvaluationContext& context, GraphEvaluationOutput* outputs)
{
    if (captureRequested)
    {
        if (cachedOutput && outputs)
        {
            // The capture takes the full mask, so a later Evaluate can narrow it by its own human
            // mask.
            HumanBodyMask full;
            InitHumanBodyMask(full);
            CopyOutputBuffers(*outputs, *cachedOutput, context.hasTransformPose, context.humanoid, full);
        }
        // The request is spent even when nothing could be copied.
        captureRequested = 0;
    }
    AnimationNode::ResetOutputs(context, outputs);
}
