#include "../ManagerChurn.h"

#include <mimalloc.h>

// AllocateTagged/FreeTagged against mimalloc on the mixed-size churn; mimalloc
// takes over malloc in this binary, which the manager only uses for its pools.

static void BM_MixedSizes_AllocateTaggedBesideMimalloc(benchmark::State& state)
{
    managerchurn::RunAllocateTagged(state);
}
BENCHMARK(BM_MixedSizes_AllocateTaggedBesideMimalloc);

static void BM_MixedSizes_Mimalloc(benchmark::State& state)
{
    churn::Run(
        state, [](uint32_t size) { return mi_malloc(size); }, [](void* pointer, uint32_t) { mi_free(pointer); });
}
BENCHMARK(BM_MixedSizes_Mimalloc);
