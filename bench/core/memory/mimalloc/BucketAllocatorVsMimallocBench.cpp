#include "../BucketChurn.h"

#include <mimalloc.h>

// The bucket allocator against mimalloc on 16..128-byte blocks with 1, 4 and 8 threads.

GANNET_SMALL_BLOCK_BENCHMARKS(BucketAllocatorBesideMimalloc, bucketchurn::BucketsAllocate(),
                              bucketchurn::BucketsFree());
GANNET_SMALL_BLOCK_BENCHMARKS(
    Mimalloc, [](uint32_t size) { return mi_malloc(size); }, [](void* pointer) { mi_free(pointer); });
