/*
 * Times how fast the lights of a world are turned into one pointer-sized table entry per light for
 * a given system. BenchRegistries inserts the lights into the world's maps and mirrors them in a
 * flat vector, in the same order, so both benchmarks handle equal data. The two share one lazily
 * built instance, and the first also installs slot blocks on its system before timing. The plain
 * loop spells out the selection rule: 1 for a filtered light, 0 for a match in the third registry,
 * and a slot address otherwise.
 */
#include "lighting/runtime/base/BenchLightingAllocator.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/WorldLightRegistries.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The visibility table of one system over 256 lights in three registries,
// against a plain loop over one std::vector of the same entries.

namespace
{
constexpr int32_t kBenchLightsA = 128;
constexpr int32_t kBenchLightsB = 64;
constexpr int32_t kBenchLightsC = 64;

struct PlainLight
{
    uint32_t key;
    uint32_t layerMask;
    uint8_t changed;
    // The registry index and the position within that registry together select the slot: registry
    // 0 starts at slot 0 and registry 1 at slot kBenchLightsA.
    int registry;
    int32_t position;
};

struct BenchRegistries
{
    BenchRegistries()
    {
        EnsureBenchLightingAllocator();
        world = RuntimeLightingWorld::Create(LightingWorldCreation{});
        system = LightingSystem::Create(0);
        // Ids run on across the registries instead of restarting: 1 to 128, 129 to 192 and 193 to
        // 256.
        uint32_t id = 1;
        const int32_t counts[3] = {kBenchLightsA, kBenchLightsB, kBenchLightsC};
        for (int r = 0; r < 3; ++r)
            for (int32_t i = 0; i < counts[r]; ++i, ++id)
            {
                auto* entry = static_cast<LightingLightEntry*>(
                    LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "bench"));
                entry->handle = nullptr;
                // Multiples of 5 get another key and multiples of 7 a layer outside the system's
                // mask 0x3. Of 256 lights that is 51 and 36 with 7 in both, so 80 are filtered out
                // and 176 pass.
                entry->key = id % 5 == 0 ? 2 : 1;
                entry->layerMask = id % 7 == 0 ? 0x4 : 0x1;
                entry->changed = 0;
                world->Map(LightingWorld::kLightMapA + r).Insert(LightingObjectId::FromWords(id, 0, 0, 0), entry);
                plain.push_back({entry->key, entry->layerMask, 0, r, i});
            }
        system->LightTables().layerMask = 0x3;
        // Lists the ids of the first registry in insertion order, so index i here and position i
        // there mean the same light.
        for (int32_t i = 0; i < kBenchLightsA; ++i)
            system->LightTables().lightIds.PushBack(LightingObjectId::FromWords(uint32_t(i + 1), 0, 0, 0));
        slots.resize(kBenchLightsA + kBenchLightsB);
        // Made-up, distinct addresses, 0x1000, 0x1010 and so on. The plain loop converts them to
        // integers and never dereferences them.
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i] = reinterpret_cast<void*>(uintptr_t(0x1000 + 16 * i));
    }
    ~BenchRegistries()
    {
        LightingObject::Release(system);
        RuntimeLightingWorld::Destroy(world);
    }
    RuntimeLightingWorld* world;
    LightingSystem* system;
    std::vector<PlainLight> plain;
    std::vector<void*> slots;
};

BenchRegistries& Registries()
{
    // Built on the first call and kept until the program exits, so the setup falls outside both
    // timed loops.
    static BenchRegistries registries;
    return registries;
}

void BM_FillSystemVisibility(benchmark::State& state)
{
    BenchRegistries& r = Registries();
    // The system's slots are its own blocks; one per A and B light.
    for (int32_t i = 0; i < kBenchLightsA + kBenchLightsB; ++i)
    {
        // Google Benchmark may call this function several times while it settles on an iteration
        // count, so the slots of the shared system are set again on each call.
        alignas(16) uint8_t block[16] = {};
        r.system->SetSlotBlock(block, i);
    }
    std::vector<uintptr_t> table(r.plain.size());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FillSystemVisibility(*r.world, *r.system, 1, table.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(table.size()));
}
BENCHMARK(BM_FillSystemVisibility);

void BM_PlainVectorVisibility(benchmark::State& state)
{
    BenchRegistries& r = Registries();
    std::vector<uintptr_t> table(r.plain.size());
    const uint32_t layerMask = 0x3;
    const int32_t knownA = kBenchLightsA;
    for (auto _ : state)
    {
        uint8_t changed = 0;
        uintptr_t* out = table.data();
        for (const PlainLight& light : r.plain)
        {
            // Traced by id: light 5 has key 2 and keeps 1; light 1 gives slots[0], 0x1000; light
            // 129, the first of registry 1, gives slots[128], 0x1800; light 193, in registry 2,
            // gives 0.
            uintptr_t value = 1;
            if (light.key == 1 && (light.layerMask & layerMask) != 0)
                value = light.registry == 2 ? 0
                        : light.registry == 0
                            ? reinterpret_cast<uintptr_t>(r.slots[size_t(light.position)])
                            : reinterpret_cast<uintptr_t>(r.slots[size_t(knownA + light.position)]);
            *out++ = value;
            // Flags are merged for filtered lights too, so the loop reads this field for all 256.
            changed |= light.changed;
        }
        benchmark::DoNotOptimize(changed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(table.size()));
}
BENCHMARK(BM_PlainVectorVisibility);
} // namespace
