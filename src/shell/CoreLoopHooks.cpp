/*
 * Fills numbered slots of the frame hook table with small functions that forward to the engine's
 * managers. Many of them look their manager up at call time and skip the call while it is missing,
 * so installation does not depend on the managers existing. Some also wait for the world to run or
 * for the frame tick flag, which FrameTick sets before it runs the hooks. The phase scheduler gets
 * its job functions here too; they share a fence that scheduling fills and waiting resets.
 */
#include "shell/CoreLoopHooks.h"

#include "app/DeferredCallQueue.h"
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/JobSystem.h"
#include "app/TimeManager.h"
#include "object/graph/PhaseScheduler.h"
#include "gfx/sprites/SplashSprites.h"
#include "core/memory/MemoryManager.h"
#include "core/threads/EventQueue.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "object/ComponentUpdateList.h"
#include "resources/AsyncLoader.h"

static FrameSubHooks& SubHooks()
{
    return GetFrameHookTable().subHooks;
}

// Sub-hooks are optional, so an empty one is skipped.
static void CallSubHook(FrameHook hook)
{
    if (hook)
        hook();
}

static void RunMainThreadJobHook()
{
    RunMainThreadJob();
}

static void MemoryFrameEnd()
{
    GetMemoryManager()->FrameEnd(false);
}

static void DispatchEventQueue()
{
    if (EventQueue* queue = GetEventQueue())
        queue->Dispatch();
}

static void RunMainThreadCallbacksHook()
{
    // Nothing can be pending before the facade exists.
    if (JobSystem* system = FindJobSystem())
        system->RunMainThreadCallbacks();
}

// The scheduler's jobs go to the global queue while it runs, else they run here.
static void ScheduleGraphJobs(GraphJobFence& fence, GraphJobFunction function, void* data, uint32_t count)
{
    if (!IsJobQueueRunning())
    {
        // Runs every index in order before returning. The fence stays as the caller passed it,
        // since nothing is left to wait for.
        for (uint32_t i = 0; i < count; ++i)
            function(data, i);
        return;
    }
    JobGroup group;
    ScheduleParallelJob(group, function, data, count, nullptr, 0);
    // The fence keeps group and sequence so that WaitForGraphJobs can rebuild the same JobGroup
    // after this local one is gone.
    fence.group = group.group;
    fence.sequence = group.sequence;
}

static void WaitForGraphJobs(GraphJobFence& fence)
{
    JobGroup group{static_cast<JobGroupRecord*>(fence.group), fence.sequence};
    if (!group.IsEmpty() && IsJobQueueRunning())
        WaitForJobGroup(group);
    // Reset whether or not there was a wait, so a reused fence does not carry the old group and
    // sequence.
    fence = GraphJobFence{};
}

// No graph exists before the scheduler does.
static void AdvanceFrameGraphsHook()
{
    TimeManager* time = GetTimeManager();
    if (!time)
        return;
    if (PhaseScheduler* scheduler = FindPhaseScheduler())
        scheduler->AdvanceFrameGraphs(time->GetDeltaTime(), time->GetUnscaledDeltaTime());
}

static void AdvanceFixedGraphsHook()
{
    PhaseScheduler* scheduler = FindPhaseScheduler();
    TimeManager* time = GetTimeManager();
    if (scheduler && time && IsWorldRunningThisFrame())
        scheduler->AdvanceFixedGraphs(time->GetFixedDeltaTime());
}

// The phase is fixed at compile time because a frame hook takes no arguments. With
// OnlyWhileRunning false the world check is skipped: slot 52 runs phase 2 even in a frame where
// slot 37 leaves out phase 0.
template <int Phase, bool OnlyWhileRunning> static void RunGraphPhaseHook()
{
    PhaseScheduler* scheduler = FindPhaseScheduler();
    if (scheduler && (!OnlyWhileRunning || IsWorldRunningThisFrame()))
        scheduler->RunPhase(Phase);
}

static void RunLastGraphPhaseHook()
{
    PhaseScheduler* scheduler = FindPhaseScheduler();
    // The device query is tested for being set before it is called, and phase 6 is skipped when
    // there is no query or it answers false.
    if (scheduler && GetFrameTickFlag() && GetDeviceReadyQuery() && GetDeviceReadyQuery()())
        scheduler->RunPhase(6);
}

// The component update lists exist once the behaviour class's init hook ran.
static void RunFixedUpdateListHook()
{
    ComponentUpdateList* list = GetFixedUpdateList();
    if (list && IsWorldRunningThisFrame())
        list->Run();
}

static void RunUpdateListHook()
{
    // Unlike the fixed update list, this one runs without asking whether the world is running.
    if (ComponentUpdateList* list = GetUpdateList())
        list->Run();
}

static void RunLateUpdateListHook()
{
    if (ComponentUpdateList* list = GetLateUpdateList())
        list->Run();
}

