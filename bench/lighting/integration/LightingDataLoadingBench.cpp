#include "support/LightingBenchWorld.h"

#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/PrecomputedLightingManager.h"

#include <benchmark/benchmark.h>

// A data load of a scene whose 1,000 systems are all loaded and registered
// already: the equal content hashes of the wanted and held key sets skip
// every diff, so what is left is collecting the wanted keys, the look-ups
// that find nothing missing and the requeueing of every system.

namespace
{
constexpr int kLoadedSystems = 1000;

Hash128 BenchKey(uint32_t n, uint8_t kind)
{
    Hash128 key;
    key.Clear();
    for (int i = 0; i < 4; ++i)
        key.m_Bytes[i] = uint8_t((n * 2654435761u) >> (8 * i));
    key.m_Bytes[15] = kind;
    return key;
}

void BM_LoadLightingDataUnchanged(benchmark::State& state)
{
    BakedLightingSettings* settings = EnsureLightingBenchSettings();
    PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
    map.Clear();
    IdleLightingUpdateManager updater;
    LightingManager manager;
    manager.updater = &updater;
    for (uint32_t i = 0; i < kLoadedSystems; ++i)
    {
        PrecomputedLightingSystemRecord system;
        system.firstHash = BenchKey(i, 1);
        system.secondHash = BenchKey(i, 2);
        map.systems.PushBack(system);
        manager.systems.Append(SystemEntry{system.secondHash, system.firstHash});
        manager.systemById[system.firstHash] = nullptr;
        manager.systemKeyBySystemId[system.firstHash] = system.secondHash;
        manager.dataSet.systemKeys.Append(system.secondHash);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.LoadLightingData(""));
    manager.systems.Clear();
    manager.systemById.clear();
    manager.dataSet.systemKeys.Clear();
    manager.updater = nullptr;
    map.Clear();
}
BENCHMARK(BM_LoadLightingDataUnchanged)->Unit(benchmark::kMicrosecond);
} // namespace
