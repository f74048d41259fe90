/*
 * Times two separate things: building light lists for many objects from ready-made candidates, and
 * computing light attenuation four values at a time or one by one. The list benchmark empties one
 * buffer per iteration, appends the list of each object to it and counts the allocations made
 * meanwhile through an observer. Its scene holds 32 lights and a flat candidate array with eight
 * entries per object. The attenuation benchmarks share a second fixture of random distances and
 * ranges.
 */
#include "core/memory/Allocation.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/ObjectLightList.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <vector>

// The per-object light list for many objects with eight candidates each (with
// the allocations it makes counted through the memory manager's observer), and
// the four-lane attenuation against the scalar formula over four lanes.

namespace
{

// Relaxed order is enough, since this is a plain tally that guards no other data.
std::atomic<int64_t> s_Allocations{0};
void CountAllocation(uint32_t, MemoryCategory)
{
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
}

struct LightScene
{
    ActiveLightTable table;
    std::vector<LightCandidate> candidates;
    std::vector<LightListObject> objects;
    LightListSettings settings;
};

LightScene& GetLightScene()
{
    // The scene is held by pointer and not deleted, so the settings its table points to stay valid
    // for the whole run.
    static LightScene* scene = []
    {
        InitMemoryManager();
        auto* made = new LightScene;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 32; ++i)
        {
            ActiveLight& entry = made->table.Append();
            LightSettings* settings = LightSettings::Create(MemoryCategory::Default);
            // Lights 0, 9, 18 and 27 are directional, the other 28 are point lights.
            settings->type = i == 0 || i % 9 == 0 ? kLightDirectional : kLightPoint;
            settings->range = 5.0f + 10.0f * unit(random);
            entry.position = Vector3(20.0f * unit(random), 5.0f * unit(random), 20.0f * unit(random));
            settings->worldPose.SetTranslate(entry.position);
            // Comes after type, range and pose are set, so that the derived values are worked out
            // from the final ones.
            settings->UpdateDerived();
            entry.settings = settings;
            entry.type = settings->type;
            // Multiples of five win over multiples of seven: seven lights get mode 1, lights 7,
            // 14, 21 and 28 get mode 2, and the remaining 21 get mode 0.
            entry.renderMode = i % 5 == 0 ? 1 : (i % 7 == 0 ? 2 : 0);
            entry.bakeState = 1;
            entry.cullingMask = 0xFFFFFFFFu;
            entry.fade = 1.0f;
        }
        made->table.hasMainLight = 1;
        const int objects = BenchSize(10000, 100);
        for (int o = 0; o < objects; ++o)
        {
            LightListObject object;
            object.worldBounds = AABB(Vector3(20.0f * unit(random), 0.0f, 20.0f * unit(random)), Vector3(1, 1, 1));
            made->objects.push_back(object);
            // Each step lowers the score by 0.5 to 4.5, so an object's candidates are stored from
            // best to worst, between 100 and about 64. The light index is drawn freely, so a light
            // can occur twice for one object.
            float score = 100.0f;
            for (int c = 0; c < 8; ++c)
            {
                score -= 0.5f + 4.0f * unit(random);
                made->candidates.push_back({int32_t(random() % 32), score});
            }
        }
        made->settings.pixelLightLimit = 2;
        return made;
    }();
    return *scene;
}

void BM_BuildObjectLightList(benchmark::State& state)
{
    LightScene& scene = GetLightScene();
    // Made once per run, outside the loop, so its storage carries over from one iteration to the
    // next.
    LightListBuffer buffer(kLightListBufferCategory);
    int64_t allocations = 0;
    for (auto _ : state)
    {
        buffer.ResizeUninitialized(0);
        s_Allocations.store(0, std::memory_order_relaxed);
        // The first frame grows the buffer; the frames after reuse it.
        SetAllocationObserver(&CountAllocation);
        // Object o owns candidates 8o to 8o + 7. The eight here, in the count argument and in the
        // fixture loop must change together.
        for (size_t o = 0; o < scene.objects.size(); ++o)
            BuildObjectLightList(buffer, &scene.candidates[o * 8], 8, scene.table, scene.objects[o], false,
                                 scene.settings);
        // The observer is removed right after the build, so that allocations made elsewhere are
        // not counted.
        SetAllocationObserver(nullptr);
        // Overwritten in each iteration, so the counter reports the last one. In a run of a single
        // iteration that is the one that grows the buffer.
        allocations = s_Allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["allocations_last_frame"] = double(allocations);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.objects.size()));
}
BENCHMARK(BM_BuildObjectLightList)->Unit(benchmark::kMicrosecond);

struct FourLanes
{
    std::vector<float> distances;
    std::vector<float> ranges;
};

FourLanes& GetLanes()
{
    static FourLanes lanes = []
    {
        FourLanes made;
        std::mt19937 random(5);
        // The lower bound of 0.1 keeps the range, which is a divisor, away from zero.
        std::uniform_real_distribution<float> unit(0.1f, 100.0f);
        // The count must stay a multiple of four, because both loops read four values at a time;
        // 4096 gives 1024 groups.
        for (int i = 0; i < 4096; ++i)
        {
            made.distances.push_back(unit(random));
            made.ranges.push_back(unit(random));
        }
        return made;
    }();
    return lanes;
}

// Both write their four lanes to an output array, so that neither waits on a
// running sum.
void BM_AttenuateFour(benchmark::State& state)
{
    FourLanes& lanes = GetLanes();
    std::vector<Vector4> out(lanes.distances.size() / 4);
    for (auto _ : state)
    {
        for (size_t i = 0; i < lanes.distances.size(); i += 4)
            out[i / 4] = AttenuateFour(&lanes.distances[i], &lanes.ranges[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One item is a group of four lanes, here and in the scalar peer, so the two rates compare
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lanes.distances.size() / 4));
}
BENCHMARK(BM_AttenuateFour);

// The peer: the formula lane by lane, one light at a time.
inline float AttenuateOne(float distanceSquared, float rangeSquared)
{
    // Gives 1 at distance zero and 1 / (kAttenuationScale + 1) where distance equals range. Both
    // arguments are already squared, so no root is needed.
    return 1.0f / (distanceSquared * kAttenuationScale / rangeSquared + 1.0f);
}

void BM_AttenuateScalarFourLanes(benchmark::State& state)
{
    FourLanes& lanes = GetLanes();
    std::vector<Vector4> out(lanes.distances.size() / 4);
    for (auto _ : state)
    {
        for (size_t i = 0; i < lanes.distances.size(); i += 4)
        {
            // Writes the lanes through a pointer to x, which needs the four components to be
            // consecutive floats.
            float* lane = &out[i / 4].x;
            for (int k = 0; k < 4; ++k)
                lane[k] = AttenuateOne(lanes.distances[i + size_t(k)], lanes.ranges[i + size_t(k)]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lanes.distances.size() / 4));
}
BENCHMARK(BM_AttenuateScalarFourLanes);

} // namespace
