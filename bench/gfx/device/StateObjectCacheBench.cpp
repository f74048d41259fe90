/*
 * Builds 64 distinct blend descriptions once and looks them up from 8 threads, in a
 * StateObjectCache and in an unordered_map under a shared_mutex. Both containers are
 * function-local statics filled on first use from the same Descriptions vector, so the threads
 * share them and the timed look-ups are hits. They are allocated once and kept until the process
 * ends.
 */
#include "gfx/device/StateObjectCache.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// Look-ups of published state descriptions from 8 threads: the cache's
// lock-free read map against a standard map behind a reader-writer lock.

namespace
{

constexpr int kDescriptions = 64;

std::vector<BlendStateDescription> MakeDescriptions()
{
    std::vector<BlendStateDescription> descriptions(kDescriptions);
    for (int i = 0; i < kDescriptions; ++i)
    {
        BlendStateDescription& d = descriptions[size_t(i)];
        // The peer's keys are copies of the raw bytes, so the bytes are cleared before the fields
        // are set.
        std::memset(&d, 0, sizeof(d));
        for (BlendStateDescription::Target& target : d.targets)
            target = {1, 0, 1, 0, 0, 0, 15, 0};
        // The pair (i % 11, i / 11) differs for each i: 25 gives 3 and 2, 63 gives 8 and 5.
        d.targets[0].sourceColor = uint8_t(i % 11);
        d.targets[1].destinationColor = uint8_t(i / 11);
    }
    return descriptions;
}

const std::vector<BlendStateDescription>& Descriptions()
{
    static const std::vector<BlendStateDescription> descriptions = MakeDescriptions();
    return descriptions;
}

StateObjectCache& PublishedCache()
{
    // The language holds other threads at this static until the first caller has filled and
    // published the cache.
    static StateObjectCache* cache = []
    {
        auto* made = new StateObjectCache;
        for (const BlendStateDescription& d : Descriptions())
            made->GetBlendState(&d);
        made->Publish();
        return made;
    }();
    return *cache;
}

struct KeyHash
{
    size_t operator()(const StateObjectKey<sizeof(BlendStateDescription)>& key) const
    {
        return StateObjectKeyHasher()(key);
    }
};

struct LockedMap
{
    std::shared_mutex lock;
    std::unordered_map<StateObjectKey<sizeof(BlendStateDescription)>, const BlendStateDescription*, KeyHash> map;
};

LockedMap& PeerMap()
{
    static LockedMap* peer = []
    {
        auto* made = new LockedMap;
        for (const BlendStateDescription& d : Descriptions())
        {
            StateObjectKey<sizeof(BlendStateDescription)> key;
            std::memcpy(key.bytes, &d, sizeof(d));
            made->map.emplace(key, new BlendStateDescription(d));
        }
        return made;
    }();
    return *peer;
}

void BM_StateObjectCache_PublishedLookUp(benchmark::State& state)
{
    StateObjectCache& cache = PublishedCache();
    const std::vector<BlendStateDescription>& descriptions = Descriptions();
    // Thread starts lie 7 entries apart, thread 7 at entry 49, so the threads begin on different
    // descriptions.
    size_t i = size_t(state.thread_index()) * 7;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.GetBlendState(&descriptions[i++ % kDescriptions]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateObjectCache_PublishedLookUp)->Threads(8)->UseRealTime();

void BM_UnorderedMapUnderSharedMutex_LookUp(benchmark::State& state)
{
    LockedMap& peer = PeerMap();
    const std::vector<BlendStateDescription>& descriptions = Descriptions();
    size_t i = size_t(state.thread_index()) * 7;
    for (auto _ : state)
    {
        StateObjectKey<sizeof(BlendStateDescription)> key;
        std::memcpy(key.bytes, &descriptions[i++ % kDescriptions], sizeof(key.bytes));
        // Taken after the key is copied, so the lock covers just the find and the read through the
        // iterator. Reading ->second needs a hit, which PeerMap ensures by inserting each
        // description.
        std::shared_lock<std::shared_mutex> lock(peer.lock);
        benchmark::DoNotOptimize(peer.map.find(key)->second);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapUnderSharedMutex_LookUp)->Threads(8)->UseRealTime();

} // namespace
