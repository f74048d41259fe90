/*
 * Times the cubemap solve on one synthetic scene: the whole solve, a scalar peer, the mip chain
 * alone and one source at a time. SolveBench lays out the plan, creates textures, a probe volume
 * and layers, and points the rig's context at them. The solving calls work through the rig's
 * scratch memory, which BuildEncodedCubeMapMips then takes together with the context. Since the
 * context holds plain pointers, the SolveBench must stay alive and in place for as long as it is
 * used.
 */
#include "../../../tests/lighting/CubemapSolveBuilder.h"

#include "lighting/kernels/CubemapSolve.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace cubemap_solve_builder;
using lighting_data_builder::Buffer;
using lighting_data_builder::Id;
using lighting_data_builder::MakeFloatBuffer;
using lighting_data_builder::MakeHalfBuffer;

// A 128 x 128 cube: face f is seen through source f (texture encodings 0, 4,
// 5, 2, 6 and a 4 x 4 x 4 probe volume), with albedo, emission, two layers and
// mips; unsolvedShare of the texels are left to the mip chain instead.
struct SolveBench
{
    // The fixed seed gives every benchmark with the same unsolvedShare the same scene.
    explicit SolveBench(double unsolvedShare = 0.0) : rng(7)
    {
        constexpr int32_t n = 128;
        SolvePlan p;
        p.faceSize = n;
        p.sourceCount = 6;
        std::uniform_real_distribution<double> share(0.0, 1.0);
        // Each range list starts with 0 and then gains the end of every span, so entries i and i +
        // 1 bound span i. Sources span groups, groups span clusters and clusters span records.
        // With one group per source and 16 clusters per group, groupRanges becomes 0, 16, 32 and
        // so on up to 96.
        p.sourceRanges.push_back(0);
        p.groupRanges.push_back(0);
        p.clusterRanges.push_back(0);
        for (int32_t f = 0; f < 6; ++f)
        {
            for (int32_t block = 0; block < 16; ++block)
            {
                for (int32_t k = 0; k < n * n / 16; ++k)
                {
                    // A block is 1024 texels, or eight full rows, and the faces are stacked
                    // vertically. Block 2, k = 5 gives t = 2053, which is column 5 and, on face 3,
                    // row 3 * 128 + 16 = 400.
                    const int32_t t = block * (n * n / 16) + k;
                    const uint16_t column = uint16_t(t % n), row = uint16_t(f * n + t / n);
                    // The draw lies in [0, 1), so a share of 0 leaves no texel out and yields 6 *
                    // 16384 = 98,304 records. A share of 0.01 moves about 983 of them to the
                    // unsolved list.
                    if (share(rng) < unsolvedShare)
                    {
                        p.unsolved.push_back({column, row});
                        continue;
                    }
                    CubemapTexelRecord r = MakeRecord(column, row, uint16_t(rng()), uint16_t(rng()));
                    for (int i = 0; i < 3; ++i)
                    {
                        r.boxPosition[i] = uint8_t(rng());
                        r.normal[i] = uint8_t(rng());
                    }
                    p.records.push_back(r);
                }
                // The end is taken from the records actually stored, so it stays right when texels
                // were skipped. Each cluster also needs its one box, 96 in all.
                p.clusterRanges.push_back(int32_t(p.records.size()));
                p.boxes.push_back({0.1f, 0.1f, 0.1f, 1, 0.9f, 0.9f, 0.9f, 1});
            }
            p.groupRanges.push_back(int32_t(p.clusterRanges.size()) - 1);
            p.sourceRanges.push_back(int32_t(p.groupRanges.size()) - 1);
        }
        rig = std::make_unique<SolveRig>(BuildCubemapSolveData(p), 0);
        const uint32_t kinds[5] = {0, 4, 5, 2, 6};
        for (uint32_t kind : kinds)
            textures.push_back(MakeRandomTexture(rng, kind, 64, 64));
        // Addresses are taken only once the vector is complete, because growing it could move the
        // textures.
        for (auto& t : textures)
            texturePointers.push_back(&t.texture);
        // Source 5 has no texture and reads the volume instead. volumePointers mirrors this with
        // null for sources 0 to 4, so each source has exactly one of the two.
        texturePointers.push_back(nullptr);
        // Sized in full before any address is taken, since the cells point into this storage. It
        // holds 4 * 4 * 4 cells with three channels each, 192 groups of four coefficients.
        cellStorage.resize(3 * 64);
        cells.resize(64);
        for (size_t i = 0; i < 64; ++i)
            for (int ch = 0; ch < 3; ++ch)
            {
                cellStorage[3 * i + size_t(ch)] = {1.0f + 0.01f * float(i), 0.1f, -0.2f, 0.15f};
                cells[i].coefficients[ch] = cellStorage[3 * i + size_t(ch)].data();
            }
        volume.cells = cells.data();
        volume.sizeX = volume.sizeY = volume.sizeZ = 4;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(volume.transform, identity, sizeof identity);
        volumePointers.assign(6, nullptr);
        // Points into this object itself, so moving a SolveBench would leave the context with a
        // stale volume address.
        volumePointers[5] = &volume;
        albedo.resize(4 * 6 * n * n);
        emission.resize(albedo.size());
        for (size_t i = 0; i < albedo.size(); ++i)
        {
            albedo[i] = uint8_t(rng());
            // Masked to 0 to 63, while albedo uses the full byte range.
            emission[i] = uint8_t(rng() & 0x3F);
        }
        // Every record gets one row of four values in each layer, so the row count has to follow
        // p.records. One layer stores floats and the other 16-bit halves, which puts both formats
        // into the solve.
        std::vector<std::vector<float>> floats(p.records.size(), std::vector<float>{0.1f, 0.2f, 0.3f, 0.0f});
        std::vector<std::vector<uint16_t>> halves(p.records.size(), std::vector<uint16_t>{0x2E66, 0x3266, 0x34CD, 0});
        layers.push_back(MakeFloatBuffer(Id(1), floats));
        layers.push_back(MakeHalfBuffer(Id(2), halves));
        for (auto& l : layers)
            layerPointers.push_back(reinterpret_cast<const LightingBuffer*>(l.data()));
        // From here on the vectors behind these pointers must not be resized.
        CubemapSolveContext& c = rig->context;
        c.sourceTextures = texturePointers.data();
        c.sourceVolumes = volumePointers.data();
        c.albedo = albedo.data();
        c.emission = emission.data();
        for (float& v : c.emissionIntensity)
            v = 2.0f;
        c.layers = layerPointers.data();
        c.layerCount = 2;
        c.mipFlag = true;
        // Kept because the plan is local to the constructor, while the benchmarks need the count
        // for their item rates.
        records = int64_t(p.records.size());
    }
    std::mt19937 rng;
    std::unique_ptr<SolveRig> rig;
    std::vector<RandomTexture> textures;
    std::vector<const CubemapSourceTexture*> texturePointers;
    std::vector<std::array<float, 4>> cellStorage;
    std::vector<ProbeVolumeCell> cells;
    CubemapSourceVolume volume{};
    std::vector<const CubemapSourceVolume*> volumePointers;
    std::vector<uint8_t> albedo, emission;
    std::vector<Buffer> layers;
    std::vector<const LightingBuffer*> layerPointers;
    int64_t records = 0;
};

