#include "gfx/device/BuddyAllocator.h"
#include "gfx/device/DeviceObjectMaps.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <memory_resource>
#include <mutex>
#include <string_view>
#include <vector>

// Buddy allocation: each thread takes a batch of 64 blocks of 256 to 4096 bytes
// and gives them back, against the same buddy scheme behind one spin lock and
// against the standard library's synchronised pool resource.

namespace {

constexpr uint32_t kMinimumBlock = 256;
constexpr uint32_t kMaximumBlock = 1u << 20;
// Sixteen top blocks of 1 MiB give 16 MiB. A batch takes 99,072 bytes, so eight threads hold about
// 774 KiB at once, far below the limit.
constexpr uint32_t kTopBlocks = 16;
constexpr int kBatch = 64;

// Cycles through 256, 512, 1024, 2048 and 4096; index 7 gives 256 << 2 = 1024.
uint32_t BatchSize(int i)
{
    return kMinimumBlock << (i % 5);
}

// The same bit sets, changed under a spin lock instead of by compare-and-swap.
class SpinLockedBuddy
{
public:
    SpinLockedBuddy()
    {
        // 20 - 8 = 12, so the levels run from 0 to 12.
        m_TopLevel = std::countr_zero(kMaximumBlock) - std::countr_zero(kMinimumBlock);
        // Level 0 has 4096 * 16 = 65,536 blocks, held in 2,048 words. Each higher level has half
        // as many, and rounding up leaves one word for the 16 blocks at the top.
        const uint32_t blocks = kMaximumBlock / kMinimumBlock * kTopBlocks;
        m_Levels.resize(m_TopLevel + 1);
        for (int i = 0; i <= m_TopLevel; ++i)
            m_Levels[i].assign(((blocks >> i) + 31) / 32, 0);
        // Only top blocks start free; smaller ones come into being when Take splits them.
        for (uint32_t b = 0; b < kTopBlocks; ++b)
            m_Levels[m_TopLevel][b / 32] |= 1u << (b % 32);
    }

    // Rounds the size up to a power of two and packs the result: byte offset in the low 26 bits,
    // level + 1 above them. The added one keeps a block at offset 0 from looking like the failure
    // value 0. For 1000 bytes the level is 10 - 8 = 2, and index 3 gives offset 3 << 10 = 3072. A
    // size over 1 MiB, or a full pool, returns 0.
    uint32_t Allocate(uint32_t size)
    {
        const int level = size <= kMinimumBlock ? 0 : std::countr_zero(std::bit_ceil(size)) - 8;
        Lock();
        uint32_t index;
        const bool ok = Take(level, index);
        Unlock();
        return ok ? (index << (level + 8)) | (uint32_t(level + 1) << 26) : 0;
    }

    // Expects a handle that Allocate returned and that hasn't been freed since; 0 is not accepted,
    // as it would decode to level -1.
    void Free(uint32_t handle)
    {
        int level = int(handle >> 26) - 1;
        uint32_t index = (handle & 0x3FFFFFFu) >> (level + 8);
        Lock();
        // Merges upwards while the neighbour is free. Index and index ^ 1 differ only in the
        // lowest bit, so both lie in the same word. Freeing block 5 while 4 is free clears bit 4
        // and goes on with block 2 one level up. Top blocks have no neighbour to merge with.
        while (level < m_TopLevel)
        {
            uint32_t& word = m_Levels[level][index / 32];
            const uint32_t buddy = 1u << ((index ^ 1) % 32);
            if (!(word & buddy))
                break;
            word &= ~buddy;
            index >>= 1;
            ++level;
        }
        m_Levels[level][index / 32] |= 1u << (index % 32);
        Unlock();
    }

private:
    // The caller must hold the lock. Takes the lowest free block of the level; if there is none,
    // it takes one from the level above and splits it, recursing until the top level has been
    // tried.
    bool Take(int level, uint32_t& index)
    {
        if (level > m_TopLevel)
            return false;
        std::vector<uint32_t>& words = m_Levels[level];
        for (uint32_t w = 0; w < words.size(); ++w)
            if (words[w])
            {
                const uint32_t bit = std::countr_zero(words[w]);
                words[w] &= ~(1u << bit);
                index = w * 32 + bit;
                return true;
            }
        uint32_t parent;
        if (!Take(level + 1, parent))
            return false;
        // The parent's bit is already clear, so only the upper half is marked free and the lower
        // half is handed out. Parent 3 leaves block 7 free and returns block 6.
        m_Levels[level][(parent * 2 + 1) / 32] |= 1u << ((parent * 2 + 1) % 32);
        index = parent * 2;
        return true;
    }
    void Lock()
    {
        // Waiting threads spin on a plain read and retry the exchange only once the flag looks
        // clear, which avoids passing the cache line around. The acquire here pairs with the
        // release in Unlock, making the previous holder's bit changes visible.
        while (m_Lock.test_and_set(std::memory_order_acquire))
            while (m_Lock.test(std::memory_order_relaxed))
                ;
    }
    void Unlock() { m_Lock.clear(std::memory_order_release); }

