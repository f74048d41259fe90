/*
 * Compares CopyTextureRegion with a row-by-row memcpy of the same rectangle. Each benchmark builds
 * its own CopyFixture outside the timed loop, with two equally sized and equally filled textures.
 * The fixture sets up the texture classes and the device only where they are absent, remembers
 * which it made, and takes down just those.
 */
#include "../../../tests/gfx/textures/TextureClassesFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/textures/TextureCopy.h"

#include <benchmark/benchmark.h>

#include <cstring>

// The processor-side copy of a 512 x 512 rectangle between two 1024 x 1024
// R8G8B8A8 textures, against a memcpy of the same rows.

namespace {

constexpr int32_t kSide = 1024;
constexpr int32_t kRegion = 512;

// The texture classes for one benchmark, unless another benchmark of the
// binary already set them up; the textures live only as long as this.
struct CopyFixture
{
    CopyFixture()
    {
        // Noted before the setup, which would make the registry present in either case.
        ownsClasses = GetTypeRegistry() == nullptr;
        if (ownsClasses)
            SetUpTextureClasses();
        // Textures get their ids from the device; without one both would share id 0.
        ownsDevice = GetMainGraphicsDevice() == nullptr;
        if (ownsDevice)
            SetMainGraphicsDevice(NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory));
        for (Texture2D*& texture : textures)
        {
            texture = MakeTexture2D();
            texture->Reinitialize(kSide, kSide, kTexFormatR8G8B8A8, 0, 1, 1, nullptr);
            TexturePixelStorage* storage = texture->GetPixelStorage();
            for (size_t i = 0; i < storage->bytes.size(); ++i)
                storage->GetBytes()[i] = uint8_t(i * 131);
        }
    }
    // Takes things down in reverse: textures first, while device and object system exist, then the
    // device, then the classes.
    ~CopyFixture()
    {
        for (Texture2D* texture : textures)
            DestroySceneObject(texture);
        if (ownsDevice)
        {
            GraphicsDevice* device = GetMainGraphicsDevice();
            // Cleared before the delete so the main pointer is not left on a freed device.
            SetMainGraphicsDevice(nullptr);
            DeleteTagged(device, kGraphicsDeviceCategory);
        }
        if (ownsClasses)
        {
            GetTypeRegistry()->CallCleanupHooks();
            ShutdownObjectSystem();
        }
    }

    Texture2D* textures[2] = {};
    bool ownsClasses = false;
    bool ownsDevice = false;
};

// 512 * 512 * 4 = 1048576 bytes for each pass, used by both benchmarks so that their rates compare
// directly.
constexpr int64_t kRegionBytes = int64_t(kRegion) * kRegion * 4;

void BM_CopyTextureRegionCpu(benchmark::State& state)
{
    CopyFixture fixture;
    for (auto _ : state)
    {
        // The source covers x 100..611 and y 200..711, the destination x 300..811 and y 50..561,
        // both inside the 1024 square.
        bool copied = CopyTextureRegion(fixture.textures[0], 0, 0, 100, 200, kRegion, kRegion, fixture.textures[1],
                                        0, 0, 300, 50);
        if (!copied)
        {
            // Reports an error in place of a time, since a refused copy would look very fast. The
            // loop has to be left after it.
            state.SkipWithError("the copy was refused");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRegionBytes);
}
BENCHMARK(BM_CopyTextureRegionCpu)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CopyTextureRegionPeerMemcpy(benchmark::State& state)
{
    CopyFixture fixture;
    const uint8_t* source = fixture.textures[0]->GetPixelStorage()->GetBytes();
    uint8_t* destination = fixture.textures[1]->GetPixelStorage()->GetBytes();
    const size_t rowBytes = size_t(kSide) * 4;
    for (auto _ : state)
    {
        // The rows are not contiguous in either texture, so each needs its own memcpy. With 4096
        // bytes per row, the first goes from offset 200 * 4096 + 400 = 819600 to 50 * 4096 + 1200
        // = 206000.
        for (int32_t y = 0; y < kRegion; ++y)
            std::memcpy(destination + (50 + y) * rowBytes + 300 * 4, source + (200 + y) * rowBytes + 100 * 4,
                        size_t(kRegion) * 4);
        benchmark::DoNotOptimize(destination);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRegionBytes);
}
BENCHMARK(BM_CopyTextureRegionPeerMemcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
