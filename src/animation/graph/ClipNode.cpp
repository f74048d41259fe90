/*
 * Plays one clip in the animation graph: its time advances once per frame, its curves are sampled,
 * and the samples become values, root motion and a human pose. Bind finds the clip among the
 * owner's bindings and sets up the clip data, value binding and stream cache that Evaluate reads;
 * without them Evaluate falls back to reference values or writes none. The current and previous
 * time, set by OnGraphFrame or SetTime, bound the span that both the root motion and the events
 * reported by PrepareFrameWeights cover.
 */
#include "animation/graph/ClipNode.h"

#include "animation/clips/ClipAsset.h"
#include "animation/graph/AnimationScriptClassTable.h"
#include "animation/graph/GraphEvaluationConstants.h"
#include "animation/pose/ClipBodyPose.h"
#include "animation/pose/ClipRootMotion.h"
#include "animation/pose/ClipSampling.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/RigDescription.h"
#include "animation/pose/ValueExchange.h"
#include "core/log/LogMessage.h"

#include <cmath>

ClipNode::ClipNode()
{
    SetModeWord(kClipNodeModeWord);
}

ClipNode::~ClipNode()
{
    DropBinding();
}

void ClipNode::SetClip(ClipNode& node, ClipAsset* clip)
{
    // Only the clip and the duration change here. The binding still belongs to the former clip
    // until Bind notices the difference, so Bind has to run before the next Evaluate.
    node.m_Clip = clip;
    node.SetDuration(clip ? double(clip->GetDuration()) : 0.0);
}

SceneObject* ClipNode::GetClipObject() const
{
    return m_Clip;
}

float ClipNode::GetClipLength() const
{
    return m_Clip ? m_Clip->GetDuration() : 0.0f;
}

void ClipNode::SetTime(double seconds)
{
    // The old time has to be saved before it is overwritten. The new one is rounded to float
    // precision although the field is a double, as OnGraphFrame does too.
    previousTime = time;
    time = double(float(seconds));
}

StateStatus ClipNode::GetStateStatus() const
{
    StateStatus status;
    status.nameId = stateIds[0];
    status.pathId = stateIds[1];
    status.fullPathId = stateIds[2];
    status.tagId = stateTag;
    status.normalizedTime = normalizedTime;
    status.duration = effectiveDuration;
    status.speed = stateSpeed;
    status.speedMultiplier = speedMultiplier;
    return status;
}

void ClipNode::OnGraphFrame(const GraphFrameRecord& frame, GraphNode*)
{
    // The frame number keeps a node that the walk reaches along several paths from advancing more
    // than once in a frame.
    if (GetPlayState() == 0 || frame.frameNumber == lastFrame)
        return;
    const double step = frame.time - frame.referenceTime;
    previousTime = time;
    // With a step of 0.02 and a clipSpeedScale of 2, a time of 1.0 becomes 1.04.
    time = double(float(double(float(step) * clipSpeedScale) + time));
    lastFrame = frame.frameNumber;
    SetEventMode(kEventModeIdle);
    // The start state moves from none to started at the first step that is not 0, and to running
    // one frame later. Frames with a step of 0 leave it at none, and PrepareFrameWeights reports
    // no events until it has moved on.
    if (startState == kStartedThisFrame)
        startState = kRunning;
    else if (startState == kStartNone && step != 0.0)
    {
        SetEventMode(kEventFirstFrame);
        startState = kStartedThisFrame;
    }
}

ScriptClass* ClipNode::GetScriptClass() const
{
    return GetAnimationScriptClass(kAnimationScriptClipNode);
}

void ClipNode::DropBinding()
{
    // The cache goes back to the node's own allocator, which made it. The pointer is cleared
    // afterwards, so a Release followed by the destructor does not free it twice.
    if (clipState)
        StreamCache::Destroy(clipState, allocator);
    clipState = nullptr;
    clipData = nullptr;
    clipBinding = nullptr;
}

