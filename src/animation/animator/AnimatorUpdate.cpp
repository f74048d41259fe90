// The update driver: every Animator of a phase advances through one set of
// steps, each a job group (one job per Animator) or a main-thread loop, with a
// barrier between steps.
#include "animation/animator/AnimatorUpdate.h"

#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorLanes.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/ControllerNode.h"
#include "animation/controller/WorkspaceSnapshot.h"
#include "animation/definitions/DefinitionConstants.h"
#include "animation/humanoid/CharacterPasses.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/PoseConversions.h"
#include "app/GlobalJobQueue.h"
#include "app/TimeManager.h"
#include "object/graph/PhaseScheduler.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "scene/motion/AnimationMotion.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformTree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The temporary lists of one call (memory category 1).
using AnimatorList = DynamicArray<Animator*>;
constexpr MemoryCategory kDriverListCategory = MemoryCategory(1);
// The jobs carry no combine job; flag 1 lets the queue run them at once.
constexpr uint32_t kDriverJobFlags = 1;

void RunAnimatorIKCallback(Animator& animator, int32_t layer)
{
    animator.RunIKCallback(layer);
}
// Called once for each layer that needs it. SetAnimatorIKCallback turns null back into the
// default, so the update can call it without a test.
AnimatorIKCallback g_IKCallback = &RunAnimatorIKCallback;

// The events of the clip crossed this frame go to the scripts of the
// Animator's entity (the Animator is the player the clip's hook is given),
// with the state and the clip they came from; a negative direction plays
// them back to front.
void DispatchClipEventsToEntity(Animator& animator, const FiredClipEvent& event)
{
    if (!event.clip || !animator.GetEntity())
        return;
    // The receivers get the addresses of this local and of the event as plain integers. Both are
    // valid only while FireEvents runs, so a script that wants the data later must copy it.
    ClipInfoPair info{event.clipId, event.weight};
    // The sign bit is read rather than comparing with zero, so a direction of -0.0 also counts as
    // backwards.
    const bool backwards = std::signbit(event.eventDirection);
    event.clip->FireEvents(event.previousTime, event.time, &animator, reinterpret_cast<uintptr_t>(&event.stateStatus),
                           reinterpret_cast<uintptr_t>(&info), backwards);
}
AnimatorClipEventDispatcher g_ClipEventDispatcher = &DispatchClipEventsToEntity;

bool OwnerIsActive(Animator& animator)
{
    Entity* entity = animator.GetEntity();
    return entity && entity->IsEffectivelyActive();
}

// Runs the job once per Animator and returns only when all of them are done. The steps of
// RunAnimatorUpdate depend on this barrier, since each reads what the one before it wrote.
void RunOverList(AnimatorList& list, JobIterationFunction job)
{
    if (list.empty())
        return;
    // Without a job queue (a tool run) the step runs here.
    if (!IsJobQueueRunning())
    {
        for (uint32_t i = 0; i < list.size(); ++i)
            job(list.data(), i);
        return;
    }
    JobGroup fence;
    ScheduleParallelJob(fence, job, list.data(), list.size(), nullptr, kDriverJobFlags);
    WaitForJobGroup(fence);
}

// Evaluates one Animator's graph and collects the clip events it crossed into firedEvents;
// FireAnimationEvents hands them out later.
void PrepareJob(void* data, uint32_t index)
{
    Animator& animator = *static_cast<Animator**>(data)[index];
    if (!animator.IsBound())
        return;
    animator.EvaluateGraph();
    // While events are being handed out the list is being walked, so an update started from inside
    // an event handler must not add to it.
    if (AnimationNode* node = animator.GetOutputNode(); node && !(animator.busyFlags & kBusyFiringEvents))
        node->PrepareFrameWeights(1.0f, animator.firedEvents);
}

void WriteSkeletonJob(void* data, uint32_t index)
{
    Animator& animator = *static_cast<Animator**>(data)[index];
    if (animator.IsBound())
        animator.WriteSkeleton();
}

uint32_t LayerCountOf(const Animator& animator);

// The Animator's rig data as the humanoid root pass reads it. The pass runs in
// the graph job, so it asks the bound rig data, not the rig asset.
class AnimatorRigHolder final : public HumanoidRigHolder
{
public:
    explicit AnimatorRigHolder(const RigDescription& rig) : m_Rig(rig) {}
    const RigDescription* GetRigDescription() const override { return &m_Rig; }
    bool IsHumanoid() const override { return IsHumanoidRig(m_Rig); }

private:
    // Held by reference, so the rig must outlive the holder. EvaluateGraph creates it as a
    // temporary for a single call.
    const RigDescription& m_Rig;
};

// The humanoid's local pose from the evaluated body poses; with one layer the
// second body pose (where the goals were set) stands for both.
void HumanoidPoseJob(void* data, uint32_t index)
{
    Animator& animator = *static_cast<Animator**>(data)[index];
    AnimatorBindingSet& set = animator.main;
    if (!animator.IsBound() || !set.rigData || !set.evaluationMemory || !set.workspace || !set.frameOutput)
        return;
    RigEvaluationInput input;
    // Without a frame input the pose is built with a time step of 0.
    input.timeStep = set.frameInput ? set.frameInput->deltaTime : 0.0f;
    const bool singleLayer = (set.frameInput && set.frameInput->singleLayerSwitch) || LayerCountOf(animator) <= 1;
    BuildHumanoidPose(*set.rigData, input, *set.evaluationMemory, *set.frameOutput, *set.workspace, singleLayer);
}

