#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"
#include "procedural/GenerationManager.h"

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstdint>
#include <thread>

// The generation manager's main-thread step with nothing to do, and the
// round trip of batches of commands (staged, handed over, executed on the
// generator thread, posted back, executed on the main thread) beside the same
// exchange over two moodycamel queues and a worker thread.

namespace
{

struct ManagerScope
{
    ManagerScope()
    {
        InitObjectSystem();
        SetMainThreadId(CurrentThreadId());
        manager = NewTagged<GenerationManager>(kProceduralRecordCategory);
    }
    ~ManagerScope()
    {
        DeleteTagged(manager, kProceduralRecordCategory);
        ShutdownObjectSystem();
    }
    GenerationManager* manager;
};

void BM_IdleFrameStep(benchmark::State& state)
{
    ManagerScope scope;
    for (auto _ : state)
        scope.manager->FrameStep(true);
}
BENCHMARK(BM_IdleFrameStep);

// A job without a record: the worker drops it and posts the drop back, which
// the main thread executes (for a material that does not exist).
void BM_CommandRoundTrip(benchmark::State& state)
{
    ManagerScope scope;
    GenerationManager& manager = *scope.manager;
    const int64_t count = state.range(0);
    GenerationCommand command;
    command.kind = kCommandRunJob;
    for (auto _ : state)
    {
        for (int64_t i = 0; i < count; ++i)
            manager.Stage(command);
        while (manager.GetPendingCommands() > 0)
            manager.FrameStep(true);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CommandRoundTrip)->RangeMultiplier(4)->Range(1, 1024)->UseRealTime();

void BM_CommandRoundTripConcurrentQueue(benchmark::State& state)
{
    moodycamel::ConcurrentQueue<GenerationCommand> toWorker, toMain;
    std::atomic<bool> stop{false};
    std::thread worker(
        [&]
        {
            GenerationCommand command;
            while (!stop.load(std::memory_order_acquire))
            {
                if (toWorker.try_dequeue(command))
                {
                    command.kind = kCommandJobDropped;
                    toMain.enqueue(command);
                }
                else
                    std::this_thread::yield();
            }
        });
    const int64_t count = state.range(0);
    GenerationCommand command;
    command.kind = kCommandRunJob;
    for (auto _ : state)
    {
        for (int64_t i = 0; i < count; ++i)
            toWorker.enqueue(command);
        int64_t received = 0;
        GenerationCommand back;
        while (received < count)
            if (toMain.try_dequeue(back))
                ++received;
    }
    stop.store(true, std::memory_order_release);
    worker.join();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CommandRoundTripConcurrentQueue)->RangeMultiplier(4)->Range(1, 1024)->UseRealTime();

} // namespace
