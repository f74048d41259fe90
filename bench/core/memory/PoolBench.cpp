#include "core/memory/ChunkPool.h"
#include "core/memory/FixedSizePool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory_resource>
#include <vector>

// FixedSizePool against glibc malloc for equal-size elements, and ChunkCursor
// bump allocation against the standard monotonic buffer resource.

namespace {

constexpr MemoryCategory kCategory = MemoryCategory(20);
constexpr int kBatch = 1024;

// A batch of elements taken and given back, as renderers and particles do
// each frame; the pool keeps its blocks across batches.
void BM_FixedSizePool_AllocFree(benchmark::State& state)
{
    const int size = int(state.range(0));
    FixedSizePool pool(size, 16384, kCategory, 16);
    std::vector<void*> elements(kBatch);
    for (auto _ : state)
    {
        for (void*& element : elements)
            element = pool.Allocate();
        benchmark::DoNotOptimize(elements.data());
        for (void* element : elements)
            pool.Free(element);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Malloc_AllocFree(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    std::vector<void*> elements(kBatch);
    for (auto _ : state)
    {
        for (void*& element : elements)
            element = std::malloc(size);
        benchmark::DoNotOptimize(elements.data());
        for (void* element : elements)
            std::free(element);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// One pass of small records of mixed size, then everything released at once.
constexpr int kRecords = 4096;

uint32_t RecordSize(int i)
{
    return 8 + uint32_t(i * 37 % 120);
}

void BM_ChunkCursor_Allocate(benchmark::State& state)
{
    ChunkPool pool("bench", kCategory);
    for (auto _ : state)
    {
        {
            ChunkCursor cursor(pool);
            for (int i = 0; i < kRecords; ++i)
                benchmark::DoNotOptimize(cursor.Allocate(RecordSize(i)));
        }
        pool.FreeAll();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_MonotonicBufferResource_Allocate(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::pmr::monotonic_buffer_resource resource(32768);
        for (int i = 0; i < kRecords; ++i)
            benchmark::DoNotOptimize(resource.allocate(RecordSize(i), 4));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(BM_FixedSizePool_AllocFree)->Arg(16)->Arg(48)->Arg(256);
BENCHMARK(BM_Malloc_AllocFree)->Arg(16)->Arg(48)->Arg(256);
BENCHMARK(BM_ChunkCursor_Allocate);
BENCHMARK(BM_MonotonicBufferResource_Allocate);
