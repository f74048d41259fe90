#include "TlsfChurn.h"

#include <cstdlib>
#include <memory_resource>

// The segregated-fit heap against glibc malloc and the standard library's pool
// resource on the same allocate/free churn. The mimalloc peer has a binary of its
// own because linking it replaces malloc for the whole process.

static void BM_TlsfChurn_TlsfHeap(benchmark::State& state)
{
    churn::RunTlsf(state);
}
BENCHMARK(BM_TlsfChurn_TlsfHeap);

static void BM_TlsfChurn_GlibcMalloc(benchmark::State& state)
{
    churn::Run(
        state, [](uint32_t size) { return std::malloc(size); },
        [](void* pointer, uint32_t) { std::free(pointer); });
}
BENCHMARK(BM_TlsfChurn_GlibcMalloc);

static void BM_TlsfChurn_PmrUnsynchronizedPool(benchmark::State& state)
{
    std::pmr::unsynchronized_pool_resource pool;
    churn::Run(
        state, [&pool](uint32_t size) { return pool.allocate(size, churn::kAlignment); },
        [&pool](void* pointer, uint32_t size) { pool.deallocate(pointer, size, churn::kAlignment); });
}
BENCHMARK(BM_TlsfChurn_PmrUnsynchronizedPool);

// One block just above the bucket classes (the fifth block of a growing string),
// taken and given back beside a live block, at each layer of its path: the
// segregated-fit heap alone here, the manager in MemoryManagerBench. The gap
// between the two rows is the routing's share.
static void BM_TlsfLoneBlock_TlsfHeap(benchmark::State& state)
{
    void* area = std::aligned_alloc(16, churn::kTlsfAreaBytes);
    TlsfHeap* heap = TlsfHeap::Create(static_cast<char*>(area) + 8, churn::kTlsfAreaBytes - 16);
    void* resident = heap->AllocateAligned(16, 208);
    for (auto _ : state)
    {
        void* block = heap->AllocateAligned(16, 160);
        benchmark::DoNotOptimize(block);
        heap->Free(block);
    }
    heap->Free(resident);
    std::free(area);
}
BENCHMARK(BM_TlsfLoneBlock_TlsfHeap);
