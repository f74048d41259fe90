#include "../ManagerChurn.h"

// AllocateTagged/FreeTagged against jemalloc on the mixed-size churn. jemalloc
// replaces malloc in this binary, so its figure is that of malloc/free here.

static void BM_MixedSizes_AllocateTaggedBesideJemalloc(benchmark::State& state)
{
    managerchurn::RunAllocateTagged(state);
}
BENCHMARK(BM_MixedSizes_AllocateTaggedBesideJemalloc);

static void BM_MixedSizes_Jemalloc(benchmark::State& state)
{
    managerchurn::RunMalloc(state);
}
BENCHMARK(BM_MixedSizes_Jemalloc);
