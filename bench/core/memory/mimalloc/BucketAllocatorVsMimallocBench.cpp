#include "../BucketChurn.h"

#include <mimalloc.h>

// The bucket allocator against mimalloc on 16..128-byte blocks with 1, 4 and 8 threads.

static void BM_SmallBlocks_BucketAllocatorBesideMimalloc(benchmark::State& state)
{
    bucketchurn::RunBuckets(state);
}
BENCHMARK(BM_SmallBlocks_BucketAllocatorBesideMimalloc)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

static void BM_SmallBlocks_Mimalloc(benchmark::State& state)
{
    bucketchurn::Run(
        state, [](uint32_t size) { return mi_malloc(size); }, [](void* pointer) { mi_free(pointer); });
}
BENCHMARK(BM_SmallBlocks_Mimalloc)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
