#include "lighting/kernels/ProbeQueries.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// A regular grid of 8 x 8 x 8 probes at the cell centres of the unit cube,
// with its empty-probe bytes (none empty) and the same kind of coefficients.
constexpr int32_t kGridCells = 8;
constexpr uint32_t kGridProbes = kGridCells * kGridCells * kGridCells;

std::vector<float> BenchCoefficients(uint32_t probes)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> sh(size_t(probes) * 3 * kCoefficients);
    for (float& v : sh)
        v = value(rng);
    return sh;
}

struct BenchGridScene
{
    std::vector<uint8_t> grid;
    std::vector<float> sh = BenchCoefficients(kGridProbes);
    ProbeSetCore core;
    ProbeSetInstance set;

    BenchGridScene()
    {
        grid.assign(16 + kGridProbes, 0);
        const uint32_t probes = kGridProbes;
        std::memcpy(grid.data() + 12, &probes, 4);
        core.probeCount = int32_t(kGridProbes);
        core.gridFlag = 1;
        core.gridCells[0] = core.gridCells[1] = core.gridCells[2] = kGridCells;
        core.axes[0][0] = core.axes[1][1] = core.axes[2][2] = 1.0f;
        core.compressedData.data = grid.data();
        core.compressedData.byteSize = int32_t(grid.size());
        core.compressedData.blockType = 18;
        set.probeSet = &core;
        set.coefficientCount = kCoefficients;
        set.shValues = sh.data();
        UpdateProbeSetBounds(set);
    }
    ~BenchGridScene() { core.compressedData.data = nullptr; }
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

// The queries of every point, writing float outputs into `out`.
struct BenchQueries
{
    std::vector<ProbeQuery> queries = std::vector<ProbeQuery>(kQueryPoints);
    std::vector<ProbeInterpolationEntry> weights = std::vector<ProbeInterpolationEntry>(size_t(kQueryPoints) * 8);
    std::vector<float> out = std::vector<float>(size_t(kQueryPoints) * 3 * kCoefficients);
    ProbeQueryRequest request{};

    BenchQueries(const ProbeSetInstance& set, const std::vector<float>& points)
    {
        for (int32_t i = 0; i < kQueryPoints; ++i)
        {
            ProbeQuery& q = queries[i];
            q = ProbeQuery{};
            std::memcpy(q.point, &points[4 * size_t(i)], 16);
            q.red = &out[(3 * size_t(i) + 0) * kCoefficients];
            q.green = &out[(3 * size_t(i) + 1) * kCoefficients];
            q.blue = &out[(3 * size_t(i) + 2) * kCoefficients];
            q.weights = &weights[8 * size_t(i)];
            q.format = probe_queries::kFormatFloat;
            q.weightCapacity = 8;
            q.coefficientCount = kCoefficients;
        }
        request.probeSets = &set;
        request.probeSetCount = 1;
        request.queries = queries.data();
        request.queryCount = kQueryPoints;
        request.force = 1;
    }
};

void RunProbeQueries(benchmark::State& state, const ProbeSetInstance& set)
{
    const std::vector<float> points = BenchPoints();
    BenchQueries batch(set, points);
    for (auto _ : state)
    {
        int32_t time = 0;
        benchmark::DoNotOptimize(EvaluateProbeQueries(&batch.request, &time));
        benchmark::DoNotOptimize(batch.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}

void BM_EvaluateProbeQueriesOctree(benchmark::State& state)
{
    BenchOctreeScene scene;
    RunProbeQueries(state, scene.set);
}
BENCHMARK(BM_EvaluateProbeQueriesOctree)->Unit(benchmark::kMicrosecond);

void BM_EvaluateProbeQueriesGrid(benchmark::State& state)
{
    BenchGridScene scene;
    RunProbeQueries(state, scene.set);
}
BENCHMARK(BM_EvaluateProbeQueriesGrid)->Unit(benchmark::kMicrosecond);

// The peer: the grid path written plainly in scalar code (cell-centred
// probes, one layer at the grid's ends, trilinear weights, the same blend of
// coefficients) over the same grid and points.
void ScalarGridInterpolation(const std::vector<float>& sh, const std::vector<float>& points, std::vector<float>& out)
{
    for (int32_t i = 0; i < kQueryPoints; ++i)
    {
        float f[3];
        int32_t base[3], layers[3];
        for (int a = 0; a < 3; ++a)
        {
            const float t = std::min(std::max(points[4 * size_t(i) + a], 0.0f), 1.0f);
            const float u = t * float(kGridCells) - 0.5f;
            base[a] = std::min(std::max(int32_t(std::floor(u)), 0), kGridCells - 1);
            f[a] = std::max(u - float(base[a]), 0.0f);
            layers[a] = u <= 0.0f || base[a] + 1 >= kGridCells ? 1 : 2;
        }
        float* o = &out[3 * size_t(i) * kCoefficients];
        std::fill(o, o + 3 * kCoefficients, 0.0f);
        for (int j = 0; j < 8; ++j)
        {
            const int d[3] = {j & 1, (j >> 1) & 1, (j >> 2) & 1};
            if (d[0] >= layers[0] || d[1] >= layers[1] || d[2] >= layers[2])
                continue;
            float w = 1.0f;
            for (int a = 0; a < 3; ++a)
                w *= layers[a] == 1 ? 1.0f : (d[a] ? f[a] : 1.0f - f[a]);
            const size_t probe = size_t(base[0] + d[0]) + kGridCells * (size_t(base[1] + d[1]) + kGridCells * size_t(base[2] + d[2]));
            for (uint32_t k = 0; k < 3 * kCoefficients; ++k)
                o[k] += w * sh[probe * 3 * kCoefficients + k];
        }
    }
}

void BM_ScalarGridProbeInterpolation(benchmark::State& state)
{
    const std::vector<float> sh = BenchCoefficients(kGridProbes);
    const std::vector<float> points = BenchPoints();
    std::vector<float> out(size_t(kQueryPoints) * 3 * kCoefficients);
    // Both compute the same lighting, so the figures compare like with like.
    {
        BenchGridScene scene;
        BenchQueries batch(scene.set, points);
        int32_t time = 0;
        EvaluateProbeQueries(&batch.request, &time);
        ScalarGridInterpolation(sh, points, out);
        for (size_t k = 0; k < out.size(); ++k)
            if (std::fabs(out[k] - batch.out[k]) > 1e-4f)
            {
                state.SkipWithError("the scalar grid path disagrees with EvaluateProbeQueries");
                return;
            }
    }
    for (auto _ : state)
    {
        ScalarGridInterpolation(sh, points, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueryPoints);
}
BENCHMARK(BM_ScalarGridProbeInterpolation)->Unit(benchmark::kMicrosecond);
} // namespace
