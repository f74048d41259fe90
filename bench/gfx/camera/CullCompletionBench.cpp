/*
 * Times the job-system collection of flagged visible renderers against a single-threaded loop over
 * identical data. Visible builds the registry entries and the index list that both benchmarks
 * walk. The job version opens a camera scope for each iteration, points it at that data, schedules
 * the collection and waits on its fence before it reads the message list. The job queue has to be
 * running before the first schedule and is shut down after the last iteration.
 */
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "gfx/camera/CullCompletion.h"
#include "gfx/view/RenderableBase.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// The collection of the visible renderers that want per-camera treatment:
// 10^5 visible entries of which 10% want the visibility message, split over
// the job system and merged in visible order, beside one plain loop that
// picks the same renderers on the calling thread.

namespace
{

// Only the variable's presence counts, so GANNET_BENCH_SMOKE=0 also selects the small run.
bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}
int32_t VisibleCount()
{
    return Smoke() ? 4096 : 100000;
}

struct BenchRenderable : RenderableBase
{
    BenchRenderable() : RenderableBase(1) {}
};

struct Visible
{
    explicit Visible(int32_t n)
    {
        renderables = std::make_unique<BenchRenderable[]>(size_t(n));
        entries.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
        {
            entries[size_t(i)].renderable = &renderables[size_t(i)];
            // Indices 0, 10, 20 and so on get the flag: 10000 of 100000 entries, or 410 of 4096 in
            // a smoke run.
            if (i % 10 == 0)
                entries[size_t(i)].flags = kEntryWantsVisibilityEvents;
            indices.push_back(i);
        }
    }
    // The entries hold raw pointers into this array, which is allocated once at full size so that
    // the addresses stay put.
    std::unique_ptr<BenchRenderable[]> renderables;
    std::vector<RegistryEntry> entries;
    std::vector<int32_t> indices;
};

void BM_Gannet_CollectVisibleRenderers(benchmark::State& state)
{
    const int32_t workers = int32_t(state.range(0));
    StartBackgroundJobQueue("collect bench", "collect", workers);
    Visible visible(VisibleCount());
    const int32_t n = int32_t(visible.indices.size());
    for (auto _ : state)
    {
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        scope.visible[0] = IndexArray{visible.indices.data(), n, n};
        scope.lists[0] = RendererListDescriptor{nullptr, visible.entries.data(), n};
        ScheduleVisibleRendererCollection(scope);
        WaitForJobGroup(scope.collectionFence);
        benchmark::DoNotOptimize(scope.messageList.size());
        // The indices belong to the vector in visible, so the scope gives them up before End and
        // does not close holding an array it never allocated.
        scope.visible[0] = IndexArray{};
        CameraRenderScope::End(scope);
    }
    ShutdownDefaultJobQueue();
    state.SetItemsProcessed(state.iterations() * n);
}
// Wall time is used because the work runs on worker threads, which the calling thread's CPU time
// would leave out.
BENCHMARK(BM_Gannet_CollectVisibleRenderers)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainLoop_CollectVisibleRenderers(benchmark::State& state)
{
    Visible visible(VisibleCount());
    std::vector<RenderableBase*> messages;
    for (auto _ : state)
    {
        messages.clear();
        for (const int32_t index : visible.indices)
        {
            const RegistryEntry& entry = visible.entries[size_t(index)];
            if (entry.flags & kEntryWantsVisibilityEvents)
                messages.push_back(entry.renderable);
        }
        benchmark::DoNotOptimize(messages.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(visible.indices.size()));
}
BENCHMARK(BM_PlainLoop_CollectVisibleRenderers)->Unit(benchmark::kMicrosecond);

} // namespace
