#include "app/FrameHooks.h"

#include "app/GlobalJobQueue.h"
#include "core/log/LogMessage.h"
#include "core/memory/MemoryManager.h"
#include "core/threads/EventQueue.h"

static bool s_FrameHookGuard = false;

FrameHookTable& GetFrameHookTable()
{
    static FrameHookTable table;
    return table;
}

void SetFrameHook(int number, FrameHook hook)
{
    if (number >= 1 && number <= kFrameHookCount)
        GetFrameHookTable().frameHooks[number - 1] = hook;
}

FrameHook GetFrameHook(int number)
{
    if (number < 1 || number > kFrameHookCount)
        return nullptr;
    return GetFrameHookTable().frameHooks[number - 1];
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

void InstallCoreLoopHooks()
{
    SetFrameHook(30, DispatchEventQueue);
    SetFrameHook(96, MemoryFrameEnd);
    SetFrameHook(80, RunMainThreadJobHook);
}

static void RunHooks(int first, int last)
{
    for (int number = first; number <= last; ++number)
    {
        if (FrameHook hook = GetFrameHook(number))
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
    s_FrameHookGuard = true;
    RunHooks(1, kFirstFixedStepHook - 1);
    // The fixed-step block runs once per step that the time manager grants;
    // until the time manager exists no step is granted.
    RunHooks(kLastFixedStepHook + 1, kFrameHookCount);
    s_FrameHookGuard = false;
}
