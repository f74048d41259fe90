#include "../../../tests/gfx/textures/TextureClassesFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/textures/Texture2D.h"

// The peer, compiled here as private functions.
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Uploading a 1000 x 1000 R8G8B8A8 texture on a null device without
// non-power-of-two support: a resampled 1024-square main copy and the unscaled
// data in a 1024-square auxiliary copy, against stb's resize of the same
// pixels plus one memcpy.

namespace {

constexpr int kSide = 1000;
constexpr int kDeviceSide = 1024;

void BM_Texture2DUploadData(benchmark::State& state)
{
    // Other benchmarks of this binary keep textures in the object system: it
    // is set up only when none is there, and left as it is afterwards.
    if (!GetTypeRegistry())
        SetUpTextureClasses();
    const int32_t savedNonPowerOfTwo = GetGraphicsCaps().nonPowerOfTwoTextures;
    const int32_t savedMaxSize = GetGraphicsCaps().maxTextureSize;
    GetGraphicsCaps().maxTextureSize = 16384;
    GetGraphicsCaps().nonPowerOfTwoTextures = 0;
    GraphicsDevice* savedDevice = GetMainGraphicsDevice();
    auto* device = NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory);
    SetMainGraphicsDevice(device);
    Texture2D* texture = MakeTexture2D();
    texture->Reinitialize(kSide, kSide, kTexFormatR8G8B8A8, 0, 1, -1, nullptr);
    TexturePixelStorage* storage = texture->GetPixelStorage();
    for (uint32_t i = 0; i < storage->bytes.size(); ++i)
        storage->GetBytes()[i] = uint8_t(i * 131);
    for (auto _ : state)
    {
        texture->UploadData();
        benchmark::DoNotOptimize(texture->HasAuxTexture());
    }
    DestroySceneObject(texture);
    SetMainGraphicsDevice(savedDevice);
    DeleteTagged(device, kGraphicsDeviceCategory);
    GetGraphicsCaps().nonPowerOfTwoTextures = savedNonPowerOfTwo;
    GetGraphicsCaps().maxTextureSize = savedMaxSize;
}
BENCHMARK(BM_Texture2DUploadData)->Unit(benchmark::kMillisecond);

void BM_Texture2DUploadPeerStbResize(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 131);
    std::vector<uint8_t> main(size_t(kDeviceSide) * kDeviceSide * 4), aux(main.size());
    for (auto _ : state)
    {
        stbir_resize_uint8(source.data(), kSide, kSide, 0, main.data(), kDeviceSide, kDeviceSide, 0, 4);
        std::memcpy(aux.data(), source.data(), source.size());
        benchmark::DoNotOptimize(main.data());
        benchmark::DoNotOptimize(aux.data());
    }
}
BENCHMARK(BM_Texture2DUploadPeerStbResize)->Unit(benchmark::kMillisecond);

} // namespace
