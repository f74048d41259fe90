#pragma once

#include "core/memory/BucketAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

// Small-block churn for the bucket allocator and its peers: every thread
// allocates a batch of 16..128-byte blocks, touches each and frees them all.
namespace bucketchurn
{
constexpr int kBatch = 32;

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

inline void RunBuckets(benchmark::State& state)
{
    BucketAllocator& buckets = Shared();
    Run(
        state, [&](uint32_t size) { return buckets.Allocate(size, 16); },
        [&](void* pointer) { buckets.Deallocate(pointer); });
}

inline void RunMalloc(benchmark::State& state)
{
    Run(
        state, [](uint32_t size) { return std::malloc(size); }, [](void* pointer) { std::free(pointer); });
}
} // namespace bucketchurn
