#include "support/LightingBenchWorld.h"

#include "lighting/integration/LightingContentHashes.h"
#include "lighting/integration/LightingSceneQueries.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstring>
#include <vector>

// The frame's change detection: the hash of each of 1,000 lights and one
// environment hash, against XXH3's 128-bit hash over the same bytes (each
// light's quantised placement and fields in one block); and the gathering
// of the baked lights among 10,000, of which 10 % are baked.

namespace
{

constexpr int kHashedLights = 1000;
constexpr int kListedLights = 10000;

// count lights of the type cycle on active entities spread through space;
// every bakedEvery-th baked (none for 0), the others realtime.
std::vector<Light*> MakeLights(int count, int32_t bakedEvery)
{
    EnsureLightingBenchWorld();
    std::vector<Light*> lights;
    const int32_t types[] = {kLightPoint, kLightSpot, kLightDirectional, kLightPoint};
    for (int i = 0; i < count; ++i)
    {
        Entity* entity = MakeLightingBenchObject<Entity>();
        auto* transform = MakeLightingBenchObject<Transform>();
        entity->AddComponent(transform);
        transform->SetLocalPosition(Vector3(float(i % 37), float(i % 11) * 0.5f, float(i) * 0.1f));
        auto* light = MakeLightingBenchObject<Light>();
        light->Reset();
        light->SetType(types[i % 4]);
        light->GetSettings().bakeMode = bakedEvery != 0 && i % bakedEvery == 0 ? kLightBakeBaked : kLightBakeRealtime;
        entity->AddComponent(light);
        entity->Activate();
        lights.push_back(light);
    }
    return lights;
}

const std::vector<Light*>& HashedLights()
{
    static const std::vector<Light*> lights = MakeLights(kHashedLights, 0);
    return lights;
}

void BM_LightAndEnvironmentHashes(benchmark::State& state)
{
    const std::vector<Light*>& lights = HashedLights();
    for (auto _ : state)
    {
        uint64_t mix = 0;
        for (const Light* light : lights)
            mix ^= ComputeLightHash(*light).Low();
        mix ^= ComputeEnvironmentHash().Low();
        benchmark::DoNotOptimize(mix);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHashedLights);
}
BENCHMARK(BM_LightAndEnvironmentHashes)->Unit(benchmark::kMicrosecond);

// The same light bytes in one block each, hashed once with XXH3.
void BM_LightAndEnvironmentHashes_XXH3(benchmark::State& state)
{
    const std::vector<Light*>& lights = HashedLights();
    const SceneRenderOptions* options = GetSceneRenderOptions();
    for (auto _ : state)
    {
        uint64_t mix = 0;
        for (const Light* light : lights)
        {
            const LightSettings& s = light->GetSettings();
            uint8_t block[4 + 64 + 4 + 4 + 16 + 4 + 4 + 4 + 16];
            uint8_t* at = block;
            const auto put = [&at](const void* value, size_t bytes) {
                std::memcpy(at, value, bytes);
                at += bytes;
            };
            put(&s.type, 4);
            for (int i = 0; i < 16; ++i)
            {
                const float v = s.type == kLightDirectional && i >= 12 ? (i == 15 ? 1.0f : 0.0f) : s.worldPose[i];
                const int32_t q = QuantizeLightingValue(v);
                put(&q, 4);
            }
            const float range = s.type == kLightArea ? s.areaRange : s.range;
            put(&range, 4);
            put(&s.coneAngle, 4);
            put(&s.color, 16);
            put(&s.intensity, 4);
            const float indirect = light->GetIndirectFactor();
            put(&indirect, 4);
            put(&s.shadows.shadowKind, 4);
            std::memset(at, 0, 16);
            const XXH128_hash_t h = XXH3_128bits(block, sizeof(block));
            mix ^= h.low64;
        }
        const Color colors[3] = {options->GetAmbientSkyColor(), options->GetAmbientEquatorColor(),
                                 options->GetAmbientGroundColor()};
        mix ^= XXH3_128bits(colors, sizeof(colors)).low64;
        benchmark::DoNotOptimize(mix);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHashedLights);
}
BENCHMARK(BM_LightAndEnvironmentHashes_XXH3)->Unit(benchmark::kMicrosecond);

void BM_GatherBakedLights(benchmark::State& state)
{
    // The hashed lights (realtime) and more up to 10,000, a ninth of the
    // new ones baked: 1,000 gathered.
    const size_t hashed = HashedLights().size();
    static const std::vector<Light*> lights = MakeLights(kListedLights - int(hashed), 9);
    (void)lights;
    DynamicArray<Light*> gathered(MemoryCategory::Default);
    int32_t count = 0;
    for (auto _ : state)
    {
        gathered.ResizeUninitialized(0);
        count = GatherLightsInMask(gathered, kLightBakeBaked);
        benchmark::DoNotOptimize(count);
    }
    state.counters["gathered"] = double(count);
    state.SetItemsProcessed(int64_t(state.iterations()) * kListedLights);
}
BENCHMARK(BM_GatherBakedLights)->Unit(benchmark::kMicrosecond);

} // namespace
