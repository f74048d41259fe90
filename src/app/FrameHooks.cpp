/*
 * Runs a frame as a fixed sequence of numbered hooks and works out how fast frames may follow one
 * another. RunFrameHooks walks the table that SetFrameHook fills; PaceFrame asks
 * ComputeFramePacing for a rate, hands it to the time manager and lets that advance. The remaining
 * functions read and write file-level state through which other modules install callbacks and
 * share flags. That state has no lock, so threads must not change it while another uses it.
 */
#include "app/FrameHooks.h"

#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "app/quality/QualityLevels.h"
#include "core/log/LogMessage.h"

static bool s_FrameHookGuard = false;
static uint8_t s_FrameTickFlag = 0;
static bool s_WorldRunningThisFrame = false;
static DeviceReadyQuery s_DeviceReadyQuery = nullptr;
static int32_t s_TargetFrameRate = kDefaultTargetFrameRate;
static FramePacingServices s_PacingServices;
static bool s_PresentPending = false;
static bool s_ResolutionPresentPending = false;
static WindowPresentCallback s_WindowPresentCallback = nullptr;
static ResolutionChangeQuery s_ResolutionChangeQuery = nullptr;

void SetTargetFrameRate(int32_t rate)
{
    s_TargetFrameRate = rate;
}

int32_t GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

// Hands out the live struct: a member assigned through it takes effect at the next
// ComputeFramePacing, and a null member selects the fallback there.
FramePacingServices& GetFramePacingServices()
{
    return s_PacingServices;
}

bool& GetPresentPending()
{
    return s_PresentPending;
}

bool& GetResolutionPresentPending()
{
    return s_ResolutionPresentPending;
}

void SetWindowPresentCallback(WindowPresentCallback callback)
{
    s_WindowPresentCallback = callback;
}

WindowPresentCallback GetWindowPresentCallback()
{
    return s_WindowPresentCallback;
}

void SetResolutionChangeQuery(ResolutionChangeQuery query)
{
    s_ResolutionChangeQuery = query;
}

ResolutionChangeQuery GetResolutionChangeQuery()
{
    return s_ResolutionChangeQuery;
}

// An installed service has the last word, even when it answers 0. Without it the current quality
// level decides, and having no levels counts as no sync.
static int32_t GetVsyncCount()
{
    if (s_PacingServices.vsyncCount)
        return s_PacingServices.vsyncCount();
    const QualityLevels* levels = GetQualityLevels();
    if (!levels || levels->GetLevels().empty())
        return 0;
    return levels->GetCurrentLevel().vsyncCount;
}

FramePacing ComputeFramePacing()
{
    // Starts out unpaced, so each early return below makes PaceFrame leave the time manager's rate
    // as it is.
    FramePacing pacing;
    if (s_PacingServices.networkAllowsPacing && !s_PacingServices.networkAllowsPacing())
        return pacing;
    // A follower still in its group is paced by its leader's frame states.
    if (const NetworkModuleInterface* network = GetNetworkModule())
        if (!network->IsLeader() && !network->IsDetached())
            return pacing;
    if (VrModuleInterface* vr = GetVrModule(); vr && vr->DrivesFrameRate())
        return pacing;
    const int32_t vsync = GetVsyncCount();
    // A missing service counts as interval 0, meaning the device does not wait. With vsync 2, an
    // interval of 2 ends here unpaced, while an interval of 1 goes on to a computed rate.
    const int32_t interval = s_PacingServices.effectiveSyncInterval ? s_PacingServices.effectiveSyncInterval() : 0;
    // The device already waits for the display.
    if (vsync != 0 && interval >= vsync)
        return pacing;
    int32_t rate = s_TargetFrameRate;
    if (vsync > 0)
    {
        int32_t refresh = s_PacingServices.refreshRate ? s_PacingServices.refreshRate() : 0;
        if (refresh <= 0)
            refresh = kFallbackRefreshRate;
        // Integer division: 60 Hz with vsync 2 gives 30, and 144 Hz with vsync 5 gives 28.
        rate = refresh / vsync;
    }
    // A target of -1 becomes 0 here. The result is still marked as paced, so the time manager is
    // told the 0 as well.
    if (rate <= 0)
        rate = kDefaultTargetFrameRate;
    if (rate > kMaximumTargetFrameRate)
        rate = kMaximumTargetFrameRate;
    pacing.paced = true;
    pacing.rate = rate;
    pacing.vsync = vsync > 0;
    return pacing;
}