// The scene is built once outside the loop, and items are records, so the rate is in solved texels
// and comparable with the scalar peer.
void BM_SolveCubemap(benchmark::State& state)
{
    SolveBench bench;
    for (auto _ : state)
    {
        int32_t elapsed = 0;
        SolveCubemap(&bench.rig->context, bench.rig->scratch.data(), &elapsed);
        benchmark::DoNotOptimize(elapsed);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * bench.records);
}
BENCHMARK(BM_SolveCubemap)->Unit(benchmark::kMillisecond);

// The peer: the tests' scalar reference of the same sources (variant 0 with
// mips, albedo and emission, no transparency: 1), then the same mip chain.
void BM_PeerScalarCubemapSolve(benchmark::State& state)
{
    SolveBench bench;
    const CubemapSolveContext& c = bench.rig->context;
    for (auto _ : state)
    {
        // Clearing the scratch is inside the timed loop and so counts towards the peer's time.
        std::memset(bench.rig->scratch.data(), 0, 64 * 64 * 96);
        for (int32_t s = 0; s < 6; ++s)
            RefSolveSource(c, 1, s, bench.rig->scratch.data());
        BuildEncodedCubeMapMips(&c, bench.rig->scratch.data());
        benchmark::DoNotOptimize(bench.rig->faces[0].data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * bench.records);
}
BENCHMARK(BM_PeerScalarCubemapSolve)->Unit(benchmark::kMillisecond);

// The mip chain alone, 1 % of the texels unsolved.
void BM_BuildCubemapMips(benchmark::State& state)
{
    SolveBench bench(0.01);
    int32_t elapsed = 0;
    SolveCubemap(&bench.rig->context, bench.rig->scratch.data(), &elapsed);
    // A snapshot of the scratch after one full solve, from which every iteration restarts.
    std::vector<Quad> level(bench.rig->scratch.begin(), bench.rig->scratch.end());
    for (auto _ : state)
    {
        // The timer is paused for the restore, so only the mip build is measured and each build
        // begins from the same contents.
        state.PauseTiming();
        std::memcpy(bench.rig->scratch.data(), level.data(), 64 * 64 * 96);
        state.ResumeTiming();
        BuildEncodedCubeMapMips(&bench.rig->context, bench.rig->scratch.data());
        benchmark::DoNotOptimize(bench.rig->faces[0].data());
    }
}
BENCHMARK(BM_BuildCubemapMips)->Unit(benchmark::kMicrosecond);

// One kernel kind on every record of a face: texels per second. Arg: the
// source (0 half, 1 packed float, 2 shared exponent, 3 intensity-chroma,
// 4 RGBM, 5 volume).
void BM_CubemapKernelKind(benchmark::State& state)
{
    SolveBench bench;
    const int32_t source = int32_t(state.range(0));
    cubemap_solve_kernels::DispatchState dispatch{0};
    for (auto _ : state)
    {
        // Calls a single dispatcher directly instead of SolveCubemap, so only the records of the
        // chosen source are worked on.
        cubemap_solve_kernels::kDispatchers[1](&bench.rig->context,
                                               reinterpret_cast<__m128*>(bench.rig->scratch.data()), source,
                                               &dispatch);
        benchmark::DoNotOptimize(bench.rig->faces[0].data());
    }
    // Dividing by 6 is exact because no texel is left unsolved here: each face holds 98,304 / 6 =
    // 16,384 records.
    state.SetItemsProcessed(int64_t(state.iterations()) * bench.records / 6);
}
BENCHMARK(BM_CubemapKernelKind)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
} // namespace
