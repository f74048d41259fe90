/*
 * Times the same batch of 4096 key look-ups through FindObjectProbeRange and through
 * std::lower_bound. Both benchmarks share one fixture, built on first use before the timed loop.
 * It fills the probe object and the peer vector in one pass, so both hold the same keys in the
 * same order. About one query in seven names a stored key, so misses weigh most in both results.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/lighting/LightProbeData.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// The object run look-up over 100 000 sorted object entries, beside
// std::lower_bound over a std::vector of the same key and range pairs.

namespace
{

// Bytes 0 to 7 take the value, low byte first, and byte 8 takes the low eight bits of value * 31.
// KeyOf(10) is the byte 10, seven zeros, then 54, as 310 - 256 = 54.
Hash128 KeyOf(uint64_t value)
{
    Hash128 key{};
    for (int i = 0; i < 8; ++i)
        key.m_Bytes[i] = uint8_t(value >> (8 * i));
    key.m_Bytes[8] = uint8_t(value * 31);
    return key;
}

struct Probes
{
    LightProbeData* data = nullptr;
    std::vector<std::pair<Hash128, std::pair<int32_t, int32_t>>> peer;
    std::vector<Hash128> queries;
};

Probes& GetProbes()
{
    static Probes made = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterLightProbeDataClass();
        GetTypeRegistry()->BuildIdTables();
        Probes out;
        out.data = static_cast<LightProbeData*>(
            CreateObjectOfType(LightProbeData::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        const uint32_t count = BenchSize(100000u, 1000u);
        ProbeCellData& cells = out.data->GetCells();
        // Group i pairs its key with index i and count 1, so the coefficient array sized below
        // needs 64 sets.
        for (uint32_t i = 0; i < 64; ++i)
            cells.groups.PushBack(ProbeGroupRecord{KeyOf(i), int32_t(i), 1});
        out.data->GetCoefficients().ResizeInitialized(64);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Keys ascending by their first word.
            const Hash128 key = KeyOf(uint64_t(i) * 7 + 3);
            cells.objectEntries.PushBack(ProbeObjectEntry{key, int32_t(i % 64), {}});
            out.peer.push_back({key, {int32_t(i % 64), 1}});
        }
        out.data->Validate();
        // Stored keys are 7n + 3. With 100 000 entries, i = 5 gives 39595 = 7 * 5656 + 3 and hits
        // entry 5656, while i = 0 gives 0 and misses.
        for (uint32_t i = 0; i < 4096; ++i)
            out.queries.push_back(KeyOf(uint64_t((i * 7919u) % (count * 7 + 10))));
        return out;
    }();
    return made;
}

void BM_FindObjectProbeRange(benchmark::State& state)
{
    Probes& probes = GetProbes();
    int64_t sum = 0;
    for (auto _ : state)
    {
        for (const Hash128& key : probes.queries)
            sum += probes.data->FindObjectProbeRange(key).first;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.queries.size()));
}
BENCHMARK(BM_FindObjectProbeRange);

void BM_StdLowerBoundPeer(benchmark::State& state)
{
    Probes& probes = GetProbes();
    int64_t sum = 0;
    for (auto _ : state)
    {
        for (const Hash128& key : probes.queries)
        {
            auto found = std::lower_bound(probes.peer.begin(), probes.peer.end(), key,
                                          [](const auto& entry, const Hash128& k) { return Hash128Less(entry.first, k); });
            // lower_bound stops at the first key not less than the query, so equality must still
            // be checked; a miss adds -1.
            sum += found != probes.peer.end() && found->first == key ? found->second.first : -1;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(probes.queries.size()));
}
BENCHMARK(BM_StdLowerBoundPeer);

} // namespace
