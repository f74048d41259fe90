/*
 * Times SampleTexture on a hand-built sampling block, and a plain loop over the same links and
 * texels. SamplingBenchData writes the block byte by byte, fills a half-float texture and hooks
 * both blocks into a RadiosityCore. One instance, made on first use, serves every benchmark here.
 * The plain loop reads the link table directly, so it depends on the table's layout and on each
 * target having the same number of links.
 */
#include "lighting/kernels/TextureSampling.h"

#include "lighting/runtime/data/LightingBlockMagics.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

// Filtered sampling of a 1024 x 1024 input texture into 10^5 targets of four
// links each, per texel format; the figure is nanoseconds per link. Its peer
// (format 0 only) is the same weighted sum written plainly over Imath's half.

namespace
{
constexpr uint32_t kTextureSize = 1024;
constexpr uint32_t kTargets = 100000;
constexpr uint32_t kLinksPerTarget = 4;

struct SamplingBenchData
{
    std::vector<uint8_t> block;
    std::vector<uint32_t> radiosityWords = std::vector<uint32_t>(8, 0);
    std::vector<uint8_t> texture = std::vector<uint8_t>(size_t(kTextureSize) * kTextureSize * 8);
    std::vector<uint8_t> output;
    RadiosityCore radiosity;
    uint32_t linkTable = 0;

