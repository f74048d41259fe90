/*
 * Measures the cost of turning draw-node fields into sortable items and of ordering those items
 * with three different sorts. GetSources makes one pseudo-random input for the whole process,
 * BuildItems derives the keys from it, and the benchmarks sort the result. The first benchmark
 * times building and sorting together; the other three build once and time only the sort.
 */
#include "gfx/camera/DrawLists.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <random>
#include <vector>

// A batched draw list's items, 10^5 of them: building their keys from node
// fields, then sorting them with our sort against boost's pdqsort and std::sort
// given the same comparison. Per item.

namespace
{

// The node fields that the two sort keys are made from; subShader is also copied into the item
// itself.
struct Source
{
    uint32_t sortValue;
    int16_t firstSubMesh;
    uint16_t subMeshCount;
    uint32_t batchKey;
    int32_t subShader;
    float depth;
};

const std::vector<Source>& GetSources()
{
    static std::vector<Source> sources = [] {
        const uint32_t count = BenchSize(100000u, 2000u);
        std::vector<Source> out(count);
        // The fixed seed repeats the same sequence in every run, so timings from different runs
        // refer to equal input.
        std::mt19937 random(77);
        for (Source& s : out)
        {
            // The small ranges make many items share a field value: 100000 items over 512 sort
            // values is about 195 items for each.
            s.sortValue = random() % 512;
            s.firstSubMesh = int16_t(random() % 4);
            s.subMeshCount = uint16_t(random() % 8 == 0 ? 2 : 0);
            s.batchKey = random() % 3000;
            s.subShader = int32_t(random() % 2);
            s.depth = float(random() % 100000) * 0.01f;
        }
        return out;
    }();
    return sources;
}

std::vector<BatchedDrawItem> BuildItems()
{
    const std::vector<Source>& sources = GetSources();
    std::vector<BatchedDrawItem> items(sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const Source& s = sources[i];
        // Both keys take batchKey. The third field records the source's position, which still
        // identifies the item once sorting has moved it.
        items[i] = {MakeDrawKeyA(s.sortValue, s.firstSubMesh, s.batchKey),
                    MakeDrawKeyB(s.subShader, s.subMeshCount, s.batchKey, s.depth),
                    uint32_t(i),
                    s.subShader,
                    nullptr,
                    0};
    }
    return items;
}

void BM_BatchedItemsBuildAndSort(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<BatchedDrawItem> items = BuildItems();
        SortBatchedDrawItems(items.data(), uint32_t(items.size()));
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(GetSources().size()));
}
BENCHMARK(BM_BatchedItemsBuildAndSort)->Unit(benchmark::kMicrosecond);

void BM_BatchedItemsSortOurs(benchmark::State& state)
{
    const std::vector<BatchedDrawItem> built = BuildItems();
    std::vector<BatchedDrawItem> items;
    for (auto _ : state)
    {
        // The sort works in place, so without a new copy each later iteration would be handed
        // sorted input. The copy is kept out of the timing, and the assignment can reuse the
        // vector's storage after the first iteration.
        state.PauseTiming();
        items = built;
        state.ResumeTiming();
        SortBatchedDrawItems(items.data(), uint32_t(items.size()));
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(built.size()));
}
BENCHMARK(BM_BatchedItemsSortOurs)->Unit(benchmark::kMicrosecond);

void BM_BatchedItemsSortPeerPdqsort(benchmark::State& state)
{
    const std::vector<BatchedDrawItem> built = BuildItems();
    std::vector<BatchedDrawItem> items;
    for (auto _ : state)
    {
        state.PauseTiming();
        items = built;
        state.ResumeTiming();
        // std::sort below gets this same comparison function, so the two peers differ in their
        // algorithm and not in the order they produce keys by.
        boost::sort::pdqsort(items.begin(), items.end(), &BatchedDrawItemLess);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(built.size()));
}
BENCHMARK(BM_BatchedItemsSortPeerPdqsort)->Unit(benchmark::kMicrosecond);

void BM_BatchedItemsSortPeerStdSort(benchmark::State& state)
{
    const std::vector<BatchedDrawItem> built = BuildItems();
    std::vector<BatchedDrawItem> items;
    for (auto _ : state)
    {
        state.PauseTiming();
        items = built;
        state.ResumeTiming();
        std::sort(items.begin(), items.end(), &BatchedDrawItemLess);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(built.size()));
}
BENCHMARK(BM_BatchedItemsSortPeerStdSort)->Unit(benchmark::kMicrosecond);

} // namespace
