/*
 * Pairs each upload step with a reference that does the same work on the same data. Inputs come
 * from seeded generators, and the block and pixel data are cached in static vectors, so the first
 * benchmark to ask pays for them before its timed loop. The functions take their formats as
 * arguments and are registered at the end of the file. Decoding and conversion report bytes of
 * 32-bit pixels, the look-ups report ids.
 */
#include "gfx/d3d/TextureUploadPreparation.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

// The upload preparation of the Direct3D back ends on a 1024 x 1024 level:
// decompressing BC1 and BC3 (against the peer library's image decoder on the
// same blocks), passing alpha-scaled BGRA through RGBA into an RGBA texture
// (against one plain loop doing both conversions per pixel), and the
// texture-id look-up with 10^4 ids (against std::unordered_map).

extern "C" void omp_set_num_threads(int count) __attribute__((weak));

namespace
{

// Both sizes are multiples of four, so whole 4 x 4 blocks cover the level: a side of 1024 is 256
// blocks.
int32_t Side()
{
    return BenchSize(1024, 64);
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random{seed};
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// Filled on first use for each format and then shared by both decoders. Any format other than BC1
// takes the BC3 vector and 16 bytes a block, so a third format would need its own case. A side of
// 1024 gives 524,288 bytes for BC1 and twice that for BC3.
const std::vector<uint8_t>& Blocks(TextureFormat format)
{
    static std::vector<uint8_t> bc1, bc3;
    std::vector<uint8_t>& blocks = format == kTexFormatBC1 ? bc1 : bc3;
    if (blocks.empty())
        blocks = RandomBytes(size_t(Side() / 4) * size_t(Side() / 4) * (format == kTexFormatBC1 ? 8 : 16),
                             uint32_t(format));
    return blocks;
}

void DecompressForUploadOurs(benchmark::State& state, TextureFormat format)
{
    const std::vector<uint8_t>& blocks = Blocks(format);
    const int32_t side = Side();
    // The scratch array lives across the rounds, so memory it gained in one round can serve the
    // next.
    DynamicArray<uint8_t> scratch(MemoryCategory::Temporary);
    int32_t rowBytes = 0;
    for (auto _ : state)
    {
        const uint8_t* pixels =
            DecompressForUpload(side, side, format, blocks.data(), blocks.size(), 0, scratch, rowBytes);
        benchmark::DoNotOptimize(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}

void DecompressForUploadSquish(benchmark::State& state, TextureFormat format, int flags)
{
    // The function is declared weak, so its address is null when no OpenMP runtime is linked and
    // the test is required before the call. One thread keeps the peer's figure a single-core one.
    if (omp_set_num_threads)
        omp_set_num_threads(1);
    const std::vector<uint8_t>& blocks = Blocks(format);
    const int32_t side = Side();
    std::vector<uint8_t> out(size_t(side) * size_t(side) * 4);
    for (auto _ : state)
    {
        squish::DecompressImage(out.data(), side, side, blocks.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}

const std::vector<uint8_t>& BgraPixels()
{
    static const std::vector<uint8_t> pixels = RandomBytes(size_t(Side()) * size_t(Side()) * 4, 7);
    return pixels;
}

void ConvertViaRGBA32Ours(benchmark::State& state)
{
    const int32_t side = Side();
    // A copy, because the image reference is given a writable pointer while the shared pixels are
    // const.
    std::vector<uint8_t> source = BgraPixels();
    std::vector<uint8_t> out(source.size());
    const ImageRef from(side, side, side * 4, kTexFormatB8G8R8A8, source.data());
    const ImageRef to(side, side, side * 4, kTexFormatR8G8B8A8, out.data());
    DynamicArray<uint8_t> scratch(MemoryCategory::Temporary);
    int32_t rowBytes = 0;
    for (auto _ : state)
    {
        ConvertViaRGBA32(to, from, 0, kTexFormatB8G8R8A8, kTextureUploadAlphaScaled, side, side, scratch, rowBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// BGRA to RGBA with the alpha-scale decode, one pixel at a time.
void ConvertViaRGBA32PlainLoop(benchmark::State& state)
{
    const std::vector<uint8_t>& source = BgraPixels();
    std::vector<uint8_t> out(source.size());
    const size_t count = source.size() / 4;
    for (auto _ : state)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const uint8_t* in = &source[i * 4];
            uint8_t* to = &out[i * 4];
            // Each colour becomes 10 * a * c / 510, cut off at 255. Alpha 51 leaves a colour
            // unchanged; alpha 102 doubles it, so 200 gives 400 and is stored as 255. The largest
            // product, 650,250, fits easily in 32 bits. Reading in[2] for to[0] swaps red and
            // blue, and alpha is written as opaque.
            const uint32_t a = in[3];
            to[0] = uint8_t(std::min<uint32_t>(255, 10 * a * in[2] / 510));
            to[1] = uint8_t(std::min<uint32_t>(255, 10 * a * in[1] / 510));
            to[2] = uint8_t(std::min<uint32_t>(255, 10 * a * in[0] / 510));
            to[3] = 255;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

constexpr int kTextureIds = 10000;
constexpr int kLookUps = 4096;

// Ids run from 1 to 20,000 while the benchmarks register only the odd ones up to 19,999, so about
// half the look-ups miss.
std::vector<int32_t> LookUpIds()
{
    std::mt19937 random{11};
    std::vector<int32_t> ids(kLookUps);
    for (int32_t& id : ids)
        id = int32_t(random() % (kTextureIds * 2)) + 1;
    return ids;
}

void GetNativeTextureOurs(benchmark::State& state)
{
    // The benchmark library may call this function several times, so the map is created and
    // destroyed within each call and every run starts with fresh registrations.
    CreateTextureIdMap();
    static int records[kTextureIds];
    for (int i = 0; i < kTextureIds; ++i)
        RegisterNativeTexture({2 * i + 1, &records[i]});
    const std::vector<int32_t> ids = LookUpIds();
    for (auto _ : state)
    {
        // Adding up the pointers makes every look-up's result count; the records behind them are
        // not read.
        uintptr_t sum = 0;
        for (int32_t id : ids)
            sum += reinterpret_cast<uintptr_t>(FindNativeTexture(id));
        benchmark::DoNotOptimize(sum);
    }
    DestroyTextureIdMap();
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookUps);
}

void GetNativeTextureUnorderedMap(benchmark::State& state)
{
    static int records[kTextureIds];
    std::unordered_map<int, void*> map;
    for (int i = 0; i < kTextureIds; ++i)
        map[2 * i + 1] = &records[i];
    const std::vector<int32_t> ids = LookUpIds();
    for (auto _ : state)
    {
        uintptr_t sum = 0;
        for (int32_t id : ids)
        {
            // Uses find because operator[] would insert the missing ids and turn later misses into
            // hits.
            auto found = map.find(id);
            sum += found == map.end() ? 0 : reinterpret_cast<uintptr_t>(found->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookUps);
}

} // namespace

BENCHMARK_CAPTURE(DecompressForUploadOurs, BC1, kTexFormatBC1)->Unit(benchmark::kMillisecond);
// The squish flag must name the same compression as the format: kDxt1 for BC1, kDxt5 for BC3.
BENCHMARK_CAPTURE(DecompressForUploadSquish, BC1, kTexFormatBC1, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecompressForUploadOurs, BC3, kTexFormatBC3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecompressForUploadSquish, BC3, kTexFormatBC3, squish::kDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertViaRGBA32Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertViaRGBA32PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(GetNativeTextureOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetNativeTextureUnorderedMap)->Unit(benchmark::kMicrosecond);
