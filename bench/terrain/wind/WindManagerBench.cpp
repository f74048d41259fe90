/*
 * Times a frame of wind in which each renderer asks the WindManager for its state and writes it to
 * its own ParameterSheet. Meadow holds the world and is shared by both benchmarks; its Frame
 * advances the time, updates the manager once, and then hands each sheet, state and phase record
 * to the upload function it was given. The benchmarks differ just in that function, so the gap
 * between their times comes from the upload.
 */
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/wind/VegetationWindAsset.h"
#include "terrain/wind/WindManager.h"
#include "terrain/wind/WindSource.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// One frame of wind for 2,000 renderers on 8 assets under a directional wind
// and 4 spherical sources: the manager's update, each renderer's state request
// and its sheet upload. The baseline does the same frame but fills each sheet
// with one SetFloat and 15 SetVector calls and rehashes it.

namespace
{

constexpr int32_t kRenderers = 2000;
constexpr int32_t kAssets = 8;

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

struct Meadow
{
    Meadow()
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        CreateWindManager();
        Source(kWindSourceDirectional, Vector3(), 0);
        // The centres are at x = 40, 120, 200 and 280 with radius 12, so renderers from x = 296 on
        // lie outside all four spheres.
        for (int32_t s = 0; s < 4; ++s)
            Source(kWindSourceSpherical, Vector3(40.0f + 80.0f * float(s), 0, 40.0f), 12.0f);
        for (int32_t a = 0; a < kAssets; ++a)
        {
            VegetationWindAsset* asset = Make<VegetationWindAsset>();
            for (WindCurve& curve : asset->GetParameters().settings.rateCurve)
                for (float& r : curve.samples)
                    r = 1.0f;
            asset->WakeAfterLoad(0);
            assets.push_back(asset);
        }
        records.resize(kRenderers);
        zones.assign(kRenderers, nullptr);
        for (int32_t i = 0; i < kRenderers; ++i)
        {
            // Rows of 50, 8 apart in x and 2 apart in z: renderer 123 is at x = 184, z = 4.
            bounds.emplace_back(Vector3(float(i % 50) * 8.0f, 1.0f, float(i / 50) * 2.0f), Vector3(1, 1, 1));
            sheets.push_back(std::make_unique<ParameterSheet>(MemoryCategory::Default));
            SetupWindShaderProperties(*sheets.back(), false);
        }
        ids = GetWindPropertyIds();
    }
    void Source(int32_t mode, const Vector3& position, float radius)
    {
        Entity* entity = Make<Entity>();
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        transform->SetLocalPosition(position);
        auto* source = Make<WindSource>();
        // Mode and radius are set before the entity is activated, so the source does not become
        // active with default values.
        source->mode = mode;
        source->radius = radius;
        entity->AddComponent(source);
        entity->Activate();
    }
    template <class Upload> void Frame(Upload&& upload)
    {
        // Time carries on from one benchmark to the next, as the meadow is shared and the clock is
        // not reset.
        time += 0.02f;
        WindManager& manager = *GetWindManager();
        manager.Update(time);
        for (int32_t i = 0; i < kRenderers; ++i)
        {
            // Each renderer keeps its own record and zone slot from frame to frame. Taking assets
            // by i % 8 gives each asset 250 renderers.
            VegetationWindState* state =
                manager.GetStateForRenderer(records[size_t(i)], zones[size_t(i)], bounds[size_t(i)],
                                            assets[size_t(i % kAssets)]);
            upload(*sheets[size_t(i)], state, records[size_t(i)]);
        }
    }

    std::vector<VegetationWindAsset*> assets;
    std::vector<WindPhaseRecord> records;
    std::vector<LocalWindState*> zones;
    std::vector<AABB> bounds;
    std::vector<std::unique_ptr<ParameterSheet>> sheets;
    const int32_t* ids = nullptr;
    float time = 0.0f;
};

Meadow& TheMeadow()
{
    static Meadow meadow;
    return meadow;
}

void BM_WindFrameUpload(benchmark::State& state)
{
    Meadow& meadow = TheMeadow();
    for (auto _ : state)
        meadow.Frame([](ParameterSheet& sheet, const VegetationWindState* wind, const WindPhaseRecord& record)
                     { UploadWindShaderProperties(sheet, false, wind, record); });
    state.SetItemsProcessed(int64_t(state.iterations()) * kRenderers);
}
BENCHMARK(BM_WindFrameUpload)->Unit(benchmark::kMicrosecond);

void BM_BaselineWindFrameSetVector(benchmark::State& state)
{
    Meadow& meadow = TheMeadow();
    const int32_t* ids = meadow.ids;
    for (auto _ : state)
        meadow.Frame(
            [ids](ParameterSheet& sheet, const VegetationWindState* wind, const WindPhaseRecord&)
            {
                // ids[0] is the float, and the vectors follow from ids[1]. A null state still
                // writes 0 and zero vectors, so each sheet gets the same number of calls and no
                // values stay from an earlier frame.
                sheet.SetFloat(ShaderPropertyName(ids[0]), wind ? 1.0f : 0.0f);
                for (int32_t v = 0; v < kWindConstantVectors; ++v)
                    sheet.SetVector(ShaderPropertyName(ids[1 + v]),
                                    wind ? wind->GetShaderConstants().vectors[v] : Vector4(0, 0, 0, 0));
                // Runs once per sheet, after the last write, so the hash covers the new values.
                sheet.UpdateHash();
            });
    state.SetItemsProcessed(int64_t(state.iterations()) * kRenderers);
}
BENCHMARK(BM_BaselineWindFrameSetVector)->Unit(benchmark::kMicrosecond);

} // namespace
