/*
 * Times the id map's search, the word hash, the half conversion and the vector's push against
 * library or hardware counterparts, with the peers in a group fed identical input so that their
 * rates can be compared. Inputs come from fixed seeds and are prepared outside the timed loops;
 * the two search scenes and the float array are function-local statics that several benchmarks
 * share. Results pass through DoNotOptimize so that the compiler cannot drop the work. The
 * allocator is installed by a namespace-scope initializer, which runs before main and so before
 * the first scene is created.
 */
#include "BenchLightingAllocator.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingIdMap.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <map>
#include <random>
#include <vector>

// The runtime base's hot paths beside their natural peers: the id map's
// search against std::lower_bound and std::map, the lookup3 word hash against
// XXH32, the half conversion against Imath and F16C, and the vector's
// push against std::vector.

namespace
{

// The runtime's allocator, installed before the first benchmark runs.
[[maybe_unused]] const bool g_BenchAllocatorInstalled = [] {
    EnsureBenchLightingAllocator();
    return true;
}();

constexpr int kMapKeys = 10000;

// One set of ids held three ways: a sorted vector, the id map and a std::map. In each, an id's
// value or position is its rank in the sorted order, so the benchmarks search the same contents.
struct IdSearchData
{
    std::vector<LightingObjectId> keys;
    std::vector<LightingObjectId> probes;
    LightingIdMap<uint32_t> map;
    std::map<std::array<uint64_t, 2>, uint32_t> tree;

    explicit IdSearchData(int count = kMapKeys)
    {
        std::mt19937_64 random(11);
        for (int i = 0; i < count; ++i)
            keys.push_back(LightingObjectId{random(), random()});
        // std::unique removes only neighbouring duplicates, so the sort has to come first. The
        // sorted order is also what std::lower_bound needs in the peer benchmarks.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (size_t i = 0; i < keys.size(); ++i)
        {
            // Ids go in by ascending order, with the rank as the value: the smallest id gets 0,
            // the next gets 1.
            map.Insert(keys[i], uint32_t(i));
            tree[{keys[i].first, keys[i].second}] = uint32_t(i);
        }
        // Present ids in random order.
        probes = keys;
        // Each look-up is a hit, and the shuffle keeps successive searches from walking
        // neighbouring keys, which would flatter the caches and the branch predictor.
        std::shuffle(probes.begin(), probes.end(), random);
    }
};

// Built on first use, outside the timed loop of whichever benchmark asks first, then reused by the
// others.
IdSearchData& SearchData()
{
    static IdSearchData data;
    return data;
}

void BM_IdMapLowerBound(benchmark::State& state)
{
    IdSearchData& data = SearchData();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(data.map.LowerBound(data.probes[i]));
        // Wraps without a division, which would add to the measured time: with 10,000 probes,
        // index 9999 is followed by 0.
        i = i + 1 == data.probes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_IdMapLowerBound);

void BM_StdLowerBoundPeer(benchmark::State& state)
{
    IdSearchData& data = SearchData();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::lower_bound(data.keys.begin(), data.keys.end(), data.probes[i]));
        i = i + 1 == data.probes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_StdLowerBoundPeer);

// The registries' size the look-up is judged at: 100,000 ids, random present keys.
IdSearchData& LargeSearchData()
{
    static IdSearchData data(100000);
    return data;
}

void BM_IdMapLowerBound100k(benchmark::State& state)
{
    IdSearchData& data = LargeSearchData();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(data.map.LowerBound(data.probes[i]));
        i = i + 1 == data.probes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_IdMapLowerBound100k);

void BM_IdMapFind100k(benchmark::State& state)
{
    IdSearchData& data = LargeSearchData();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(data.map.Find(data.probes[i]));
        i = i + 1 == data.probes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_IdMapFind100k);

void BM_StdLowerBound100kPeer(benchmark::State& state)
{
    IdSearchData& data = LargeSearchData();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::lower_bound(data.keys.begin(), data.keys.end(), data.probes[i]));
        i = i + 1 == data.probes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_StdLowerBound100kPeer);

void BM_IdMapFind(benchmark::State& state)
{
    IdSearchData& data = SearchData();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(data.map.Find(data.probes[i]));
        i = i + 1 == data.probes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_IdMapFind);

void BM_StdMapFindPeer(benchmark::State& state)
{
    IdSearchData& data = SearchData();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(data.tree.find({data.probes[i].first, data.probes[i].second}));
        i = i + 1 == data.probes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_StdMapFindPeer);

constexpr uint32_t kRecordWords = 64;

