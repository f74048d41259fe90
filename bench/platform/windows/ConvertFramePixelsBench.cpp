#include "platform/windows/CaptureDevices.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Handing a 1920 x 1080 webcam frame to the texture: the channel reordering
// copy against a plain copy of the same bytes, which bounds it by bandwidth.

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

void BM_ConvertFramePixels(benchmark::State& state)
{
    std::vector<uint8_t> source(kBytes, 0x5A);
    std::vector<uint8_t> destination(kBytes);
    for (auto _ : state)
    {
        ConvertFramePixels(source.data(), destination.data(), kWidth, kHeight, kWidth * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_ConvertFramePixels);

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint8_t> source(kBytes, 0x5A);
    std::vector<uint8_t> destination(kBytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_MemcpyFrame);

} // namespace