// The delayed calls of one phase, through the manager of slot 8.
template <uint32_t Mask> static void RunDeferredCallsHook()
{
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->RunDue(Mask);
}

static void RunFixedStepDeferredCallsHook()
{
    if (IsWorldRunningThisFrame())
        RunDeferredCallsHook<kDeferredFixedClock>();
}

static void RunAfterRenderDeferredCallsHook()
{
    if (!GetFrameTickFlag())
        return;
    // The deferred calls run first, so the sub-hook sees their effects. Neither runs while the
    // tick flag is clear.
    RunDeferredCallsHook<kDeferredAfterRender>();
    CallSubHook(SubHooks().afterDeferred);
}

// The input manager's hooks: the axes while the world runs, the end of the
// frame's one-frame state, the event queue's end and the reset of input held
// when keyboard capture began.
static void UpdateInputAxesHook()
{
    InputManager* input = GetInputManager();
    if (input && IsWorldRunningThisFrame())
        input->Update();
}

static void EndInputFrameHook()
{
    if (InputManager* input = GetInputManager())
        input->EndFrame();
}

static void ClearInputEventQueueHook()
{
    if (InputEventQueue* queue = GetInputEventQueue())
        queue->Clear();
}

static void IntegrateLoadedHook()
{
    if (AsyncLoader* loader = GetAsyncLoader())
        loader->IntegrateOnMainThread();
}

static void LateFrameHook()
{
    CallSubHook(SubHooks().lateFrame);
}

static void BeforeCamerasHook()
{
    CallSubHook(SubHooks().beforeCameras);
    CallSubHook(SubHooks().beforeCamerasSecond);
}

static void BeforeRenderHook()
{
    CallSubHook(SubHooks().beforeRender);
    CallSubHook(SubHooks().beforeRenderSecond);
}

static void RenderOverlayHook()
{
    if (GetFrameTickFlag())
        CallSubHook(SubHooks().renderOverlay);
}

static void ResolutionChangedHook()
{
    // A reported change swaps the pending present for the resolution one; without a query, or
    // without a change, both flags keep their values.
    if (GetResolutionChangeQuery() && GetResolutionChangeQuery()())
    {
        GetPresentPending() = false;
        GetResolutionPresentPending() = true;
    }
}

// The slot number decides where a function is hooked in, not the order of these calls, which are
// grouped by subsystem. A new entry needs a slot that is not already used here.
void InstallCoreLoopHooks()
{
    SetFrameHook(19, IntegrateLoadedHook);
    SetFrameHook(64, LateFrameHook);
    SetFrameHook(68, BeforeCamerasHook);
    SetFrameHook(81, BeforeRenderHook);
    SetFrameHook(88, RenderOverlayHook);
    SetFrameHook(89, ResolutionChangedHook);
    SetFrameHook(1, PaceFrame);
    SetFrameHook(27, RunDeferredCallsHook<kDeferredEarlyPhase>);
    SetFrameHook(43, RunFixedStepDeferredCallsHook);
    // Slots 53 and 66 share this function, so dynamic-clock calls that come due after the first
    // can still run at the second.
    SetFrameHook(53, RunDeferredCallsHook<kDeferredDynamicClock>);
    SetFrameHook(66, RunDeferredCallsHook<kDeferredDynamicClock>);
    SetFrameHook(84, RunAfterRenderDeferredCallsHook);
    SetFrameHook(36, RunFixedUpdateListHook);
    SetFrameHook(51, RunUpdateListHook);
    SetFrameHook(63, RunLateUpdateListHook);
    SetFrameHook(12, RunMainThreadCallbacksHook);
    // Both functions go in together because the fence written by one is read by the other.
    PhaseScheduler::SetJobServices(GraphJobServices{ScheduleGraphJobs, WaitForGraphJobs});
    SetFrameHook(31, AdvanceFrameGraphsHook);
    SetFrameHook(34, AdvanceFixedGraphsHook);
    SetFrameHook(37, RunGraphPhaseHook<0, true>);
    SetFrameHook(42, RunGraphPhaseHook<1, true>);
    SetFrameHook(52, RunGraphPhaseHook<2, false>);
    SetFrameHook(55, RunGraphPhaseHook<3, true>);
    SetFrameHook(57, RunGraphPhaseHook<4, true>);
    SetFrameHook(65, RunGraphPhaseHook<5, false>);
    SetFrameHook(79, RunLastGraphPhaseHook);
    SetFrameHook(30, DispatchEventQueue);
    SetFrameHook(96, MemoryFrameEnd);
    SetFrameHook(80, RunMainThreadJobHook);
    SetFrameHook(24, UpdateInputAxesHook);
    SetFrameHook(46, SampleKeyboardCapture);
    SetFrameHook(90, EndInputFrameHook);
    SetFrameHook(91, ClearInputEventQueueHook);
    SetFrameHook(93, ClearInputIfCaptureBegan);
    InstallSplashSpriteHooks();
}
