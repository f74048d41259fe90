#include "core/containers/HashMap.h"
#include "support/BenchScale.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

// The id-to-object registry's shape: InstanceId keys, object pointers, 131072
// expected entries. Our HashMap (Jenkins hash) against the standard map and
// abseil's flat map, each with its own default hash, and again with our hash
// so the tables are compared on equal terms (the standard hash of an int is the
// int itself, which keeps runs of ids close together). Keys are stored-object
// ids (positive, even), looked up in random order.

namespace
{

using InstanceId = int32_t;
struct Object;
// A power of two, for the probes' wrap-around; the smoke run's maps are small.
const int kEntries = BenchSize(131072, 8192);

const std::vector<InstanceId>& Keys()
{
    static const std::vector<InstanceId> keys = []
    {
        std::vector<InstanceId> k(kEntries);
        for (int i = 0; i < kEntries; ++i)
            k[i] = 2 * (i + 1);
        std::shuffle(k.begin(), k.end(), std::mt19937(12345));
        return k;
    }();
    return keys;
}

Object* ValueFor(InstanceId id)
{
    return reinterpret_cast<Object*>(uintptr_t(id) * 64);
}

struct Ours
{
    using Map = HashMap<InstanceId, Object*>;
    static Map Make() { return Map(-1, -2, kEntries); }
};

struct Std
{
    using Map = std::unordered_map<InstanceId, Object*>;
    static Map Make()
    {
        Map map;
        map.reserve(kEntries);
        return map;
    }
};

struct Abseil
{
    using Map = absl::flat_hash_map<InstanceId, Object*>;
    static Map Make()
    {
        Map map;
        map.reserve(kEntries);
        return map;
    }
};

struct StdJenkins
{
    using Map = std::unordered_map<InstanceId, Object*, JenkinsHasher>;
    static Map Make()
    {
        Map map;
        map.reserve(kEntries);
        return map;
    }
};

struct AbseilJenkins
{
    using Map = absl::flat_hash_map<InstanceId, Object*, JenkinsHasher>;
    static Map Make()
    {
        Map map;
        map.reserve(kEntries);
        return map;
    }
};

template <typename Kind> void BM_Find(benchmark::State& state)
{
    const std::vector<InstanceId>& keys = Keys();
    auto map = Kind::Make();
    for (InstanceId id : keys)
        map.insert({id, ValueFor(id)});
    // A second order, so lookups do not walk the insertion order.
    std::vector<InstanceId> probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(777));
    size_t i = 0;
    for (auto _ : state)
    {
        auto found = map.find(probes[i]);
        benchmark::DoNotOptimize(found->second);
        i = (i + 1) & (kEntries - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Kind> void BM_FindMissing(benchmark::State& state)
{
    const std::vector<InstanceId>& keys = Keys();
    auto map = Kind::Make();
    for (InstanceId id : keys)
        map.insert({id, ValueFor(id)});
    size_t i = 0;
    for (auto _ : state)
    {
        // Odd ids are never stored.
        benchmark::DoNotOptimize(map.find(keys[i] + 1) == map.end());
        i = (i + 1) & (kEntries - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// Fills a map sized for the registry and empties it again: one insert and one
// erase per item.
template <typename Kind> void BM_InsertErase(benchmark::State& state)
{
    const std::vector<InstanceId>& keys = Keys();
    for (auto _ : state)
    {
        auto map = Kind::Make();
        for (InstanceId id : keys)
            map.insert({id, ValueFor(id)});
        for (InstanceId id : keys)
            map.erase(id);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kEntries));
}

} // namespace

BENCHMARK(BM_Find<Ours>)->Name("BM_HashMap_Find");
BENCHMARK(BM_Find<Std>)->Name("BM_StdUnorderedMap_Find");
BENCHMARK(BM_Find<Abseil>)->Name("BM_AbslFlatHashMap_Find");
BENCHMARK(BM_Find<StdJenkins>)->Name("BM_StdUnorderedMapJenkins_Find");
BENCHMARK(BM_Find<AbseilJenkins>)->Name("BM_AbslFlatHashMapJenkins_Find");
BENCHMARK(BM_FindMissing<Ours>)->Name("BM_HashMap_FindMissing");
BENCHMARK(BM_FindMissing<Std>)->Name("BM_StdUnorderedMap_FindMissing");
BENCHMARK(BM_FindMissing<Abseil>)->Name("BM_AbslFlatHashMap_FindMissing");
BENCHMARK(BM_FindMissing<StdJenkins>)->Name("BM_StdUnorderedMapJenkins_FindMissing");
BENCHMARK(BM_FindMissing<AbseilJenkins>)->Name("BM_AbslFlatHashMapJenkins_FindMissing");
BENCHMARK(BM_InsertErase<Ours>)->Name("BM_HashMap_InsertErase")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertErase<Std>)->Name("BM_StdUnorderedMap_InsertErase")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertErase<Abseil>)->Name("BM_AbslFlatHashMap_InsertErase")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertErase<StdJenkins>)
    ->Name("BM_StdUnorderedMapJenkins_InsertErase")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertErase<AbseilJenkins>)
    ->Name("BM_AbslFlatHashMapJenkins_InsertErase")
    ->Unit(benchmark::kMicrosecond);

