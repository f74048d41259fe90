/*
 * Times SampleProbeCell over many random cells, then the weighted add of coefficient sets with
 * AddScaled and with an Eigen expression. One random probe set, built on first use from a fixed
 * seed, feeds all three benchmarks. The sampling run goes from a cell record through the snapshot
 * to the mesh and the coefficients, while the two add runs read the coefficient array directly, in
 * order.
 */
#include "core/memory/Allocation.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>

#include <random>
#include <vector>

// Probe sampling per cell over a large probe set, and the 27-float weighted add
// at its heart against the same loop written with Eigen.

namespace
{

// This is the length of the coefficient array, the count given to the snapshot and the modulus for
// random corners, so a drawn corner index stays within the array.
constexpr int kProbeCount = 4096;
// Cell records draw their index modulo this count, which is also the number of tetrahedra pushed,
// so each index names an existing one.
constexpr int kCellCount = 8192;

struct ProbeSet
{
    ProbeTetrahedralMesh mesh{MemoryCategory::Default};
    std::vector<SphericalHarmonics9> coefficients;
    std::vector<ProbeCellRecord> cells;
    LightingSnapshot snapshot;
};

ProbeSet& GetProbeSet()
{
    static ProbeSet set = []
    {
        InitMemoryManager();
        ProbeSet made;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        made.coefficients.resize(kProbeCount);
        for (SphericalHarmonics9& sh : made.coefficients)
            for (float& c : sh.m_Coefficients)
                c = unit(random);
        for (int i = 0; i < kCellCount; ++i)
        {
            ProbeTetrahedron cell{};
            for (int k = 0; k < 4; ++k)
                cell.vertices[k] = int32_t(random() % kProbeCount);
            // Every eighth cell lies on the hull.
            if (i % 8 == 0)
                cell.vertices[3] = kProbeCubicCell;
            // With i % 8 == 0 chosen, 1024 of the 8192 cells carry the marker in place of a fourth
            // corner, so the sampling run meets both kinds of cell.
            made.mesh.tetrahedra.PushBack(cell);
        }
        const int sampled = BenchSize(100000, 1000);
        made.cells.resize(size_t(sampled));
        for (ProbeCellRecord& cell : made.cells)
        {
            cell.index = int32_t(random() % kCellCount);
            float sum = 0.0f;
            for (float& w : cell.weights)
                sum += (w = unit(random));
            // Dividing by the sum makes the weights add up to 1, up to rounding: draws that total
            // 2 are all halved.
            for (float& w : cell.weights)
                w /= sum;
        }
        made.snapshot.tetrahedra = &made.mesh;
        made.snapshot.coefficients = made.coefficients.data();
        made.snapshot.coefficientCount = kProbeCount;
        return made;
    }();
    return set;
}

void BM_SampleProbeCell(benchmark::State& state)
{
    ProbeSet& set = GetProbeSet();
    SphericalHarmonics9 out;
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (const ProbeCellRecord& cell : set.cells)
        {
            SampleProbeCell(set.snapshot, cell, out);
            // Adding one coefficient of each result to a sum that is later passed to DoNotOptimize
            // keeps the samples in use.
            sum += out.m_Coefficients[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(set.cells.size()));
}
BENCHMARK(BM_SampleProbeCell)->Unit(benchmark::kMillisecond);

// Three or four sets into one, as a cell sample does, over the whole probe set.
void BM_AddScaled(benchmark::State& state)
{
    ProbeSet& set = GetProbeSet();
    SphericalHarmonics9 out;
    // The zeroing happens once per run; the timed loop keeps adding to the same set, so no reset
    // is timed.
    out.SetZero();
    for (auto _ : state)
    {
        for (int i = 0; i < kProbeCount; ++i)
            out.AddScaled(set.coefficients[size_t(i)], 0.25f);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kProbeCount);
}
BENCHMARK(BM_AddScaled);

void BM_AddScaled_Eigen(benchmark::State& state)
{
    ProbeSet& set = GetProbeSet();
    SphericalHarmonics9 out;
    out.SetZero();
    // The map is a view of out's own 27 floats, not a copy, so each += below writes straight into
    // out. The fixed size of 27 is known at compile time, as it must match the length of
    // m_Coefficients.
    Eigen::Map<Eigen::Matrix<float, 27, 1>> dst(out.m_Coefficients);
    for (auto _ : state)
    {
        for (int i = 0; i < kProbeCount; ++i)
            dst += Eigen::Map<const Eigen::Matrix<float, 27, 1>>(set.coefficients[size_t(i)].m_Coefficients) * 0.25f;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kProbeCount);
}
BENCHMARK(BM_AddScaled_Eigen);

} // namespace
