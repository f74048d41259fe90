/*
 * Times Diff and ContentHash of SortedIdSet beside standard and XXH3 peers on the same 16-byte
 * keys. Data() builds one pair of sorted key lists on first use, and the Fill overloads copy them
 * into sets of entries or of bare keys. Each benchmark touches Data() before its timed loop, so
 * generating and sorting the keys is not measured.
 */
#include "lighting/integration/SortedIdSet.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

// The reconciliation's merge walk over two 10,000-key sets that differ in 1 %
// of their keys against std::set_difference both ways over sorted vectors;
// the unchanged case, which is one hash comparison; and the content hash
// against XXH3's 128-bit hash over the same 160 KB of keys.

namespace
{

constexpr int kKeyCount = 10000;

Hash128 RandomHash(std::mt19937_64& random)
{
    Hash128 h;
    const uint64_t a = random(), b = random();
    std::memcpy(h.m_Bytes, &a, 8);
    std::memcpy(h.m_Bytes + 8, &b, 8);
    return h;
}

struct DiffData
{
    std::vector<Hash128> current;
    std::vector<Hash128> wanted;

    DiffData()
    {
        std::mt19937_64 random(11);
        for (int i = 0; i < kKeyCount; ++i)
            current.push_back(RandomHash(random));
        // Starting from a copy, the loop below replaces slots 0, 194, 388 and so on up to 9506, 50
        // distinct ones. That leaves 50 keys to add and 50 to remove, 100 changes against 10,000
        // keys.
        wanted = current;
        // 1 %: half replaced by new keys.
        for (int i = 0; i < kKeyCount / 100; i += 2)
            wanted[size_t(i) * 97 % kKeyCount] = RandomHash(random);
        // Sorted only after the replacement, as a new key can belong anywhere. std::set_difference
        // needs both lists in the order it is given.
        std::sort(current.begin(), current.end(), IdKeyOrder());
        std::sort(wanted.begin(), wanted.end(), IdKeyOrder());
    }
};

const DiffData& Data()
{
    static const DiffData data;
    return data;
}

void Fill(SortedIdSet<SystemEntry>& set, const std::vector<Hash128>& keys)
{
    for (const Hash128& key : keys)
        set.Append({key, key});
}

void Fill(SortedIdSet<Hash128>& set, const std::vector<Hash128>& keys)
{
    for (const Hash128& key : keys)
        set.Append(key);
}

void BM_SortedIdSetDiffChanged(benchmark::State& state)
{
    SortedIdSet<SystemEntry> current;
    SortedIdSet<Hash128> wanted;
    Fill(current, Data().current);
    Fill(wanted, Data().wanted);
    // Hashing up front keeps the work done for a stale hash out of the timed comparisons.
    current.ContentHash();
    wanted.ContentHash();
    for (auto _ : state)
    {
        IdSetChangeList<Hash128, SystemEntry> changes;
        benchmark::DoNotOptimize(Diff(current, wanted, changes));
    }
}
BENCHMARK(BM_SortedIdSetDiffChanged);

void BM_SetDifferenceBothWaysPeer(benchmark::State& state)
{
    const DiffData& data = Data();
    for (auto _ : state)
    {
        // Fresh vectors each iteration, so their growth counts towards the time, just as the
        // change list is made anew for Diff.
        std::vector<Hash128> toAdd, toRemove;
        std::set_difference(data.wanted.begin(), data.wanted.end(), data.current.begin(), data.current.end(),
                            std::back_inserter(toAdd), IdKeyOrder());
        std::set_difference(data.current.begin(), data.current.end(), data.wanted.begin(), data.wanted.end(),
                            std::back_inserter(toRemove), IdKeyOrder());
        benchmark::DoNotOptimize(toAdd.data());
        benchmark::DoNotOptimize(toRemove.data());
    }
}
BENCHMARK(BM_SetDifferenceBothWaysPeer);

// Both sets are filled from the same list, so there is no key to add or remove.
void BM_SortedIdSetDiffUnchanged(benchmark::State& state)
{
    SortedIdSet<SystemEntry> current;
    SortedIdSet<Hash128> wanted;
    Fill(current, Data().current);
    Fill(wanted, Data().current);
    for (auto _ : state)
    {
        IdSetChangeList<Hash128, SystemEntry> changes;
        benchmark::DoNotOptimize(Diff(current, wanted, changes));
    }
}
BENCHMARK(BM_SortedIdSetDiffUnchanged);

void BM_SortedIdSetContentHash(benchmark::State& state)
{
    SortedIdSet<Hash128> set;
    Fill(set, Data().current);
    // Done before the loop, so that putting the keys in order is not charged to the hash.
    set.Normalize();
    for (auto _ : state)
    {
        // Without this, later iterations would only return the stored hash.
        set.hashStale = true;
        benchmark::DoNotOptimize(set.ContentHash());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kKeyCount * 16);
}
BENCHMARK(BM_SortedIdSetContentHash);

void BM_Xxh3_128Peer(benchmark::State& state)
{
    const std::vector<Hash128>& keys = Data().current;
    for (auto _ : state)
        benchmark::DoNotOptimize(XXH3_128bits(keys.data(), keys.size() * sizeof(Hash128)));
    state.SetBytesProcessed(int64_t(state.iterations()) * kKeyCount * 16);
}
BENCHMARK(BM_Xxh3_128Peer);

} // namespace