// ---- sizes from 10^3 to 10^7, both tables with the Jenkins hash ---------------------------------------
//
// HashMap<int, int> against abseil's flat map with the same hasher: lookups of
// stored keys in random order, and filling an empty map (growth included) or one
// reserved for the count its caller knows.

namespace
{

struct IntOurs
{
    using Map = HashMap<int32_t, int32_t>;
    static Map Make(size_t expected) { return Map(-1, -2, expected); }
};

struct IntAbseilJenkins
{
    using Map = absl::flat_hash_map<int32_t, int32_t, JenkinsHasher>;
    static Map Make(size_t expected)
    {
        Map map;
        map.reserve(expected);
        return map;
    }
};

const std::vector<int32_t>& SizedKeys(size_t count)
{
    static std::vector<std::pair<size_t, std::vector<int32_t>>> made;
    for (auto& entry : made)
        if (entry.first == count)
            return entry.second;
    std::vector<int32_t> keys(count);
    for (size_t i = 0; i < count; ++i)
        keys[i] = int32_t(2 * (i + 1));
    std::shuffle(keys.begin(), keys.end(), std::mt19937(12345));
    made.push_back({count, std::move(keys)});
    return made.back().second;
}

template <typename Kind> void BM_SizedFind(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const std::vector<int32_t>& keys = SizedKeys(count);
    auto map = Kind::Make(0);
    for (int32_t key : keys)
        map.insert({key, key ^ 0x5A5A});
    std::vector<int32_t> probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(777));
    size_t i = 0;
    int64_t sum = 0;
    for (auto _ : state)
    {
        sum += map.find(probes[i])->second;
        if (++i == count)
            i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// Keys never stored (odd), the same table as BM_SizedFind.
template <typename Kind> void BM_SizedFindMissing(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const std::vector<int32_t>& keys = SizedKeys(count);
    auto map = Kind::Make(0);
    for (int32_t key : keys)
        map.insert({key, key ^ 0x5A5A});
    size_t i = 0;
    int64_t misses = 0;
    for (auto _ : state)
    {
        misses += map.find(keys[i] + 1) == map.end();
        if (++i == count)
            i = 0;
    }
    benchmark::DoNotOptimize(misses);
    state.SetItemsProcessed(state.iterations());
}

// Pointer keys: addresses of 48-byte heap blocks, as the object tables hold.
const std::vector<const void*>& SizedPointers(size_t count, bool stored)
{
    static std::vector<std::pair<size_t, std::vector<const void*>>> made[2];
    for (auto& entry : made[stored])
        if (entry.first == count)
            return entry.second;
    static std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<const void*> keys(count);
    for (size_t i = 0; i < count; ++i)
    {
        blocks.emplace_back(new char[48]);
        keys[i] = blocks.back().get();
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(stored ? 12345 : 54321));
    made[stored].push_back({count, std::move(keys)});
    return made[stored].back().second;
}

struct PointerOurs
{
    using Map = HashMap<const void*, int32_t>;
    static Map Make() { return Map(nullptr, reinterpret_cast<const void*>(1)); }
};

struct PointerAbseilJenkins
{
    using Map = absl::flat_hash_map<const void*, int32_t, JenkinsHasher>;
    static Map Make() { return Map(); }
};

// Each map with its own default hash: ours folds and Jenkins-hashes the
// address, abseil mixes it with its own.
struct PointerAbseil
{
    using Map = absl::flat_hash_map<const void*, int32_t>;
    static Map Make() { return Map(); }
};

template <typename Kind, bool Hit> void BM_SizedPointerFind(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const std::vector<const void*>& keys = SizedPointers(count, true);
    const std::vector<const void*>& probes = Hit ? keys : SizedPointers(count, false);
    auto map = Kind::Make();
    for (const void* key : keys)
        map.insert({key, 1});
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        found += map.find(probes[i]) != map.end();
        if (++i == count)
            i = 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

template <typename Kind, bool Reserved> void BM_SizedInsert(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    const std::vector<int32_t>& keys = SizedKeys(count);
    for (auto _ : state)
    {
        auto map = Kind::Make(Reserved ? count : 0);
        for (int32_t key : keys)
            map.insert({key, key});
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}

} // namespace

static void AtSizes(benchmark::internal::Benchmark* b)
{
    // Filling ten million entries for every case took the smoke run minutes,
    // and two hundred thousand still most of its twelve seconds: it keeps
    // three growing sizes, small ones.
    b->Arg(1000)->Arg(BenchSize(100000, 4000))->Arg(BenchSize(10000000, 16000));
}

BENCHMARK(BM_SizedFind<IntOurs>)->Name("BM_HashMap_FindAtSize")->Apply(AtSizes);
BENCHMARK(BM_SizedFind<IntAbseilJenkins>)->Name("BM_AbslFlatHashMapJenkins_FindAtSize")->Apply(AtSizes);
BENCHMARK(BM_SizedFindMissing<IntOurs>)->Name("BM_HashMap_FindMissingAtSize")->Apply(AtSizes);
BENCHMARK(BM_SizedFindMissing<IntAbseilJenkins>)->Name("BM_AbslFlatHashMapJenkins_FindMissingAtSize")->Apply(AtSizes);
BENCHMARK(BM_SizedPointerFind<PointerOurs, true>)->Name("BM_HashMap_PointerFindAtSize")->Apply(AtSizes);
BENCHMARK(BM_SizedPointerFind<PointerAbseilJenkins, true>)
    ->Name("BM_AbslFlatHashMapJenkins_PointerFindAtSize")
    ->Apply(AtSizes);
BENCHMARK(BM_SizedPointerFind<PointerAbseil, true>)->Name("BM_AbslFlatHashMap_PointerFindAtSize")->Apply(AtSizes);
BENCHMARK(BM_SizedPointerFind<PointerOurs, false>)->Name("BM_HashMap_PointerFindMissingAtSize")->Apply(AtSizes);
BENCHMARK(BM_SizedPointerFind<PointerAbseil, false>)
    ->Name("BM_AbslFlatHashMap_PointerFindMissingAtSize")
    ->Apply(AtSizes);
BENCHMARK(BM_SizedPointerFind<PointerAbseilJenkins, false>)
    ->Name("BM_AbslFlatHashMapJenkins_PointerFindMissingAtSize")
    ->Apply(AtSizes);
BENCHMARK(BM_SizedInsert<IntOurs, false>)->Name("BM_HashMap_InsertGrowing")->Apply(AtSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizedInsert<IntAbseilJenkins, false>)
    ->Name("BM_AbslFlatHashMapJenkins_InsertGrowing")
    ->Apply(AtSizes)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizedInsert<IntOurs, true>)->Name("BM_HashMap_InsertReserved")->Apply(AtSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizedInsert<IntAbseilJenkins, true>)
    ->Name("BM_AbslFlatHashMapJenkins_InsertReserved")
    ->Apply(AtSizes)
    ->Unit(benchmark::kMicrosecond);
