#include "lighting/integration/LightingRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// The registry's frame reconciliation with 1,000 wanted systems when nothing
// changed: the content-hash comparison decides, with no per-id work. Its peer
// compares the two sorted id lists element by element (std::set_difference).

namespace
{
constexpr int kSystems = 1000;

Hash128 BenchId(int n)
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t((n * 131 + i * 17) ^ (n >> (i % 8)));
    return id;
}

struct RegistryBench
{
    LightingRegistry registry;
    SortedIdSet<Hash128> wanted;
    RegistryBench()
    {
        for (int n = 0; n < kSystems; ++n)
        {
            registry.systems[BenchId(n)];
            registry.activeSystems.Append(BenchId(n));
            wanted.Append(BenchId(n));
        }
        registry.activeSystems.ContentHash();
        wanted.ContentHash();
    }
};

void BM_UnloadRemovedSystemsNothingChanged(benchmark::State& state)
{
    RegistryBench bench;
    for (auto _ : state)
    {
        bench.registry.UnloadRemovedSystems(bench.wanted);
        benchmark::ClobberMemory();
    }
    if (bench.registry.systems.size() != size_t(kSystems))
        state.SkipWithError("a system was unloaded");
}
BENCHMARK(BM_UnloadRemovedSystemsNothingChanged);

// The wanted set made anew each frame, as the manager collects it: its hash
// is computed once per frame.
void BM_UnloadRemovedSystemsRebuiltWanted(benchmark::State& state)
{
    RegistryBench bench;
    std::vector<Hash128> ids;
    for (int n = kSystems; n-- > 0;)
        ids.push_back(BenchId(n));
    for (auto _ : state)
    {
        bench.wanted.Clear();
        for (const Hash128& id : ids)
            bench.wanted.Append(id);
        bench.registry.UnloadRemovedSystems(bench.wanted);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UnloadRemovedSystemsRebuiltWanted);

void BM_PeerSortedListDifference(benchmark::State& state)
{
    std::vector<Hash128> current, wanted, removed;
    for (int n = 0; n < kSystems; ++n)
        current.push_back(BenchId(n));
    const auto less = [](const Hash128& a, const Hash128& b) { return Hash128::Less(a, b); };
    std::sort(current.begin(), current.end(), less);
    wanted = current;
    removed.reserve(kSystems);
    for (auto _ : state)
    {
        removed.clear();
        std::set_difference(current.begin(), current.end(), wanted.begin(), wanted.end(), std::back_inserter(removed),
                            less);
        benchmark::DoNotOptimize(removed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PeerSortedListDifference);
} // namespace
