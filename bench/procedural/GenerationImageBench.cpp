/*
 * Measures the steps an image takes around the generator: input pixels reduced to luminance, a
 * finished image uploaded to a texture, and a whole generation run. The conversion benchmarks
 * share the test image from MakeDecoded, and each has a plain loop over the same pixels beside it.
 * The upload temporarily replaces the main graphics device. The generation benchmark loads the
 * library, links a package into an instance once, and then times repeated runs of that instance.
 */
#include "../../tests/gfx/textures/TextureClassesFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/textures/GeneratedTexture.h"
#include "images/Image.h"
#include "platform/generator/GeneratorPackageFormat.h"
#include "procedural/GenerationManager.h"
#include "resources/procedural/GeneratorLibrary.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The image inputs' conversion of a 1024 x 1024 decoded image into luminance
// bytes and into 16-bit luminance, each beside a plain loop of the same
// conversion (pixman has neither); a 1024 x 1024 RGBA generated image
// uploaded into a generated texture on the null device; and one generation of
// the sample's package at 512 x 512 by our own generator (no peer library
// exists in Debian).

namespace
{

constexpr int32_t kSide = 1024;

// The caller owns the image and deletes it with the same category. x counts bytes, three to a
// pixel, and the sum wraps at 256: x = 40, y = 2 gives 282, stored as 26.
Image* MakeDecoded()
{
    auto* image = NewTagged<Image>(kProceduralRecordCategory, kSide, kSide, kTexFormatR8G8B8);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide * 3; ++x)
            image->GetRowPtr(y)[x] = uint8_t(x * 7 + y);
    return image;
}

void BM_ConvertBindingLuminance(benchmark::State& state)
{
    Image* source = MakeDecoded();
    ImageInputBinding binding;
    for (auto _ : state)
    {
        // Each pass starts from a fresh RGB copy, made with the clock stopped, so only the
        // conversion is timed. The single memcpy relies on both images holding their rows without
        // padding.
        state.PauseTiming();
        binding.ReleaseDecoded();
        binding.decoded = NewTagged<Image>(kProceduralRecordCategory, kSide, kSide, kTexFormatR8G8B8);
        std::memcpy(binding.decoded->GetImageData(), source->GetImageData(), size_t(kSide) * kSide * 3);
        state.ResumeTiming();
        ConvertBindingPixels(binding, true, false, 1);
        benchmark::DoNotOptimize(binding.decoded->GetImageData());
    }
    DeleteTagged(source, kProceduralRecordCategory);
}
BENCHMARK(BM_ConvertBindingLuminance)->Unit(benchmark::kMicrosecond);

void BM_ConvertLuminancePeerLoop(benchmark::State& state)
{
    Image* source = MakeDecoded();
    for (auto _ : state)
    {
        // Allocated and zeroed inside the loop, so that cost is part of this peer's time.
        std::vector<uint8_t> out(size_t(kSide) * kSide);
        for (int32_t y = 0; y < kSide; ++y)
        {
            const uint8_t* row = source->GetRowPtr(y);
            uint8_t* to = out.data() + size_t(y) * kSide;
            // The sum is taken in 32 bits, as it can reach 765, and the division drops the
            // remainder: (10, 20, 40) gives 70 / 3 = 23.
            for (int32_t x = 0; x < kSide; ++x, row += 3)
                to[x] = uint8_t((uint32_t(row[0]) + row[1] + row[2]) / 3u);
        }
        benchmark::DoNotOptimize(out.data());
    }
    DeleteTagged(source, kProceduralRecordCategory);
}
BENCHMARK(BM_ConvertLuminancePeerLoop)->Unit(benchmark::kMicrosecond);

void BM_ConvertBindingWideLuminance(benchmark::State& state)
{
    ImageInputBinding binding;
    binding.decoded = MakeDecoded();
    // Two bytes per pixel, 2,097,152 in all, aligned to 16 bytes. The buffer and the decoded image
    // are set up once and serve all passes.
    binding.wide = static_cast<uint8_t*>(AllocateTagged(kSide * kSide * 2, kProceduralRecordCategory, 16, __FILE__, __LINE__));
    for (auto _ : state)
    {
        ConvertBindingPixels(binding, true, true, 2);
        benchmark::DoNotOptimize(binding.wide);
    }
}
BENCHMARK(BM_ConvertBindingWideLuminance)->Unit(benchmark::kMicrosecond);

void BM_ConvertWideLuminancePeerLoop(benchmark::State& state)
{
    Image* source = MakeDecoded();
    std::vector<uint16_t> out(size_t(kSide) * kSide);
    for (auto _ : state)
    {
        uint16_t* to = out.data();
        for (int32_t y = 0; y < kSide; ++y)
        {
            const uint8_t* row = source->GetRowPtr(y);
            // Multiplying before dividing keeps the fraction in the low byte: a sum of 70 gives
            // 5,973, which is 23 * 256 + 85. The largest sum, 765, gives 65,280 and still fits 16
            // bits.
            for (int32_t x = 0; x < kSide; ++x, row += 3)
                *to++ = uint16_t(((uint32_t(row[0]) + row[1] + row[2]) * 256u) / 3u);
        }
        benchmark::DoNotOptimize(out.data());
    }
    DeleteTagged(source, kProceduralRecordCategory);
}
BENCHMARK(BM_ConvertWideLuminancePeerLoop)->Unit(benchmark::kMicrosecond);

