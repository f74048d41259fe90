#include "math/TriangleStripConversion.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cstdint>
#include <random>
#include <vector>

// Strip to triangle list over 10^6 indices against meshoptimizer's unstripify.
// The strip is a grid strip with a degenerate joint every 64 indices, as the
// terrain and particle strips have.

namespace
{

constexpr uint32_t kIndexCount = 1000000;

const std::vector<uint16_t>& Strip()
{
    static const std::vector<uint16_t> strip = [] {
        std::vector<uint16_t> s;
        s.reserve(kIndexCount);
        std::mt19937 random(5);
        uint16_t base = 0;
        while (s.size() < kIndexCount)
        {
            if (s.size() % 64 == 62)
            {
                // A joint: the last index again and the next strip's first twice.
                s.push_back(s.back());
                base = uint16_t(random() % 60000);
                s.push_back(base);
                continue;
            }
            s.push_back(uint16_t(base + (s.size() % 64)));
        }
        return s;
    }();
    return strip;
}

void BM_StripToTriangles16(benchmark::State& state)
{
    const std::vector<uint16_t>& strip = Strip();
    std::vector<uint16_t> out(3 * kIndexCount);
    for (auto _ : state)
    {
        uint16_t* end = StripToTriangles16(strip.data(), kIndexCount, out.data());
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIndexCount);
}
BENCHMARK(BM_StripToTriangles16);

void BM_MeshoptUnstripify(benchmark::State& state)
{
    const std::vector<uint16_t>& strip = Strip();
    std::vector<uint16_t> out(meshopt_unstripifyBound(kIndexCount));
    for (auto _ : state)
    {
        size_t written = meshopt_unstripify(out.data(), strip.data(), kIndexCount, uint16_t(~0u));
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIndexCount);
}
BENCHMARK(BM_MeshoptUnstripify);

} // namespace
