#include "D3D12BenchDevice.h"

#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "images/TextureFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Uploading one 1,024 x 1,024 RGBA level of a texture (the rows repacked to
// the copy footprint's pitch in upload memory, then the copy recorded)
// beside its peer: a memcpy of the same bytes into upload memory. The GPU's
// work is waited for outside the measured time. Skipped where lavapipe or
// vkd3d is missing.

namespace
{

constexpr int32_t kSide = 1024;
constexpr size_t kBytes = size_t(kSide) * kSide * 4;

const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> pixels(kBytes, 0x5A);
    return pixels;
}

void BM_UploadSubresource(benchmark::State& state)
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    if (!device)
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    TextureUploadParameters p = {};
    p.format = kTexFormatR8G8B8A8;
    p.width = kSide;
    p.height = kSide;
    p.depth = 1;
    p.mipCount = 1;
    // The first upload makes the texture; the measured ones fill it again.
    device->UploadTexture2D(1, p, Pixels().data());
    device->FinishAndWait();
    for (auto _ : state)
    {
        device->UploadTexture2D(1, p, Pixels().data());
        state.PauseTiming();
        device->FinishAndWait();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    device->DeleteTexture(1);
    device->FinishAndWait();
}
BENCHMARK(BM_UploadSubresource)->Unit(benchmark::kMicrosecond);

void BM_UploadSubresourcePeerMemcpy(benchmark::State& state)
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    if (!device)
    {
        state.SkipWithError("lavapipe or vkd3d is not installed");
        return;
    }
    for (auto _ : state)
    {
        const UploadAllocation upload = device->Core().GetContext().AllocateUpload(uint32_t(kBytes), 512);
        if (upload.cpu)
            std::memcpy(upload.cpu, Pixels().data(), kBytes);
        benchmark::DoNotOptimize(upload.cpu);
        state.PauseTiming();
        device->FinishAndWait();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_UploadSubresourcePeerMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
