/*
 * Builds one fully wired lighting system in a fixture and times UpdateSystemLighting on it in two
 * states. The SystemStepScene constructor installs the hooks, writes the cell layout, registers
 * the lights, attaches the result and output arrays, then runs two steps so that timing starts
 * from a settled system. The two benchmarks share this setup and differ in whether the stored
 * input hashes are zeroed before each step. Hooks are set globally, so the scene's destructor
 * resets them after the system and world are gone.
 */
#include "../../../../tests/lighting/LightSceneFixtures.h"
#include "../../../../tests/lighting/SystemLayoutWriter.h"
#include "lighting/runtime/base/BenchLightingAllocator.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

// One system lighting step of a 4,096-cell system lit by 64 point and spot
// lights over two output keys: the skip path (nothing changed, the output
// ready) beside the changed path (both keys solved and the output composed).

namespace system_step_bench
{

using namespace light_scene_fixtures;
using namespace system_layout_writer;

constexpr uint32_t kBenchCells = 4096;
constexpr uint32_t kBenchKey = 5;

// Lays out a zero-filled counted array in memory the caller supplies, and returns the same pointer
// so that it can serve as a hook result. The block must hold kComposeArrayHeaderSize + elementSize
// * count bytes; nothing here checks that.
void* BuildBenchArray(void* block, uint32_t count, size_t elementSize)
{
    // The clear covers the header as well as the elements, so it has to run before the count is
    // stored.
    std::memset(block, 0, kComposeArrayHeaderSize + elementSize * count);
    std::memcpy(static_cast<uint8_t*>(block) + kComposeArrayCountOffset, &count, 4);
    return block;
}

// The system is given raw pointers to data and to the storage of the vectors below, so these
// members must stay in place while it is in use. Members are destroyed after the destructor body,
// which releases the system first.
struct SystemStepScene
{
    LayoutBlock layout;
    FakeSystemData data;
    LightSet lights;
    RuntimeLightingWorld* world = nullptr;
    LightingSystem* system = nullptr;
    // Both arrays start out null and are passed to every step; the destructor frees whatever the
    // steps left in them.
    LightingWorkerBlock block{nullptr, nullptr};
    std::vector<Quad> colour, emission, weight, front, back, light;

    static std::vector<Quad> Array(uint32_t count, size_t elementSize)
    {
        // Sizes are in 16-byte units. The division rounds down and the added unit makes up for it,
        // so the storage is never short: 4,096 one-byte elements take 256 units, plus the header
        // and the spare.
        std::vector<Quad> storage((kComposeArrayHeaderSize + elementSize * count) / 16 + 1);
        BuildBenchArray(storage.data(), count, elementSize);
        return storage;
    }

    SystemStepScene()
    {
        EnsureBenchLightingAllocator();
        LightingIntegrationHooks hooks{};
        // The size reported here must cover what the next hook writes: 32 + 16 * 4096 = 65,568
        // bytes for 4,096 elements of 16 bytes and their header.
        hooks.lightingDataKeyedBlockSize = [](const void*, int32_t) { return int32_t(32 + 16 * kBenchCells); };
        hooks.buildLightingDataKeyedBlock = [](void* b, const void*, int32_t) { return BuildBenchArray(b, kBenchCells, 16); };
        hooks.lightingDataSlotSize = [](const void*, int32_t) { return int32_t(kBenchCells + 64); };
        // The three output sizes use 4, 8 and 1 bytes per cell, the same element sizes as the
        // colour, emission and weight arrays created further down.
        hooks.getColourOutputSize = [](const void*) { return int32_t(32 + 4 * kBenchCells); };
        hooks.getHalfOutputSize = [](const void*) { return int32_t(32 + 8 * kBenchCells); };
        hooks.getByteOutputSize = [](const void*) { return int32_t(32 + kBenchCells); };
        SetLightingIntegrationHooks(&hooks);
        InstallFakeSystemHooks();

        // The fixed seed gives both benchmarks the same records and light positions.
        std::mt19937 rng(4096);
        // Drawn as int because the standard does not allow uint8_t as the distribution's type; the
        // range 0 to 255 makes the later narrowing lossless.
        std::uniform_int_distribution<int> code(0, 255);
        std::uniform_real_distribution<float> where(0, 64);
        LayoutPlan plan;
        plan.rootMax[0] = plan.rootMax[1] = 64;
        plan.rootMax[2] = 0.1f;
        // 64 by 64 unit cells give the 4,096 of kBenchCells. The arrays and hook sizes come from
        // that constant, so the two must change together.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                CellPlan cell;
                cell.min[0] = float(x);
                cell.min[1] = float(y);
                cell.max[0] = float(x + 1);
                cell.max[1] = float(y + 1);
                cell.max[2] = 0.1f;
                for (int r = 0; r < 4; ++r)
                {
                    RecordPlan record;
                    for (int k = 0; k < 4; ++k)
                    {
                        record.x[k] = uint8_t(code(rng));
                        record.y[k] = uint8_t(code(rng));
                    }
                    const float down[3] = {0, 0, -1};
                    EncodeNormal(down, record.normal);
                    cell.records.push_back(record);
                }
                plan.cells.push_back(cell);
            }
        layout = WriteLayout(plan);
        data.layout = layout.data();