    std::atomic_flag m_Lock = ATOMIC_FLAG_INIT;
    int m_TopLevel;
    std::vector<std::vector<uint32_t>> m_Levels;
};

BuddyAllocator& SharedBuddy()
{
    static BuddyAllocator buddy(MemoryCategory::Default, kMinimumBlock, kMaximumBlock, kTopBlocks);
    return buddy;
}

SpinLockedBuddy& SharedSpinBuddy()
{
    static SpinLockedBuddy buddy;
    return buddy;
}

std::pmr::synchronized_pool_resource& SharedPool()
{
    static std::pmr::synchronized_pool_resource pool;
    return pool;
}

} // namespace

static void BM_BuddyAllocator_AllocateFree(benchmark::State& state)
{
    BuddyAllocator& buddy = SharedBuddy();
    BuddyHandle handles[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            handles[i] = buddy.Allocate(BatchSize(i));
        for (int i = 0; i < kBatch; ++i)
            buddy.Free(handles[i]);
        benchmark::DoNotOptimize(handles);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Wall-clock time is used because CPU time alone wouldn't show the throughput of threads running
// side by side.
BENCHMARK(BM_BuddyAllocator_AllocateFree)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

static void BM_SpinLockedBuddy_AllocateFree(benchmark::State& state)
{
    SpinLockedBuddy& buddy = SharedSpinBuddy();
    uint32_t handles[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            handles[i] = buddy.Allocate(BatchSize(i));
        // A failed allocation left 0 here, which Free can't decode.
        for (int i = 0; i < kBatch; ++i)
            if (handles[i])
                buddy.Free(handles[i]);
        benchmark::DoNotOptimize(handles);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SpinLockedBuddy_AllocateFree)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

static void BM_PmrSynchronizedPool_AllocateFree(benchmark::State& state)
{
    std::pmr::synchronized_pool_resource& pool = SharedPool();
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = pool.allocate(BatchSize(i), 16);
        // The standard requires the size and alignment given at allocation, so the size is worked
        // out again from the index.
        for (int i = 0; i < kBatch; ++i)
            pool.deallocate(blocks[i], BatchSize(i), 16);
        benchmark::DoNotOptimize(blocks);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PmrSynchronizedPool_AllocateFree)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Finding the object of a state description that exists already (the path
// every draw takes), over 256 descriptions: the maps' lock-free main map against
// std::map and absl::flat_hash_map, each under a mutex.

namespace {

constexpr int kKeyCount = 256;

// Byte 31 holds the index itself, which makes all 256 keys distinct. The first 29 bytes are the
// same in every key. For index 100 the last three are 188 (700 modulo 256), 12 and 100.
std::vector<DeviceObjectKey> MakeKeys()
{
    std::vector<DeviceObjectKey> keys(kKeyCount);
    for (int i = 0; i < kKeyCount; ++i)
    {
        std::memset(keys[i].bytes, 0x11, sizeof(keys[i].bytes));
        keys[i].bytes[29] = uint8_t(i * 7);
        keys[i].bytes[30] = uint8_t(i >> 3);
        keys[i].bytes[31] = uint8_t(i);
    }
    return keys;
}

// Objects are just the key's last byte, the same value the mutex-guarded maps store, so no device
// work enters the comparison.
class BenchMaps : public DeviceObjectMaps
{
public:
    int32_t CreateObject(const DeviceObjectKey& key) override { return key.bytes[31]; }
    void ReleaseObject(int32_t) override {}
};

struct KeyHash
{
    size_t operator()(const DeviceObjectKey& key) const
    {
        // The explicit length makes the hash cover 32 bytes, zeros included.
        return absl::Hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(key.bytes), 32));
    }
};

} // namespace

static void BM_DeviceObjectMaps_FindHit(benchmark::State& state)
{
    const std::vector<DeviceObjectKey> keys = MakeKeys();
    BenchMaps maps;
    for (const DeviceObjectKey& key : keys)
        maps.FindOrCreate(key);
    // Merging before the timed loop puts the new entries where the lock-free search finds them.
    maps.MergePending();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(maps.FindOrCreate(keys[i++ % kKeyCount]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceObjectMaps_FindHit);

// Every key is inserted first, so the result of find can be dereferenced without a check against
// end(). The lock is taken anew for each lookup; with one thread it is uncontended, so the figure
// includes its bare cost.
template <class Map> void FindHitUnderMutex(benchmark::State& state)
{
    const std::vector<DeviceObjectKey> keys = MakeKeys();
    Map map;
    std::mutex mutex;
    for (const DeviceObjectKey& key : keys)
        map.emplace(key, key.bytes[31]);
    size_t i = 0;
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::DoNotOptimize(map.find(keys[i++ % kKeyCount])->second);
    }
    state.SetItemsProcessed(state.iterations());
}

static void BM_StdMapUnderMutex_FindHit(benchmark::State& state)
{
    FindHitUnderMutex<std::map<DeviceObjectKey, int32_t>>(state);
}
BENCHMARK(BM_StdMapUnderMutex_FindHit);

static void BM_AbslFlatHashMapUnderMutex_FindHit(benchmark::State& state)
{
    FindHitUnderMutex<absl::flat_hash_map<DeviceObjectKey, int32_t, KeyHash>>(state);
}
BENCHMARK(BM_AbslFlatHashMapUnderMutex_FindHit);