void ClipNode::Bind(const AnimatorEvaluationContext& context)
{
    const ClipData* current = m_Clip ? m_Clip->GetClipData() : nullptr;
    // Catches a clip that was swapped or removed and clip data that was replaced. While no entry
    // matches or the curve counts do not fit, clipData stays null, so a clip that has data is
    // looked up again at each Bind.
    if (current != clipData || (!m_Clip && clipState))
        ResetBindings();
    if (bound)
        return;
    const ClipBindingEntry* entry = nullptr;
    for (uint32_t i = 0; i < context.clipBindingCount && m_Clip; ++i)
    {
        const ClipBindingEntry& candidate = context.clipBindings[i];
        // The first entry for the clip wins; later ones for the same clip are not looked at.
        if (candidate.clip == m_Clip && m_Clip->GetClipData())
        {
            entry = &candidate;
            break;
        }
    }
    // Set even when no entry was found: the node then counts as bound, and Evaluate takes its path
    // for a node without clip data.
    bound = 1;
    if (!entry)
        return;
    const ClipData* data = m_Clip->GetClipData();
    const CurveData* curves = data->curves.Get();
    // A damaged clip is played as one without clip data.
    if (curves && !ClipCurveCountsFitStoredData(*curves, m_Clip))
        return;
    // Points into the context's array of entries, so that array must stay in place until the
    // binding is dropped.
    clipBinding = &entry->binding;
    clipData = data;
    if (!curves)
        return;
    // The stored count is used only when the context asks for it and it is not negative; otherwise
    // the count comes from the curves themselves.
    const uint32_t count = context.useStoredCurveCounts && entry->storedCurveCount >= 0
                               ? uint32_t(entry->storedCurveCount)
                               : ClipData::CurveValueCount(*curves);
    clipState = StreamCache::CreateForClip(*curves, count, allocator, m_Clip);
}

void ClipNode::Release()
{
    if (bound)
        DropBinding();
    AnimationNode::Release();
}

void ClipNode::ResetBindings()
{
    DropBinding();
    bound = 0;
    AnimationNode::ResetBindings();
}

namespace
{
// The clip-local time of a normalised time, the way the clip's own settings map it.
float ClipLocalTime(const ClipData& data, float normalised, float phaseOffset, float direction,
                    float& inCycle, int32_t& cycles)
{
    // The node's offset adds to the clip's own: 0.25 and 0.5 start the clip at 0.75 of its cycle.
    // inCycle and cycles are results and are overwritten by each call.
    return NormalizeClipTime(normalised, data.startTime, data.stopTime, data.cycleOffset + phaseOffset,
                             data.flags[ClipData::kLoops] != 0, direction, inCycle, cycles,
                             normalised < 0.0f);
}

void ScaleMotionLanes(Float4& vector, float scale)
{
    float* lanes[4] = {&vector.x, &vector.y, &vector.z, &vector.w};
    // Bit 0 of kClipMotionLanes stands for x and bit 3 for w; lanes whose bit is not set keep
    // their value.
    for (uint32_t lane = 0; lane < 4; ++lane)
        if ((kClipMotionLanes & (1u << lane)) != 0)
            *lanes[lane] *= scale;
}
} // namespace

namespace
{
// A generic rig's root chain in the values: the chain is read, made global, its
// top node takes the motion transform and the chain is made local again with
// the top node at rest, so the chain's values hold the pose relative to the
// motion the root already carries.
void RewriteRootChainValues(const AnimatorEvaluationContext& context, ValueArray& values, const TRSTransform& motion,
                            BlobAllocator& temporary)
{
    const RigDescription& rig = *context.rigData;
    const Skeleton* chain = rig.rootSkeleton.Get();
    const SkeletonPose* rest = rig.defaultPose.Get();
    const Skeleton* skeleton = rig.skeleton.Get();
    const int32_t* toRig = rig.rootToRig.begin();
    if (!chain || chain->nodeCount == 0 || !rest || !skeleton || !toRig || !context.skeletonBindings ||
        rig.rootToRig.count < chain->nodeCount)
        return;
    // Every index is checked before anything is allocated or written, so one index out of range
    // leaves all values as they were.
    for (uint32_t i = 0; i < chain->nodeCount; ++i)
        if (toRig[i] < 0 || uint32_t(toRig[i]) >= rest->transforms.count || uint32_t(toRig[i]) >= skeleton->nodeCount)
            return;
    SkeletonPose* local = CreateSkeletonPose(*chain, temporary);
    SkeletonPose* global = CreateSkeletonPose(*chain, temporary);
    if (local && global)
    {
        const int32_t last = int32_t(chain->nodeCount - 1);
        ChainValuesToPose(*chain, *rest, values, context.skeletonBindings, toRig, *local, last, -1);
        ComputeGlobalPoseChain(*chain, *local, *global, last, -1);
        // Only the top node's global transform is replaced, so the difference moves into the nodes
        // right below it. On one axis, without rotation or scale, a child at 5 under a top node at
        // 3 has the local offset 2; with the motion at 2 it becomes 3.
        global->transforms[0] = motion;
        ComputeLocalPoseChain(*chain, *global, *local, last, -1);
        // The local pose just computed has the motion in its top node. The rest transform replaces
        // it, since the motion would otherwise count twice, once in the root and once in the
        // values.
        local->transforms[0] = rest->transforms[uint32_t(toRig[0])];
        ChainPoseToValues(*chain, *local, context.skeletonBindings, toRig, values, last, -1);
    }
    FreeSkeletonPose(global, temporary);
    FreeSkeletonPose(local, temporary);
}
} // namespace

