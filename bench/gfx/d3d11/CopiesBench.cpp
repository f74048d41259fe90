/*
 * Times the conversion of read-back rows into an image, with and without the red and blue swap,
 * and the look-up of a cached temporary texture. Each has a hand-written counterpart with the same
 * input. The row benchmarks need no device, while the texture one starts a fake Direct3D 11
 * runtime and shuts it down again.
 */
#include "FakeRuntimeFolder.h"

#include "gfx/d3d/DxgiReadback.h"
#include "gfx/d3d11/D3D11Copies.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "images/Image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The screenshot read-back of a 1,920 x 1,080 BGRA frame into an RGBA image
// against the same swizzle as a plain byte loop, the RGBA copy against
// memcpy of the rows, and a temporary-texture hit against a plain scan of
// eight entries.

namespace
{

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
// The rows are tightly packed: 7,680 bytes each, 8,294,400 for the frame. The pitch therefore also
// equals the size of an RGBA image row.
constexpr uint32_t kPitch = kWidth * 4;

std::vector<uint8_t> FrameRows()
{
    std::vector<uint8_t> rows(size_t(kPitch) * kHeight);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 7);
    return rows;
}

void BM_ConvertReadbackRowsBgra(benchmark::State& state)
{
    const std::vector<uint8_t> rows = FrameRows();
    Image image(kWidth, kHeight, kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        // The first flag is the one that differs from the copy benchmark below: true here for BGRA
        // input, false there.
        ConvertReadbackRows(image, kWidth, kHeight, 0, 0, rows.data(), kPitch, true, false);
        benchmark::DoNotOptimize(image.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}
BENCHMARK(BM_ConvertReadbackRowsBgra)->Unit(benchmark::kMicrosecond);

void BM_PlainByteLoopBgra(benchmark::State& state)
{
    const std::vector<uint8_t> rows = FrameRows();
    Image image(kWidth, kHeight, kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        for (int32_t row = 0; row < kHeight; ++row)
        {
            const uint8_t* from = rows.data() + size_t(row) * kPitch;
            // The image is filled bottom up: source row 0 goes to image row 1079, and source row
            // 1079 to image row 0.
            uint8_t* to = image.GetRowPtr(kHeight - 1 - row);
            for (int32_t x = 0; x < kWidth; ++x)
            {
                // Bytes 0 and 2 change places; green and alpha keep theirs.
                to[x * 4 + 0] = from[x * 4 + 2];
                to[x * 4 + 1] = from[x * 4 + 1];
                to[x * 4 + 2] = from[x * 4 + 0];
                to[x * 4 + 3] = from[x * 4 + 3];
            }
        }
        benchmark::DoNotOptimize(image.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}
BENCHMARK(BM_PlainByteLoopBgra)->Unit(benchmark::kMicrosecond);

void BM_ConvertReadbackRowsCopy(benchmark::State& state)
{
    const std::vector<uint8_t> rows = FrameRows();
    Image image(kWidth, kHeight, kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        ConvertReadbackRows(image, kWidth, kHeight, 0, 0, rows.data(), kPitch, false, false);
        benchmark::DoNotOptimize(image.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}
BENCHMARK(BM_ConvertReadbackRowsCopy)->Unit(benchmark::kMicrosecond);

void BM_MemcpyRows(benchmark::State& state)
{
    const std::vector<uint8_t> rows = FrameRows();
    Image image(kWidth, kHeight, kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        // One memcpy a row rather than one for the whole frame, since the row order is reversed.
        // Copying kPitch bytes is right only because the source rows have no padding.
        for (int32_t row = 0; row < kHeight; ++row)
            std::memcpy(image.GetRowPtr(kHeight - 1 - row), rows.data() + size_t(row) * kPitch, kPitch);
        benchmark::DoNotOptimize(image.GetImageData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMicrosecond);

// Eight entries made on the fake runtime; the request is for the last one.
void BM_GetTempTextureHit(benchmark::State& state)
{
    // Declared first so that it outlives the device and the cache made below.
    FakeRuntimeFolder runtime("copies");
    if (!CreateD3D11Device())
    {
        state.SkipWithError("no fake device");
        return;
    }
    {
        // The inner block ends the cache's life before ShutdownD3D11 runs; without it the cache
        // would be destroyed after the shutdown.
        D3D11TempTextureCache cache;
        for (int32_t i = 1; i <= D3D11TempTextureCache::kEntries; ++i)
            cache.Get(i * 16, 64, 0, false);
        // Equals the width of the eighth entry, 128, with the same height, format and colour flag,
        // so the request matches an entry made above.
        int32_t width = 8 * 16;
        for (auto _ : state)
        {
            // Hides the value from the optimiser, so the look-up cannot be specialised for a known
            // width.
            benchmark::DoNotOptimize(width);
            benchmark::DoNotOptimize(cache.Get(width, 64, 0, false));
        }
    }
    ShutdownD3D11();
}
BENCHMARK(BM_GetTempTextureHit);

// Holds the four values a request is matched on, the result, and the stamp of the last use.
struct PlainEntry
{
    int32_t width, height, format;
    bool srgb;
    void* texture;
    uint32_t stamp;
};

void BM_PlainScanOfEight(benchmark::State& state)
{
    PlainEntry entries[8] = {};
    // Widths run from 16 to 128. The texture field just gets some non-null address, and the scan
    // does not read it.
    for (int32_t i = 0; i < 8; ++i)
        entries[i] = {(i + 1) * 16, 64, 0, false, &entries[i], 0};
    uint32_t counter = 0;
    int32_t width = 8 * 16;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(width);
        PlainEntry* found = nullptr;
        ++counter;
        // The wanted entry is the last, so each round makes seven failed width compares before the
        // hit. The hit also stores the new stamp, so that the loop includes a write for last use.
        for (PlainEntry& entry : entries)
            if (entry.width == width && entry.height == 64 && entry.format == 0 && entry.srgb == false)
            {
                entry.stamp = counter;
                found = &entry;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainScanOfEight);

} // namespace