// The goals solved on the pose (the hints recomputed in the first pass), then
// the pose written into the rig's skeleton pose for the write pass.
void IKJob(void* data, uint32_t index)
{
    Animator& animator = *static_cast<Animator**>(data)[index];
    AnimatorBindingSet& set = animator.main;
    if (!animator.IsBound() || !set.rigData || !set.evaluationMemory || !set.workspace || !set.frameOutput)
        return;
    HumanoidScratch& workspace = *set.workspace;
    // The flag decides per Animator, so the whole humanoid list can be sent through each layer's
    // round and those without work fall through.
    if (workspace.ikPassPending)
    {
        SolveHumanoidGoals(*set.rigData, *set.evaluationMemory, *set.frameOutput, workspace, workspace.ikFirstPass != 0);
        FinishHumanoidPose(*set.rigData, *set.evaluationMemory, set.frameOutput->rootTransform, workspace);
    }
    // Cleared even if nothing was pending, so the hints are recomputed once per frame and later
    // layer rounds keep them.
    workspace.ikFirstPass = 0;
}

// The largest layer count among the controller nodes, not their sum; 0 without any controller. It
// bounds the layer rounds of the evaluate step.
uint32_t LayerCountOf(const Animator& animator)
{
    uint32_t layers = 0;
    for (const ControllerNode* node : animator.controllerNodes)
        if (node && node->GetLayerCount() > layers)
            layers = node->GetLayerCount();
    return layers;
}

// Some controller node of the Animator has the layer and its IK pass switched on.
bool LayerNeedsIKCallback(const Animator& animator, uint32_t layer)
{
    for (const ControllerNode* node : animator.controllerNodes)
    {
        if (!animator.IsBound())
            return false;
        // The layer is compared with this node's own count before it is used as an index, because
        // the caller counts up to the largest count of all Animators.
        if (!node || !node->IsReady() || layer >= node->GetLayerCount() || !node->constant)
            continue;
        const LayerDef* record = node->constant->layers[layer].Get();
        if (record && record->limbGoalPass)
            return true;
    }
    return false;
}

TransformTree* TreeOf(Animator& animator)
{
    Entity* entity = animator.GetEntity();
    auto* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    return transform ? transform->GetHierarchyHandle().tree : nullptr;
}

// The write pass marks change bits in its Animator's transform hierarchy:
// Animators alone in their hierarchy are written by the jobs, those that share
// one (characters below a common root) one after another here.
void WriteSkeletonsOf(AnimatorList& list)
{
    std::vector<TransformTree*> trees;
    trees.reserve(list.size());
    for (Animator* animator : list)
        trees.push_back(TreeOf(*animator));
    std::vector<TransformTree*> sorted = trees;
    std::sort(sorted.begin(), sorted.end());
    auto shared = [&sorted](TransformTree* tree) {
        // Animators without a transform have a null tree. Two or more of them count as sharing it,
        // so they too are handled one after another.
        auto range = std::equal_range(sorted.begin(), sorted.end(), tree);
        return range.second - range.first > 1;
    };
    AnimatorList alone(kDriverListCategory);
    alone.Reserve(list.size());
    for (uint32_t i = 0; i < list.size(); ++i)
        if (!shared(trees[i]))
            alone.PushBack(list[i]);
    RunOverList(alone, &WriteSkeletonJob);
    // This starts only after the jobs above have finished.
    for (uint32_t i = 0; i < list.size(); ++i)
        if (shared(trees[i]) && list[i]->IsBound())
            list[i]->WriteSkeleton();
}

float UnscaledDelta()
{
    const TimeManager* time = GetTimeManager();
    return time ? float(time->GetUnscaledDeltaTime()) : 0.0f;
}

} // namespace

void SetAnimatorIKCallback(AnimatorIKCallback callback)
{
    g_IKCallback = callback ? callback : &RunAnimatorIKCallback;
}

void SetAnimatorClipEventDispatcher(AnimatorClipEventDispatcher dispatcher)
{
    g_ClipEventDispatcher = dispatcher ? dispatcher : &DispatchClipEventsToEntity;
}