void ClipNode::Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                        EvaluationOutput& output)
{
    // Merged before any return, so the flag reaches the output even when there are no buffers; the
    // OR keeps what other nodes have set.
    output.resultFlag |= outputFlag;
    OutputBuffers* buffers = output.buffers;
    if (!buffers || !buffers->values || !buffers->mask)
        return;
    const bool withPose = context.hasTransformPose || context.humanoid;
    const CurveData* curves = clipData ? clipData->curves.Get() : nullptr;
    if (!clipData || !clipState || !curves)
    {
        // Marking every value as written keeps EndGraphEvaluation from putting defaults over the
        // reference values. With noDefaultMotion set, the empty mask lets the defaults in
        // everywhere.
        if (noDefaultMotion == 0)
        {
            ValueArrayMask::Fill(*buffers->mask, 1);
            if (settings.referenceValues)
                ValueArray::Copy(*settings.referenceValues, *buffers->values);
        }
        else
            ValueArrayMask::Fill(*buffers->mask, 0);
        ResetOutputPoses(context, *buffers);
        return;
    }

    NodeBlobAllocator temporary(kEvaluationTemporaryCategory);
    const float length = GetClipLength();
    // Normalised time counts clip lengths: 3 seconds into a clip of 2 seconds is 1.5. A clip of
    // length 0 stays at 0, which avoids the division.
    const float now = length != 0.0f ? float(time) / length : 0.0f;
    const float before = length != 0.0f ? float(previousTime) / length : 0.0f;
    ClipTimeInput timing;
    timing.currentTime = now;
    timing.previousTime = before;
    timing.speed = speed;
    timing.mirror = mirror;
    timing.cycleOffset = cycleOffset;
    timing.accumulateCycles = context.rootMotionOutput;
    timing.relativeToStart = copyFlag;

    ClipValueBuffer* current = ClipValueBuffer::CreateForClip(*curves, temporary);
    ClipValueBuffer* previous = nullptr;
    float inCycle = 0.0f;
    int32_t cycles = 0;
    // The samples at the previous time serve only the root motion, so they are skipped when there
    // is no pose to fill.
    if (withPose)
    {
        previous = ClipValueBuffer::CreateForClip(*curves, temporary);
        if (previous)
            SampleClipCurves(*curves, ClipLocalTime(*clipData, before, cycleOffset, speed, inCycle, cycles),
                             *clipState, *previous);
    }
    // Sampled after the previous time on purpose: both calls write inCycle, and the loop
    // correction at the end needs the one of the current time.
    if (current)
        SampleClipCurves(*curves, ClipLocalTime(*clipData, now, cycleOffset, speed, inCycle, cycles),
                         *clipState, *current);

    if (withPose && buffers->motion && current && previous)
        ExtractClipRootMotion(*clipData, timing, previous->values, current->values, *buffers->motion,
                              context.humanoid != 0);

    const ValueArray* defaults =
        noDefaultMotion == 1 || !settings.referenceValues ? context.defaultValues : settings.referenceValues;
    if (current && defaults && clipBinding)
        ClipSamplesToValues(*defaults, current->values, *clipBinding, context.sampleWord, *buffers->values,
                            *buffers->mask, uint8_t(noDefaultMotion == 0 ? 1 : 0));

    // The boundary values of what the clip wrote: the start and stop for the
    // loop pose, the reference for an additive result. They need the clip's
    // per-curve range.
    const bool loopPose =
        clipData->flags[ClipData::kLoops] != 0 && clipData->flags[ClipData::kLoopBlend] != 0;
    // A range with fewer entries than the clip has curve values cannot cover them all. The
    // boundary sets are then not made, and the values get neither the additive subtraction nor the
    // loop correction.
    const bool rangeKnown = clipData->valueRange.count >= ClipData::CurveValueCount(*curves);
    ValueArray* boundary[3] = {};
    if ((settings.additive || loopPose) && rangeKnown && clipBinding && context.valueLayout)
    {
        for (ValueArray*& set : boundary)
            set = CreateValueArray(*context.valueLayout, temporary);
        if (boundary[0] && boundary[1] && boundary[2])
            ClipRangeValues(*clipData, *clipBinding, *buffers->mask, *boundary[0], *boundary[1],
                            *boundary[2]);
    }

    if (context.humanoid && buffers->bodyPose && buffers->motion && current)
    {
        BodyPose& human = *buffers->bodyPose;
        // Takes the motion that ExtractClipRootMotion has just filled, so it cannot move above
        // that call.
        EvaluateClipBodyPose(*clipData, timing, current->values, *buffers->motion, human);
        // The clip's reference pose when it stores one, else its start pose.
        const bool referenceKnown = clipData->referenceValues.count != 0 &&
                                    clipData->referenceValues.count >= ClipData::CurveValueCount(*curves);
        if (settings.additive && (referenceKnown || rangeKnown))
        {
            // Relative to the reference (mirrored as the clip mirrors), with
            // neutral goals and no root motion of its own.
            BodyPose reference;
            if (referenceKnown)
                ClipData::ReferenceBodyPoseFromValues(*clipData, clipData->referenceValues.begin(), reference);
            else
                ClipData::ReferenceBodyPoseFromStart(*clipData, clipData->valueRange.begin(), reference);
            if (clipData->flags[ClipData::kMirror])
                BodyPose::Mirror(reference);
            BodyPose::Relative(human, human, reference);
            for (BodyGoal& goal : human.goals)
                goal.target = TRSTransform{};
            RootMotionState::Reset(*buffers->motion);
        }
        if (buffers->secondBodyPose)
            BodyPose::Copy(*buffers->secondBodyPose, human, false);
    }
    else if (context.hasTransformPose && settings.additive && buffers->motion)
        RootMotionState::Reset(*buffers->motion);
    else if (context.hasTransformPose && buffers->motion && context.rigData && context.rigData->rootNode != -1)
    {
        // A generic rig's root: its chain's values follow the motion the root
        // takes, at the current time and at the clip's two ends.
        RewriteRootChainValues(context, *buffers->values, buffers->motion->motionTransform, temporary);
        // The two ends are rewritten like the current values, each with its own motion, so that
        // the loop correction works on values of the same form.
        if (boundary[0] && boundary[1])
        {
            RewriteRootChainValues(context, *boundary[0], buffers->motion->motionStart, temporary);
            RewriteRootChainValues(context, *boundary[1], buffers->motion->motionStop, temporary);
        }
    }

    if (withPose && buffers->motion)
    {
        RootMotionState& pose = *buffers->motion;
        const int32_t weightValue = context.poseWeightValue;
        // The first source that applies gives the weight: the value at this index if the clip
        // wrote it, then the clip's flag for a humanoid or a rig with a root node, else 1. An
        // index of -1 has to fail before the cast, which would turn it into a huge unsigned
        // number.
        if (weightValue >= 0 && uint32_t(weightValue) < buffers->values->floats.count &&
            buffers->mask->floats[uint32_t(weightValue)])
            pose.horizontalWeight = buffers->values->floats[uint32_t(weightValue)];
        else if (context.humanoid || (context.rigData && context.rigData->rootNode != -1))
            pose.horizontalWeight = clipData->flags[ClipData::kSeventhFlag] ? 1.0f : 0.0f;
        else
            pose.horizontalWeight = 1.0f;
        const AnimatorFrameInput* frame = settings.frameInput;
        if (!frame || !frame->rootMotionCopy)
        {
            // Turns velocities into amounts for the frame: 2 per second over 0.25 seconds is 0.5.
            // EndGraphEvaluation divides again under the same rootMotionCopy test, so the two
            // conditions must stay in step.
            ScaleMotionLanes(pose.velocity, pose.deltaTime);
            ScaleMotionLanes(pose.angularVelocity, pose.deltaTime);
        }
    }

    // Where the matched body part will be at the target time, in the frame of
    // the root at the current time: what the Animator's body-part alignment steers by.
    const AnimatorFrameInput* frameInput = settings.frameInput;
    if (withPose && buffers->motion && current && frameInput && frameInput->targetIndex != -1)
    {
        if (ClipValueBuffer* atTarget = ClipValueBuffer::CreateForClip(*curves, temporary))
        {
            // Separate variables, because writing to inCycle here would put the loop correction
            // below at the target's place in the cycle.
            float targetInCycle = 0.0f;
            int32_t targetCycles = 0;
            SampleClipCurves(*curves,
                             ClipLocalTime(*clipData, frameInput->targetNormalizedTime, cycleOffset, speed,
                                           targetInCycle, targetCycles),
                             *clipState, *atTarget);
            ClipTimeInput targetTiming = timing;
            // The span now runs from the current time to the target time, and the samples are
            // passed below in that same order.
            targetTiming.previousTime = now;
            targetTiming.currentTime = frameInput->targetNormalizedTime;
            // Takes the result of this second extraction, so that the motion already in the output
            // buffers stays untouched.
            RootMotionState scratch;
            ExtractClipRootMotion(*clipData, targetTiming, current->values, atTarget->values, scratch,
                                  context.humanoid != 0);
            TRSTransform target = scratch.motionTransform;
            const int32_t part = frameInput->targetIndex;
            // Part 1 is the human root and higher parts are goals, so part 3 reads goals[1] and
            // the highest allowed part reads index kGoalCount - 1. Part 0, parts beyond the range
            // and generic rigs use the root motion alone.
            if (context.humanoid && part >= 1 && part <= 1 + int32_t(BodyPose::kGoalCount))
            {
                BodyPose human;
                EvaluateClipBodyPose(*clipData, targetTiming, atTarget->values, scratch, human);
                target = ComposeTransforms(target, part == 1 ? human.root : human.goals[part - 2].target);
            }
            buffers->motion->targetTransform = InverseCompose(buffers->motion->motionTransform, target);
            ClipValueBuffer::Destroy(atTarget, temporary);
        }
    }

    if (boundary[0] && boundary[1] && boundary[2])
    {
        if (settings.additive)
            ValueArray::SubtractReference(*boundary[2], *buffers->values, *buffers->mask);
        // The correction grows with the place in the cycle: for a value running from 10 to 14 its
        // size is 0 at the start, 1 at a quarter and 4 at the end. The mask limits it to values
        // the clip wrote.
        if (loopPose)
            ValueArray::AddScaledDifference(*boundary[0], *boundary[1], *buffers->values, inCycle,
                                            *buffers->mask);
    }
    // No return stands between the creation of these buffers and this point; one added in between
    // would skip the frees.
    for (ValueArray* set : boundary)
        FreeValueArray(set, temporary);
    ClipValueBuffer::Destroy(previous, temporary);
    ClipValueBuffer::Destroy(current, temporary);
}

