#include "ManagerChurn.h"
#include "core/memory/HeapAllocator.h"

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

// Before the main thread activates the manager every request goes to one locked
// heap of 1 MiB pools, and a pool whose last block goes back is returned to the
// system at once: a lone block there makes and drops a pool every time.
static void BM_InitialHeapLoneBlock_HeapAllocator(benchmark::State& state)
{
    static HeapAllocator heap(1 << 20, 0, true, "Initial heap shape");
    for (auto _ : state)
    {
        void* block = heap.Allocate(40, 16);
        benchmark::DoNotOptimize(block);
        heap.Deallocate(block);
    }
}
BENCHMARK(BM_InitialHeapLoneBlock_HeapAllocator);

static void BM_InitialHeapLoneBlock_GlibcMalloc(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* block = std::malloc(40);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_InitialHeapLoneBlock_GlibcMalloc);

// A block just above the bucket classes comes from the category's heap: the
// fifth block of a growing string. Alone, the pool is made and given back with
// the block; beside a live block of the same heap the pool stays.
constexpr uint32_t kHeapBlock = 158;

static void BM_HeapBlock_AllocateTagged(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    void* resident = state.range(0) ? AllocateTagged(200, MemoryCategory::String, 16, "", 0) : nullptr;
    for (auto _ : state)
    {
        void* block = AllocateTagged(kHeapBlock, MemoryCategory::String, 16, "", 0);
        benchmark::DoNotOptimize(block);
        FreeTagged(block, MemoryCategory::String);
    }
    FreeTagged(resident, MemoryCategory::String);
}
BENCHMARK(BM_HeapBlock_AllocateTagged)->ArgName("beside_live")->Arg(0)->Arg(1);

// The same block from a main-thread heap of the string category's configuration
// alone, without the manager's routing in front of it.
static void BM_HeapBlock_HeapAllocator(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    HeapAllocator heap(4u << 20, 1024, false, "bench heap");
    void* resident = heap.Allocate(208, 16);
    for (auto _ : state)
    {
        void* block = heap.Allocate(kHeapBlock, 16);
        benchmark::DoNotOptimize(block);
        heap.Deallocate(block);
    }
    heap.Deallocate(resident);
}
BENCHMARK(BM_HeapBlock_HeapAllocator);

static void BM_HeapBlock_GlibcMalloc(benchmark::State& state)
{
    void* resident = state.range(0) ? std::malloc(200) : nullptr;
    for (auto _ : state)
    {
        void* block = std::malloc(kHeapBlock);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    std::free(resident);
}
BENCHMARK(BM_HeapBlock_GlibcMalloc)->ArgName("beside_live")->Arg(0)->Arg(1);
