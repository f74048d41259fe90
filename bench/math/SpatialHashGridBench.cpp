/*
 * Times filling a spatial hash grid and then searching it, beside std::unordered_map doing the
 * same work. Queries supplies one random cloud in two orders, the first for storing and the second
 * for lookups. Each iteration starts with an empty container, so growth and destruction are part
 * of the measured time.
 */
#include "math/SpatialHashGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

// The spatial hash grid against std::unordered_map under the same 64-bit cell
// keys: store every query of a particle cloud, then look each one up again in
// another order (lookups in insertion order would walk a node map's nodes in
// allocation order).

namespace {

struct Query
{
    Vector3 position;
    Vector3 direction;
};

// Keeps one cloud at a time and rebuilds both orders when count changes. Returned references refer
// to these shared vectors, so a call with another count replaces what earlier callers see. The
// benchmarks ask for both orders with the same count, so their second call leaves the first result
// intact.
const std::vector<Query>& Queries(size_t count, bool shuffled)
{
    static std::vector<Query> queries;
    static std::vector<Query> lookups;
    if (queries.size() != count)
    {
        std::mt19937 random(9);
        std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        queries.resize(count);
        for (Query& q : queries)
            q = {Vector3(spread(random), spread(random), spread(random)),
                 Vector3(unit(random), unit(random), unit(random))};
        // A shuffled copy holds exactly the stored queries, so each lookup asks for a position and
        // direction that were stored.
        lookups = queries;
        std::shuffle(lookups.begin(), lookups.end(), random);
    }
    return shuffled ? lookups : queries;
}

constexpr float kCellSize = 0.5f;

void BM_SpatialHashGrid_StoreFind(benchmark::State& state)
{
    const std::vector<Query>& queries = Queries(size_t(state.range(0)), false);
    const std::vector<Query>& lookups = Queries(size_t(state.range(0)), true);
    for (auto _ : state)
    {
        SpatialHashGrid grid;
        // Each query supplies both the key and the stored vectors, as in the map version.
        for (const Query& q : queries)
            grid.Store(q.position, q.direction, q.position, q.direction, 1, 2, kCellSize);
        uint32_t found = 0;
        Vector3 first, second;
        uint32_t a = 0, b = 0;
        for (const Query& q : lookups)
            found += grid.Find(q.position, q.direction, kCellSize, first, second, a, b);
        benchmark::DoNotOptimize(found);
    }
    // Every query is stored once and looked up once, so 1000 queries count as 2000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SpatialHashGrid_StoreFind)->Arg(1000)->Arg(100000);

void BM_Peer_unordered_map_StoreFind(benchmark::State& state)
{
    const std::vector<Query>& queries = Queries(size_t(state.range(0)), false);
    const std::vector<Query>& lookups = Queries(size_t(state.range(0)), true);
    for (auto _ : state)
    {
        std::unordered_map<uint64_t, SpatialHashGridEntry> map;
        // Assignment through operator[] overwrites, so queries that share a cell key leave one
        // entry, the last.
        for (const Query& q : queries)
            map[GetSpatialCellKey(q.position, q.direction, kCellSize)] =
                SpatialHashGridEntry{q.position, q.direction, 1, 2};
        uint32_t found = 0;
        for (const Query& q : lookups)
        {
            auto it = map.find(GetSpatialCellKey(q.position, q.direction, kCellSize));
            if (it != map.end())
            {
                // Marks the found entry as used, so the lookup has to deliver the data and not
                // just a hit.
                benchmark::DoNotOptimize(it->second);
                ++found;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_Peer_unordered_map_StoreFind)->Arg(1000)->Arg(100000);

} // namespace
