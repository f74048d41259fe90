/*
 * Times three operations of a lighting map, each next to a standard library peer: rebuilding the
 * renderer index, finding a record by id, and reading the map from bytes. One fixture, built on
 * first use, creates the records, builds the index, copies it into a hash map and serializes the
 * map. The order matters, as the hash map is filled from the finished index and the read
 * benchmarks need the finished bytes. The rebuild benchmark writes to the shared map, but from
 * unchanged records.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

// The renderer index rebuild over 100 000 records beside std::stable_sort and
// removal of repeated ids; the binary-search look-up beside
// std::unordered_map::find; the binary read of 100 000 renderer and 10 000
// system records beside a memcpy of the same bytes.

namespace
{

struct Fixture
{
    PrecomputedLightingMap map;
    std::vector<InstanceId> queries;
    std::unordered_map<InstanceId, int32_t> peerMap;
    DynamicArray<uint8_t> stored{MemoryCategory::Default};
};

Fixture& GetFixture()
{
    // The fixture lives on the heap and is bound by reference, so it stays at one address and its
    // destructor does not run at exit.
    static Fixture& made = *[]
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        auto* out = new Fixture;
        const uint32_t renderers = BenchSize(100000u, 1000u);
        // The renderer count must be a multiple of ten. With 1000 there are 100 systems and the
        // last record gets system 99; with 1005 the last five records would name system 100, one
        // past the end.
        const uint32_t systems = renderers / 10;
        std::mt19937 random(7);
        for (uint32_t s = 0; s < systems; ++s)
        {
            PrecomputedLightingSystemRecord system{};
            system.firstRenderer = int32_t(s * 10);
            system.rendererCount = 10;
            out->map.systems.PushBack(system);
        }
        out->map.atlases.PushBack(PrecomputedLightingAtlasRecord{});
        for (uint32_t i = 0; i < renderers; ++i)
        {
            // Ids are even and start at 2, so 0 does not occur. With 100 000 records there are 200
            // 000 possible ids, from 2 to 400 000, and roughly 79 000 of them turn up.
            PrecomputedLightingRendererRecord record{};
            // Some ids repeat, as tiled renderers do.
            record.renderer = InstanceId(random() % (renderers * 2)) * 2 + 2;
            // Matches the ranges set above: record 12345 belongs to system 1234, whose ten records
            // start at 12340.
            record.systemIndex = int32_t(i / 10);
            out->map.renderers.PushBack(record);
        }
        out->map.RebuildRendererIndex();
        for (const auto& pair : out->map.GetRendererIndex())
            out->peerMap.emplace(pair.first, pair.second);
        // Queries copy ids from existing records, so the look-up benchmarks measure hits and not
        // misses.
        for (uint32_t i = 0; i < 4096; ++i)
            out->queries.push_back(out->map.renderers[random() % renderers].renderer);
        ByteArrayBlockCache cache(out->stored);
        BinaryWriter writer(0);
        writer.Init(&cache);
        out->map.Transfer(writer, "m_Map");
        // Finish must come before the fixture is used, since the read and memcpy benchmarks take
        // their length from stored.size().
        writer.Finish();
        return out;
    }();
    return made;
}

void BM_RebuildRendererIndex(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        f.map.RebuildRendererIndex();
        benchmark::DoNotOptimize(f.map.GetRendererIndex().data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.map.renderers.size());
}
BENCHMARK(BM_RebuildRendererIndex);

void BM_StableSortUniquePeer(benchmark::State& state)
{
    Fixture& f = GetFixture();
    // Declared outside the loop so that clear() keeps the capacity and later iterations fill the
    // vector without growing it.
    std::vector<std::pair<InstanceId, int32_t>> pairs;
    for (auto _ : state)
    {
        pairs.clear();
        for (uint32_t i = 0; i < f.map.renderers.size(); ++i)
            pairs.emplace_back(f.map.renderers[i].renderer, int32_t(i));
        // Pairs enter in record order and the sort is stable, so among equal ids the lowest record
        // index comes first and is the one std::unique keeps. Ids 8, 4, 8 become (4,1), (8,0),
        // (8,2) and then (4,1), (8,0).
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.map.renderers.size());
}
BENCHMARK(BM_StableSortUniquePeer);

void BM_FindRendererRecord(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        for (InstanceId id : f.queries)
            benchmark::DoNotOptimize(f.map.FindRendererRecord(id));
    state.SetItemsProcessed(int64_t(state.iterations()) * f.queries.size());
}
BENCHMARK(BM_FindRendererRecord);

void BM_UnorderedMapFindPeer(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
        for (InstanceId id : f.queries)
            benchmark::DoNotOptimize(f.peerMap.find(id));
    state.SetItemsProcessed(int64_t(state.iterations()) * f.queries.size());
}
BENCHMARK(BM_UnorderedMapFindPeer);

void BM_BinaryReadMap(benchmark::State& state)
{
    Fixture& f = GetFixture();
    PrecomputedLightingMap read;
    for (auto _ : state)
    {
        // Source and reader are made anew in each iteration so that every read starts at offset 0.
        // The label and the constructor argument are the same as for the writer in the fixture.
        ByteArrayBlockSource source(f.stored);
        BinaryReader reader(0);
        reader.Init(&source, 0, f.stored.size());
        read.Transfer(reader, "m_Map");
        benchmark::DoNotOptimize(read.renderers.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.stored.size());
}
BENCHMARK(BM_BinaryReadMap);

void BM_MemcpyPeer(benchmark::State& state)
{
    Fixture& f = GetFixture();
    // The vector is zero-filled here, so its memory has been written once before timing starts.
    std::vector<uint8_t> out(f.stored.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), f.stored.data(), f.stored.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read by someone, so the memcpy cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.stored.size());
}
BENCHMARK(BM_MemcpyPeer);

} // namespace
