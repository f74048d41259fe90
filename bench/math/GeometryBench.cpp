/*
 * Benchmarks the math library's random generators, strip builder and radix sorter, each next to
 * standard or meshoptimizer code doing comparable work. Inputs come from fixed seeds, and the mesh
 * and the sort keys are cached in function-local statics, so competing benchmarks read the same
 * data. Sums, strip lengths and ranks are passed on to the benchmark library to keep the measured
 * work from being optimised away.
 */
#include "math/RadixSorter.h"
#include "math/Random.h"
#include "math/TriangleStripBuilder.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

// Random numbers against the standard engines, the four-lane state against four
// scalar states, the strip builder against meshoptimizer's stripifier and the
// radix sort against the standard sorts.

namespace {

constexpr int kDraws = 1024;

void BM_RandomState_Next(benchmark::State& state)
{
    // Seeded once, outside the loop, so each iteration continues the sequence where the last one
    // ended.
    RandomState random{};
    random.Seed(1);
    for (auto _ : state)
    {
        // Adding up the draws keeps them all in use; unsigned overflow simply wraps.
        uint32_t sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += random.Next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomState_Next);

template <typename Engine>
void BM_StdEngine(benchmark::State& state)
{
    Engine engine(1);
    for (auto _ : state)
    {
        uint32_t sum = 0;
        // The cast is needed because an engine's result type may be wider than 32 bits.
        // minstd_rand yields values below 2^31 - 1, so its draws carry less than 32 bits each.
        for (int i = 0; i < kDraws; ++i)
            sum += uint32_t(engine());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_StdEngine<std::mt19937>)->Name("BM_Peer_mt19937");
BENCHMARK(BM_StdEngine<std::minstd_rand>)->Name("BM_Peer_minstd_rand");

// Four numbers per step in both.
void BM_RandomState4_Next(benchmark::State& state)
{
    RandomState4 random;
    random.Seed(1);
    for (auto _ : state)
    {
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < kDraws; ++i)
        {
            uint32_t out[4];
            random.Next(out);
            for (int k = 0; k < 4; ++k)
                sum[k] += out[k];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws * 4);
}
BENCHMARK(BM_RandomState4_Next);

void BM_Peer_FourScalarStates(benchmark::State& state)
{
    RandomState random[4];
    // Gives the states the different seeds 1, 368, 735 and 1102, so the four sequences are not
    // copies of one another.
    for (uint32_t k = 0; k < 4; ++k)
        random[k].Seed(1 + 367 * k);
    for (auto _ : state)
    {
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < kDraws; ++i)
            for (int k = 0; k < 4; ++k)
                sum[k] += random[k].Next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws * 4);
}
BENCHMARK(BM_Peer_FourScalarStates);

// A grid of w x w quads, two consistently wound triangles each, in shuffled order.
const std::vector<uint32_t>& GridMesh(uint32_t w)
{
    // Just the last size built is kept. A call with another w rewrites this vector, so a reference
    // from an earlier call then shows the new mesh.
    static std::vector<uint32_t> indices;
    static uint32_t builtFor = 0;
    if (builtFor != w)
    {
        std::vector<std::array<uint32_t, 3>> triangles;
        for (uint32_t y = 0; y < w; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // A row has w + 1 vertices. With w = 32, x = 2 and y = 1, v is 35 and the quad
                // becomes (35, 68, 36) and (36, 68, 69).
                uint32_t v = y * (w + 1) + x;
                triangles.push_back({v, v + w + 1, v + 1});
                triangles.push_back({v + 1, v + w + 1, v + w + 2});
            }
        // The mesh is rebuilt whenever the size changes, and seeding here gives the same triangle
        // order each time, so both strip benchmarks get equal input.
        std::mt19937 random(3);
        std::shuffle(triangles.begin(), triangles.end(), random);
        indices.clear();
        for (const auto& t : triangles)
            indices.insert(indices.end(), t.begin(), t.end());
        builtFor = w;
    }
    return indices;
}

void BM_TriangleStripBuilder(benchmark::State& state)
{
    const std::vector<uint32_t>& indices = GridMesh(uint32_t(state.range(0)));
    size_t length = 0;
    for (auto _ : state)
    {
        // The builder is created inside the loop, so its setup and cleanup count towards the time.
        TriangleStripBuilder builder;
        TriangleStripResult result{};
        // The || stops at a failed Init, so BuildStrips runs only on a builder that was set up. On
        // failure the benchmark reports an error and leaves, since the result cannot be used.
        if (!builder.Init(uint32_t(indices.size() / 3), nullptr, indices.data()) || !builder.BuildStrips(result))
        {
            state.SkipWithError("strip conversion failed");
            return;
        }
        length = result.stripLengths[0];
        benchmark::DoNotOptimize(result.stripIndices);
    }
    state.counters["strip"] = double(length);
    state.SetItemsProcessed(state.iterations() * int64_t(indices.size() / 3));
}
BENCHMARK(BM_TriangleStripBuilder)->Arg(32)->Arg(256);

void BM_Peer_meshopt_stripify(benchmark::State& state)
{
    const uint32_t w = uint32_t(state.range(0));
    const std::vector<uint32_t>& indices = GridMesh(w);
    // Sized once for the worst case, before timing starts.
    std::vector<uint32_t> strip(meshopt_stripifyBound(indices.size()));
    size_t length = 0;
    for (auto _ : state)
    {
        // The grid has (w + 1)² vertices, 1,089 for w = 32. A restart index of 0 tells
        // meshoptimizer to join strips with degenerate triangles, and those extra indices are part
        // of the reported length.
        length = meshopt_stripify(strip.data(), indices.data(), indices.size(), size_t(w + 1) * (w + 1), 0);
        benchmark::DoNotOptimize(strip.data());
    }
    state.counters["strip"] = double(length);
    state.SetItemsProcessed(state.iterations() * int64_t(indices.size() / 3));
}
BENCHMARK(BM_Peer_meshopt_stripify)->Arg(32)->Arg(256);

constexpr uint32_t kSortKeys = 1000000;

const std::vector<uint32_t>& SortKeys()
{
    // The engine fills all 32 bits, so about half of the keys have the top bit set and sort
    // differently as signed and as unsigned.
    static const std::vector<uint32_t> keys = [] {
        std::mt19937 random(5);
        std::vector<uint32_t> k(kSortKeys);
        for (uint32_t& key : k)
            key = random();
        return k;
    }();
    return keys;
}

// A fresh sorter each time: a second sort of the same keys would find them in order.
void BM_RadixSorter(benchmark::State& state)
{
    const std::vector<uint32_t>& keys = SortKeys();
    for (auto _ : state)
    {
        RadixSorter sorter;
        // The benchmark argument, 0 or 1, is the same one that the standard sorts below read as
        // isSigned.
        sorter.Sort(keys.data(), kSortKeys, state.range(0) != 0);
        benchmark::DoNotOptimize(sorter.GetRanks());
    }
    state.SetItemsProcessed(state.iterations() * kSortKeys);
}
BENCHMARK(BM_RadixSorter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same result from the standard sorts: indices ordered by key.
template <bool Stable>
void BM_StdSortRanks(benchmark::State& state)
{
    const std::vector<uint32_t>& keys = SortKeys();
    std::vector<uint32_t> ranks(kSortKeys);
    const bool isSigned = state.range(0) != 0;
    for (auto _ : state)
    {
        // The ranks are reset in each iteration; without this, later iterations would sort an
        // order that is already right. The reset is included in the time.
        std::iota(ranks.begin(), ranks.end(), 0u);
        auto less = [&](uint32_t a, uint32_t b) {
            // Key 0x80000000 shows the difference: as signed it is the smallest value and comes
            // first, as unsigned it falls in the middle of the range.
            return isSigned ? int32_t(keys[a]) < int32_t(keys[b]) : keys[a] < keys[b];
        };
        // Equal keys stay in ascending index order with stable_sort, while sort may place them
        // either way. Among a million random 32-bit keys, roughly a hundred equal pairs are to be
        // expected.
        if (Stable)
            std::stable_sort(ranks.begin(), ranks.end(), less);
        else
            std::sort(ranks.begin(), ranks.end(), less);
        benchmark::DoNotOptimize(ranks.data());
    }
    state.SetItemsProcessed(state.iterations() * kSortKeys);
}
BENCHMARK(BM_StdSortRanks<false>)->Name("BM_Peer_std_sort")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortRanks<true>)->Name("BM_Peer_std_stable_sort")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