    SamplingBenchData()
    {
        std::mt19937 rng(11);
        const uint32_t links = kTargets * kLinksPerTarget;
        // The 16-bit link counts start at byte 32 and their number is rounded up to a multiple of
        // 8, which keeps the next table on a 16-byte boundary. With 100000 targets nothing is
        // added: links start at 200032, points at 3400032 and starts at 4200032.
        linkTable = 32 + 2 * ((kTargets + 7) & ~7u);
        const uint32_t points = linkTable + 8 * links;
        const uint32_t starts = points + 8 * kTargets;
        // Zero filling matters, as the points table is not written later. The last 16 bytes are
        // padding that samplingBlock.byteSize leaves out.
        block.assign(starts + 8 + 16, 0);
        const uint32_t header[5] = {kTexelSamplingMagic, 2, kTargets, 2, links};
        std::memcpy(block.data(), header, sizeof(header));
        for (uint32_t t = 0; t < kTargets; ++t)
        {
            const uint16_t n = kLinksPerTarget;
            std::memcpy(&block[32 + 2 * t], &n, 2);
        }
        for (uint32_t k = 0; k < links; ++k)
        {
            // A link takes 8 bytes: 16-bit x, 16-bit y, then a float weight. Four weights of 0.25
            // add up to 1 for each target.
            const uint16_t x = uint16_t(rng() % kTextureSize), y = uint16_t(rng() % kTextureSize);
            const float w = 0.25f;
            std::memcpy(&block[linkTable + 8 * k], &x, 2);
            std::memcpy(&block[linkTable + 8 * k + 2], &y, 2);
            std::memcpy(&block[linkTable + 8 * k + 4], &w, 4);
        }
        // A single range that spans all the targets.
        const uint32_t range[2] = {0, kTargets};
        std::memcpy(&block[starts], range, sizeof(range));
        for (size_t i = 0; i < texture.size(); i += 2)
        {
            // Values run from 0 to 9.99 in steps of 0.01, so none is negative or infinite. Formats
            // with 4-byte texels read these same bits in their own way.
            const Imath::half h(float(rng() % 1000) / 100.0f);
            const uint16_t bits = h.bits();
            std::memcpy(&texture[i], &bits, 2);
        }
        radiosityWords[0] = kRadiosityBlockMagic;
        radiosityWords[1] = 37;
        // Width goes in the low 16 bits and height in the high ones; the shift binds tighter than
        // the OR.
        radiosityWords[4] = kTextureSize | kTextureSize << 16;
        radiosity.width = radiosity.height = int32_t(kTextureSize);
        radiosity.radiosityBlock.data = radiosityWords.data();
        radiosity.radiosityBlock.byteSize = 32;
        radiosity.radiosityBlock.blockType = 1;
        radiosity.samplingBlock.data = block.data();
        radiosity.samplingBlock.byteSize = int32_t(block.size() - 16);
        radiosity.samplingBlock.blockType = 27;
        output.assign(32 + 16 * size_t(kTargets) + 16, 0);
    }
    // Both data pointers borrow memory that the vectors own. They are cleared here because this
    // body runs before the members are destroyed, so the RadiosityCore goes away without holding
    // them.
    ~SamplingBenchData()
    {
        radiosity.radiosityBlock.data = nullptr;
        radiosity.samplingBlock.data = nullptr;
    }
    LightingBuffer* Output()
    {
        // Rounds the address up to a multiple of 16: a remainder of 8 adds 8, and the outer modulo
        // turns 16 into 0 for an aligned address. The 16 spare bytes in output pay for the shift.
        void* aligned = output.data() + ((16 - reinterpret_cast<uintptr_t>(output.data()) % 16) % 16);
        return InitValueBuffer(aligned, SystemId{1, 1}, int32_t(kTargets), 0);
    }
};

SamplingBenchData& BenchData()
{
    static SamplingBenchData data;
    return data;
}

// The rate flag divides the link count by the elapsed seconds and the invert flag flips the
// result: 800,000 links in 4 ms give 5 ns.
void PerLink(benchmark::State& state)
{
    // Seconds per link (printed with its SI prefix, n for nanoseconds).
    state.counters["per_link"] = benchmark::Counter(double(state.iterations()) * kTargets * kLinksPerTarget,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SampleTextureFiltered(benchmark::State& state)
{
    SamplingBenchData& data = BenchData();
    LightingBuffer* output = data.Output();
    // The row stride is 8192 bytes for format 0 and 4096 for the others; the texture is allocated
    // for the larger one.
    InputTextureDesc desc{data.texture.data(), {}, int32_t(kTextureSize * (state.range(0) == 0 ? 8 : 4)), 1,
                          1.0f, uint32_t(state.range(0)), 1.0e9f};
    TextureSampleRequest request{output, &desc, &data.radiosity, nullptr, 0.0f};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SampleTexture(&request, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTargets * kLinksPerTarget);
    PerLink(state);
}
BENCHMARK(BM_SampleTextureFiltered)->ArgName("format")->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_PeerPlainWeightedHalfSum(benchmark::State& state)
{
    SamplingBenchData& data = BenchData();
    std::vector<float> out(size_t(kTargets) * 4);
    const Imath::half* texels = reinterpret_cast<const Imath::half*>(data.texture.data());
    for (auto _ : state)
    {
        // Links lie target after target, so one pointer walks the whole table without reading the
        // counts. It returns to the start on each iteration.
        const uint8_t* link = data.block.data() + data.linkTable;
        for (uint32_t t = 0; t < kTargets; ++t)
        {
            float colour[4] = {}, total = 0.0f;
            for (uint32_t l = 0; l < kLinksPerTarget; ++l, link += 8)
            {
                uint16_t x, y;
                float w;
                std::memcpy(&x, link, 2);
                std::memcpy(&y, link + 2, 2);
                std::memcpy(&w, link + 4, 4);
                const Imath::half* texel = texels + 4 * (size_t(y) * kTextureSize + x);
                for (int c = 0; c < 4; ++c)
                    colour[c] += w * float(texel[c]);
                total += w;
            }
            // Dividing by the summed weight normalises the colour; total is 1 with the weights
            // written above, so it can't be zero.
            for (int c = 0; c < 4; ++c)
                out[4 * t + c] = colour[c] / total;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTargets * kLinksPerTarget);
    PerLink(state);
}
BENCHMARK(BM_PeerPlainWeightedHalfSum)->Unit(benchmark::kMillisecond);
} // namespace
