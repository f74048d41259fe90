#include "ManagerChurn.h"
#include "core/memory/DynamicArray.h"

#include <benchmark/benchmark.h>

#include <vector>

// Appending n ints from empty, growth included, then releasing the block:
// realloc growth of plain data against the standard vector's move-and-copy.
// The memory manager is active, as in the player (the initial heap before
// activation takes a lock on every request).

static void BM_DynamicArray_PushBack(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DynamicArray<int> array(MemoryCategory(68));
        for (int i = 0; i < count; ++i)
            array.PushBack(i);
        benchmark::DoNotOptimize(array.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DynamicArray_PushBack)->RangeMultiplier(16)->Range(16, 1 << 20);

static void BM_StdVector_PushBack(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int> vector;
        for (int i = 0; i < count; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StdVector_PushBack)->RangeMultiplier(16)->Range(16, 1 << 20);
