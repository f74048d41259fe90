/*
 * Times DilateRgba8Pass beside PlainDilatePass, a direct scalar version that serves as the
 * yardstick. Each benchmark builds its own Capture, and the fixed seed gives both the same texels
 * and charts. Every iteration starts again from the same source buffer and a separate destination,
 * and items are counted in texels, so the two rates can be compared directly.
 */
#include "lighting/integration/LightingImageDilation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

// One chart-bound dilation pass over a 1024 x 1024 capture whose charts are
// 32 x 32 squares, a quarter of each covered, against a plain scalar pass
// that tests every neighbour's bounds at every texel.

namespace
{

constexpr int32_t kSide = 1024;
constexpr int32_t kChartSide = 32;

struct Capture
{
    std::vector<uint8_t> texels;
    std::vector<uint32_t> charts;

    Capture() : texels(size_t(kSide) * kSide * 4, 0), charts(size_t(kSide) * kSide)
    {
        std::mt19937 random(5);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
            {
                const size_t i = size_t(y) * kSide + x;
                // Charts are numbered row by row, 32 to a row: texel (40, 70) lies in chart 70 /
                // 32 * 32 + 40 / 32 = 65.
                charts[i] = uint32_t((y / kChartSide) * (kSide / kChartSide) + x / kChartSide);
                // Covered texels draw from 1 to 255, so their alpha is never 0, the value
                // PlainDilatePass takes as uncovered.
                if (x % kChartSide < kChartSide / 2 && y % kChartSide < kChartSide / 2)
                    for (int32_t c = 0; c < 4; ++c)
                        texels[i * 4 + c] = uint8_t(1 + random() % 255);
            }
    }
};

// Fills an uncovered texel from the covered texels of its own chart among its eight neighbours.
// Source and destination must not overlap: in place, a texel filled early in the pass would feed
// the ones after it.
void PlainDilatePass(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                     const uint32_t* charts)
{
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const size_t centre = size_t(y) * width + x;
            // Copied first, so that covered texels and those without a usable neighbour keep their
            // source value.
            std::memcpy(destination + centre * 4, source + centre * 4, 4);
            if (source[centre * 4 + 3] != 0)
                continue;
            uint32_t sums[4] = {0, 0, 0, 0};
            uint32_t count = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                {
                    const int32_t nx = x + dx;
                    const int32_t ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const size_t n = size_t(ny) * width + nx;
                    const uint32_t a = source[n * 4 + 3];
                    // Skipping alpha 0 also drops the centre itself and keeps sums[3] above 0
                    // whenever count is, so the divisions below are defined.
                    if (a == 0 || charts[n] != charts[centre])
                        continue;
                    for (int32_t c = 0; c < 3; ++c)
                        sums[c] += a * source[n * 4 + c];
                    sums[3] += a;
                    ++count;
                }
            if (count == 0)
                continue;
            // Colour is weighted by alpha, while alpha is a plain mean. Reds 100 and 200 with
            // alphas 255 and 85 give (25500 + 17000) / 340 = 125, and alpha 340 / 2 = 170.
            for (int32_t c = 0; c < 3; ++c)
                destination[centre * 4 + c] = uint8_t(sums[c] / sums[3]);
            destination[centre * 4 + 3] = uint8_t(sums[3] / count);
        }
}

void BM_DilateRgba8PassWithCharts(benchmark::State& state)
{
    Capture capture;
    std::vector<uint8_t> a = capture.texels;
    std::vector<uint8_t> b(a.size(), 0);
    for (auto _ : state)
    {
        // Every round dilates the same capture, so the work does not shrink.
        uint8_t* source = a.data();
        uint8_t* destination = b.data();
        DilateRgba8Pass(source, destination, kSide, kSide, kSide, capture.charts.data());
        benchmark::DoNotOptimize(source);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_DilateRgba8PassWithCharts)->Unit(benchmark::kMillisecond);

void BM_PlainScalarDilatePassWithCharts(benchmark::State& state)
{
    Capture capture;
    std::vector<uint8_t> b(capture.texels.size(), 0);
    for (auto _ : state)
    {
        PlainDilatePass(capture.texels.data(), b.data(), kSide, kSide, capture.charts.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_PlainScalarDilatePassWithCharts)->Unit(benchmark::kMillisecond);

} // namespace
