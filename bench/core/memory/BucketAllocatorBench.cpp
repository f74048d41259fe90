#include "BucketChurn.h"
#include "ManagerChurn.h"

// The bucket allocator, and the same blocks through AllocateTaggedWithFlags and
// FreeTagged, against glibc malloc on 16..128-byte blocks with 1, 4 and 8 threads.

GANNET_SMALL_BLOCK_BENCHMARKS(BucketAllocator, bucketchurn::BucketsAllocate(), bucketchurn::BucketsFree());
GANNET_SMALL_BLOCK_BENCHMARKS(GlibcMalloc, bucketchurn::MallocAllocate(), bucketchurn::MallocFree());

static void BM_SmallBlocks_AllocateTagged(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    bucketchurn::Run(state, bucketchurn::TaggedAllocate(), bucketchurn::TaggedFree());
}
BENCHMARK(BM_SmallBlocks_AllocateTagged)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

static void BM_SmallBlocksRandomLive_AllocateTagged(benchmark::State& state)
{
    managerchurn::ActivateOnMainThread();
    bucketchurn::RunRandomLive(state, bucketchurn::TaggedAllocate(), bucketchurn::TaggedFree());
}
BENCHMARK(BM_SmallBlocksRandomLive_AllocateTagged)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