// The fixed seed gives both hash benchmarks the same 64 words, 256 bytes in all.
std::vector<uint32_t> HashInput()
{
    std::vector<uint32_t> words(kRecordWords);
    std::mt19937 random(3);
    for (uint32_t& w : words)
        w = random();
    return words;
}

void BM_HashWords64(benchmark::State& state)
{
    const std::vector<uint32_t> words = HashInput();
    for (auto _ : state)
    {
        // Letting the address escape on each pass stops the compiler from treating the words as
        // unchanged and hashing them once outside the loop.
        benchmark::DoNotOptimize(words.data());
        benchmark::DoNotOptimize(HashWords(words.data(), kRecordWords, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecordWords * 4);
}
BENCHMARK(BM_HashWords64);

void BM_Xxh32Peer64(benchmark::State& state)
{
    const std::vector<uint32_t> words = HashInput();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(words.data());
        // XXH32 takes its length in bytes while HashWords takes words, hence the factor of 4.
        benchmark::DoNotOptimize(XXH32(words.data(), kRecordWords * 4, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecordWords * 4);
}
BENCHMARK(BM_Xxh32Peer64);

constexpr size_t kHalfCount = 1000000;

const std::vector<float>& HalfInput()
{
    // The lambda fills the million floats once, and the three conversion benchmarks then read the
    // same array.
    static const std::vector<float> values = [] {
        std::vector<float> v(kHalfCount);
        std::mt19937 random(9);
        // The limits lie beyond 65504, the largest finite half, so part of the input overflows.
        // About half of the values are then scaled by 1e-6, to at most 0.07 in magnitude, and
        // those below about 6.1e-5 land in the subnormal range of a half. The converters thus meet
        // their special cases as well as the normal one.
        std::uniform_real_distribution<float> value(-70000.0f, 70000.0f);
        for (float& f : v)
            f = value(random) * (random() % 2 ? 1.0f : 1e-6f);
        return v;
    }();
    return values;
}

void BM_FloatToHalf(benchmark::State& state)
{
    const std::vector<float>& input = HalfInput();
    std::vector<uint16_t> output(kHalfCount);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kHalfCount; ++i)
            output[i] = LightingRuntime::FloatToHalf(input[i]);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kHalfCount));
}
BENCHMARK(BM_FloatToHalf);

void BM_ImathHalfPeer(benchmark::State& state)
{
    const std::vector<float>& input = HalfInput();
    std::vector<uint16_t> output(kHalfCount);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kHalfCount; ++i)
            output[i] = Imath::half(input[i]).bits();
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kHalfCount));
}
BENCHMARK(BM_ImathHalfPeer);

static_assert(kHalfCount % 8 == 0, "the F16C peer converts eight at a time");

// The target attribute enables AVX and F16C for this function alone, so the caller has to check
// the processor first. The count must be a multiple of 8, since each step reads eight floats and
// writes eight halves without a tail loop.
__attribute__((target("avx,f16c"))) void ConvertF16c(const float* input, uint16_t* output, size_t count)
{
    for (size_t i = 0; i < count; i += 8)
    {
        // The unaligned load and store are needed because a std::vector of float or uint16_t does
        // not promise 32-byte or 16-byte alignment.
        const __m128i halves = _mm256_cvtps_ph(_mm256_loadu_ps(input + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), halves);
    }
}

void BM_F16cPeer(benchmark::State& state)
{
    // Executing the conversion on a processor without F16C would raise an illegal instruction, so
    // the benchmark reports itself skipped before reaching the loop.
    if (!__builtin_cpu_supports("f16c"))
    {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const std::vector<float>& input = HalfInput();
    std::vector<uint16_t> output(kHalfCount);
    for (auto _ : state)
    {
        ConvertF16c(input.data(), output.data(), kHalfCount);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kHalfCount));
}
BENCHMARK(BM_F16cPeer);

constexpr uint32_t kPushCount = 1000000;

void BM_LightingVectorPushBack(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The vector starts empty on each pass and nothing is reserved, so growth, the moves it
        // causes and the destruction are all part of the measured time.
        LightingVector<uint32_t> vector;
        for (uint32_t i = 0; i < kPushCount; ++i)
            vector.PushBack(i);
        benchmark::DoNotOptimize(vector.Begin());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPushCount);
}
BENCHMARK(BM_LightingVectorPushBack);

void BM_StdVectorPushBackPeer(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<uint32_t> vector;
        for (uint32_t i = 0; i < kPushCount; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPushCount);
}
BENCHMARK(BM_StdVectorPushBackPeer);

} // namespace
