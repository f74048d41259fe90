/*
 * Times the last release of many counted objects when the deletion happens on worker threads, once
 * through ReleaseDeferred and the job queue and once through std::async. Both benchmarks create
 * the objects with the timer paused, start all releases, then wait for each one. The shared
 * deletion counter, raised by the destructor, proves afterwards that the releases really destroyed
 * the objects.
 */
#include "app/GlobalJobQueue.h"

#include "core/containers/RefCounted.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <vector>

// Releases of shared objects moved onto worker jobs: ReleaseDeferred(true) on
// the job queue against the same releases run as std::async tasks.

namespace
{

std::atomic<int> g_Deleted{0};

class Released : public RefCounted
{
public:
    // Workers destroy objects concurrently, so the increment must be atomic; a relaxed one is
    // enough for a count read after the waits.
    ~Released() override { g_Deleted.fetch_add(1, std::memory_order_relaxed); }
};

JobQueue* EnsureQueue()
{
    if (!IsJobQueueRunning())
        StartDefaultJobQueue();
    return GetJobQueue();
}

void BM_RefCounted_ReleaseDeferred(benchmark::State& state)
{
    const int count = BenchSize(10000, 100);
    JobQueue* queue = EnsureQueue();
    std::vector<Released*> objects(count);
    std::vector<DeferredReleaseFence> fences(count);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (Released*& object : objects)
            object = new Released;
        // Reset in every pass, so the check after the loop covers the last pass alone and expects
        // exactly count, for example 10,000.
        g_Deleted.store(0);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i)
            fences[i] = objects[i]->ReleaseDeferred(true);
        // All fences are waited for before the next pass overwrites them and resets the counter.
        for (const DeferredReleaseFence& fence : fences)
            queue->WaitForGroup(static_cast<JobGroupRecord*>(fence.group), fence.sequence, false);
    }
    if (g_Deleted.load() != count)
        state.SkipWithError("not every object was deleted");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RefCounted_ReleaseDeferred)->UseRealTime();

void BM_Peer_StdAsyncRelease(benchmark::State& state)
{
    const int count = BenchSize(10000, 100);
    std::vector<Released*> objects(count);
    std::vector<std::future<void>> futures(count);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (Released*& object : objects)
            object = new Released;
        g_Deleted.store(0);
        state.ResumeTiming();
        // The pointer is captured by value because the task may run after i has moved on.
        for (int i = 0; i < count; ++i)
            futures[i] = std::async(std::launch::async, [object = objects[i]] { object->Release(); });
        for (std::future<void>& future : futures)
            future.get();
    }
    if (g_Deleted.load() != count)
        state.SkipWithError("not every object was deleted");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Peer_StdAsyncRelease)->UseRealTime();

} // namespace
