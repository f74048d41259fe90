#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/BucketAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

// Small-block churn for the bucket allocator and its peers, 16..128-byte blocks:
// - batch: every thread allocates a batch of 32 blocks, touches each and frees them all;
// - random live: every thread keeps 1024 blocks alive and replaces a random one
//   32 times per iteration, so frees come in no particular order.
// Items are alloc+free pairs.
namespace bucketchurn
{
constexpr int kBatch = 32;
constexpr int kLive = 1024;

// One instance shared by every benchmark thread, configured as the manager's.
inline BucketAllocator& Shared()
{
    static BucketAllocator buckets("bench", 16, 8, 4 * 1024 * 1024, 1);
    return buckets;
}

template <typename Allocate, typename Free> void Run(benchmark::State& state, Allocate allocate, Free free)
{
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = allocate(16 + uint32_t(i % 8) * 16);
            static_cast<char*>(blocks[i])[0] = char(i);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

template <typename Allocate, typename Free> void RunRandomLive(benchmark::State& state, Allocate allocate, Free free)
{
    void* live[kLive];
    uint32_t random = 0x9E3779B9u * uint32_t(state.thread_index() + 1);
    auto next = [&random] {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    };
    for (void*& block : live)
        block = allocate(16 + (next() % 8) * 16);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            const uint32_t r = next();
            void*& slot = live[r % kLive];
            free(slot);
            slot = allocate(16 + ((r >> 10) % 8) * 16);
            static_cast<char*>(slot)[0] = char(i);
        }
        benchmark::DoNotOptimize(live);
    }
    for (void* block : live)
        free(block);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The instance is found once, not through the function-local static's guard per call.
inline auto BucketsAllocate()
{
    return [&buckets = Shared()](uint32_t size) { return buckets.Allocate(size, 16); };
}
inline auto BucketsFree()
{
    return [&buckets = Shared()](void* pointer) { buckets.Deallocate(pointer); };
}
inline auto MallocAllocate()
{
    return [](uint32_t size) { return std::malloc(size); };
}
inline auto MallocFree()
{
    return [](void* pointer) { std::free(pointer); };
}

// Through the memory manager's entry points (activated by the caller on the
// benchmark's main thread); the benchmark threads are other threads, as jobs' would be.
inline auto TaggedAllocate()
{
    return [](uint32_t size) {
        return AllocateTaggedWithFlags(size, 16, MemoryCategory::String, 0, "", 0);
    };
}
inline auto TaggedFree()
{
    return [](void* pointer) { FreeTagged(pointer, MemoryCategory::String); };
}

} // namespace bucketchurn

// Both patterns of one pair at 1, 4 and 8 threads.
#define GANNET_SMALL_BLOCK_BENCHMARKS(name, allocate, free)                                                     \
    static void BM_SmallBlocks_##name(benchmark::State& state)                                                  \
    {                                                                                                           \
        bucketchurn::Run(state, allocate, free);                                                                \
    }                                                                                                           \
    BENCHMARK(BM_SmallBlocks_##name)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();                       \
    static void BM_SmallBlocksRandomLive_##name(benchmark::State& state)                                        \
    {                                                                                                           \
        bucketchurn::RunRandomLive(state, allocate, free);                                                      \
    }                                                                                                           \
    BENCHMARK(BM_SmallBlocksRandomLive_##name)->Threads(1)->Threads(4)->Threads(8)->UseRealTime()
