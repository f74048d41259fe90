#include "../BucketChurn.h"

// The bucket allocator against jemalloc on 16..128-byte blocks with 1, 4 and 8
// threads. jemalloc replaces malloc in this binary.

GANNET_SMALL_BLOCK_BENCHMARKS(BucketAllocatorBesideJemalloc, bucketchurn::BucketsAllocate(),
                              bucketchurn::BucketsFree());
GANNET_SMALL_BLOCK_BENCHMARKS(Jemalloc, bucketchurn::MallocAllocate(), bucketchurn::MallocFree());
