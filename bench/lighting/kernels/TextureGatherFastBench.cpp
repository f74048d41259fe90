/*
 * Times the plain and fast texture gather solvers, with and without direction maps, and the fast
 * solver when records are skipped. TextureBench lays out a whole lightmap as gather records,
 * builds the solver data from them and fills a task that points at its own output vectors. Its
 * constructor flags must agree with the solver called later, because byte weights and 4-bit codes
 * are stored differently. Each benchmark sets changeThreshold for itself, and that value decides
 * how much work a solve does.
 */
#include "../../../tests/lighting/LightingDataBuilder.h"

#include "lighting/kernels/TextureGather.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace lighting_data_builder;

// A 512 x 512 lightmap in records of 64 texels with 64 samples from 4
// inputs, in byte weights for the plain solver or 4-bit codes for the fast one.
struct TextureBench
{
    // directional is the number of leading texels in each record that also feed the direction
    // maps; 0 builds the data without any directional part.
    explicit TextureBench(bool nibbles, uint16_t directional = 0)
    {
        std::vector<GatherRecordPlan> records;
        // 512 * 512 / 64 gives 4096 records. Since 64 divides 512, a record stays within one row.
        for (int start = 0; start < 512 * 512; start += 64)
        {
            GatherRecordPlan r;
            r.weightShift = nibbles ? 1 : 0;
            for (int s = 0; s < 64; ++s)
            {
                r.sampleWeight.push_back(uint16_t(2000 + s));
                // Each record starts one texel later than the one before and wraps at the 256
                // texels of an input: record 200, sample 60 reads 260 % 256 = 4.
                r.texelIndex.push_back(uint32_t((start / 64 + s) % 256));
            }
            r.inputSampleCount.assign(4, 16);
            for (int k = 0; k < 64 * 64; ++k)
                r.weights.push_back(uint8_t(nibbles ? 0x93 : 9));
            // Two 4-bit codes share a byte, so the 64 * 64 weights need only 64 * 32 bytes and the
            // rest is cut off.
            if (nibbles)
                r.weights.resize(64 * 32);
            // The first texels of each record also feed the direction maps.
            r.leadingWeightRows = directional;
            for (int k = 0; k < directional * 64; ++k)
                r.directions.push_back(uint8_t(k * 37));
            r.normals.assign(4 * size_t(directional), 200);
            for (int k = 0; k < 64; ++k)
            {
                // start + k is the texel's position counted row by row: 522 becomes column 10, row
                // 1.
                r.columns.push_back(uint16_t((start + k) % 512));
                r.rows.push_back(uint16_t((start + k) / 512));
            }
            records.push_back(std::move(r));
        }
        data = directional ? BuildTextureGatherDataDirectional(512, 512, 4, records, std::vector<uint8_t>(256 * 256, 15))
                           : BuildTextureGatherData(512, 512, 4, records);
        // Extending the storage may move it, so addresses into data are taken only after this
        // line.
        data.storage.push_back(Quad{});
        // The scratch size is asked of the built data, so this has to follow the build. Bytes
        // become 16-byte elements, with 2 + 64 more on top.
        work.resize(2 + size_t(texture_directional::PlaneScratchBytes(data.data()) / 16) + 64);
        for (auto& m : maps)
            m.assign(512 * 512 * 4, 0);
        for (int i = 0; i < 4; ++i)
            buffers.push_back(
                MakeFloatBuffer(Id(uint8_t(i)), std::vector<std::vector<float>>(256, {0.5f, 0.5f, 0.5f, 0.01f})));
        // Addresses are collected in a second loop, once buffers has stopped growing.
        for (int i = 0; i < 4; ++i)
            table[i] = reinterpret_cast<LightingBuffer*>(buffers[size_t(i)].data());
        texture.resize(512 * 512 * 8);
        change.assign(records.size() + 1, 0.0f);
        task.encoding = 0;
        task.channelOrder = 1;
        task.outputScale = 1.0f;
        task.rowStride = 512;
        task.changeBias = 1.0f;
        task.outputTexels = texture.data();
        task.recordChange = change.data();
        recordCount = int64_t(records.size());
    }
    Block data;
    std::vector<Buffer> buffers;
    std::vector<Quad> work;
    LightingBuffer* table[4];
    std::vector<uint8_t> texture;
    std::vector<uint8_t> maps[3];
    std::vector<float> change;
    TextureGatherTask task{};
    int64_t recordCount = 0;
};

// Arg 0: plain solver, 1: fast solver; every record recomputed.
void BM_TextureGatherFastAgainstPlain(benchmark::State& state)
{
    const bool fast = state.range(0) != 0;
    // The same flag picks the weight format here and the solver below; they must change together.
    TextureBench bench(fast);
    bench.task.changeThreshold = 0.0f;
    for (auto _ : state)
    {
        int32_t written = 0;
        if (fast)
            SolveTextureGatherFast(&bench.task, bench.data.data(), bench.table, bench.work.data(), &written);
        else
            SolveTextureGather(&bench.task, bench.data.data(), bench.table, bench.work.data(), &written);
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 512);
}
BENCHMARK(BM_TextureGatherFastAgainstPlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The direction-map forms, all records recomputed, 16 of each record's 64
// texels directional. Arg: 0 plain luminance, 1 plain per channel, 2 fast
// luminance, 3 fast per channel.
void BM_TextureGatherDirectional(benchmark::State& state)
{
    // Bit 1 of the argument selects the fast solver and bit 0 the per-channel form, so 2 is fast
    // luminance and 3 fast per channel.
    const bool fast = state.range(0) >= 2;
    const bool perChannel = state.range(0) & 1;
    TextureBench bench(fast, 16);
    bench.task.changeThreshold = 0.0f;
    bench.task.directionMapStride = 512;
    // The luminance form sets only the first map pointer; the other two keep what task{} gave
    // them.
    for (int m = 0; m < (perChannel ? 3 : 1); ++m)
        bench.task.directionMaps[m] = bench.maps[m].data();
    for (auto _ : state)
    {
        int32_t written = 0;
        if (fast)
            SolveTextureGatherFastDirectional(&bench.task, bench.data.data(), bench.table, bench.work.data(), &written);
        else
            SolveTextureGatherDirectional(&bench.task, bench.data.data(), bench.table, bench.work.data(), &written);
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 512);
}
BENCHMARK(BM_TextureGatherDirectional)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The skipped-record path of the fast solve: the gather and the change test.
void BM_TextureGatherFastSkipped(benchmark::State& state)
{
    TextureBench bench(true);
    int32_t written = 0;
    // One solve before the threshold is raised fills the texture and recordChange, so the timed
    // solves start from the results of an earlier one.
    SolveTextureGatherFast(&bench.task, bench.data.data(), bench.table, bench.work.data(), &written);
    bench.task.changeThreshold = 1e30f;
    for (auto _ : state)
    {
        SolveTextureGatherFast(&bench.task, bench.data.data(), bench.table, bench.work.data(), &written);
        benchmark::DoNotOptimize(written);
    }
    // Items are records here, 4096 a solve, so this rate can't be set beside the per-texel rates
    // above.
    state.SetItemsProcessed(int64_t(state.iterations()) * bench.recordCount);
}
BENCHMARK(BM_TextureGatherFastSkipped)->Unit(benchmark::kMicrosecond);
} // namespace
