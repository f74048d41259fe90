/*
 * Compares three runtime parts with plain counterparts: the command ring with a lock-free queue,
 * keyed timing statistics with a locked map, and a texture read with a memcpy. The hand-off
 * benchmarks run a producer on the benchmark thread and one consumer thread, which ends on a stop
 * record after the timed loop. Benchmarks of runtime objects install the allocator before they
 * create any. Each pair shares its record ids, keys or bytes, so that the two sides do matching
 * work.
 */
#include "BenchLightingAllocator.h"
#include "lighting/runtime/base/LightingCommandRing.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/base/LightingStream.h"
#include "lighting/runtime/base/LightingTimingStats.h"

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The ring's hand-off of 32- to 144-byte records between two threads beside a
// ReaderWriterQueue of fixed 144-byte items; keyed statistics beside std::map
// under std::mutex; a texture read from memory beside a plain memcpy.

namespace lighting_ring_bench
{

constexpr uint32_t kBatch = 64;
// Ordinary ids are masked to 31 bits, so none can equal this value and end the consumer early.
constexpr uint32_t kStop = 0xFFFFFFFFu;

// Sizes repeat every eight records: i = 0 gives 32, i = 7 gives 144 and i = 8 gives 32 again.
inline uint32_t RecordSize(uint32_t i)
{
    return 32 + (i * 16) % 128; // 32 .. 144
}

struct Item
{
    uint32_t id;
    uint32_t words[35];
};
static_assert(sizeof(Item) == 144);

void BM_LightingRing_Ours(benchmark::State& state)
{
    EnsureBenchLightingAllocator();
    LightingCommandRing ring(16384, 16);
    uint64_t checksum = 0;
    std::thread consumer([&] {
        for (;;)
        {
            RingReadSlot r = RingReadSlot::Acquire(ring);
            uint32_t id;
            // Both words are read before Release, because the producer may reuse the space after
            // it.
            std::memcpy(&id, r.payload, 4);
            checksum += static_cast<const uint32_t*>(r.payload)[1];
            r.Release();
            if (id == kStop)
                break;
        }
    });
    uint32_t next = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kBatch; ++i, ++next)
        {
            RingWriteSlot w = RingWriteSlot::Reserve(ring, RecordSize(next), 16);
            uint32_t* p = static_cast<uint32_t*>(w.payload);
            // The payload is filled before Commit hands the record to the consumer. Only two words
            // are written, whatever the record's size.
            p[0] = next & 0x7FFFFFFF;
            p[1] = next & 0xFFFF;
            w.Commit();
        }
    }
    RingWriteSlot w = RingWriteSlot::Reserve(ring, 8, 16);
    static_cast<uint32_t*>(w.payload)[0] = kStop;
    // The consumer adds the second word before it tests the id, so this must be set; zero leaves
    // the checksum alone.
    static_cast<uint32_t*>(w.payload)[1] = 0;
    w.Commit();
    // After the join, checksum can be read without a lock and ring can go out of scope.
    consumer.join();
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_LightingRing_Ours)->UseRealTime();

void BM_LightingRing_ReaderWriterQueue(benchmark::State& state)
{
    // The same 16384 bytes of payload as the ring, which makes 113 items. try_enqueue fails
    // instead of allocating when the queue is full, so the producer has to spin and wait here too.
    moodycamel::ReaderWriterQueue<Item> queue(16384 / sizeof(Item));
    uint64_t checksum = 0;
    std::thread consumer([&] {
        Item item;
        for (;;)
        {
            while (!queue.try_dequeue(item))
                _mm_pause();
            checksum += item.words[0];
            if (item.id == kStop)
                break;
        }
    });
    uint32_t next = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kBatch; ++i, ++next)
        {
            Item item;
            item.id = next & 0x7FFFFFFF;
            item.words[0] = next & 0xFFFF;
            while (!queue.try_enqueue(item))
                _mm_pause();
        }
    }
    Item stop{};
    stop.id = kStop;
    while (!queue.try_enqueue(stop))
        _mm_pause();
    consumer.join();
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_LightingRing_ReaderWriterQueue)->UseRealTime();

constexpr int kStatIds = 1000;

