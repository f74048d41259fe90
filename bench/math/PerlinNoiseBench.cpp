/*
 * Sums two-dimensional noise over ten million fixed random points, once with the engine's function
 * and once with libnoise. Both loops read one cached coordinate array, and each iteration covers
 * all the points, so the item rate is per noise evaluation.
 */
#include "math/GradientNoise.h"

#include <benchmark/benchmark.h>
#include <libnoise/noise.h>

#include <random>
#include <vector>

// The plane noise over 10^7 points against libnoise's single-octave gradient
// coherent noise at z = 0, the same kind of lattice noise, over the same points.

namespace {

constexpr size_t kPoints = 10000000;

const std::vector<float>& Coordinates()
{
    static std::vector<float> xy;
    if (xy.empty())
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-300.0f, 300.0f);
        // The points are interleaved: point i has x at 2 * i and y at 2 * i + 1.
        xy.resize(2 * kPoints);
        for (float& v : xy)
            v = spread(random);
    }
    return xy;
}

void BM_PerlinNoise2D(benchmark::State& state)
{
    const std::vector<float>& xy = Coordinates();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t i = 0; i < kPoints; ++i)
            sum += PerlinNoise2D(xy[2 * i], xy[2 * i + 1]);
        // Consuming the sum keeps the calls from being removed as unused.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}
BENCHMARK(BM_PerlinNoise2D)->Unit(benchmark::kMillisecond);

void BM_PeerGradientCoherentNoise(benchmark::State& state)
{
    const std::vector<float>& xy = Coordinates();
    for (auto _ : state)
    {
        // A double here, because libnoise returns double and narrowing each value would add work.
        double sum = 0.0;
        for (size_t i = 0; i < kPoints; ++i)
            sum += noise::GradientCoherentNoise3D(xy[2 * i], xy[2 * i + 1], 0.0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}
BENCHMARK(BM_PeerGradientCoherentNoise)->Unit(benchmark::kMillisecond);

} // namespace
