#pragma once

#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/RootMotionState.h"
#include "animation/pose/ValueArray.h"
#include "animation/pose/ValueExchange.h"

#include <cstdint>

class ClipAsset;
class BlobAllocator;

// The records one evaluation of the animation graph runs on. The pose kernels
// name them differently: an output set is a GraphEvaluationOutput, the body
// pose with its root motion a RootMotionState, a human pose a BodyPose and a
// human body mask a BodyPoseMask.
using OutputBuffers = GraphEvaluationOutput;
using HumanBodyMask = BodyPoseMask;

// Words 0 and 1 all ones, word 2 only bits 0 and 1: the 66 usable bits.
inline void InitHumanBodyMask(HumanBodyMask& mask)
{
    BodyPoseMask::SetAll(mask);
}

// One clip the owner has bound: the clip, its stored curve count and where its
// samples go among the values.
struct ClipBindingEntry
{
    ClipAsset* clip = nullptr;
    int32_t storedCurveCount = 0;
    ClipValueIndexTable binding;
};

// What one Animator's evaluation hands every node.
struct AnimatorEvaluationContext
{
    const ValueArraySchema* valueLayout = nullptr;
    const ValueArray* defaultValues = nullptr;
    const RigDescription* rigData = nullptr;
    // Where the skeleton's transforms are among the values (the skeleton passes).
    const TransformValueBinding* skeletonBindings = nullptr;
    const ClipBindingEntry* clipBindings = nullptr;
    uint32_t clipBindingCount = 0;
    // The float value that carries the pose weight (-1: none).
    int32_t poseWeightValue = -1;
    // The integer stride handed to the sample writer.
    uint32_t sampleWord = 4;
    uint8_t useStoredCurveCounts = 0;
    uint8_t hasTransformPose = 0;
    // No humanoid rig, and the evaluation has a motion record: the root moves
    // by the motion as it is, at scale 1.
    uint8_t genericRoot = 0;
    uint8_t humanoid = 0;
    uint8_t outputOption = 0;
    // The owner's root-motion output flag.
    uint8_t rootMotionOutput = 0;
};

// The per-frame input of one binding.
struct AnimatorFrameInput
{
    float deltaTime = 0.0f;
    // The body part a target is matched for (-1: none) and when.
    int32_t targetIndex = -1;
    float targetNormalizedTime = 0.0f;
    float weight = 1.0f;
    uint8_t inputSwitch = 0;
    uint8_t singleLayerSwitch = 0;
    // Set: the motion stays as deltas rather than velocities.
    uint8_t rootMotionCopy = 0;
    uint8_t evaluationResult = 0;
};

struct EvaluationSettings
{
    const AnimatorFrameInput* frameInput = nullptr;
    uint8_t additive = 0;
    HumanBodyMask humanMask;
    const ValueArray* referenceValues = nullptr;
};

struct EvaluationOutput
{
    OutputBuffers* buffers = nullptr;
    uint8_t resultFlag = 0;
};

// The owning state's info that a clip node carries into its events.
struct StateStatus
{
    uint32_t nameId = 0;
    uint32_t pathId = 0;
    uint32_t fullPathId = 0;
    uint32_t tagId = 0;
    float normalizedTime = 0.0f;
    float duration = 0.0f;
    float speed = 1.0f;
    float speedMultiplier = 1.0f;
};

// One clip's events of a frame, as the clip node reports them.
struct FiredClipEvent
{
    ClipAsset* clip = nullptr;
    // Seconds, unwrapped across loops.
    float time = 0.0f;
    float previousTime = 0.0f;
    StateStatus stateStatus;
    int32_t clipId = 0;
    float weight = 0.0f;
    float eventDirection = 1.0f;
};

// Values and mask always; the pose with a transform pose or humanoid; the
// human poses when humanoid (the second unless the option asks for one).
inline OutputBuffers* AllocateOutputBuffers(const ValueArraySchema& layout, bool hasTransform, bool humanoid,
                                            bool option, BlobAllocator& allocator)
{
    return GraphEvaluationOutput::Create(layout, hasTransform, humanoid, option, allocator);
}
inline void FreeOutputBuffers(OutputBuffers* buffers, BlobAllocator& allocator)
{
    GraphEvaluationOutput::Destroy(buffers, allocator);
}
inline void CopyOutputBuffers(const OutputBuffers& source, OutputBuffers& target, bool hasTransform,
                              bool humanoid, const HumanBodyMask& mask)
{
    GraphEvaluationOutput::Copy(source, target, hasTransform, humanoid, mask);
}

// Resets the pose parts an evaluation that writes nothing leaves: the pose with
// a transform pose or humanoid, the human poses when humanoid.
void ResetOutputPoses(const AnimatorEvaluationContext& context, OutputBuffers& buffers);
