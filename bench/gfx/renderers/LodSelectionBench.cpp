/*
 * Times two ways of choosing a detail level for the same groups from the same cameras. MakeScene
 * registers random groups with a LodManager and copies the distances from its records into a flat
 * array, so both loops compare against equal thresholds. GetScene builds a wide and a crowded
 * scene and keeps them for the whole run. Both benchmarks write into the scene's shared mask and
 * fade arrays, so each run overwrites what the last one left.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/LodSelector.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// The level choice of 10 000 groups for 4 cameras, beside a plain loop over an
// array of structs with std::sqrt and a branch per level. The argument is the
// half width of the square the models stand in: 200 is a wide scene where most
// groups lie beyond their cull distance, 20 a crowded one where most are seen.

namespace
{

constexpr int kCameras = 4;

// The plain loop takes the first level whose distance lies above the group's, so levelDistance has
// to run from near to far.
struct PeerGroup
{
    float x, y, z;
    float cullDistance;
    int32_t levelCount;
    float levelDistance[3];
};

// Entry g of peer writes slot g + 1 of masks and fades, which is why those two are one longer than
// peer.
struct Scene
{
    LodManager* manager = nullptr;
    std::vector<PeerGroup> peer;
    LodViewParameters views[kCameras];
    std::vector<uint8_t> masks;
    std::vector<float> fades;
};

Scene MakeScene(float spread)
{
    // A function static, so the second scene does not register the classes again. The id tables
    // are built after the last class is registered, and all of this precedes the first object made
    // below.
    static const bool registered = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterRendererClass();
        RegisterLodSelectorClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)registered;
    {
        Scene out;
        out.manager = new LodManager(MemoryCategory::Default);
        const int32_t count = BenchSize(10000, 100);
        // The fixed seed gives repeated runs of one build the same scene.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-spread, spread);
        std::uniform_real_distribution<float> sizes(0.5f, 8.0f);
        const float heights[3] = {0.6f, 0.3f, 0.1f};
        // One selector of three levels stands for every model.
        auto* selector = static_cast<LodSelector*>(
            CreateObjectOfType(LodSelector::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        std::vector<LodLevel> levels(3);
        for (int level = 0; level < 3; ++level)
            levels[size_t(level)].screenRelativeHeight = heights[level];
        selector->SetLevels(levels);
        for (int32_t i = 0; i < count; ++i)
        {
            // Heights span a tenth of the square: with a spread of 200, x and z reach 200 either
            // way but y only 20.
            const Vector3 point(place(random), place(random) * 0.1f, place(random));
            const int32_t index = out.manager->RegisterGroup(selector, point, sizes(random));
            const LodGroupRecord& record = out.manager->GetGroup(index);
            PeerGroup peer{point.x, point.y, point.z, record.cullDistance, 3, {}};
            for (int level = 0; level < 3; ++level)
                peer.levelDistance[level] = record.levelDistance[level];
            out.peer.push_back(peer);
        }
        for (int c = 0; c < kCameras; ++c)
        {
            // Camera spacing shrinks with the scene. At a spread of 200 the x positions are -60,
            // -20, 20 and 60, at 20 they are -6, -2, 2 and 6, so the cameras stay inside the
            // square.
            out.views[c].position = Vector3((float(c) * 40.0f - 60.0f) * spread / 200.0f, 2.0f,
                                            float(c) * -25.0f * spread / 200.0f);
            out.views[c].fieldOfView = 60.0f;
        }
        out.masks.resize(size_t(count) + 1);
        out.fades.resize(size_t(count) + 1);
        return out;
    }
}

Scene& GetScene(int64_t spread)
{
    // The first call builds both scenes, whichever is asked for. The benchmarks call this ahead of
    // their loops, so the building is not timed.
    static Scene wide = MakeScene(200.0f);
    static Scene crowded = MakeScene(20.0f);
    return spread >= 200 ? wide : crowded;
}

void BM_LodManagerSelectLevels(benchmark::State& state)
{
    Scene& scene = GetScene(state.range(0));
    for (auto _ : state)
    {
        // All cameras write to the same arrays, each replacing the results of the one before.
        for (int c = 0; c < kCameras; ++c)
            scene.manager->SelectLevels(scene.views[c], 0.016f, scene.masks.data(), scene.fades.data());
        benchmark::DoNotOptimize(scene.masks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras * int64_t(scene.peer.size()));
    // The share of groups the last camera culls.
    int64_t culled = 0;
    // Starts at 1 because slot 0 belongs to no group. With 10 000 groups, 2 500 zero masks give a
    // share of 0.25.
    for (size_t g = 1; g < scene.masks.size(); ++g)
        culled += scene.masks[g] == 0;
    state.counters["culled_share"] = double(culled) / double(scene.peer.size());
}
BENCHMARK(BM_LodManagerSelectLevels)->Arg(200)->Arg(20);

void BM_PlainLoopPeer(benchmark::State& state)
{
    Scene& scene = GetScene(state.range(0));
    for (auto _ : state)
    {
        for (int c = 0; c < kCameras; ++c)
        {
            const LodViewParameters& view = scene.views[c];
            // Scales distance by the field of view, once per camera. At 60 degrees k is about
            // 1.155, so a group 100 units away is compared as 115.5; a wider view makes groups
            // count as farther.
            const float k = 2.0f * std::tan(view.fieldOfView * 0.5f * float(M_PI / 180.0));
            for (size_t g = 0; g < scene.peer.size(); ++g)
            {
                const PeerGroup& group = scene.peer[g];
                const float dx = group.x - view.position.x;
                const float dy = group.y - view.position.y;
                const float dz = group.z - view.position.z;
                const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) * k;
                uint8_t mask = 0;
                // A group exactly at its cull distance counts as culled and keeps mask 0, without
                // a look at its levels.
                if (distance < group.cullDistance)
                {
                    for (int32_t level = 0; level < group.levelCount; ++level)
                    {
                        if (distance < group.levelDistance[level])
                        {
                            // One bit per level, so level 2 gives 4. If no level matches, the mask
                            // stays 0 even inside the cull distance.
                            mask = uint8_t(1u << level);
                            break;
                        }
                    }
                }
                scene.masks[g + 1] = mask;
                scene.fades[g + 1] = 0.0f;
            }
        }
        // Nothing in the loop reads the arrays back, so these two keep the compiler from dropping
        // the writes.
        benchmark::DoNotOptimize(scene.masks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras * int64_t(scene.peer.size()));
}
BENCHMARK(BM_PlainLoopPeer)->Arg(200)->Arg(20);

} // namespace
