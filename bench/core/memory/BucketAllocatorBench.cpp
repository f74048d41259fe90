#include "BucketChurn.h"

// The bucket allocator against glibc malloc on 16..128-byte blocks with 1, 4 and 8 threads.

static void BM_SmallBlocks_BucketAllocator(benchmark::State& state)
{
    bucketchurn::RunBuckets(state);
}
BENCHMARK(BM_SmallBlocks_BucketAllocator)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

static void BM_SmallBlocks_GlibcMalloc(benchmark::State& state)
{
    bucketchurn::RunMalloc(state);
}
BENCHMARK(BM_SmallBlocks_GlibcMalloc)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
