/*
 * Times how long a probe volume takes to fill its texture for different numbers of job workers.
 * GetVolume builds everything once: a null graphics device, a probe mesh, the settings that point
 * to it, and an active entity carrying the volume. Every argument then reuses that volume. The
 * benchmark starts a queue of the wanted size before its loop and shuts it down afterwards, so the
 * next argument begins without one.
 */
#include "SceneBenchSetup.h"
#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/textures/VolumeTexture.h"
#include "object/Asset.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

// The fill of a 32 × 32 × 32 probe volume from a large probe set, its jobs on
// one worker and on eight (0: no job queue, the jobs run in line).

namespace
{
// Slot 26 holds settings that name the probe data.
void UseLightProbeDataInSettings(InstanceId probeData)
{
    // Allocated on the first call and kept for the rest of the run. A probe data id of 0 empties
    // the slot instead of filling it.
    static BakedLightingSettings* settings = new BakedLightingSettings(MemoryCategory::Default, 0);
    settings->SetLightProbeDataId(probeData);
    SetManager(kBakedLightingSettingsSlot, probeData != 0 ? settings : nullptr);
}

// The cast holds because the object is created from T's own type info. T has to be registered
// before this is called.
template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

ProbeVolume* GetVolume()
{
    static ProbeVolume* volume = []
    {
        InitSceneBenchObjects();
        FillNullDeviceCaps(GetGraphicsCaps());
        // These follow FillNullDeviceCaps so that it cannot overwrite them, and come before the
        // volume creates its textures.
        GetGraphicsCaps().supports3DTextures = true;
        GetGraphicsCaps().textureFormatSupported[6] = true;
        GetGraphicsCaps().shaderLevel = 50;
        SetMainGraphicsDevice(new NullGraphicsDevice);

        // A grid of probes in cubes of five cells each, over the volume's box.
        auto* data = Make<LightProbeData>();
        ProbeTetrahedralMesh& mesh = data->GetCells().mesh;
        // Nine probes a side at -4 to 4 make 729 probes and 8 x 8 x 8 = 512 unit cubes between
        // them.
        constexpr int kSide = 9;
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                {
                    // Each probe adds one entry to positions, normals and coefficients, so one
                    // index addresses all three.
                    mesh.positions.PushBack(Vector3(float(x) - 4.0f, float(y) - 4.0f, float(z) - 4.0f));
                    mesh.hullNormals.PushBack(Vector3(0, 1, 0));
                    SphericalHarmonics9 sh;
                    for (int c = 0; c < 27; ++c)
                        sh.m_Coefficients[c] = float(x + y + z + c);
                    data->GetCoefficients().PushBack(sh);
                }
        // One tetrahedron per unit cube corner (neighbours left out: the walk
        // from the hint then stays in its cell, as a coherent fill mostly does).
        for (int z = 0; z + 1 < kSide; ++z)
            for (int y = 0; y + 1 < kSide; ++y)
                for (int x = 0; x + 1 < kSide; ++x)
                {
                    // Matches the push order above, x fastest and z slowest: probe (1, 2, 3) is (3
                    // * 9 + 2) * 9 + 1 = 262.
                    const auto index = [](int i, int j, int k) { return int32_t((k * kSide + j) * kSide + i); };
                    ProbeTetrahedron cell{};
                    cell.vertices[0] = index(x + 1, y, z);
                    cell.vertices[1] = index(x, y + 1, z);
                    cell.vertices[2] = index(x, y, z + 1);
                    // The last vertex is the cube's low corner; the first three lie one unit from
                    // it along x, y and z.
                    cell.vertices[3] = index(x, y, z);
                    for (int i = 0; i < 4; ++i)
                        cell.neighbours[i] = -1;
                    // The remaining entries are zero from the braces above.
                    cell.matrix[0] = cell.matrix[4] = cell.matrix[8] = 1.0f;
                    mesh.tetrahedra.PushBack(cell);
                }
        data->Validate();
        UseLightProbeDataInSettings(data->GetInstanceId());

        Entity* entity = Make<Entity>();
        entity->AddComponent(Make<Transform>());
        entity->Activate();
        ProbeVolumeManager::Create();
        auto* made = Make<ProbeVolume>();
        // Reset comes before the custom fields are set, so it cannot undo them.
        made->Reset();
        entity->AddComponent(made);
        made->boundsMode = kProbeBoundsCustom;
        // Eight units is the width of the probe grid, from -4 to 4.
        made->customSize = Vector3(8, 8, 8);
        made->gridSizing = 1;
        const uint32_t side = BenchSize(32u, 8u);
        made->customResolution[0] = made->customResolution[1] = made->customResolution[2] = side;
        // These three calls come after the custom fields, so they work from the values just set.
        made->UpdateBounds();
        made->UpdateResolution();
        made->EnsureTextures();
        return made;
    }();
    return volume;
}

void BM_ProbeVolumeFill(benchmark::State& state)
{
    ProbeVolume* volume = GetVolume();
    // Must test the same condition as the shutdown below, so that only a queue started here is
    // shut down. Both calls lie outside the timed loop.
    if (state.range(0) > 0)
        StartBackgroundJobQueue("Background jobs", "Job worker", int32_t(state.range(0)));
    for (auto _ : state)
        volume->FillTexture();
    if (state.range(0) > 0)
        ShutdownDefaultJobQueue();
    const int32_t* r = volume->GetResolution();
    // One item is one cell of the volume, 32 768 per fill at a side of 32. The leading cast makes
    // the whole product 64 bits wide.
    state.SetItemsProcessed(int64_t(state.iterations()) * r[0] * r[1] * r[2]);
}
// Real time is reported because the CPU time of the calling thread would miss what the workers do.
BENCHMARK(BM_ProbeVolumeFill)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