// Prepare evaluates the graphs, fires events and state scripts, and moves the root. Evaluate
// builds humanoid poses, runs the IK rounds, writes skeletons and applies the pose. The two
// usually come as separate calls in different phases, while a single update runs both in one. With
// manual set, Animators whose graph is not playing are advanced too.
void RunAnimatorUpdate(AnimatorPhaseEntry* entries, uint32_t count, bool prepare, bool evaluate, bool manual)
{
    // The clock step of the first entry stands for the whole list; an empty list gives 0.
    const float phaseDelta = count ? float(entries[0].time - entries[0].previousTime) : 0.0f;
    const float unscaledDelta = UnscaledDelta();
    const bool worldRunning = IsWorldRunning();

    if (prepare)
    {
        AnimatorList list(kDriverListCategory);
        list.Reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Animator& animator = *entries[i].animator;
            // The entry's node is bound first, because the test for an output node below depends
            // on it.
            animator.BindToOutput(entries[i].node, entries[i].outputIndex);
            if (!animator.GetOutputNode())
                continue;
            if (!animator.IsPlaying() && !manual)
                continue;
            if (!animator.EnsureBound())
                continue;
            // A hidden Animator that pauses when hidden is skipped, except while forceEvaluate is
            // set. EndOutputFrame clears that flag once time has moved, so a new one is evaluated
            // at least until then.
            if (!animator.main.frameOutput->forceEvaluate && !animator.visible &&
                animator.GetEffectiveCullPolicy() == kPauseWhenHidden)
                continue;
            list.PushBack(&animator);
        }
        for (Animator* animator : list)
        {
            // Unscaled time applies only while the world runs; otherwise even a real-time Animator
            // follows the phase's clock.
            const float delta =
                animator->GetEffectiveTickMode() == kRealFrameTime && worldRunning ? unscaledDelta : phaseDelta;
            AnimatorFrameInput& input = *animator->main.frameInput;
            // A job that reads the last evaluation ends before anything of it changes.
            if (animator->evaluationFence.group)
                WaitForJobGroup(animator->evaluationFence);
            // A negative speed during capture means stepping back through what was recorded, so it
            // is treated as playback here and in IsPlayingBack.
            const bool reversing = animator->captureMode == kCaptureCapturing && animator->speed < 0.0f;
            // Playing a recording backwards steps through it at the Animator's speed.
            if (reversing)
                animator->SeekReplay(animator->recording.GetCurrentTime() + delta * animator->speed);
            else
                input.deltaTime = delta;
            const bool replaying = animator->captureMode == kCaptureReplaying || reversing;
            if (replaying)
            {
                // The distance from the restored frame becomes this frame's step. It is cleared
                // after use, so a frame without a new seek advances by 0.
                input.deltaTime = animator->replayStep;
                animator->replayStep = 0.0f;
            }
            input.rootMotionCopy = animator->rootMotionOption;
            // Until WriteSkeleton sets it again, GetSkeletonNodePose reads a humanoid from its
            // body pose.
            animator->main.frameOutput->poseWritten = 0;
            // Only manual steps and playback advance the state machines here, before the jobs
            // evaluate the graph with the result.
            if (manual || replaying)
                animator->UpdateStateMachinesNow(input.deltaTime);
        }
        RunOverList(list, &PrepareJob);
        {
            // Scripts run between these two exchanges. Restoring the returned value rather than a
            // fixed one keeps nested calls correct.
            const int32_t previous = ExchangeActivationMode(1);
            for (Animator* animator : list)
            {
                // An earlier Animator's callback may have unbound this one, so binding is tested
                // again in each round, and once more after its own events.
                if (!animator->IsBound())
                    continue;
                animator->FireAnimationEvents();
                // The enter, update and exit callbacks of the states the update marked.
                if (animator->IsBound())
                    animator->InvokeStateScripts(7);
            }
            ExchangeActivationMode(previous);
        }
        for (Animator* animator : list)
        {
            if (!animator->IsBound())
                continue;
            // The root moves after the events and state callbacks and before the controllers close
            // their frame.
            animator->ApplyRootMove();
            for (ControllerNode* node : animator->controllerNodes)
                if (node)
                    node->EndFrame();
            // No pose application runs for it this frame.
            if (!animator->visible)
                animator->EndOutputFrame(phaseDelta);
        }
    }

    if (evaluate)
    {
        AnimatorList poses(kDriverListCategory);
        AnimatorList humanoids(kDriverListCategory);
        poses.Reserve(count);
        humanoids.Reserve(count);
        uint32_t maxLayers = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            Animator& animator = *entries[i].animator;
            if (!animator.IsPlaying() && !manual)
                continue;
            // Callbacks may have dropped the bindings since the prepare step. They are rebuilt for
            // an active entity, but not while this Animator is in the middle of applying a pose.
            if (!animator.IsBound() && !(animator.busyFlags & kBusyApplyingPose) && OwnerIsActive(animator))
                animator.RebuildBindings();
            if (animator.HasOwnController() && animator.ownNode->memory)
                animator.ownNode->memory->weight = animator.speed;
            // Hidden Animators stop here: their state and root have advanced, but no pose is built
            // or written.
            if (!animator.IsBound() || !animator.visible)
                continue;
            poses.PushBack(&animator);
            const uint32_t layers = LayerCountOf(animator);
            maxLayers = layers > maxLayers ? layers : maxLayers;
            HumanoidScratch& workspace = *animator.main.workspace;
            if (animator.main.rigData && animator.main.rigData->humanoid.Get())
            {
                humanoids.PushBack(&animator);
                // Both flags together make the first IKJob solve the goals and recompute the
                // hints. IKJob then clears only the first, and the layer rounds set the second
                // anew.
                workspace.ikFirstPass = 1;
                workspace.ikPassPending = 1;
            }
            workspace.skeletonWritePending = 1;
        }
        if (!humanoids.empty())
        {
            // The pose is solved and written once before any IK callback, so the scripts see this
            // frame's skeleton. Each list must finish before the next begins.
            RunOverList(humanoids, &HumanoidPoseJob);
            RunOverList(humanoids, &IKJob);
            WriteSkeletonsOf(humanoids);
        }
        for (uint32_t layer = 0; layer < maxLayers; ++layer)
        {
            for (Animator* animator : humanoids)
            {
                // This is decided before the callback, because the callback may change the
                // Animator's bindings; hence also the test that follows it.
                const bool needed = LayerNeedsIKCallback(*animator, layer);
                if (needed)
                    g_IKCallback(*animator, int32_t(layer));
                if (animator->IsBound())
                {
                    HumanoidScratch& workspace = *animator->main.workspace;
                    workspace.ikFirstPass = 0;
                    // The goals set in the callback are solved and written in this same round, so
                    // the next layer's callback sees the result. Animators that need nothing have
                    // both flags at 0 and are passed over.
                    workspace.ikPassPending = needed ? 1 : 0;
                    workspace.skeletonWritePending = needed ? 1 : 0;
                }
            }
            if (!humanoids.empty())
            {
                RunOverList(humanoids, &IKJob);
                WriteSkeletonsOf(humanoids);
            }
        }
        // Humanoids have their write flag cleared by now and are skipped inside WriteSkeleton.
        // What remains are the other Animators, which were marked above.
        WriteSkeletonsOf(poses);
        const int32_t previous = ExchangeActivationMode(1);
        for (Animator* animator : poses)
            animator->ApplyPose(phaseDelta, unscaledDelta);
        ExchangeActivationMode(previous);
    }
}

