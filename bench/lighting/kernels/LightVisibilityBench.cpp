/*
 * Times two kernels on inputs drawn from fixed seeds: resampling a cube map to a smaller, turned
 * one, and updating cluster visibility for a spherical light. Each benchmark builds its input and
 * asks the library how much working memory the call needs before the loop starts, so that setup
 * stays out of the figure. The request and the visibility set lie over local vectors by raw
 * pointer, so those vectors must not be resized while the loop runs.
 */
#include "../../../tests/lighting/kernels/InputCoreFixture.h"

#include "lighting/kernels/EnvironmentCubeMaps.h"
#include "lighting/kernels/LightVisibility.h"
#include "lighting/kernels/RuntimeQueries.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// 128 x 128 faces to 32 x 32 in Half4, turned 30 degrees about y.
void BM_ResampleCubeMap128To32Turned(benchmark::State& state)
{
    constexpr int32_t source = 128;
    constexpr int32_t target = 32;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> colour(0.0f, 4.0f);
    std::vector<float> faces(size_t(6) * source * source * 4);
    for (float& v : faces)
        v = colour(rng);
    // Half4 takes 8 bytes a texel, so each face is 32 * 32 * 8 = 8192 bytes.
    std::vector<std::vector<uint8_t>> out(6, std::vector<uint8_t>(size_t(target) * target * 8));
    CubeMapResampleRequest request;
    InitCubeMapResampleRequest(&request);
    request.sourceFaces = faces.data();
    request.sourceFaceSize = source;
    request.targetFaceSize = target;
    for (int f = 0; f < 6; ++f)
        request.targetFaces[f] = out[f].data();
    // 0.5236 radians is 30 degrees, which makes c about 0.866 and s about 0.5.
    const float c = std::cos(0.5236f);
    const float s = std::sin(0.5236f);
    const float turn[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    std::memcpy(request.transform, turn, sizeof(turn));
    // Asked for last, because the size is worked out from the filled request.
    std::vector<uint8_t> work(size_t(GetResampleWorkSize(&request)));
    for (auto _ : state)
    {
        int32_t time = 0;
        benchmark::DoNotOptimize(ResampleCubeMap(&request, work.data(), &time));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 6 * target * target);
}
BENCHMARK(BM_ResampleCubeMap128To32Turned)->Unit(benchmark::kMillisecond);

// 10^5 sample points in 100 clusters of 250 groups, a sphere over about half.
void BM_UpdateClusterVisibilitySphere100kPoints(benchmark::State& state)
{
    InputCoreFixture core(std::vector<uint8_t>(100, 250));
    uint32_t totals = 0;
    // Byte 64 of the core holds the offset of a table of running group totals. It takes 101
    // entries, one more than there are clusters, so that cluster c spans entries c and c + 1:
    // cluster 2 runs from 500 to 750.
    std::memcpy(&totals, core.Bytes() + 64, 4);
    for (uint32_t c = 0; c <= 100; ++c)
        core.Put(totals + 4 * c, 250 * c);
    std::mt19937 rng(5);
    // Four points for each of the 25000 groups. The cast keeps the low byte, so coordinates run
    // from 0 to 255.
    for (uint32_t i = 0; i < 100000; ++i)
        for (int a = 0; a < 3; ++a)
            core.Point(i)[a] = uint8_t(rng());
    // The 16 spare bytes let the start move up to a multiple of 16: an address ending in
    // hexadecimal 8 moves by 8, and an aligned one by 16 % 16 = 0.
    std::vector<uint8_t> memory(size_t(GetLightVisibilitySetSize(&core.input, 1)) + 16);
    uint8_t* aligned = memory.data() + ((16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16);
    LightVisibilitySet* set = CreateLightVisibilitySet(aligned, &core.input, 1);
    if (!set)
    {
        state.SkipWithError("the set was refused");
        return;
    }
    VisibilityLight light{};
    for (int i = 0; i < 4; ++i)
        light.transform[5 * i] = 1.0f;
    // Elements 12 to 14 are the translation; the loop above has set the diagonal, elements 0, 5,
    // 10 and 15, to one.
    light.transform[12] = 50.0f;
    light.transform[13] = 1.0f;
    light.transform[14] = 128.0f;
    light.value = 0.75f;
    light.extent[0] = 60.0f;
    for (auto _ : state)
    {
        UpdateClusterVisibilitySphere(core.input, *set, light);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_UpdateClusterVisibilitySphere100kPoints)->Unit(benchmark::kMicrosecond);
} // namespace
