/*
 * Times three separate kernels: the texel encoder for several format codes, the probe update in
 * scalar and vectorised form, and the texel upsampler. Each benchmark prepares its input before
 * the timed loop and reuses the same output memory on every iteration. ProbeBench holds the linked
 * tables, buffers and request that the two probe updates share.
 */
#include "../../../tests/lighting/kernels/ProbeTableWriter.h"

#include "lighting/kernels/ProbeUpdate.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/kernels/TexelUpsample.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kCodecColours = 1000000;

// The value codec over a million colours; its peers (Imath half, glm's packed
// floats) run in the same program as BM_PeerImathHalf4 and BM_PeerGlmPacked.
void BM_EncodeTexel(benchmark::State& state)
{
    const uint32_t code = uint32_t(state.range(0));
    std::vector<float> colours(size_t(kCodecColours) * 4);
    // The multiplier scatters the values and the modulo keeps them below 100000. Codes 2 and 6 get
    // colours below 0.3, the others below 100: i = 1 gives 35761, so 0.107 or 35.8.
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = float((i * 2654435761u) % 100000u) * (code == 2 || code == 6 ? 3e-6f : 1e-3f);
    std::vector<uint64_t> out(kCodecColours);
    for (auto _ : state)
    {
        for (int i = 0; i < kCodecColours; ++i)
            out[size_t(i)] = EncodeTexel(_mm_loadu_ps(&colours[size_t(i) * 4]), code, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCodecColours);
}
BENCHMARK(BM_EncodeTexel)->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

// 10^4 probes of 64 entries over two inputs, groups of 8 probes.
struct ProbeBench
{
    // request, probeSet and matched point into this object's other members, so it has to stay
    // where it was constructed.
    probe_tables::ProbeAlignedBytes table, work, output;
    probe_tables::ProbeTestBuffer inputs[2];
    LightingBuffer* matched[2];
    ProbeSetCore probeSet;
    ProbeSolveRequest request{};
    std::vector<float> accumulators;
    static constexpr int kProbes = 10000;
    ProbeBench()
    {
        std::mt19937 rng(1);
        std::vector<probe_tables::ProbeTestGroup> groups;
        // 10000 probes in steps of 8 make 1250 groups; the last argument is the number of the
        // group's first probe, and {32, 32} gives the 64 entries over two inputs.
        for (int p = 0; p < kProbes; p += 8)
            groups.push_back(probe_tables::RandomGroup(rng, 8, {32, 32}, 256, uint32_t(p)));
        std::vector<probe_tables::ProbeTestInput> ins(2);
        for (int j = 0; j < 2; ++j)
        {
            probe_tables::MakeId(ins[j].id, uint8_t(j + 1));
            ins[j].expectedEntries = 256;
            inputs[j].Make(ins[j].id, 256, 0);
            for (uint32_t e = 0; e <= 256; ++e)
            {
                const float v[4] = {float(e % 7) * 0.1f, float(e % 5) * 0.2f, float(e % 3) * 0.3f, 0.01f};
                inputs[j].Set(e, v);
            }
            matched[j] = inputs[j].Get();
        }
        probe_tables::WriteTable(table, groups, ins);
        probeSet.solveTable.data = table.data;
        // The work size is computed from the table's contents, so WriteTable has to come first.
        work.Resize(probe_update::WorkSize(table.data));
        // Room for 27 four-byte floats a probe, enough for three channels of nine coefficients,
        // with space for 8 more probes at the end.
        output.Resize(size_t(kProbes + 8) * 27 * 4);
        accumulators.assign(groups.size() + 1, 0.0f);
        request.probeSet = &probeSet;
        request.groupAccumulators = accumulators.data();
        request.shOutput = reinterpret_cast<float*>(output.data);
        request.outputScale = 1.0f;
    }
};

void BM_ProbeUpdate(benchmark::State& state)
{
    ProbeBench bench;
    const bool vectorised = state.range(0) != 0;
    bench.request.coefficientCount = uint32_t(state.range(1));
    for (auto _ : state)
    {
        // Both forms get identical arguments and write to the same output, so the two timings
        // differ only by the kernel.
        const int32_t n = vectorised ? UpdateProbesVectorised(bench.request, bench.work.data, bench.matched, 0.0f)
                                     : UpdateProbesScalar(bench.request, bench.work.data, bench.matched, 0.0f);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ProbeBench::kProbes);
}
// Args: vectorised, coefficient count.
BENCHMARK(BM_ProbeUpdate)->Args({0, 4})->Args({1, 4})->Args({0, 9})->Args({1, 9})->Unit(benchmark::kMicrosecond);

void BM_UpsampleTexels(benchmark::State& state)
{
    constexpr int32_t kWidth = 512, kRows = 512;
    // Two rows more than are upsampled: the call passes the address of the second row, which
    // leaves one readable row above and one below the 512.
    std::vector<float> image(size_t(kWidth) * (kRows + 2) * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = float(i % 97) / 97.0f;
    std::vector<uint8_t> flags(size_t(kWidth) * kRows, 0xFF), skip(size_t(kWidth) * kRows, 0);
    // Every fifth texel gets half of its flag bits. As 512 is not a multiple of 5, the pattern
    // shifts from row to row: columns 0, 5, 10 in row 0, but 3, 8, 13 in row 1.
    for (size_t i = 0; i < flags.size(); i += 5)
        flags[i] = 0x0F;
    std::vector<uint32_t> out(size_t(2 * kWidth) * (2 * kRows));
    for (auto _ : state)
    {
        UpsampleTexels(out.data(), 2 * kWidth, image.data() + size_t(kWidth) * 4, kWidth, kRows, flags.data(),
                       skip.data(), 0);
        benchmark::ClobberMemory();
    }
    // Items are output texels, four for each input texel.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_UpsampleTexels)->Unit(benchmark::kMillisecond);
} // namespace