// Feeds one Animator through the same steps. Times of delta and 0 make the computed phase delta
// equal to delta. Its own controller node goes before the node the output is connected to, and the
// evaluate half runs whatever prepare says.
void RunSingleAnimatorUpdate(Animator& animator, float delta, bool prepare, bool manual)
{
    AnimatorPhaseEntry entry;
    entry.time = double(delta);
    entry.previousTime = 0.0;
    entry.animator = &animator;
    entry.node = animator.ownNode ? static_cast<GraphNode*>(animator.ownNode) : animator.GetOutputNode();
    RunAnimatorUpdate(&entry, 1, prepare, true, manual);
}

namespace
{
void RunRecords(DynamicArray<GraphOutputRecord>& records, bool prepare, bool evaluate)
{
    if (records.empty())
        return;
    std::vector<AnimatorPhaseEntry> entries;
    entries.reserve(records.size());
    for (const GraphOutputRecord& record : records)
    {
        // Records of other output types share the list, and the cast filters them out. A record
        // without a graph has no clock to read and is skipped too.
        auto* animator = dynamic_cast<Animator*>(record.output);
        if (!animator || !record.graph)
            continue;
        AnimatorPhaseEntry entry;
        entry.time = record.graph->GetGraphTime().seconds;
        entry.previousTime = record.graph->GetPreviousTime().seconds;
        entry.animator = animator;
        // A negative index means no particular output and selects output 0.
        entry.outputIndex = record.extra < 0 ? 0 : record.extra;
        entry.node = record.source;
        entries.push_back(entry);
    }
    RunAnimatorUpdate(entries.data(), uint32_t(entries.size()), prepare, evaluate, false);
}
} // namespace

void AnimatorPrepareCallback(DynamicArray<GraphOutputRecord>& records)
{
    RunRecords(records, true, false);
}

void AnimatorEvaluateCallback(DynamicArray<GraphOutputRecord>& records)
{
    RunRecords(records, false, true);
}

// ---- the Animator's own steps --------------------------------------------------------------------

namespace
{
int32_t TimingModeOf(AnimatorTickMode mode)
{
    return mode == kFixedStepTime ? kAnimatorFixedTimingMode : kAnimatorFrameTimingMode;
}
} // namespace

// Fills two entries, so out must have room for both. The phases follow the tick mode at the time
// of the call, which is why SetTickMode makes the scheduler collect them again.
uint32_t Animator::GetFlushBindings(GraphFlushBinding* out) const
{
    const bool fixed = GetEffectiveTickMode() == kFixedStepTime;
    out[0] = GraphFlushBinding{&AnimatorPrepareCallback, fixed ? kAnimatorFixedPreparePhase : kAnimatorFramePreparePhase};
    out[1] = GraphFlushBinding{&AnimatorEvaluateCallback, fixed ? kAnimatorFixedEvaluatePhase : kAnimatorFrameEvaluatePhase};
    return 2;
}

GraphNode* Animator::GetRootNode() const
{
    return m_SchedulerNode;
}

void Animator::PrepareGraph(NodeGraph& graph)
{
    // The graph's nodes are evaluated in the prepare phase, before its callback.
    graph.SetPhase(GetEffectiveTickMode() == kFixedStepTime ? kAnimatorFixedPreparePhase : kAnimatorFramePreparePhase);
    graph.SetTimingMode(TimingModeOf(GetEffectiveTickMode()));
}

void Animator::ApplyClockMode()
{
    if (NodeGraph* graph = GetGraph())
        graph->SetTimingMode(TimingModeOf(GetEffectiveTickMode()));
}

// Needs a started graph that is not being torn down and a node to play. RunAnimatorUpdate passes
// over Animators that fail this unless the step is manual.
bool Animator::IsPlaying() const
{
    const NodeGraph* graph = GetGraph();
    return graph && graph->IsStarted() && !graph->IsDestroyed() && m_SchedulerNode;
}

void Animator::AttachToScheduler(AnimationNode* node)
{
    // The same node with a living graph is left alone. The same node without a graph goes on, so
    // the graph is created anew.
    if (m_SchedulerNode == node && GetGraph())
        return;
    DetachFromScheduler();
    m_SchedulerNode = node;
    // A null node therefore only detaches.
    if (node)
        CreateGraph();
}

void Animator::DetachFromScheduler()
{
    if (!GetGraph())
    {
        m_SchedulerNode = nullptr;
        return;
    }
    // The scheduler lets go of the component before its graph is destroyed, so it holds no entry
    // for a graph that is gone.
    GetPhaseScheduler().RemoveComponent(this);
    DestroyGraph();
    m_SchedulerNode = nullptr;
}