void ClipNode::PrepareFrameWeights(float weight, FiredClipEventList& events)
{
    // Comes out true when either of the two bits is set. Such a frame reports its events even at
    // weight 0, while other frames need a weight above 0.
    const bool modeAsks =
        (phaseCode & kEventLoopingTransition) != 0 ||
        ((phaseCode & kEventFirstFrame) != 0) != ((phaseCode & kEventLoopingTransition) != 0);
    if (startState != kStartNone && m_Clip && clipData && m_Clip->events.size() > 0 &&
        (weight > 0.0f || modeAsks))
    {
        // The reference points into the list, so the event must be complete before the call at the
        // end lets the inputs add theirs, which may move the storage.
        FiredClipEvent& event = events.PushBack(FiredClipEvent{});
        event.clip = m_Clip;
        event.stateStatus = GetStateStatus();
        event.clipId = m_Clip->GetInstanceId();
        event.weight = weight;
        // Two negative factors cancel out: a multiplier of -1 on a node of speed -1 counts as
        // forward.
        event.eventDirection = event.stateStatus.speedMultiplier * speed;

        const float length = GetClipLength();
        const float divisor = length != 0.0f ? length : 1.0f;
        float previousMapped = 0.0f, currentMapped = 0.0f;
        int32_t previousCycles = 0, currentCycles = 0;
        NormalizeClipTime(float(previousTime) / divisor, 0.0f, 1.0f, 0.0f, m_Clip->IsLooping(), speed,
                          previousMapped, previousCycles, previousTime < 0.0);
        NormalizeClipTime(float(time) / divisor, 0.0f, 1.0f, 0.0f, m_Clip->IsLooping(), speed, currentMapped,
                          currentCycles, time < 0.0);
        float eventTime = float(time);
        float eventPrevious = float(previousTime);
        // When the clip wraps, the time is rebuilt from the cycles passed and the place in the new
        // one. For a looping clip of 2 seconds going from 1.9 to 2.1, the cycle count rises by 1
        // and the place is 0.05, which gives 2 + 0.1 = 2.1.
        if (currentCycles > previousCycles && event.eventDirection > 0.0f)
            eventTime = float(currentCycles - previousCycles) * length + currentMapped * length;
        else if (currentCycles < previousCycles && event.eventDirection < 0.0f)
            eventTime = currentMapped * length - float(previousCycles - currentCycles) * length;

        // On the first frame the previous time moves a little against the direction of play, so
        // that an event exactly at the starting point falls inside the span. signbit also treats
        // -0.0 as backward.
        if ((phaseCode & kEventFirstFrame) != 0)
            eventPrevious +=
                std::signbit(event.eventDirection) ? kClipEventStartEpsilon : -kClipEventStartEpsilon;
        else if ((phaseCode & kEventLoopingTransition) != 0 && stateTransition && m_Clip->IsLooping())
        {
            float mapped = 0.0f;
            int32_t transitionCycles = 0;
            NormalizeClipTime(stateTransition->transitionTime, 0.0f, 1.0f, 0.0f, true, speed, mapped,
                              transitionCycles, false);
            // A transition time on a full cycle maps to 0 with a cycle count other than 0. It then
            // means the clip's end and not its start: for a clip of 2 seconds, end is 2 plus the
            // offset.
            const float whole = mapped == 0.0f && transitionCycles != 0 ? 1.0f : 0.0f;
            // An offset not given in seconds is a share of the clip: 0.1 of a clip of 2 seconds is
            // 0.2 seconds.
            const float offset =
                stateTransition->offsetInSeconds ? stateTransition->offset : stateTransition->offset * length;
            const float end = whole * length + mapped * length + offset;
            // The span stops where the transition does, so later events are left out. The previous
            // time is lowered as well when it lies beyond that point, which keeps it from ending
            // up after the event time.
            if (!(eventTime < end))
            {
                eventTime = end;
                if (end < eventPrevious)
                    eventPrevious = end;
            }
        }
        event.time = eventTime;
        event.previousTime = eventPrevious;
    }
    AnimationNode::PrepareFrameWeights(weight, events);
}

void ClipNode::CollectClips(AnimationClipList& list)
{
    if (m_Clip)
        list.PushBack(m_Clip);
    AnimationNode::CollectClips(list);
}

void ClipNode::LinkClipDependencies(ClipDependencyList* dependencies)
{
    // clipData is set only by a successful Bind, so a clip that has not been bound is not linked.
    if (clipData && m_Clip && dependencies)
        dependencies->Link(*m_Clip);
    AnimationNode::LinkClipDependencies(dependencies);
}

void ClipNode::SetClipTimeRange(float, float)
{
    // Both arguments are ignored and the node stays as it is; the call leaves nothing but a
    // message in the log.
    LogMessage("Clip nodes do not support this operation", 0, __FILE__, kClipNodeUnsupportedLine,
               kGraphWarningMode);
}
