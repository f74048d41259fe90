/*
 * Measures two pairs of loops over a square image of 32-bit pixels, one pair filling it and the
 * other turning it upside down. In each pair the first function goes through an ImageRef that
 * borrows the vector's memory, and the second works on the raw words. The vectors are allocated
 * before the timed loop, and both sides report four bytes per pixel, so their rates compare
 * directly.
 */
#include "images/ImageFill.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// Filling and flipping a 4096 x 4096 R8G8B8A8 image against std::fill_n over
// 32-bit words and a row swap with std::swap_ranges.

namespace
{

int32_t Side()
{
    return BenchSize(4096, 64);
}

void OursFill(benchmark::State& state)
{
    const int32_t side = Side();
    std::vector<uint32_t> pixels(size_t(side) * size_t(side));
    const ImageRef image(side, side, side * 4, kTexFormatR8G8B8A8, pixels.data());
    // In memory order these bytes are the little-endian word 0x04030201 that FillN writes, so both
    // fills leave the same pixels. Change one and the other must follow.
    const uint8_t color[4] = {1, 2, 3, 4};
    for (auto _ : state)
    {
        FillImage(image, color, kFillColorChannels | kFillAlphaChannel);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 4);
}

void FillN(benchmark::State& state)
{
    const int32_t side = Side();
    std::vector<uint32_t> pixels(size_t(side) * size_t(side));
    for (auto _ : state)
    {
        std::fill_n(pixels.data(), pixels.size(), 0x04030201u);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 4);
}

void OursFlip(benchmark::State& state)
{
    const int32_t side = Side();
    std::vector<uint32_t> pixels(size_t(side) * size_t(side), 7);
    const ImageRef image(side, side, side * 4, kTexFormatR8G8B8A8, pixels.data());
    for (auto _ : state)
    {
        FlipImageVertically(image);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 4);
}

void SwapRanges(benchmark::State& state)
{
    const int32_t side = Side();
    std::vector<uint32_t> pixels(size_t(side) * size_t(side), 7);
    for (auto _ : state)
    {
        // The rows close in from both ends and stop when they meet: with side 4096 that is 2048
        // swaps, the last between rows 2047 and 2048. An odd side would leave its middle row in
        // place.
        for (int32_t top = 0, bottom = side - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels.data() + size_t(top) * size_t(side), pixels.data() + size_t(top + 1) * size_t(side),
                             pixels.data() + size_t(bottom) * size_t(side));
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 4);
}

} // namespace

BENCHMARK(OursFill)->Unit(benchmark::kMillisecond);
BENCHMARK(FillN)->Unit(benchmark::kMillisecond);
BENCHMARK(OursFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(SwapRanges)->Unit(benchmark::kMillisecond);
