// Collider::IsIgnoring over an ignore list of 64 colliders (a sorted vector),
// beside std::set<Collider*>::count over the same 64. The queries are a long
// pseudo-random stream, half listed and half not, so that neither side's
// branches can learn it, as with the contact pairs of a real step.
#include "physics/Collider.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <vector>

namespace
{

constexpr int kListed = 64;
constexpr int kQueries = 1 << 14;

// Stand-in colliders: only their addresses are compared, never read.
std::vector<Collider*> Addresses(int count, uintptr_t base)
{
    std::vector<Collider*> out;
    for (int i = 0; i < count; ++i)
        out.push_back(reinterpret_cast<Collider*>(base + uintptr_t((i * 7919) % 4096) * 64));
    return out;
}

std::vector<const Collider*> Queries(const std::vector<Collider*>& listed)
{
    std::vector<const Collider*> queries;
    uint32_t state = 0x2545F491u;
    for (int i = 0; i < kQueries; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const Collider* c = listed[state % listed.size()];
        const bool listedOne = (state >> 16) & 1u;
        queries.push_back(listedOne ? c : reinterpret_cast<const Collider*>(reinterpret_cast<uintptr_t>(c) + 32));
    }
    return queries;
}

void BM_ColliderIsIgnoring64(benchmark::State& state)
{
    Collider collider(MemoryCategory::Default, 0);
    const std::vector<Collider*> listed = Addresses(kListed, 0x100000);
    for (Collider* other : listed)
        collider.SetColliderPairIgnored(other, true);
    const std::vector<const Collider*> queries = Queries(listed);
    for (auto _ : state)
    {
        int found = 0;
        for (const Collider* q : queries)
            found += collider.IsIgnoring(q);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ColliderIsIgnoring64);

void BM_StdSetCount64(benchmark::State& state)
{
    const std::vector<Collider*> listed = Addresses(kListed, 0x100000);
    const std::set<Collider*> set(listed.begin(), listed.end());
    const std::vector<const Collider*> queries = Queries(listed);
    for (auto _ : state)
    {
        int found = 0;
        for (const Collider* q : queries)
            found += int(set.count(const_cast<Collider*>(q)));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_StdSetCount64);

} // namespace