namespace
{
MotionDataStep s_MotionDataStep = nullptr;
} // namespace

void SetMotionDataStep(MotionDataStep step)
{
    s_MotionDataStep = step;
}

MotionDataStep GetMotionDataStep()
{
    return s_MotionDataStep;
}

void PaceFrame()
{
    // Runs before the time manager is looked up, so the step happens even in a frame that has
    // none.
    if (s_MotionDataStep)
        s_MotionDataStep();
    TimeManager* time = GetTimeManager();
    if (!time)
        return;
    const FramePacing pacing = ComputeFramePacing();
    if (pacing.paced)
        time->SetTargetFrameRate(pacing.rate, pacing.vsync);
    // Also runs when the frame is unpaced; only setting the rate is skipped. The rate is set first
    // so that this update already sees it.
    time->Update();
}

FrameHookTable& GetFrameHookTable()
{
    // Built on the first call, so a hook can be registered during static initialisation of another
    // source file, whatever the order.
    static FrameHookTable table;
    return table;
}

uint8_t& GetFrameTickFlag()
{
    return s_FrameTickFlag;
}

bool IsWorldRunningThisFrame()
{
    return s_WorldRunningThisFrame;
}

static int32_t s_ApplicationRunState = 0;

int32_t GetApplicationRunState()
{
    return s_ApplicationRunState;
}

void SetApplicationRunState(int32_t state)
{
    s_ApplicationRunState = state;
}

void SetDeviceReadyQuery(DeviceReadyQuery query)
{
    s_DeviceReadyQuery = query;
}

DeviceReadyQuery GetDeviceReadyQuery()
{
    return s_DeviceReadyQuery;
}


static FrameHookWriteObserver s_FrameHookWriteObserver = nullptr;

void SetFrameHookWriteObserver(FrameHookWriteObserver observer)
{
    s_FrameHookWriteObserver = observer;
}

void SetFrameHook(int number, FrameHook hook)
{
    if (number < 1 || number > kFrameHookCount)
        return;
    FrameHook& slot = GetFrameHookTable().frameHooks[number - 1];
    // Told before the assignment, while the slot still holds the previous hook. A number out of
    // range never gets this far.
    if (s_FrameHookWriteObserver)
        s_FrameHookWriteObserver(number, slot, hook);
    slot = hook;
}

FrameHook GetFrameHook(int number)
{
    if (number < 1 || number > kFrameHookCount)
        return nullptr;
    return GetFrameHookTable().frameHooks[number - 1];
}

static void RunHooks(const FrameHook* hooks, int first, int last)
{
    // Both ends are included and numbers start at 1, so hook 4 sits in element 3. Each slot is
    // read just before its call: a hook installed during the frame under a later number still runs
    // in it.
    for (int number = first; number <= last; ++number)
    {
        if (FrameHook hook = hooks[number - 1])
            hook();
    }
}

void RunFrameHooks()
{
    if (s_FrameHookGuard)
    {
        LogMessage("RunFrameHooks called while a frame is running", 0, "", kFrameHookReentryLine, 1);
        return;
    }
    // Cleared only at the end of the function. An early return added in between would have to
    // clear it too, or every later frame would be refused.
    s_FrameHookGuard = true;
    // Copied once, so that all hooks of this frame get the same answer even if one of them changes
    // the run state.
    s_WorldRunningThisFrame = IsWorldRunning();
    const FrameHook* hooks = GetFrameHookTable().frameHooks;
    // The remote-input poll (hook 4) reads the devices before frame
    // synchronisation (hook 3) sends or takes the frame's state.
    RunHooks(hooks, 1, 2);
    RunHooks(hooks, 4, 4);
    RunHooks(hooks, 3, 3);
    RunHooks(hooks, 5, kFirstFixedStepHook - 1);
    // The fixed-step block runs once per step that the time manager grants,
    // asked before each pass; without a time manager no step is granted.
    while (TimeManager* time = GetTimeManager())
    {
        // The manager is fetched anew for each pass, so a hook may remove it and the loop then
        // ends. With three steps granted, hooks 33 to 43 run three times in full before hook 44.
        if (!time->StepFixed())
            break;
        RunHooks(hooks, kFirstFixedStepHook, kLastFixedStepHook);
    }
    RunHooks(hooks, kLastFixedStepHook + 1, kFrameHookCount);
    s_FrameHookGuard = false;
}
