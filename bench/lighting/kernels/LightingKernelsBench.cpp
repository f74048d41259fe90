/*
 * Times texel encoding and the gather solvers for cube maps and lightmaps, with peers built on
 * Imath, glm and plain scalar loops. The encoders and their peers run over one shared set of
 * colours. CubeBench lays out records, input buffers, output faces and scratch once, and the two
 * cube solvers and the scalar peer each build their own from the same recipe, so they do the same
 * amount of work. The lightmap benchmark builds its data inside the function and solves once
 * before timing, since its task carries change values from one solve to the next.
 */
#include "../../../tests/lighting/LightingDataBuilder.h"

#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/kernels/TextureGather.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/packing.hpp>

#include <cstring>
#include <vector>

namespace
{
using namespace lighting_data_builder;

constexpr int kTexels = 1 << 20;

// Values run from 0 to 99.999 in steps of 0.001, none negative: index 1 leaves the remainder 35761
// and gives 35.761.
std::vector<float> BenchColours()
{
    std::vector<float> c(size_t(kTexels) * 4);
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = float((i * 2654435761u) % 100000u) * 1e-3f;
    return c;
}

void BM_EncodeOutputTexel(benchmark::State& state)
{
    const uint32_t encoding = uint32_t(state.range(0));
    const std::vector<float> colours = BenchColours();
    // Eight bytes are set aside for each texel whatever the encoding, which is what four halves
    // need.
    std::vector<uint64_t> row(kTexels);
    for (auto _ : state)
    {
        // The unaligned load is used because a vector of floats does not promise the 16-byte
        // alignment that _mm_load_ps demands.
        for (int i = 0; i < kTexels; ++i)
            EncodeOutputTexel(_mm_loadu_ps(&colours[size_t(i) * 4]), encoding, i, row.data(), 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexels);
}
BENCHMARK(BM_EncodeOutputTexel)->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_PeerImathHalf4(benchmark::State& state)
{
    const std::vector<float> colours = BenchColours();
    std::vector<uint64_t> row(kTexels);
    for (auto _ : state)
    {
        for (int i = 0; i < kTexels; ++i)
        {
            uint16_t h[4];
            for (int c = 0; c < 4; ++c)
                h[c] = Imath::half(colours[size_t(i) * 4 + size_t(c)]).bits();
            std::memcpy(&row[size_t(i)], h, 8);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexels);
}
BENCHMARK(BM_PeerImathHalf4)->Unit(benchmark::kMillisecond);

// Argument 0 packs 11, 11 and 10 bit floats, 1 packs three 9-bit mantissas with a shared 5-bit
// exponent. Both fit 32 bits and have no place for the fourth lane, so it is not read.
void BM_PeerGlmPacked(benchmark::State& state)
{
    const bool sharedExponent = state.range(0) != 0;
    const std::vector<float> colours = BenchColours();
    std::vector<uint32_t> row(kTexels);
    for (auto _ : state)
    {
        for (int i = 0; i < kTexels; ++i)
        {
            const glm::vec3 v(colours[size_t(i) * 4], colours[size_t(i) * 4 + 1], colours[size_t(i) * 4 + 2]);
            row[size_t(i)] = sharedExponent ? glm::packF3x9_E1x5(v) : glm::packF2x11_1x10(v);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTexels);
}
BENCHMARK(BM_PeerGlmPacked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 64 x 64 cube with 8 inputs and 64 samples per record (64 texels each).
struct CubeBench
{
    // Cuts the 6 * 64 * 64 = 24576 texels into 384 records, each one row of a face. The vectors
    // that tasks and inputs point into are filled before their addresses are taken and must not be
    // resized afterwards; for the same reason a copied CubeBench would point into the first one.
    CubeBench()
    {
        constexpr int kInputs = 8, kSamples = 64, kPerRecord = 64;
        std::vector<GatherRecordPlan> records;
        for (int start = 0; start < 6 * 64 * 64; start += kPerRecord)
        {
            GatherRecordPlan r;
            for (int s = 0; s < kSamples; ++s)
            {
                r.sampleWeight.push_back(uint16_t(1000 + s * 97));
                // The modulus keeps each index inside the 1024 texels that every input buffer gets
                // below.
                r.texelIndex.push_back(uint32_t((start + s * 13) % 1024));
            }
            // The counts of a record must add up to its samples: 8 inputs with 8 each make 64.
            r.inputSampleCount.assign(kInputs, uint16_t(kSamples / kInputs));
            // One byte for each pair of texel and sample, 4096 a record. The cast wraps, so k = 9
            // gives 279 - 256 = 23.
            for (int k = 0; k < kPerRecord * kSamples; ++k)
                r.weights.push_back(uint8_t(k * 31));
            for (int k = 0; k < kPerRecord; ++k)
            {
                // Rows run on through all six faces, 0 to 383. Texel 5000 lands in column 8 of row
                // 78, which is row 14 of face 1.
                const int t = start + k;
                r.columns.push_back(uint16_t(t % 64));
                r.rows.push_back(uint16_t(t / 64));
            }
            records.push_back(std::move(r));
        }
        std::vector<std::vector<uint8_t>> ids;
        for (int i = 0; i < kInputs; ++i)
        {
            ids.push_back(Id(uint8_t(i + 1)));
            std::vector<std::vector<float>> texels(1024, std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f});
            buffers.push_back(MakeFloatBuffer(ids.back(), texels));
        }
        data = BuildCubemapGatherData(64, records, ids, std::vector<int32_t>(8, 1023),
                                      std::vector<int32_t>(8, 1024));
        // Taken only after the last push_back, so that no growth of the buffers vector can come
        // between taking an address and using it.
        for (Buffer& b : buffers)
            inputs.push_back(reinterpret_cast<LightingBuffer*>(b.data()));
        // A face at full size takes 64 * 64 * 8 = 32768 bytes. Twice that leaves room behind it
        // for smaller levels, which together add less than a third.
        for (auto& f : faces)
            f.assign((64 * 64 * 2) * 8, 0);
        // In groups of four floats, these are the sizes of the peer's two arrays: 6 * 32 * 32 for
        // the half-size faces and 64 for the weighted samples of one record.
        scratch.resize(6 * 32 * 32 + 64);
        task.encoding = 0;
        task.channelOrder = 1;
        task.outputScale = 1.0f;
        task.mipFlag = 1;
        for (int i = 0; i < 6; ++i)
            task.faces[i] = faces[i].data();
    }
    Block data;
    std::vector<Buffer> buffers;
    std::vector<LightingBuffer*> inputs;
    std::vector<uint8_t> faces[6];
    std::vector<Quad> scratch;
    CubemapGatherTask task{};
};

void BM_SolveCubemapGather(benchmark::State& state)
{
    CubeBench bench;
    for (auto _ : state)
    {
        // The count starts from zero on each pass, so nothing adds up across iterations.
        int32_t count = 0;
        SolveCubemapGather(bench.data.data(), &bench.task, bench.scratch.data(), bench.inputs.data(), &count);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 6 * 64 * 64);
}
BENCHMARK(BM_SolveCubemapGather)->Unit(benchmark::kMillisecond);

// Differs from the benchmark above only in the solver it calls, so the two figures can be set side
// by side.
void BM_SolveCubemapGatherFast(benchmark::State& state)
{
    CubeBench bench;
    for (auto _ : state)
    {
        int32_t count = 0;
        SolveCubemapGatherFast(bench.data.data(), &bench.task, bench.scratch.data(), bench.inputs.data(), &count);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 6 * 64 * 64);
}
BENCHMARK(BM_SolveCubemapGatherFast)->Unit(benchmark::kMillisecond);

// The peer: the same sums as plain scalar loops (float inputs, Half4 out through Imath).
void BM_PeerScalarCubemapGather(benchmark::State& state)
{
    CubeBench bench;
    const uint8_t* block = bench.data.data();
    const GatherDataHeader& header = *reinterpret_cast<const GatherDataHeader*>(block);
    std::vector<float> gather(64 * 4);
    std::vector<float> mip(6 * 32 * 32 * 4);
    for (auto _ : state)
    {
        // The half-size faces are built by adding, so they must be cleared or each pass would pile
        // onto the last.
        std::fill(mip.begin(), mip.end(), 0.0f);
        const GatherRecord* records = GatherRecords(block);
        for (int32_t r = 0; r < header.recordCount; ++r)
        {
            const GatherRecordView view = ViewGatherRecord(records[r], false);
            const int32_t f = records[r].sampleCount;
            // Samples lie grouped by input, and g runs on across the groups: with 8 per input,
            // input 1 owns samples 8 to 15. After both loops g equals the record's sample count.
            int32_t g = 0;
            for (int32_t i = 0; i < header.inputCount; ++i)
                for (int32_t s = 0; s < view.inputSampleCount[i]; ++s, ++g)
                {
                    const float* t = reinterpret_cast<const float*>(bench.inputs[size_t(i)]->Texels()) +
                                     4 * size_t(view.texelIndex[g]);
                    // Brings the 16-bit weight into the range 0 to 1: 1000 becomes about 0.0153.
                    const float w = float(view.sampleWeight[g]) * (1.0f / 65535.0f);
                    for (int c = 0; c < 3; ++c)
                        gather[size_t(g) * 4 + size_t(c)] = t[c] * w;
                    // The fourth lane carries the weight itself, not the texel's own fourth value,
                    // so the sum below also yields the total weight.
                    gather[size_t(g) * 4 + 3] = w;
                }
            const int32_t n = records[r].texelCount;
            for (int32_t k = 0; k < n; ++k)
            {
                // Texel k is the product of row k of the weight matrix, one byte per sample, with
                // the weighted samples. The bytes are used as 0 to 255 without scaling.
                float a[4] = {0, 0, 0, 0};
                for (int32_t j = 0; j < f; ++j)
                    for (int c = 0; c < 4; ++c)
                        a[c] += float(view.weightMatrix[size_t(k) * size_t(f) + size_t(j)]) *
                                gather[size_t(j) * 4 + size_t(c)];
                const int32_t x = view.Coord(0, n)[k], row = view.Coord(1, n)[k];
                // The shift and the mask split the running row into face and row, and hold only
                // for faces of 64: row 78 gives face 1, y 14.
                const int32_t face = row >> 6, y = row & 63;
                uint16_t h[4];
                for (int c = 0; c < 4; ++c)
                {
                    // Negative sums become zero, and so does a NaN, because the comparison is
                    // false for it.
                    const float v = a[c] > 0.0f ? a[c] : 0.0f;
                    h[c] = Imath::half(v).bits();
                    // Each half-size texel averages a 2 x 2 block, a quarter from each. Texels (8,
                    // 14) and (9, 15) both go to (4, 7), index 7 * 32 + 4 = 228 of their face. The
                    // float is added, not its rounded half.
                    mip[(size_t(face) * 1024 + size_t(y >> 1) * 32 + size_t(x >> 1)) * 4 + size_t(c)] +=
                        v * 0.25f;
                }
                std::memcpy(bench.faces[face].data() + size_t(y * 64 + x) * 8, h, 8);
            }
        }
        benchmark::DoNotOptimize(mip.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 6 * 64 * 64);
}
BENCHMARK(BM_PeerScalarCubemapGather)->Unit(benchmark::kMillisecond);

// A 512 x 512 lightmap in records of 64 texels with 32 samples from 4 inputs.
void BM_SolveTextureGather(benchmark::State& state)
{
    // Argument 1 solves with a change threshold of 0, argument 0 with one of 1e9; the inputs stay
    // the same throughout.
    const bool recompute = state.range(0) != 0;
    std::vector<GatherRecordPlan> records;
    for (int start = 0; start < 512 * 512; start += 64)
    {
        GatherRecordPlan r;
        for (int s = 0; s < 32; ++s)
        {
            r.sampleWeight.push_back(uint16_t(2000 + s));
            r.texelIndex.push_back(uint32_t((start / 64 + s) % 256));
        }
        r.inputSampleCount.assign(4, 8);
        r.weights.assign(64 * 32, 3);
        for (int k = 0; k < 64; ++k)
        {
            // Eight records fill a row of 512: the record starting at 576 covers columns 64 to 127
            // of row 1.
            r.columns.push_back(uint16_t((start + k) % 512));
            r.rows.push_back(uint16_t((start + k) / 512));
        }
        records.push_back(std::move(r));
    }
    const Block data = BuildTextureGatherData(512, 512, 4, records);
    std::vector<Buffer> buffers;
    // The first 2 quads, 32 bytes, hold the table of four 8-byte pointers, and the other 32 are
    // the solver's scratch, one for each sample. A fifth input would run the table into the
    // scratch.
    std::vector<Quad> work(2 + 32);
    LightingBuffer** table = reinterpret_cast<LightingBuffer**>(work.data());
    for (int i = 0; i < 4; ++i)
    {
        buffers.push_back(
            MakeFloatBuffer(Id(uint8_t(i)), std::vector<std::vector<float>>(256, {0.5f, 0.5f, 0.5f, 0.01f})));
        // The address is taken while buffers still grows, so it relies on a moved Buffer keeping
        // its storage, as a std::vector does.
        table[i] = reinterpret_cast<LightingBuffer*>(buffers.back().data());
    }
    std::vector<uint8_t> texture(512 * 512 * 8);
    std::vector<float> change(records.size() + 1, 0.0f);
    TextureGatherObject object{data.data(), 0, 0};
    TextureGatherTask task{};
    task.object = &object;
    task.encoding = 0;
    task.channelOrder = 1;
    task.outputScale = 1.0f;
    task.rowStride = 512;
    task.changeThreshold = recompute ? 0.0f : 1e9f;
    task.changeBias = 1.0f;
    task.outputTexels = texture.data();
    task.recordChange = change.data();
    int32_t written = 0;
    // One solve outside the loop, so that the timed ones start from the change values of an
    // earlier solve and not from the zeros.
    SolveTextureGather(&task, data.data(), table, work.data() + 2, &written);
    for (auto _ : state)
    {
        SolveTextureGather(&task, data.data(), table, work.data() + 2, &written);
        benchmark::DoNotOptimize(written);
    }
    // A rate turned upside down gives time per texel: 100 passes of 262144 texels in 0.262 seconds
    // come to about 10 ns.
    state.counters["ns_per_texel"] =
        benchmark::Counter(double(512 * 512) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_record"] =
        benchmark::Counter(double(records.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SolveTextureGather)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace
