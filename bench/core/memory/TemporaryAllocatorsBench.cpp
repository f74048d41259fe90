/*
 * Times batches of short-lived allocations in two patterns. The single-threaded runs take eight
 * blocks and give them back newest first, or all at once for the monotonic buffer. The threaded
 * runs put sixteen blocks per thread through one shared loop, which takes the allocator as a pair
 * of callables. Rates count blocks rather than batches, so the rows of one pattern compare
 * directly.
 */
#include "ManagerChurn.h"

#include <memory_resource>

// Category 1 (the main thread's stack) against a monotonic buffer and malloc;
// category 2 (the frame allocator) from eight threads against malloc.

namespace
{
// Before any benchmark thread starts, on the process's main thread.
const bool s_Activated = (managerchurn::ActivateOnMainThread(), true);

constexpr int kStackBatch = 8;
constexpr int kFrameBatch = 16;

uint32_t StackSize(int i)
{
    // A batch of eight takes 32, 64, 128, 256, 512, 1024 and then 32 and 64 again, 2112 bytes in
    // all.
    return 32u << (i % 6); // 32 .. 1024 bytes
}

// Every thread of a run allocates and frees its batch; the frame allocator is
// shared by all of them.
template <typename Allocate, typename Free> void RunFrameBatch(benchmark::State& state, Allocate allocate, Free free)
{
    void* blocks[kFrameBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kFrameBatch; ++i)
        {
            // Sizes run from 16 (i = 0) through 77 (i = 1) to 931 (i = 15).
            blocks[i] = allocate(16u + uint32_t(i * 61 % 1000));
            static_cast<char*>(blocks[i])[0] = char(i);
        }
        // Exposes the pointers, so that the compiler can't drop a malloc and its matching free as
        // unused.
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kFrameBatch; ++i)
            free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kFrameBatch);
}
} // namespace

static void BM_Temporary_StackCategory(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    void* blocks[kStackBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kStackBatch; ++i)
            blocks[i] = AllocateTagged(StackSize(i), MemoryCategory::Temporary, 16, "", 0);
        benchmark::DoNotOptimize(blocks);
        for (int i = kStackBatch - 1; i >= 0; --i)
            FreeTagged(blocks[i], MemoryCategory::Temporary);
    }
    state.SetItemsProcessed(state.iterations() * kStackBatch);
}
BENCHMARK(BM_Temporary_StackCategory);

static void BM_Temporary_MonotonicBufferResource(benchmark::State& state)
{
    alignas(16) static char buffer[64 * 1024];
    // With the null resource upstream, running out of buffer throws std::bad_alloc instead of
    // quietly turning to the heap.
    std::pmr::monotonic_buffer_resource resource(buffer, sizeof buffer, std::pmr::null_memory_resource());
    void* blocks[kStackBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kStackBatch; ++i)
            blocks[i] = resource.allocate(StackSize(i), 16);
        benchmark::DoNotOptimize(blocks);
        // Rewinds to the start of buffer, giving back the whole batch at once. Without it the 32nd
        // batch of 2112 bytes would no longer fit in the 65536.
        resource.release();
    }
    state.SetItemsProcessed(state.iterations() * kStackBatch);
}
BENCHMARK(BM_Temporary_MonotonicBufferResource);

static void BM_Temporary_GlibcMalloc(benchmark::State& state)
{
    void* blocks[kStackBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kStackBatch; ++i)
            blocks[i] = std::malloc(StackSize(i));
        benchmark::DoNotOptimize(blocks);
        for (int i = kStackBatch - 1; i >= 0; --i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kStackBatch);
}
BENCHMARK(BM_Temporary_GlibcMalloc);

static void BM_FrameTemporary_FrameAllocator(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    RunFrameBatch(
        state, [](uint32_t size) { return AllocateTagged(size, MemoryCategory::FrameTemporary, 16, "", 0); },
        [](void* pointer) { FreeTagged(pointer, MemoryCategory::FrameTemporary); });
}
BENCHMARK(BM_FrameTemporary_FrameAllocator)->Threads(8)->UseRealTime();

static void BM_FrameTemporary_GlibcMalloc(benchmark::State& state)
{
    RunFrameBatch(
        state, [](uint32_t size) { return std::malloc(size); }, [](void* pointer) { std::free(pointer); });
}
BENCHMARK(BM_FrameTemporary_GlibcMalloc)->Threads(8)->UseRealTime();
