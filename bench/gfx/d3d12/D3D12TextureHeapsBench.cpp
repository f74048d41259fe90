#include "D3D12BenchDevice.h"

#include "gfx/d3d12/D3D12TextureHeaps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// The slot search of small-texture placement with 64 full heaps of which
// the last has one free slot: the pool's search in heap order, beside its
// peer, a first-free scan over one std::vector<bool> of every slot. Each
// iteration takes the free slot and gives it back. The pool's heaps are
// real ones on vkd3d; skipped where lavapipe or vkd3d is missing.

namespace
{

constexpr int kHeaps = 64;
constexpr int kSlots = kHeaps * int(TextureHeapPool::kSmallTextureSlots);

void BM_TextureHeapPoolSlotSearch(benchmark::State& state)
{
    if (!BenchGraphicsDevice())
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    TextureHeapPool pool(TextureHeapPool::kSmallTextureSlots);
    std::vector<int32_t> handles;
    for (int i = 0; i < kSlots; ++i)
        handles.push_back(pool.AllocateSlot());
    if (pool.GetHeapCount() != size_t(kHeaps))
    {
        state.SkipWithError("the heaps cannot be made");
        return;
    }
    pool.FreeSlot(handles.back());
    for (auto _ : state)
    {
        const int32_t handle = pool.TakeFreeSlot();
        benchmark::DoNotOptimize(handle);
        pool.FreeSlot(handle);
    }
}
BENCHMARK(BM_TextureHeapPoolSlotSearch);

void BM_VectorBoolFirstFreeScan(benchmark::State& state)
{
    std::vector<bool> used(size_t(kSlots), true);
    used.back() = false;
    for (auto _ : state)
    {
        const auto found = std::find(used.begin(), used.end(), false);
        benchmark::DoNotOptimize(found);
        *found = true;
        *found = false;
    }
}
BENCHMARK(BM_VectorBoolFirstFreeScan);

} // namespace
