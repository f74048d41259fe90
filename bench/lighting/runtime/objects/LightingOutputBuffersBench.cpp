/*
 * Times LightingOutputBuffers::Refresh against plain loops over equal colour, emission and weight
 * data. BenchSources builds the three source arrays, and the installed hooks report their sizes,
 * so the hooks must be in place before the buffers are used. The peer needs no hooks: it reads the
 * same payloads directly and writes to its own vectors.
 */
#include "lighting/runtime/base/BenchLightingAllocator.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"

#include <benchmark/benchmark.h>

#include <Imath/half.h>

#include <cmath>
#include <cstring>
#include <vector>

// Refresh of a 65,536-element system's colour, emission and weight arrays
// against the same loops written plainly with std::sqrt and Imath's half.

namespace
{

constexpr int32_t kBenchElements = 65536;

struct BenchSources
{
    BenchSources()
    {
        // A 32-byte header, the payload, and 16 spare bytes, because Aligned can move the start
        // forward by up to 15.
        colour.assign(32 + kBenchElements * 4 + 16, 0);
        emission.assign(32 + kBenchElements * 8 + 16, 0);
        weight.assign(32 + kBenchElements + 16, 0);
        for (std::vector<uint8_t>* v : {&colour, &emission, &weight})
        {
            uint8_t* array = Aligned(*v);
            // The element count sits at byte 16 of the header.
            std::memcpy(array + 16, &kBenchElements, 4);
        }
        uint8_t* c = Aligned(colour) + 32;
        auto* e = reinterpret_cast<uint16_t*>(Aligned(emission) + 32);
        uint8_t* w = Aligned(weight) + 32;
        for (int32_t i = 0; i < kBenchElements; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                // The cast wraps modulo 256, so i = 40, k = 0 gives 280 - 256 = 24.
                c[i * 4 + k] = uint8_t(i * 7 + k * 31);
                // Values run from -10 to 239.75 in steps of 0.25. The negative ones give the lower
                // clamp something to do.
                e[i * 4 + k] = LightingRuntime::FloatToHalf(float((i + k) % 1000) * 0.25f - 10.0f);
            }
            w[i] = uint8_t(i * 13);
        }
    }
    // Rounds the address up to a multiple of 16: 0x1003 becomes 0x1010, and 0x1010 stays. The
    // result points into v and is lost if v reallocates.
    static uint8_t* Aligned(std::vector<uint8_t>& v)
    {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(v.data()) + 15) & ~uintptr_t(15));
    }
    std::vector<uint8_t> colour, emission, weight;
};

void InstallBenchHooks()
{
    EnsureBenchLightingAllocator();
    LightingIntegrationHooks h{};
    // The sizes include the 32-byte header but not the alignment slack, and are the same for
    // whatever system is asked about. They must follow the allocations in BenchSources.
    h.getColourOutputSize = [](const void*) { return 32 + kBenchElements * 4; };
    h.getHalfOutputSize = [](const void*) { return 32 + kBenchElements * 8; };
    h.getByteOutputSize = [](const void*) { return 32 + kBenchElements; };
    SetLightingIntegrationHooks(&h);
}

void BM_OutputBuffersRefresh(benchmark::State& state)
{
    InstallBenchHooks();
    // Static, because the library may call this function several times while it settles the
    // iteration count; the arrays are then filled only once.
    static BenchSources sources;
    // Only its address is passed on, to stand for the system.
    const int32_t system = 0;
    LightingOutputBuffers buffers;
    buffers.SetSource({nullptr, nullptr, BenchSources::Aligned(sources.colour),
                       BenchSources::Aligned(sources.emission), BenchSources::Aligned(sources.weight), 0},
                      &system);
    for (auto _ : state)
    {
        // The source is set again before each refresh, so the measured time covers both calls.
        buffers.SetSource(buffers.Source(), &system);
        buffers.Refresh(&system, false);
        benchmark::DoNotOptimize(buffers.ColourArray());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBenchElements);
}
BENCHMARK(BM_OutputBuffersRefresh);

void BM_OutputBuffersRefreshPeer(benchmark::State& state)
{
    static BenchSources sources;
    std::vector<uint8_t> colourOut(kBenchElements * 4);
    std::vector<uint16_t> emissionOut(kBenchElements * 4);
    std::vector<uint8_t> weightOut(kBenchElements);
    const uint8_t* c = BenchSources::Aligned(sources.colour) + 32;
    const auto* e = reinterpret_cast<const uint16_t*>(BenchSources::Aligned(sources.emission) + 32);
    const uint8_t* w = BenchSources::Aligned(sources.weight) + 32;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kBenchElements * 4; ++i)
        {
            float v = c[i] / 255.0f;
            // Every fourth byte is the last channel and skips the square and root. For the others
            // the pair returns v, so it adds work but leaves the value alone.
            if ((i & 3) != 3)
                v = std::sqrt(v * v);
            // Adding 0.5 makes the cast round to nearest; byte 255 would reach 255.5 and is
            // capped.
            float scaled = v * 255.0f + 0.5f;
            colourOut[i] = uint8_t(scaled > 255.0f ? 255.0f : scaled);
        }
        for (int32_t i = 0; i < kBenchElements * 4; ++i)
        {
            Imath::half h;
            h.setBits(e[i]);
            float v = float(h);
            // 65504 is the largest finite half. The source values stay far below it, so only the
            // clamp at 0 changes them.
            v = v < 0.0f ? 0.0f : v > 65504.0f ? 65504.0f : v;
            emissionOut[i] = Imath::half(v).bits();
        }
        for (int32_t i = 0; i < kBenchElements; ++i)
        {
            // Scaling down and up again gives back the byte, apart from float error that the
            // rounding below removes.
            float v = (w[i] / 255.0f) * 255.0f;
            v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
            weightOut[i] = uint8_t(v + 0.5f);
        }
        benchmark::DoNotOptimize(colourOut.data());
        benchmark::DoNotOptimize(emissionOut.data());
        benchmark::DoNotOptimize(weightOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBenchElements);
}
BENCHMARK(BM_OutputBuffersRefreshPeer);

} // namespace