void Animator::SetTickMode(AnimatorTickMode mode)
{
    if (int32_t(mode) == tickMode)
        return;
    tickMode = int32_t(mode);
    // The scheduler collects the phase callbacks again.
    if (IsWorldRunning() && IsAttached() && GetOutputNode())
    {
        // The node is fetched first because detaching clears it. The detach is needed as well:
        // AttachToScheduler returns early for an unchanged node that still has its graph.
        AnimationNode* node = GetOutputNode();
        DetachFromScheduler();
        AttachToScheduler(node);
    }
}

// Runs one complete step outside the scheduler's phases, whether or not the graph is playing. An
// inactive entity is left alone.
void Animator::StepManually(float deltaTime)
{
    if (!OwnerIsActive(*this))
        return;
    if (!GetOutputNode())
        RebuildBindings();
    EnsureBound();
    RunSingleAnimatorUpdate(*this, deltaTime, true, true);
}

void Animator::UpdateStateMachinesNow(float deltaTime)
{
    if (!ownNode || !ResolveController() || !ownNode->workspace)
        return;
    // A step of 0 on a playing Animator leaves the word as it is. A non-zero step, or an Animator
    // that does not play, turns 0 into 1 before the update.
    if (ownNode->workspace->word == 0 && (deltaTime != 0.0f || !IsPlaying()))
        ownNode->workspace->word = 1;
    ownNode->UpdateStateMachines(deltaTime);
    ownNode->ApplyBindingsRecursive(context);
}

// Restores the recorded frame for time t: first the frame output, then the controller's workspace.
// Each failure resets time and step to 0, so no remainder of an earlier seek is played.
void Animator::SeekReplay(float t)
{
    const void* state = nullptr;
    const void* extra = nullptr;
    float frameTime = 0.0f;
    if (!recording.Seek(t, state, extra, frameTime))
    {
        replayTime = 0.0f;
        replayStep = 0.0f;
        return;
    }
    // This must come before the copy, which refuses to write unless the Animator has a frame
    // output block of its own.
    EnsureOutputCopy();
    replayTime = t;
    if (!state || !CopyIntoFrameOutput(*static_cast<const RigRootState*>(state)))
    {
        replayTime = 0.0f;
        replayStep = 0.0f;
        return;
    }
    // Frames are stored at discrete times. Seeking 1.23 with a frame at 1.20 restores that frame
    // and leaves 0.03 for the update to advance.
    replayStep = t - frameTime;
    if (ownNode && extra)
        ownNode->RestoreWorkspace(extra, ownNode->allocator);
}

bool Animator::CopyIntoFrameOutput(const RigRootState& snapshot)
{
    // Only a frame output that is its own block can be written over.
    if (main.blobSize == 0)
        return false;
    uint32_t size = 0;
    FixedBufferAllocator inPlace(main.frameOutput, main.blobSize);
    if (main.frameOutput && SnapshotOutputToBlock(snapshot, inPlace, size))
        return true;
    // A fresh block of the stored size; the old one stays while the copy can fail,
    // so the frame output is never left short or missing.
    void* block = graphAllocator.Allocate(main.blobSize, 16);
    if (!block)
        return false;
    FixedBufferAllocator fresh(block, main.blobSize);
    if (!SnapshotOutputToBlock(snapshot, fresh, size))
    {
        graphAllocator.Deallocate(block);
        return false;
    }
    // The swap changes the address of the frame output, so pointers to it taken before a seek are
    // no longer valid.
    graphAllocator.Deallocate(main.frameOutput);
    main.frameOutput = static_cast<RigRootState*>(block);
    return true;
}

// Evaluates the graph into the evaluation memory, corrects a humanoid's root motion, applies a
// running alignment and advances the root. It runs inside a job and leaves the entity's transform
// alone; ApplyRootMove carries the result over later on the main thread.
void Animator::EvaluateGraph()
{
    // Cleared before the first return, so a frame that evaluates nothing does not repeat the last
    // frame's step.
    rootStep = Vector3(0.0f, 0.0f, 0.0f);
    rootLinearRate = Vector3(0.0f, 0.0f, 0.0f);
    rootAngularRate = Vector3(0.0f, 0.0f, 0.0f);
    rootTwist = Quaternion::Identity();
    RigEvaluationOutput* memory = main.evaluationMemory;
    if (!memory || !memory->values || !memory->mask)
        return;
    OutputBuffers buffers;
    buffers.values = memory->values;
    buffers.mask = memory->mask;
    buffers.motion = memory->motion;
    buffers.bodyPose = memory->bodyPose;
    // With a single layer the graph gets no second body pose to fill.
    buffers.secondBodyPose = main.frameInput->singleLayerSwitch ? nullptr : memory->secondBodyPose;
    EvaluationSettings settings;
    settings.frameInput = main.frameInput;
    InitHumanBodyMask(settings.humanMask);
    EvaluationOutput out;
    out.buffers = &buffers;

    // The Animator's own controller takes precedence over a node connected from outside.
    AnimationNode* node = ownNode ? static_cast<AnimationNode*>(ownNode) : GetOutputNode();
    if (!node)
        return;
    if (node->needsOutputReset)
        node->ResetOutputs(context, nullptr);
    if (node->needsBind)
        node->ApplyBindingsRecursive(context);
    BeginGraphEvaluation(context, settings, out);
    node->Evaluate(context, settings, out);
    EndGraphEvaluation(context, settings, out);
    main.frameInput->evaluationResult = out.resultFlag;
    // A humanoid's root step is corrected so that the planted feet do not
    // slide, and the pivot between its feet follows them, before the root
    // advances by the step.
    if (main.rigData && main.frameOutput && main.workspace && IsHumanoidRig(*main.rigData))
    {
        RigEvaluationInput input;
        input.timeStep = main.frameInput->deltaTime;
        input.pivotCorrection = kRigInputPivotCorrectionDefault;
        ApplyHumanoidRootMotion(AnimatorRigHolder(*main.rigData), input, *main.frameOutput, *main.workspace, *memory);
    }
    // The predicted part's position comes in the humanoid's unit size.
    if (RootMotionState* motion = memory->motion; motion && main.rigData && IsHumanoidRig(*main.rigData))
    {
        const float s = GetRigHumanScale();
        Float3& target = motion->targetTransform.translation;
        target = Float3{target.x * s, target.y * s, target.z * s, target.w};
    }
    // The order matters: the alignment needs the predicted target already scaled, and
    // ComputeRootMotion has to see the velocities it changes.
    UpdateBodyPartAlign();
    // A completion request lasts for one evaluation only, so it cannot cut short an alignment
    // started later.
    partAlign.completeNow = 0;
    ComputeRootMotion();
}

