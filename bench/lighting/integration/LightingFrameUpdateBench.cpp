#include "support/LightingBenchWorld.h"

#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/objects/LightingSystem.h"

#include <benchmark/benchmark.h>

#include <new>
#include <vector>

// The frame step of a scene of 500 systems, each with its lightmap's texture
// set, when nothing changed: the runtime's step is a stand-in that does
// nothing, so what is measured is the manager's own checks (content hashes
// of the environment and settings, the flag scans of the texture sets and
// probe sets).

namespace frame_bench
{
constexpr int kSystems = 500;

void EnsureFrameWorld()
{
    static const bool ready = []
    {
        EnsureLightingBenchSettings();
        StartLightingIntegration();
        return true;
    }();
    (void)ready;
}

Hash128 BenchId(int i, uint8_t kind)
{
    Hash128 id{};
    id.m_Bytes[0] = kind;
    id.m_Bytes[1] = uint8_t(i);
    id.m_Bytes[2] = uint8_t(i >> 8);
    return id;
}

void BM_LightingFrameUpdateUnchanged(benchmark::State& state)
{
    EnsureFrameWorld();
    LightingManager manager;
    IdleLightingUpdateManager updater;
    manager.updater = &updater;
    manager.workerThreadCount = manager.GetWorkerThreadCount(manager.processorCount);
    std::vector<LightingSystem*> systems;
    std::vector<LightmapTextureSet*> sets;
    for (int i = 0; i < kSystems; ++i)
    {
        LightingSystem* system = CreateLightingObject<LightingSystem>(__FILE__, __LINE__, "bench", 0);
        systems.push_back(system);
        manager.systemById[BenchId(i, 1)] = system;
        auto* set =
            new (AllocateTagged(sizeof(LightmapTextureSet), kLightingManagerCategory, 16, __FILE__, __LINE__))
                LightmapTextureSet;
        set->userCount.store(1);
        set->extraCount.store(0);
        sets.push_back(set);
        manager.textureSetByLightmapId[BenchId(i, 2)] = set;
    }
    manager.Update(); // the first frame hands the environment and settings over
    for (auto _ : state)
        manager.Update();
    benchmark::DoNotOptimize(updater.steps);
    manager.updater = nullptr;
    manager.systemById.clear();
    manager.textureSetByLightmapId.clear();
    for (LightingSystem* system : systems)
        LightingObject::Release(system);
    for (LightmapTextureSet* set : sets)
    {
        set->~LightmapTextureSet();
        FreeTagged(set, kLightingManagerCategory);
    }
}
BENCHMARK(BM_LightingFrameUpdateUnchanged)->Unit(benchmark::kMicrosecond);
} // namespace frame_bench
