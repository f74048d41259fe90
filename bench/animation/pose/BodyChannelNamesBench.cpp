/*
 * Times hash look-ups in the channel name table and in a standard hash map, both fed by the same
 * query list and both adding up the results so that no look-up can be dropped.
 */
#include "animation/pose/BodyChannelNames.h"
#include "core/hash/Crc32.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

// 10^6 look-ups of the 155 channel hashes (and as many unknown ones) in the
// sorted table, against std::unordered_map<uint32_t, int>.

namespace
{

// Puts each known hash next to an altered one, so hits and misses alternate. With 155 names the
// list has 310 entries.
std::vector<uint32_t> Queries()
{
    std::vector<uint32_t> queries;
    for (int32_t i = 0; i < BodyChannelNames::kCount; ++i)
    {
        queries.push_back(CRC32OfString(BodyChannelNames::GetName(i)));
        // Flips a fixed set of bits, so the result always differs from the hash it came from.
        queries.push_back(queries.back() ^ 0x5A5A5A5Au);
    }
    return queries;
}

void BM_BodyChannelFindByHash(benchmark::State& state)
{
    const std::vector<uint32_t> queries = Queries();
    for (auto _ : state)
    {
        int64_t sum = 0;
        // Wraps around the list, going through it over 3000 times per iteration.
        for (int i = 0; i < 1000000; ++i)
            sum += BodyChannelNames::FindByHash(queries[size_t(i) % queries.size()]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BodyChannelFindByHash)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapPeer(benchmark::State& state)
{
    const std::vector<uint32_t> queries = Queries();
    std::unordered_map<uint32_t, int> map;
    for (int32_t i = 0; i < BodyChannelNames::kCount; ++i)
        map.emplace(CRC32OfString(BodyChannelNames::GetName(i)), i);
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (int i = 0; i < 1000000; ++i)
        {
            const auto found = map.find(queries[size_t(i) % queries.size()]);
            // A miss adds -1, so it leaves a trace in the sum like a hit does.
            sum += found == map.end() ? -1 : found->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_UnorderedMapPeer)->Unit(benchmark::kMillisecond);

} // namespace