std::vector<LightingObjectId> StatIds()
{
    std::vector<LightingObjectId> ids;
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < kStatIds; ++i)
    {
        // An xorshift step, which can't reach zero from a nonzero seed. The fixed seed gives both
        // statistics benchmarks the same keys.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        ids.push_back(LightingObjectId{x, x * 31});
    }
    return ids;
}

void BM_LightingStats_RecordKeyed(benchmark::State& state)
{
    EnsureBenchLightingAllocator();
    const std::vector<LightingObjectId> ids = StatIds();
    LightingTimingStats stats;
    int i = 0;
    for (auto _ : state)
    {
        // Cycles through 1000 ids, eight slots and a value equal to the index. As 1000 is a
        // multiple of 8, an id meets the same slot each time round: id 13 goes with slot 5.
        stats.RecordKeyed(1, {&ids[size_t(i)], i & 7, double(i)});
        i = i + 1 == kStatIds ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(stats.Table1().Begin());
}
BENCHMARK(BM_LightingStats_RecordKeyed);

struct PeerRecord
{
    double last[8] = {};
    double maximum[8] = {};
    // Minimums start far above the values recorded here, so the first one replaces them.
    double minimum[8] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    double sum[8] = {};
    uint64_t count[8] = {};
};

void BM_LightingStats_StdMapMutex(benchmark::State& state)
{
    const std::vector<LightingObjectId> ids = StatIds();
    std::map<std::array<uint64_t, 2>, PeerRecord> table;
    std::mutex lock;
    int i = 0;
    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            const LightingObjectId& id = ids[size_t(i)];
            // The first visit to an id inserts a fresh record; later rounds only look it up.
            PeerRecord& r = table[{id.first, id.second}];
            const int s = i & 7;
            const double x = double(i);
            ++r.count[s];
            r.last[s] = x;
            if (x > r.maximum[s])
                r.maximum[s] = x;
            if (!(x > r.minimum[s]))
                r.minimum[s] = x;
            r.sum[s] += x;
        }
        i = i + 1 == kStatIds ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(table.size());
}
BENCHMARK(BM_LightingStats_StdMapMutex);

constexpr int32_t kTextureSide = 2048;

// Serialises one texture on first use and keeps the stream for the rest of the run. The texels
// alone take 2048 * 2048 * 4 bytes, or 16 MiB. The allocator is installed inside, before the first
// Create, so callers need not do it.
const LightingMemoryStream& TextureFile()
{
    static LightingMemoryStream* file = [] {
        EnsureBenchLightingAllocator();
        LightingTextureData* texture = LightingTextureData::Create();
        texture->SetSize(kTextureSide, kTextureSide);
        for (int32_t i = 0; i < kTextureSide * kTextureSide; ++i)
            texture->texels[i] = uint32_t(i) * 2654435761u;
        auto* stream = new LightingMemoryStream();
        texture->WriteTo(*stream);
        LightingTextureData::Release(texture);
        return stream;
    }();
    return *file;
}

void BM_LightingTexture_ReadFrom(benchmark::State& state)
{
    const LightingMemoryStream& file = TextureFile();
    LightingMemoryStream in(file.Bytes().Begin(), uint32_t(file.Bytes().Count()));
    for (auto _ : state)
    {
        // Each read moves the stream's position, so it goes back to the start before the next one.
        in.Rewind();
        LightingTextureData* texture = LightingTextureData::Create();
        // A failed read marks the benchmark as failed, but control still reaches Release below, so
        // the texture is given back either way.
        if (!texture->ReadFrom(in))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(texture->texels);
        LightingTextureData::Release(texture);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file.Bytes().Count());
}
BENCHMARK(BM_LightingTexture_ReadFrom);

void BM_LightingTexture_Memcpy(benchmark::State& state)
{
    const LightingMemoryStream& file = TextureFile();
    // Copies the whole serialised stream, not just the texels, so both benchmarks report the same
    // number of bytes.
    const size_t bytes = size_t(file.Bytes().Count());
    for (auto _ : state)
    {
        // A fresh block each time, as the read allocates its texels.
        void* block = std::malloc(bytes);
        std::memcpy(block, file.Bytes().Begin(), bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_LightingTexture_Memcpy);

} // namespace lighting_ring_bench