void Animator::FireAnimationEvents()
{
    // An event handler may trigger another update. The inner call returns here and leaves the list
    // to the outer loop.
    if (busyFlags & kBusyFiringEvents)
        return;
    busyFlags |= kBusyFiringEvents;
    if (dispatchClipEvents && GetOutputNode() && g_ClipEventDispatcher)
        for (uint32_t i = 0; i < firedEvents.size() && IsBound(); ++i)
            g_ClipEventDispatcher(*this, firedEvents[i]);
    // The list is emptied even when dispatching is off, so events do not pile up and fire in a
    // later frame.
    firedEvents.Free();
    busyFlags &= ~uint32_t(kBusyFiringEvents);
}

// ---- root motion ---------------------------------------------------------------------------------

namespace
{
using namespace animator_lanes;

bool IsPlayingBack(const Animator& animator)
{
    return animator.captureMode == kCaptureReplaying ||
           (animator.captureMode == kCaptureCapturing && animator.speed < 0.0f);
}

Transform* OwnerTransform(const Animator& animator)
{
    Entity* entity = animator.GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

} // namespace

MessageDescriptor kAnimatorMoveMessage = {"OnAnimatorMove", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
namespace
{
struct AnimatorMessagesAtStartup
{
    // Registration happens during static initialisation. The descriptor is defined earlier in the
    // same file, so it is already initialised by then.
    AnimatorMessagesAtStartup() { AddMessageDescriptor(&kAnimatorMoveMessage); }
} s_AnimatorMessagesAtStartup;
} // namespace

Quaternion Animator::GetRootRotation() const
{
    if (!main.bound || !main.frameOutput)
        return Quaternion::Identity();
    return NormalizedOrIdentity(QuaternionOf(main.frameOutput->rootTransform.rotation));
}

// Turns the motion's velocities into a world step, a twist and rates, then advances the root by
// them. The entity does not move yet.
void Animator::ComputeRootMotion()
{
    RigEvaluationOutput* memory = main.evaluationMemory;
    RigRootState* output = main.frameOutput;
    if (!memory || !output)
        return;
    const bool humanoid = context.humanoid != 0;
    const bool genericRoot = context.genericRoot != 0;
    const RootMotionState* motion = memory->motion;
    if (!motion || !(humanoid || genericRoot || outputRootMotion))
        return;

    const Quaternion R = GetRootRotation();
    const Vector3 k = VectorOf(output->rootTransform.scale);
    const float s = humanoid ? GetRigHumanScale() : 1.0f;
    // Velocity is scaled in the root's own axes before it is rotated. With unit scales, a velocity
    // of 2 along z for 0.5 s on a root turned 90 degrees about y gives a step of 1 along x.
    const Vector3 velocity = Scaled(VectorOf(motion->velocity), k) * s;
    rootStep = RotateVectorByQuaternion(R, velocity * motion->deltaTime);
    rootTwist = NormalizedOrIdentity(QuaternionOf(RotationFromAngularVelocity(*motion)));
    rootLinearRate = RotateVectorByQuaternion(R, velocity);
    rootAngularRate = RotateVectorByQuaternion(R, VectorOf(motion->angularVelocity));
    // With only outputRootMotion set, the step and rates are available to readers but the root
    // stays where it is.
    if (!humanoid && !genericRoot)
        return;

    // The root advances by the frame's step; the entity follows it in the root-motion step.
    TRSTransform& root = output->rootTransform;
    const Vector3 position = VectorOf(root.translation) + rootStep;
    root.translation = Float3{position.x, position.y, position.z, root.translation.w};
    // The twist is multiplied on the right, so it turns about the root's own axes rather than the
    // world's.
    const Quaternion turned = NormalizedOrIdentity(QuaternionOf(root.rotation) * rootTwist);
    root.rotation = Float4{turned.x, turned.y, turned.z, turned.w};
    const Quaternion Q = QuaternionOf(root.rotation);
    const Vector3 scale = VectorOf(root.scale);
    // The prediction is relative to the advanced root, hence the new rotation and position. Its
    // humanoid scale was applied in EvaluateGraph, while the foot pivot below still needs s.
    predictedPartPosition =
        RotateVectorByQuaternion(Q, Scaled(scale, VectorOf(motion->targetTransform.translation))) + position;
    predictedPartRotation = NormalizedOrIdentity(Q * QuaternionOf(motion->targetTransform.rotation));
    pivotPoint = RotateVectorByQuaternion(Q, Scaled(VectorOf(output->footPivot), scale) * s) + position;
}

// Moves the entity by the root's motion, or lets scripts do so, then copies the entity's pose back
// into the root. It runs once per prepared Animator on the main thread.
void Animator::ApplyRootMove()
{
    Transform* transform = OwnerTransform(*this);
    if (!transform)
        return;
    // MoveTransformByRoot works only while this bit is set, so both ways out below must clear it.
    busyFlags |= kBusyMovingRoot;
    RigRootState* output = main.frameOutput;
    RigEvaluationOutput* memory = main.evaluationMemory;
    const bool rootAnimated = IsBound() && memory && memory->values &&
                              HasRootOutputs(*main.bindings, moveByRootMotion || outputRootMotion);
    if (IsPlayingBack(*this))
    {
        // A recording puts the entity where it stood when the frame was captured.
        if (moveByRootMotion && output)
            transform->SetWorldPose(VectorOf(output->rootTransform.translation),
                                    QuaternionOf(output->rootTransform.rotation));
        if (rootAnimated)
            ApplyRootOutputs(*main.bindings, *memory->values, *transform, moveByRootMotion || outputRootMotion);
        busyFlags &= ~uint32_t(kBusyMovingRoot);
        return;
    }

    // A script that takes the root-move message moves the entity itself.
    bool handled = false;
    if (Entity* entity = GetEntity(); entity && (entity->GetMessageMask() & kRootMoveMessageBit))
    {
        MessageData none;
        SendMessageToEntity(kAnimatorMoveMessage, none);
        // Listening is enough: the move counts as handled even if the script chose not to move the
        // entity.
        handled = true;
    }
    {
        // A state script may take the move over as well.
        const int32_t previous = ExchangeActivationMode(1);
        // The call stands on the left of the operator so that an earlier true cannot skip the
        // state scripts.
        handled = InvokeStateScripts(8) || handled;
        ExchangeActivationMode(previous);
    }

    // The message and the state scripts may have unbound the Animator, so this is asked again.
    if (IsBound())
    {
        const RootMotionState* motion = memory ? memory->motion : nullptr;
        const bool hasRoot = main.rigData && main.rigData->rootNode != -1;
        // This case does not look at handled: when the clip's root transform drives the entity
        // directly, it is written as a local pose even if a script took the message.
        if (outputRootMotion && motion && (HasRootOutputs(*main.bindings, false) || hasRoot))
        {
            transform->SetLocalPosition(VectorOf(motion->motionTransform.translation));
            transform->SetLocalRotation(NormalizedOrIdentity(QuaternionOf(motion->motionTransform.rotation)));
        }
        else if (!handled && moveByRootMotion)
            MoveTransformByRoot();
        if (rootAnimated)
            ApplyRootOutputs(*main.bindings, *memory->values, *transform, moveByRootMotion || outputRootMotion);
        // The next frame starts where the entity stands.
        if (output && IsBound())
        {
            Vector3 position;
            Quaternion rotation;
            transform->GetWorldPose(position, rotation);
            output->rootTransform.translation = Float3{position.x, position.y, position.z, 0.0f};
            output->rootTransform.rotation = Float4{rotation.x, rotation.y, rotation.z, rotation.w};
        }
    }
    busyFlags &= ~uint32_t(kBusyMovingRoot);
}

void Animator::MoveTransformByRoot()
{
    if (!(busyFlags & kBusyMovingRoot) || IsPlayingBack(*this))
        return;
    // A physical body or a character mover on the entity takes the motion first.
    AnimationMotion motion;
    motion.deltaPosition = rootStep;
    // The position goes out as this frame's change, the rotation as the absolute value to reach.
    // Receivers must not add the rotation to their own.
    motion.targetRotation = GetRootRotation();
    const RigEvaluationOutput* memory = main.evaluationMemory;
    motion.gravityWeight = memory && memory->motion ? memory->motion->horizontalWeight : 0.0f;
    MessageData data = MakeAnimationMotionData(motion);
    SendMessageToEntity(kAnimationMotionMessage, data);
    // A receiver that set handled has moved the entity itself, so moving the transform too would
    // apply the step twice.
    if (!IsBound() || motion.handled)
        return;
    // With both rates at zero the transform is not touched.
    if (rootLinearRate == Vector3(0.0f, 0.0f, 0.0f) && rootAngularRate == Vector3(0.0f, 0.0f, 0.0f))
        return;
    Transform* transform = OwnerTransform(*this);
    if (!transform || !main.frameOutput)
        return;
    // ComputeRootMotion has already added the step to this root, so the pose is set as it stands
    // rather than added to.
    transform->SetWorldPose(VectorOf(main.frameOutput->rootTransform.translation),
                            QuaternionOf(main.frameOutput->rootTransform.rotation));
}

void Animator::WriteSkeleton()
{
    HumanoidScratch* workspace = main.workspace;
    if (!workspace || !workspace->skeletonWritePending)
        return;
    // Clearing the flag first makes each request count once. A later call in the same frame does
    // nothing until a new IK round sets it again.
    workspace->skeletonWritePending = 0;
    RigEvaluationOutput* memory = main.evaluationMemory;
    if (!memory || !memory->values || !main.bindings)
        return;
    Entity* entity = GetEntity();
    const Transform* owner = entity ? static_cast<const Transform*>(entity->GetTransform()) : nullptr;
    if (keepsHierarchy)
    {
        // A humanoid's solved pose is written to the bones first, then the animated transform
        // values follow from the evaluated outputs.
        if (main.rigData && main.rigData->humanoid.Get() && main.transformBindings && memory->skeletonPose)
            WriteSkeletonPose(*main.transformBindings, *memory->skeletonPose, true);
        WriteTransformOutputs(*main.bindings, *memory->values, owner);
        return;
    }
    WriteFlattenedPose();
    main.frameOutput->poseWritten = 1;
}

void Animator::WriteFlattenedPose()
{
    // The bones are gone: the pose is built from the rig's rest pose and the
    // evaluated values, rooted at the frame output's root, and each transform
    // that stands for a node takes the node's pose in the world.
    RigEvaluationOutput* memory = main.evaluationMemory;
    const RigDescription* rigData = main.rigData;
    const Skeleton* skeleton = rigData ? rigData->skeleton.Get() : nullptr;
    const SkeletonTransformBinding* binding = main.transformBindings;
    if (!memory || !memory->skeletonPose || !skeleton || !binding || !binding->exposed)
        return;
    SkeletonPose& local = *memory->skeletonPose;
    const uint32_t nodes = std::min(skeleton->nodeCount, local.transforms.count);
    if (nodes == 0)
        return;
    // A humanoid's pose was written into the skeleton pose by its passes.
    const bool humanoid = IsHumanoidRig(*rigData);
    const SkeletonPose* rest = rigData->defaultPose.Get();
    const ValueArray& values = *memory->values;
    for (uint32_t n = 0; n < nodes && !humanoid; ++n)
    {
        TRSTransform& node = local.transforms[n];
        // Each node starts from its rest transform, so a channel without a bound value keeps the
        // rest value instead of last frame's. For a node with rotation index 4 and position index
        // -1, only the rotation is replaced.
        node = rest && n < rest->transforms.count ? rest->transforms[n] : TRSTransform{};
        if (!context.skeletonBindings)
            continue;
        const TransformValueBinding& at = context.skeletonBindings[n];
        if (at.position >= 0 && uint32_t(at.position) < values.positions.count)
        {
            const Float4& p = values.positions[uint32_t(at.position)];
            node.translation = Float3{p.x, p.y, p.z, node.translation.w};
        }
        if (at.rotation >= 0 && uint32_t(at.rotation) < values.quaternions.count)
            node.rotation = values.quaternions[uint32_t(at.rotation)];
        if (at.scale >= 0 && uint32_t(at.scale) < values.scales.count)
        {
            const Float4& v = values.scales[uint32_t(at.scale)];
            node.scale = Float3{v.x, v.y, v.z, node.scale.w};
        }
    }
    // This has to follow the loop, which would otherwise put node 0 back to its rest transform.
    if (!humanoid)
        local.transforms[0] = main.frameOutput->rootTransform;

    PagedBlobAllocator temporary;
    SkeletonPose* global = CreateSkeletonPose(*skeleton, temporary);
    if (!global)
        return;
    ComputeGlobalPose(*skeleton, local, *global);
    for (uint32_t i = 0; i < binding->exposedCount; ++i)
    {
        const ExposedTransform& exposed = binding->exposed[i];
        // Node 0 is the root, which the entity itself stands for, so only nodes from 1 up are
        // written.
        if (!exposed.transform || exposed.node <= 0 || uint32_t(exposed.node) >= nodes)
            continue;
        const TRSTransform& pose = global->transforms[uint32_t(exposed.node)];
        // Parents need no separate handling, since the pose is already global. Change notification
        // is left out here and made up for by ApplyPose.
        exposed.transform->SetWorldPoseNoNotify(VectorOf(pose.translation), QuaternionOf(pose.rotation));
    }
    FreeSkeletonPose(global, temporary);
}

// Last step of a frame for a visible Animator: writes float and object outputs, announces the
// transform change, captures the frame if recording, and closes the frame output.
void Animator::ApplyPose(float delta, float unscaledDelta)
{
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive())
        return;
    BeginPoseApplication();
    RigEvaluationOutput* memory = main.evaluationMemory;
    if (main.bindings && memory && memory->values)
    {
        WriteFloatOutputs(*main.bindings, *memory->values);
        // Writing the floats may have cost the Animator its bindings, so object references are
        // written only if it is still bound.
        if (IsBound())
            WriteObjectReferenceOutputs(*main.bindings, *memory->values);
    }
    if (auto* transform = static_cast<Transform*>(entity->GetTransform()))
        NotifyTransformChanged(*transform);
    // Uses the same choice of clock as the prepare step, so recorded time matches the time the
    // frame advanced by.
    const float recorded = GetEffectiveTickMode() == kRealFrameTime && IsWorldRunning() ? unscaledDelta : delta;
    // Capture must come before EndOutputFrame changes the frame output's flags. At speed 2 and a
    // delta of 0.02 the recording advances by 0.04; negative speeds are playback and are not
    // captured.
    if (HasOwnController() && captureMode == kCaptureCapturing && speed >= 0.0f && memory)
        recording.CaptureFrame(speed * recorded, main.frameOutput, ownNode->workspace);
    if (main.frameOutput)
        EndOutputFrame(delta);
    EndPoseApplication();
}

void Animator::EndOutputFrame(float delta)
{
    if (!main.frameOutput)
        return;
    // A step of 0 leaves the flag set, so an Animator that is hidden before time first moves still
    // gets its evaluation.
    if (delta != 0.0f)
        main.frameOutput->forceEvaluate = 0;
    // The record is at rest until time first moves; only then do the foot pivot
    // and pinning passes have a previous frame to follow.
    RigRootState::UpdateRestFlag(*main.frameOutput, delta);
}
