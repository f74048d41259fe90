#include "terrain/Heightmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The patch errors and bounds of a whole 513 x 513 map (1,365 patches: the cost
// of a large edit and of loading old data), against the same bilinear error
// written per sample with std::lerp and no reuse of a cell's coefficients; and
// the interpolated height at 10^6 scattered points, against the same bilinear
// sampling with std::lerp over a float copy of the grid.

namespace
{

constexpr int32_t kSide = 513;

void FillRollingHills(Heightmap& map)
{
    std::vector<float> values(size_t(kSide) * kSide);
    for (int32_t j = 0; j < kSide; ++j)
        for (int32_t i = 0; i < kSide; ++i)
            values[size_t(j) * kSide + i] =
                0.5f + 0.25f * std::sin(float(i) * 0.05f) * std::cos(float(j) * 0.07f) + 0.01f * float((i * 7 + j * 13) % 5);
    map.SetHeights(0, 0, kSide, kSide, values.data(), true);
}

// The peer: every level's patches, each sample predicted on its own.
void PeerPatchData(const std::vector<int16_t>& samples, int32_t levels, std::vector<float>& errors,
                   std::vector<float>& bounds)
{
    const int32_t side = 16 * (1 << levels) + 1;
    size_t index = 0;
    for (int32_t level = 0; level <= levels; ++level)
    {
        const int32_t t = 1 << level, patches = 1 << (levels - level);
        for (int32_t z = 0; z < patches; ++z)
        {
            for (int32_t x = 0; x < patches; ++x, ++index)
            {
                float largest = 0.0f;
                float low = std::numeric_limits<float>::infinity(), high = -low;
                for (int32_t i = 16 * t * x; i <= 16 * t * (x + 1); ++i)
                {
                    for (int32_t j = 16 * t * z; j <= 16 * t * (z + 1); ++j)
                    {
                        const int32_t a = std::min((i / t) * t, 16 * t * (x + 1) - t);
                        const int32_t b = std::min((j / t) * t, 16 * t * (z + 1) - t);
                        const float u = float(i - a) / float(t), v = float(j - b) / float(t);
                        const float s00 = samples[size_t(a) * side + b], s10 = samples[size_t(a + t) * side + b];
                        const float s01 = samples[size_t(a) * side + b + t];
                        const float s11 = samples[size_t(a + t) * side + b + t];
                        const float predicted = std::lerp(std::lerp(s00, s10, u), std::lerp(s01, s11, u), v);
                        const float s = samples[size_t(i) * side + j];
                        largest = std::max(largest, std::fabs(predicted - s));
                        low = std::min(low, s);
                        high = std::max(high, s);
                    }
                }
                errors[index] = level == 0 ? 0.0f : largest / float(kHeightNormalisation);
                bounds[2 * index] = low / float(kHeightNormalisation);
                bounds[2 * index + 1] = high / float(kHeightNormalisation);
            }
        }
    }
}

void BM_UpdatePatchData_Heightmap(benchmark::State& state)
{
    Heightmap map(nullptr);
    map.SetResolution(kSide);
    FillRollingHills(map);
    for (auto _ : state)
    {
        map.UpdatePatchData(0, 0, kSide, kSide, false);
        benchmark::DoNotOptimize(map.GetPatchErrors()[1364]);
    }
}
BENCHMARK(BM_UpdatePatchData_Heightmap)->Unit(benchmark::kMillisecond);

void BM_UpdatePatchData_PeerStdLerp(benchmark::State& state)
{
    Heightmap map(nullptr);
    map.SetResolution(kSide);
    FillRollingHills(map);
    const std::vector<int16_t> samples(map.GetSamples().begin(), map.GetSamples().end());
    std::vector<float> errors(1365), bounds(2730);
    for (auto _ : state)
    {
        PeerPatchData(samples, 5, errors, bounds);
        benchmark::DoNotOptimize(errors[1364]);
    }
}
BENCHMARK(BM_UpdatePatchData_PeerStdLerp)->Unit(benchmark::kMillisecond);

std::vector<float> ScatteredPoints()
{
    std::vector<float> points(2000000);
    uint32_t state = 12345;
    for (float& p : points)
    {
        state = state * 1664525u + 1013904223u;
        p = float(state >> 8) / float(1u << 24);
    }
    return points;
}

void BM_InterpolatedHeight_Heightmap(benchmark::State& state)
{
    Heightmap map(nullptr);
    map.SetResolution(kSide);
    FillRollingHills(map);
    const std::vector<float> points = ScatteredPoints();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t k = 0; k < points.size(); k += 2)
            sum += map.GetInterpolatedHeight(points[k], points[k + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size() / 2));
}
BENCHMARK(BM_InterpolatedHeight_Heightmap)->Unit(benchmark::kMillisecond);

void BM_InterpolatedHeight_PeerStdLerp(benchmark::State& state)
{
    Heightmap map(nullptr);
    map.SetResolution(kSide);
    FillRollingHills(map);
    std::vector<float> grid(map.GetSamples().size());
    for (size_t k = 0; k < grid.size(); ++k)
        grid[k] = float(map.GetSamples()[uint32_t(k)]) / float(kHeightNormalisation) * map.GetScale().y;
    const std::vector<float> points = ScatteredPoints();
    const int32_t last = kSide - 1;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t k = 0; k < points.size(); k += 2)
        {
            const float fx = float(last) * points[k], fz = float(last) * points[k + 1];
            const int32_t i = std::min(int32_t(fx), last - 1), j = std::min(int32_t(fz), last - 1);
            const float tx = fx - float(i), tz = fz - float(j);
            const float* row0 = grid.data() + size_t(i) * kSide + j;
            const float* row1 = row0 + kSide;
            sum += std::lerp(std::lerp(row0[0], row1[0], tx), std::lerp(row0[1], row1[1], tx), tz);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size() / 2));
}
BENCHMARK(BM_InterpolatedHeight_PeerStdLerp)->Unit(benchmark::kMillisecond);

} // namespace
