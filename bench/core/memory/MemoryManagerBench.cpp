#include "ManagerChurn.h"

#include <cstdlib>

// Mixed sizes through AllocateTagged/FreeTagged against glibc malloc/free, and
// the large-block path (a block above the pool size) against malloc.

static void BM_MixedSizes_AllocateTagged(benchmark::State& state)
{
    managerchurn::RunAllocateTagged(state);
}
BENCHMARK(BM_MixedSizes_AllocateTagged);

static void BM_MixedSizes_GlibcMalloc(benchmark::State& state)
{
    managerchurn::RunMalloc(state);
}
BENCHMARK(BM_MixedSizes_GlibcMalloc);

constexpr uint32_t kLargeBlock = 6 << 20;

static void BM_LargeBlock_AllocateTagged(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    for (auto _ : state)
    {
        char* block = static_cast<char*>(AllocateTagged(kLargeBlock, MemoryCategory::String, 16, "", 0));
        block[0] = 1;
        benchmark::DoNotOptimize(block);
        FreeTagged(block, MemoryCategory::String);
    }
}
BENCHMARK(BM_LargeBlock_AllocateTagged);

static void BM_LargeBlock_GlibcMalloc(benchmark::State& state)
{
    for (auto _ : state)
    {
        char* block = static_cast<char*>(std::malloc(kLargeBlock));
        block[0] = 1;
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_LargeBlock_GlibcMalloc);
