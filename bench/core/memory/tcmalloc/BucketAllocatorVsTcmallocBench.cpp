#include "../BucketChurn.h"

// The bucket allocator against tcmalloc on 16..128-byte blocks with 1, 4 and 8
// threads. tcmalloc replaces malloc in this binary.

static void BM_SmallBlocks_BucketAllocatorBesideTcmalloc(benchmark::State& state)
{
    bucketchurn::RunBuckets(state);
}
BENCHMARK(BM_SmallBlocks_BucketAllocatorBesideTcmalloc)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

static void BM_SmallBlocks_Tcmalloc(benchmark::State& state)
{
    bucketchurn::RunMalloc(state);
}
BENCHMARK(BM_SmallBlocks_Tcmalloc)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
