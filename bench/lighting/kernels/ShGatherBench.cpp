/*
 * Builds one synthetic entry section in memory and times RunShGatherL2 and RunShGatherL1 over it,
 * next to a scalar loop that reads the same bytes. ShBench writes the section, the four input
 * buffers and the output arrays, then points data and params at them. The kernel benchmarks pick
 * their variant through blockVariant before the timed loop. The scalar peer walks the section
 * itself, so its fixed byte offsets must follow the layout written for nine weights per item.
 */
#include "../../../tests/lighting/EntrySectionWriter.h"

#include "lighting/kernels/ShGather.h"
#include "lighting/kernels/TextureGather.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
using namespace entry_section_writer;
using lighting_data_builder::Buffer;
using lighting_data_builder::Id;
using lighting_data_builder::MakeFloatBuffer;

// 10^4 entries of 32 items, 8 from each of 4 float inputs of 1024 texels.
struct ShBench
{
    // b is the number of weights per item and of coefficients per channel. The outputs have room
    // for 27 = 3 * 9 floats and 12 = 3 * 4 bytes an entry. data, params and the pointer vectors
    // hold addresses inside this object, so a copy would still refer to the original.
    explicit ShBench(uint8_t b) : coefficients(kEntries * 27, 0.0f), bytes(kEntries * 12, 0)
    {
        SectionPlan plan;
        for (int k = 0; k < 4; ++k)
        {
            plan.inputIds.push_back(Id(uint8_t(20 + k)));
            plan.expectedCounts.push_back(1023);
            std::vector<std::vector<float>> texels;
            for (int i = 0; i < 1024; ++i)
                texels.push_back({0.25f + 0.001f * float(i), 0.5f, 0.75f - 0.0005f * float(i), 1.0f});
            buffers.push_back(MakeFloatBuffer(plan.inputIds.back(), texels));
        }
        for (int e = 0; e < kEntries; ++e)
        {
            EntryPlan p;
            p.weightsPerItem = b;
            p.itemsPerInput = {8, 8, 8, 8};
            // The modulo keeps each index inside the 1024 texels: entry 1, item 2 reads 37 + 202 =
            // 239.
            for (int i = 0; i < 32; ++i)
                p.texelIndex.push_back(uint32_t((e * 37 + i * 101) % 1024));
            // One weight byte per item and coefficient, 288 for b = 9 and 128 for b = 4; the cast
            // wraps the value to 0..255.
            for (int i = 0; i < 32 * b; ++i)
                p.weights.push_back(uint8_t(e * 7 + i * 13));
            p.scales.assign(b, uint16_t(20000 + e % 1000));
            plan.entries.push_back(p);
        }
        section = WriteShEntrySection(plan);
        data.entryCount = kEntries;
        data.coefficientsPerChannel = b;
        data.entryDataWord = 1;
        data.a = LightingDataSection{section.data(), int32_t(section.size), 5, 0};
        for (Buffer& buffer : buffers)
            inputs.push_back(reinterpret_cast<LightingBuffer*>(buffer.data()));
        for (int e = 0; e < kEntries; ++e)
        {
            indices.push_back(e);
            coefficientPtrs.push_back(coefficients.data() + 27 * size_t(e));
            bytePtrs.push_back(bytes.data() + 12 * size_t(e));
        }
        params.Reset();
        params.lightingData = &data;
        params.inputs = inputs.data();
        params.entryCount = kEntries;
        params.entryIndices = indices.data();
        params.coefficientOutputs = coefficientPtrs.data();
    }
    static constexpr int kEntries = 10000;
    Block section;
    LightingDataV30Sections data{};
    std::vector<Buffer> buffers;
    std::vector<LightingBuffer*> inputs;
    std::vector<int32_t> indices;
    std::vector<float> coefficients;
    std::vector<uint8_t> bytes;
    std::vector<float*> coefficientPtrs;
    std::vector<uint8_t*> bytePtrs;
    ShGatherParams params{};
};

// Arg 0: the plain kernel, 1: the fast one.
void BM_RunShGatherL2(benchmark::State& state)
{
    ShBench bench(9);
    bench.data.a.blockVariant = uint16_t(state.range(0));
    for (auto _ : state)
    {
        int32_t elapsed = 0;
        benchmark::DoNotOptimize(RunShGatherL2(&bench.params, &elapsed));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ShBench::kEntries);
}
BENCHMARK(BM_RunShGatherL2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: the same nine sums per channel, one multiply-add at a time over
// the same section, its arrays found as the data describes them.
void BM_PeerScalarShGatherL2(benchmark::State& state)
{
    ShBench bench(9);
    const uint8_t* s = bench.section.data();
    for (auto _ : state)
    {
        for (int e = 0; e < ShBench::kEntries; ++e)
        {
            // Records are 16 bytes apart and the first starts at byte 16, after a gap of one
            // record. The word at byte 12 gives the block's distance from its own record, not from
            // the section start.
            const uint8_t* record = s + 16 * (e + 1);
            int32_t position;
            std::memcpy(&position, record + 12, 4);
            const uint8_t* block = record + position;
            const uint8_t* weights = block;
            // The block opens with 32 * 9 = 288 weight bytes. Nine 16-bit scales take 18 more,
            // padded to 20 so that the 32-bit texel indices start on a multiple of four, at byte
            // 308.
            const uint16_t* scales = reinterpret_cast<const uint16_t*>(block + 288);
            const uint32_t* texel = reinterpret_cast<const uint32_t*>(block + 288 + 20 + 0);
            float sums[27] = {};
            // t runs on across the inputs while i restarts, so input 2 takes items 16 to 23. The
            // fixed 4 and 8 must match itemsPerInput.
            int t = 0;
            for (int k = 0; k < 4; ++k)
            {
                const float* texels = reinterpret_cast<const float*>(bench.inputs[size_t(k)]->Texels());
                for (int i = 0; i < 8; ++i, ++t)
                {
                    const float* x = texels + 4 * texel[t];
                    for (int j = 0; j < 9; ++j)
                    {
                        const float w = (float(weights[9 * t + j]) - sh_gather::kWeightOffsetQ) *
                                        (float(scales[j]) * sh_gather::kWeightScaleG);
                        // Sums lie channel by channel: 0 to 8 for x[0], 9 to 17 for x[1], 18 to 26
                        // for x[2]. The texel's fourth float is not used.
                        sums[j] += x[0] * w;
                        sums[9 + j] += x[1] * w;
                        sums[18 + j] += x[2] * w;
                    }
                }
            }
            std::memcpy(bench.coefficientPtrs[size_t(e)], sums, sizeof(sums));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ShBench::kEntries);
}
BENCHMARK(BM_PeerScalarShGatherL2)->Unit(benchmark::kMillisecond);

// Arg 0: the plain kernel, 1: the fast one; coefficients and bytes written.
void BM_RunShGatherL1(benchmark::State& state)
{
    ShBench bench(4);
    bench.data.a.blockVariant = uint16_t(state.range(0));
    bench.params.byteOutputs = bench.bytePtrs.data();
    for (auto _ : state)
    {
        int32_t elapsed = 0;
        benchmark::DoNotOptimize(RunShGatherL1(&bench.params, &elapsed));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ShBench::kEntries);
}
BENCHMARK(BM_RunShGatherL1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
