#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "terrain/TerrainAsset.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The base map of a terrain with 8 layers of 1024 x 1024 textures blended into
// 1024 x 1024 (the byte path, and the float path of sRGB layers in a linear
// project), against the same blend written plainly in float over std::vector
// copies of the layers with per-texel std::fmod wrapping.

namespace
{

constexpr int32_t kBase = 1024;
constexpr int32_t kLayerSide = 1024;
constexpr int32_t kLayers = 8;
constexpr int32_t kAlpha = 512;

struct Scene
{
    Scene(bool srgb)
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        FillNullDeviceCaps(GetGraphicsCaps());
        GetGraphicsCaps().maxTextureSize = 16384;
        device = NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        settings.colorSpace = srgb ? 1 : 0;
        SetManager(kApplicationSettingsSlot, &settings);
        asset = static_cast<TerrainAsset*>(
            CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        asset->GetHeightmap().SetResolution(129);
        asset->GetHeightmap().SetSize(Vector3(1000, 100, 1000));
        TerrainSplatData& splat = asset->GetSplatData();
        splat.alphaMapResolution = kAlpha;
        splat.baseMapResolution = kBase;
        DynamicArray<SplatLayer> layers(MemoryCategory::Default);
        std::vector<PackedColor> colours(size_t(kLayerSide) * kLayerSide);
        for (int32_t i = 0; i < kLayers; ++i)
        {
            auto* texture = static_cast<Texture2D*>(
                CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            texture->Reinitialize(kLayerSide, kLayerSide, kTexFormatR8G8B8A8, kTexture2DMipMaps, 1, -1, nullptr);
            for (size_t t = 0; t < colours.size(); ++t)
                colours[t] = PackedColor(uint8_t(t * 7 + i), uint8_t(t * 13 + 3 * i), uint8_t(t >> 5), 255);
            texture->SetPixels32(0, colours.data(), int32_t(colours.size()));
            texture->Apply(true, false);
            texture->SetColorSpace(srgb ? 1 : 0);
            SplatLayer layer;
            layer.texture = texture->GetInstanceId();
            layer.tileSize = Vector2(1000.0f / float(1 + i), 1000.0f / float(1 + i));
            layer.tileOffset = Vector2(3.0f * float(i), 5.0f * float(i));
            layers.PushBack(layer);
            // The peer's copy of level 0 in floats.
            std::vector<float>& copy = peerTexels.emplace_back(colours.size() * 4);
            for (size_t t = 0; t < colours.size(); ++t)
            {
                copy[t * 4 + 0] = colours[t].r / 255.0f;
                copy[t * 4 + 1] = colours[t].g / 255.0f;
                copy[t * 4 + 2] = colours[t].b / 255.0f;
                copy[t * 4 + 3] = colours[t].a / 255.0f;
            }
        }
        splat.SetSplatLayers(layers);
        // Each alpha texel shares its weight among the layers by position.
        std::vector<float> weights(size_t(kAlpha) * kAlpha * kLayers);
        for (int32_t t = 0; t < kAlpha * kAlpha; ++t)
        {
            const int32_t a = t % kLayers, b = (t / kAlpha) % kLayers;
            weights[size_t(t) * kLayers + size_t(a)] += 0.5f;
            weights[size_t(t) * kLayers + size_t(b)] += 0.5f;
        }
        splat.SetAlphaMaps(0, 0, kAlpha, kAlpha, weights.data());
        peerWeights = weights;
    }
    ~Scene()
    {
        DestroySceneObject(asset);
        ShutdownObjectSystem();
        SetManager(kApplicationSettingsSlot, nullptr);
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
    }

    NullGraphicsDevice* device = nullptr;
    ApplicationSettings settings{MemoryCategory::Default, 0};
    TerrainAsset* asset = nullptr;
    std::vector<std::vector<float>> peerTexels;
    std::vector<float> peerWeights;
};

void BaseMaps(benchmark::State& state, bool srgb)
{
    Scene scene(srgb);
    TerrainSplatData& splat = scene.asset->GetSplatData();
    for (auto _ : state)
    {
        splat.GenerateBaseMaps(false);
        benchmark::DoNotOptimize(splat.PeekBaseMap());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBase) * kBase);
}

void BM_BaseMapsBytePath(benchmark::State& state)
{
    BaseMaps(state, false);
}
BENCHMARK(BM_BaseMapsBytePath)->Unit(benchmark::kMillisecond);

void BM_BaseMapsFloatPath(benchmark::State& state)
{
    BaseMaps(state, true);
}
BENCHMARK(BM_BaseMapsFloatPath)->Unit(benchmark::kMillisecond);

// The peer: every pixel and layer found by float coordinates wrapped with
// std::fmod, the weighted sum in floats, written as bytes.
void BM_PeerPlainFloatBlend(benchmark::State& state)
{
    Scene scene(false);
    const TerrainSplatData& splat = scene.asset->GetSplatData();
    std::vector<uint8_t> out(size_t(kBase) * kBase * 4);
    for (auto _ : state)
    {
        for (int32_t py = 0; py < kBase; ++py)
            for (int32_t px = 0; px < kBase; ++px)
            {
                const size_t alpha = (size_t(py * kAlpha / kBase) * kAlpha + size_t(px * kAlpha / kBase)) * kLayers;
                float sum[4] = {0, 0, 0, 0};
                for (int32_t i = 0; i < kLayers; ++i)
                {
                    const SplatLayer& layer = splat.layers[uint32_t(i)];
                    const float repeats = 1000.0f / layer.tileSize.x;
                    const float u = std::fmod((float(px) + 0.5f) / kBase * repeats + layer.tileOffset.x / 1000.0f * repeats, 1.0f);
                    const float v = std::fmod((float(py) + 0.5f) / kBase * repeats - layer.tileOffset.y / 1000.0f * repeats + 1.0f, 1.0f);
                    const size_t texel = size_t(int32_t(v * kLayerSide)) * kLayerSide + size_t(int32_t(u * kLayerSide));
                    const float weight = scene.peerWeights[alpha + size_t(i)];
                    for (int32_t c = 0; c < 4; ++c)
                        sum[c] += weight * scene.peerTexels[size_t(i)][texel * 4 + size_t(c)];
                }
                uint8_t* pixel = &out[(size_t(py) * kBase + size_t(px)) * 4];
                for (int32_t c = 0; c < 4; ++c)
                    pixel[c] = uint8_t(std::fmin(255.0f * sum[c], 255.0f));
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBase) * kBase);
}
BENCHMARK(BM_PeerPlainFloatBlend)->Unit(benchmark::kMillisecond);

} // namespace
