#include "../TlsfChurn.h"

#include <mimalloc.h>

// The segregated-fit heap against mimalloc on the same churn. This binary links
// mimalloc, which takes over malloc here; the heap itself never calls malloc.

static void BM_TlsfChurn_TlsfHeap(benchmark::State& state)
{
    churn::RunTlsf(state);
}
BENCHMARK(BM_TlsfChurn_TlsfHeap);

static void BM_TlsfChurn_Mimalloc(benchmark::State& state)
{
    churn::Run(
        state, [](uint32_t size) { return mi_malloc_aligned(size, churn::kAlignment); },
        [](void* pointer, uint32_t) { mi_free(pointer); });
}
BENCHMARK(BM_TlsfChurn_Mimalloc);
