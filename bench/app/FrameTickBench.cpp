#include "app/FrameHooks.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "shell/CoreLoopHooks.h"
#include "shell/MainLoop.h"
#include "shell/ProgramEntry.h"
#include "shell/ShellFrameSteps.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

// One batch frame through the frame tick: the input bracket, the 98 hook slots
// with the shell's own hooks installed (most slots empty), and the fixed-step
// test, against dispatching the same number of slots as a bare loop over
// function pointers and as a vector of std::function.

namespace
{

volatile int s_Sink = 0;

void TouchHook()
{
    s_Sink = s_Sink + 1;
}

void BM_FrameTickBatchFrame(benchmark::State& state)
{
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    InstallCoreLoopHooks();
    InstallShellFrameSteps();
    ShellState& shell = GetShellState();
    shell.windowless = true;
    shell.running = true;
    shell.quitAccepted = false;
    shell.splashActive = false;
    for (auto _ : state)
        FrameTick();
    shell.running = false;
}
BENCHMARK(BM_FrameTickBatchFrame);

// The peers call the shell's installed hooks' count of non-empty slots: the
// same slots, filled with a trivial function, the rest null.
std::vector<FrameHook> InstalledSlots()
{
    InstallCoreLoopHooks();
    InstallShellFrameSteps();
    std::vector<FrameHook> slots(kFrameHookCount);
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
        slots[size_t(hook - 1)] = GetFrameHook(hook) ? TouchHook : nullptr;
    return slots;
}

// The table's own cost: RunFrameHooks over the same slots filled with the
// peers' trivial function (guard, fixed-step test and slot walk included).
void BM_RunFrameHooksTrivialSlots(benchmark::State& state)
{
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    const std::vector<FrameHook> installed = InstalledSlots();
    FrameHook saved[kFrameHookCount];
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
    {
        saved[hook - 1] = GetFrameHook(hook);
        SetFrameHook(hook, installed[size_t(hook - 1)]);
    }
    for (auto _ : state)
    {
        RunFrameHooks();
        benchmark::ClobberMemory();
    }
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
        SetFrameHook(hook, saved[hook - 1]);
}
BENCHMARK(BM_RunFrameHooksTrivialSlots);

void BM_BareFunctionPointerLoop(benchmark::State& state)
{
    FrameHook slots[kFrameHookCount];
    const std::vector<FrameHook> installed = InstalledSlots();
    for (int i = 0; i < kFrameHookCount; ++i)
        slots[i] = installed[size_t(i)];
    for (auto _ : state)
    {
        for (FrameHook hook : slots)
        {
            if (hook)
                hook();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareFunctionPointerLoop);

void BM_StdFunctionVectorDispatch(benchmark::State& state)
{
    std::vector<std::function<void()>> slots;
    for (FrameHook hook : InstalledSlots())
        slots.emplace_back(hook ? std::function<void()>(hook) : std::function<void()>());
    for (auto _ : state)
    {
        for (const std::function<void()>& hook : slots)
        {
            if (hook)
                hook();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdFunctionVectorDispatch);

} // namespace
