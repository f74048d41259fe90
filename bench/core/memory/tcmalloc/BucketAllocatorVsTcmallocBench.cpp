#include "../BucketChurn.h"

// The bucket allocator against tcmalloc on 16..128-byte blocks with 1, 4 and 8
// threads. tcmalloc replaces malloc in this binary.

GANNET_SMALL_BLOCK_BENCHMARKS(BucketAllocatorBesideTcmalloc, bucketchurn::BucketsAllocate(),
                              bucketchurn::BucketsFree());
GANNET_SMALL_BLOCK_BENCHMARKS(Tcmalloc, bucketchurn::MallocAllocate(), bucketchurn::MallocFree());