        world = RuntimeLightingWorld::Create(LightingWorldCreation{});
        world->SetKeyValue(kBenchKey, 1);
        system = LightingSystem::Create(0);
        system->Bind(&data, 0, 0);
        system->LightTables().layerMask = 1;
        std::vector<uint8_t> visibility(kBenchCells + 64, 0xFF);
        for (uint32_t i = 0; i < 64; ++i)
        {
            const LightVector p = V(where(rng), where(rng), 1.0f);
            // Odd indices become point lights and even ones spot lights, 32 of each. The size
            // below follows the same parity test, and the copy starts at head and runs over the
            // whole descriptor, so head has to be its first member.
            const RuntimeLight* handle = i % 2 ? &lights.Point(p, 2.0f).head : &lights.Spot(p, V(0, 0, -1), 2.0f, 1.2f).head;
            const size_t size = i % 2 ? sizeof(PointLightDescriptor) : sizeof(SpotLightDescriptor);
            // Entry and handle come from the runtime allocator and are still in the light map when
            // the world is destroyed; the scene does not free them itself.
            auto* entry = static_cast<LightingLightEntry*>(
                LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "bench"));
            entry->handle = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, "bench");
            std::memcpy(entry->handle, handle, size);
            // Point lights take key 0 and spot lights take kBenchKey, which is how the scene gets
            // its two output keys.
            entry->key = i % 2 ? 0 : kBenchKey;
            entry->layerMask = 1;
            entry->changed = 0;
            world->Map(LightingWorld::kLightMapB).Insert(LightingObjectId::FromWords(i + 1, 0, 0, 0), entry);
            system->SetSlotBlock(visibility.data(), int32_t(i));
        }
        // Sizing comes before gathering, and both come after the last light has been inserted, so
        // that all 64 are covered.
        world->SizeLightHandleArray();
        world->GatherLightHandles();
        colour = Array(kBenchCells, 4);
        emission = Array(kBenchCells, 8);
        weight = Array(kBenchCells, 1);
        front = Array(kBenchCells + 2, 16);
        back = Array(kBenchCells + 2, 16);
        light = Array(kBenchCells, 16);
        LightingOutputSource source{nullptr, nullptr, colour.data(), emission.data(), weight.data(), 0};
        system->CreateOutputBuffers()->SetSource(source, &data);
        system->SetResults(front.data(), back.data());
        system->SetComposeLight(light.data());
        world->Map(LightingWorld::kSystemMap).Insert(LightingObjectId::FromWords(100, 0, 0, 0), system);
        // The first step solves and composes; the outputs are ready from then on.
        world->UpdateSystemLighting(system, &block);
        // This extra step already finds the outputs ready, so the timed loop does not begin with
        // the first step of that kind.
        world->UpdateSystemLighting(system, &block);
    }
    ~SystemStepScene()
    {
        // The map is emptied before the system is released below; otherwise the world would be
        // destroyed while still holding a pointer to a released object. Keys and values are
        // cleared together to keep the two arrays the same length.
        world->Map(LightingWorld::kSystemMap).Keys().Clear();
        world->Map(LightingWorld::kSystemMap).Values().Clear();
        LightingObject::Release(system);
        FreeCountedArray(block.first, __FILE__, __LINE__, "bench");
        FreeCountedArray(block.second, __FILE__, __LINE__, "bench");
        RuntimeLightingWorld::Destroy(world);
        // Hooks go last, so the teardown of the system and the world still runs with them
        // installed.
        SetLightingIntegrationHooks(nullptr);
        SetSystemDirectLightHooks(nullptr);
    }
};

void BM_SystemStepSkipPath(benchmark::State& state)
{
    // Built outside the loop, so the setup is not timed. Nothing alters the inputs between
    // iterations, which keeps each step on the skip path.
    SystemStepScene scene;
    for (auto _ : state)
        scene.world->UpdateSystemLighting(scene.system, &scene.block);
}
BENCHMARK(BM_SystemStepSkipPath)->Unit(benchmark::kMicrosecond);

void BM_SystemStepChangedPath(benchmark::State& state)
{
    SystemStepScene scene;
    for (auto _ : state)
    {
        // Both keys' inputs count as new: the solves run and the output is composed.
        const LightingVector<void*>& keyed = scene.system->KeyedBlocks();
        // The reset is part of the timed loop, but it costs just one store per keyed block, little
        // beside a solve over 4,096 cells.
        for (int32_t k = 0; k < keyed.Count(); ++k)
            OutputBufferOfArray(keyed[k])->latestHash = 0;
        scene.world->UpdateSystemLighting(scene.system, &scene.block);
    }
}
BENCHMARK(BM_SystemStepChangedPath)->Unit(benchmark::kMicrosecond);

} // namespace system_step_bench
