#include "app/JobSystem.h"

#include "core/sync/ThreadIdentity.h"

#include <benchmark/benchmark.h>
#include <tbb/task_group.h>

#include <atomic>
#include <future>

// Latency of one fire-and-forget job: from scheduling to the job having run,
// ours against std::async and a oneTBB task_group.

namespace {

void SetFlag(void* data)
{
    static_cast<std::atomic<bool>*>(data)->store(true, std::memory_order_release);
}

void JobSystemScheduleLatency(benchmark::State& state)
{
    SetMainThreadId(CurrentThreadId());
    JobSystem* system = GetJobSystem();
    std::atomic<bool> done{false};
    for (auto _ : state)
    {
        done.store(false, std::memory_order_relaxed);
        system->Schedule(SetFlag, &done);
        while (!done.load(std::memory_order_acquire))
        {
        }
    }
}

void StdAsyncLatency(benchmark::State& state)
{
    std::atomic<bool> done{false};
    for (auto _ : state)
    {
        done.store(false, std::memory_order_relaxed);
        auto future = std::async(std::launch::async, [&done] { SetFlag(&done); });
        while (!done.load(std::memory_order_acquire))
        {
        }
        future.wait();
    }
}

void TbbTaskGroupLatency(benchmark::State& state)
{
    tbb::task_group group;
    std::atomic<bool> done{false};
    for (auto _ : state)
    {
        done.store(false, std::memory_order_relaxed);
        group.run([&done] { SetFlag(&done); });
        // Workers take the task when they steal it; a thread that does not
        // steal soon is covered by the group's own wait, which runs it here.
        for (int spin = 0; spin < 4096 && !done.load(std::memory_order_acquire); ++spin)
        {
        }
        group.wait();
    }
}

} // namespace

BENCHMARK(JobSystemScheduleLatency)->UseRealTime();
BENCHMARK(StdAsyncLatency)->UseRealTime();
BENCHMARK(TbbTaskGroupLatency)->UseRealTime();
