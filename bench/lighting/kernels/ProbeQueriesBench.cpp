#include "lighting/kernels/ProbeQueries.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int32_t kQueryPoints = 10000;
constexpr uint32_t kCoefficients = 4;

// An octree of one subdivided root over the unit cube: 8 x 8 corner probes.
struct BenchOctreeScene
{
    std::vector<uint8_t> octree;
    std::vector<float> sh;
    ProbeSetCore core;
    ProbeSetInstance set;

    BenchOctreeScene()
    {
        const uint16_t nodes = 1;
        octree.assign(20 + 288 * nodes, 0);
        std::memcpy(octree.data() + 8, &nodes, 2);
        for (uint32_t o = 0; o < 8; ++o)
        {
            const uint16_t next = 0xFFFF, level = 0;
            std::memcpy(octree.data() + 20 + 36 * o + 32, &next, 2);
            std::memcpy(octree.data() + 20 + 36 * o + 34, &level, 2);
            for (uint32_t c = 0; c < 8; ++c)
            {
                const uint32_t probe = 8 * o + c;
                std::memcpy(octree.data() + 20 + 36 * o + 4 * c, &probe, 4);
            }
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        sh.resize(64 * 3 * kCoefficients);
        for (float& v : sh)
            v = value(rng);
        core.probeCount = 64;
        core.axes[0][0] = core.axes[1][1] = core.axes[2][2] = 1.0f;
        core.compressedData.data = octree.data();
        core.compressedData.byteSize = int32_t(octree.size());
        core.compressedData.blockType = 17;
        set.probeSet = &core;
        set.coefficientCount = kCoefficients;
        set.shValues = sh.data();
        UpdateProbeSetBounds(set);
    }
    ~BenchOctreeScene() { core.compressedData.data = nullptr; }
};

std::vector<float> BenchPoints()
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> in(0.01f, 0.99f);
    std::vector<float> points(size_t(kQueryPoints) * 4, 1.0f);
    for (int32_t i = 0; i < kQueryPoints; ++i)
        for (int a = 0; a < 3; ++a)
            points[4 * size_t(i) + a] = in(rng);
    return points;
}

void BM_EvaluateProbeQueriesOctree(benchmark::State& state)
{
    BenchOctreeScene scene;
    const std::vector<float> points = BenchPoints();
    std::vector<ProbeQuery> queries(kQueryPoints);
    std::vector<ProbeInterpolationEntry> weights(size_t(kQueryPoints) * 8);
    std::vector<float> out(size_t(kQueryPoints) * 3 * kCoefficients);
    for (int32_t i = 0; i < kQueryPoints; ++i)
    {
        ProbeQuery& q = queries[i];
        std::memcpy(q.point, &points[4 * size_t(i)], 16);
        q.red = &out[(3 * size_t(i) + 0) * kCoefficients];
        q.green = &out[(3 * size_t(i) + 1) * kCoefficients];
        q.blue = &out[(3 * size_t(i) + 2) * kCoefficients];
        q.weights = &weights[8 * size_t(i)];
        q.format = probe_queries::kFormatFloat;
        q.weightCapacity = 8;
        q.coefficientCount = kCoefficients;
    }
    ProbeQueryRequest request{};
    request.probeSets = &scene.set;
    request.probeSetCount = 1;
    request.queries = queries.data();
    request.queryCount = kQueryPoints;
    request.force = 1;
    for (auto _ : state)
    {
        int32_t time = 0;
        benchmark::DoNotOptimize(EvaluateProbeQueries(&request, &time));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}
BENCHMARK(BM_EvaluateProbeQueriesOctree)->Unit(benchmark::kMicrosecond);

// The peer: a plain scalar regular-grid interpolation, 8 x 8 x 8 probes over
// the unit cube, trilinear weights and the same blend of coefficients.
void BM_ScalarGridProbeInterpolation(benchmark::State& state)
{
    constexpr int32_t cells = 7;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> sh(size_t(512) * 3 * kCoefficients);
    for (float& v : sh)
        v = value(rng);
    const std::vector<float> points = BenchPoints();
    std::vector<float> out(size_t(kQueryPoints) * 3 * kCoefficients);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kQueryPoints; ++i)
        {
            float u[3];
            int32_t base[3];
            for (int a = 0; a < 3; ++a)
            {
                u[a] = points[4 * size_t(i) + a] * float(cells);
                base[a] = std::min(int32_t(std::floor(u[a])), cells - 1);
                u[a] -= float(base[a]);
            }
            float* o = &out[3 * size_t(i) * kCoefficients];
            std::fill(o, o + 3 * kCoefficients, 0.0f);
            for (int j = 0; j < 8; ++j)
            {
                const int dx = j & 1, dy = (j >> 1) & 1, dz = (j >> 2) & 1;
                const float w = (dx ? u[0] : 1 - u[0]) * (dy ? u[1] : 1 - u[1]) * (dz ? u[2] : 1 - u[2]);
                const size_t probe = size_t(base[0] + dx) + 8 * size_t(base[1] + dy) + 64 * size_t(base[2] + dz);
                for (uint32_t k = 0; k < 3 * kCoefficients; ++k)
                    o[k] += w * sh[probe * 3 * kCoefficients + k];
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}
BENCHMARK(BM_ScalarGridProbeInterpolation)->Unit(benchmark::kMicrosecond);
} // namespace