void BM_UploadGeneratedImage(benchmark::State& state)
{
    // The classes are set up only when no type registry exists yet, so a repeated run of this
    // function does not register them twice.
    if (!GetTypeRegistry())
        SetUpTextureClasses(&RegisterGeneratedTextureClass);
    // Kept so that the device that was current before can be put back afterwards.
    GraphicsDevice* savedDevice = GetMainGraphicsDevice();
    auto* device = NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory);
    SetMainGraphicsDevice(device);
    auto* texture = static_cast<GeneratedTexture*>(
        CreateObjectOfType(GeneratedTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // Holds 8 MiB, twice what the one RGBA level of 1024 x 1024 takes.
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4 * 2, 0x5a);
    for (auto _ : state)
    {
        GeneratedImage image;
        image.pixels = pixels.data();
        image.width = kSide;
        image.height = kSide;
        image.mipCount = 1;
        texture->UploadGeneratedImage(image);
        benchmark::DoNotOptimize(texture->GetUploadedInfo().width);
    }
    // The texture is destroyed while the null device is still the main one. The earlier device is
    // then restored before the null device is deleted, so the global never points at freed memory.
    DestroySceneObject(texture);
    SetMainGraphicsDevice(savedDevice);
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_UploadGeneratedImage)->Unit(benchmark::kMicrosecond);

// The generator's allocation callback. The loop below frees fetched pixels with FreeTagged and the
// same category, so the two must be changed together.
void* BenchGeneratorAllocate(uint32_t size, uint32_t)
{
    return AllocateTagged(size, kProceduralRecordCategory, 16, __FILE__, __LINE__);
}

void BM_GenerateSamplePackage512(benchmark::State& state)
{
    using namespace gannet_generator;
    if (!LoadGeneratorLibrary(GANNET_GENERATOR_FOLDER))
    {
        state.SkipWithError("our generator library is not built");
        return;
    }
    const GeneratorLibrary& lib = GetGeneratorLibrary();
    GeneratorCallbacks callbacks;
    callbacks.allocate = &BenchGeneratorAllocate;
    const GeneratorHandle context = OpenGeneratorContext(lib, nullptr, callbacks);
    const std::vector<uint8_t> package = WritePackage({MakeGradientNoiseGraph("Sample", 512, 512)});
    GeneratorHandle linkerContext = 0, linker = 0, instance = 0;
    lib.createLinkerContext(&linkerContext, kGeneratorLinkerContextFlags, kGeneratorLinkerVersion);
    lib.createLinker(&linker, linkerContext);
    lib.addPackage(linker, package.data(), uint32_t(package.size()));
    uint32_t ids[2] = {};
    // Declares two outputs, whose four channels read source 11 for the first and 12 for the
    // second. The linker writes the id of each into ids, which the loop below uses to request and
    // fetch them.
    for (int o = 0; o < 2; ++o)
    {
        LinkOutputMapping mapping;
        for (int c = 0; c < 4; ++c)
            mapping.channels[c] = {11 + o, c, 0.0f, 0.0f};
        lib.declareOutput(linker, &ids[o], o == 0 ? 17 : 0, 0, 2, &mapping);
    }
    const void* data = nullptr;
    uint32_t size = 0;
    lib.link(linker, &data, &size);
    // The instance is created from the data that link returned before the linker is released. Keep
    // this order, as the data comes from the linker.
    lib.createInstance(&instance, context, data, size, 0);
    lib.releaseLinker(linker);
    lib.releaseLinkerContext(linkerContext);
    for (auto _ : state)
    {
        // One generation: request both outputs, run, fetch each, then end the run.
        lib.requestOutputs(instance, 2, ids, 2, 0);
        lib.run(instance, 0);
        for (uint32_t id : ids)
        {
            GeneratedImage image;
            // A result of 0 means that an image was handed over. Its pixels are freed here in each
            // pass, otherwise memory would grow with the iteration count.
            if (lib.fetchOutput(instance, 2, id, 1, &image) == 0)
                FreeTagged(image.pixels, kProceduralRecordCategory);
        }
        lib.endRun(instance);
    }
    // The instance goes before the context it was created in. The library is unloaded last because
    // these calls go through its function table.
    lib.releaseInstance(instance);
    lib.destroyContext(context);
    UnloadGeneratorLibrary();
}
BENCHMARK(BM_GenerateSamplePackage512)->Unit(benchmark::kMillisecond);

} // namespace
