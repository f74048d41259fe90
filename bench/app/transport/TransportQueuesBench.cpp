// The hand-over queue between the application and the network thread against
// a known single-producer single-consumer queue, and the packet pool's take on
// one thread and release on the other against the C library's allocator.
#include "app/transport/HandoverQueue.h"
#include "app/transport/TransportMessage.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace transport_queues_bench
{
// The test run's smoke start only checks that each pair still hands its
// values over: it moves a hundredth of the measured counts.
const uint64_t kPointers = BenchSize<uint64_t>(10000000, 100000);
// 2152 bytes, asked for on both the pool and the malloc side.
constexpr uint32_t kPacketBytes = 2000 + 152;
// Both counts are whole multiples of kBatch, 15625 * 64 and 157 * 64, so RunBatched moves exactly
// this many. Keep that when changing them.
const uint64_t kPackets = BenchSize<uint64_t>(1000000, 10048);

// One producer pushes kPointers values, one consumer pops them all.
template <class Push, class Pop> void RunPair(benchmark::State& state, Push push, Pop pop)
{
    for (auto _ : state)
    {
        // The consumer stops by count, not by an end marker, so a single lost value would keep it
        // polling forever. Starting and joining the thread is part of the measured time.
        std::thread consumer([&] {
            uint64_t taken = 0;
            uint64_t sum = 0;
            while (taken < kPointers)
            {
                void* value = nullptr;
                if (pop(value))
                {
                    // Summing uses each popped value, so the compiler can't drop the reads.
                    sum += reinterpret_cast<uintptr_t>(value);
                    ++taken;
                }
            }
            benchmark::DoNotOptimize(sum);
        });
        // Starts at 1 because 0 would become a null pointer, which the HandoverQueue pop below
        // takes for an empty queue; the consumer would then never reach its count.
        for (uint64_t i = 1; i <= kPointers; ++i)
            while (!push(reinterpret_cast<void*>(uintptr_t(i))))
            {
            }
        consumer.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kPointers));
}
} // namespace transport_queues_bench

using namespace transport_queues_bench;

static void OursHandoverQueue(benchmark::State& state)
{
    HandoverQueue queue(1024);
    RunPair(
        state, [&](void* value) { return queue.Push(value); },
        [&](void*& value) { return (value = queue.Pop()) != nullptr; });
}

static void PeerReaderWriterQueue(benchmark::State& state)
{
    // Unlike try_enqueue, enqueue allocates more room when the queue is full, so this producer
    // isn't held back at 1024 values.
    moodycamel::ReaderWriterQueue<void*> queue(1024);
    RunPair(
        state, [&](void* value) { return queue.enqueue(value); },
        [&](void*& value) { return queue.try_dequeue(value); });
}

// The network thread takes buffers and hands them over; the application
// releases them, which returns each to the pool from the other thread.
static void OursPacketPoolAcrossThreads(benchmark::State& state)
{
    PacketPool pool(1024, kPacketBytes);
    moodycamel::ReaderWriterQueue<PacketBuffer*> handover(1024);
    for (auto _ : state)
    {
        std::thread releaser([&] {
            uint64_t released = 0;
            while (released < kPackets)
            {
                PacketBuffer* buffer = nullptr;
                if (handover.try_dequeue(buffer))
                {
                    buffer->Release();
                    ++released;
                }
            }
        });
        for (uint64_t i = 0; i < kPackets;)
        {
            // With all buffers in use Take gives null, and the loop tries again without advancing
            // i until the other thread has released one.
            PacketBuffer* buffer = pool.Take(kPacketBytes);
            if (!buffer)
                continue;
            // Writes to the buffer so that its memory is really touched; the malloc side does the
            // same.
            buffer->Data()[0] = uint8_t(i);
            // try_enqueue never allocates, so a full queue makes the producer spin until the
            // releaser catches up.
            while (!handover.try_enqueue(buffer))
            {
            }
            ++i;
        }
        releaser.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kPackets));
}

static void PeerMallocAcrossThreads(benchmark::State& state)
{
    moodycamel::ReaderWriterQueue<void*> handover(1024);
    for (auto _ : state)
    {
        std::thread releaser([&] {
            uint64_t released = 0;
            while (released < kPackets)
            {
                void* buffer = nullptr;
                if (handover.try_dequeue(buffer))
                {
                    std::free(buffer);
                    ++released;
                }
            }
        });
        for (uint64_t i = 0; i < kPackets; ++i)
        {
            auto* buffer = static_cast<uint8_t*>(std::malloc(kPacketBytes));
            buffer[0] = uint8_t(i);
            while (!handover.try_enqueue(buffer))
            {
            }
        }
        releaser.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kPackets));
}

namespace transport_queues_bench
{
constexpr uint32_t kBatch = 64;
constexpr uint32_t kBatches = 8;

// The same take-here, release-there pattern with the buffers handed over 64
// at a time, so that the hand-over's own cost (shared by both sides above)
// no longer hides what taking and releasing cost.
template <class Take, class Release> void RunBatched(benchmark::State& state, Take take, Release release)
{
    // 8 batches of 64 slots limit the buffers in flight to 512, below the pool's 1024. A batch
    // belongs to the thread that last dequeued it, so the slots need no lock.
    static void* slots[kBatches][kBatch];
    // Filled batches go to the releaser through full and come back through empty. Each queue
    // allows one producer and one consumer at a time; the main thread may fill empty below only
    // because the releaser hasn't started yet.
    moodycamel::ReaderWriterQueue<void**> full(kBatches);
    moodycamel::ReaderWriterQueue<void**> empty(kBatches);
    for (auto _ : state)
    {
        for (auto& batch : slots)
            empty.enqueue(batch);
        std::thread releaser([&] {
            for (uint64_t released = 0; released < kPackets;)
            {
                void** batch = nullptr;
                if (!full.try_dequeue(batch))
                    continue;
                for (uint32_t i = 0; i < kBatch; ++i)
                    release(batch[i]);
                released += kBatch;
                // Returned only after its last buffer is released; earlier, the other thread could
                // overwrite slots still being read.
                empty.enqueue(batch);
            }
        });
        for (uint64_t taken = 0; taken < kPackets; taken += kBatch)
        {
            void** batch = nullptr;
            while (!empty.try_dequeue(batch))
            {
            }
            for (uint32_t i = 0; i < kBatch; ++i)
            {
                void* buffer = nullptr;
                while (!(buffer = take()))
                {
                }
                static_cast<uint8_t*>(buffer)[0] = uint8_t(i);
                batch[i] = buffer;
            }
            full.enqueue(batch);
        }
        releaser.join();
        // After the join all batches are back in empty. They are taken out here because the next
        // iteration puts each one in again, and a batch queued twice could be filled while the
        // releaser still reads it.
        void** batch = nullptr;
        while (empty.try_dequeue(batch))
        {
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * (kPackets / kBatch * kBatch)));
}
} // namespace transport_queues_bench

static void OursPacketPoolAcrossThreadsBatched(benchmark::State& state)
{
    PacketPool pool(1024, kPacketBytes);
    RunBatched(
        state,
        [&]() -> void* {
            // The slots hold the data pointer, as they do for malloc. The release function steps
            // back one PacketBuffer to reach the header, which works only while Data() points
            // directly behind it.
            PacketBuffer* buffer = pool.Take(kPacketBytes);
            return buffer ? buffer->Data() : nullptr;
        },
        [](void* data) { (reinterpret_cast<PacketBuffer*>(data) - 1)->Release(); });
}

static void PeerMallocAcrossThreadsBatched(benchmark::State& state)
{
    RunBatched(
        state, []() -> void* { return std::malloc(kPacketBytes); }, [](void* data) { std::free(data); });
}

// Real time is used because the work is split over two threads, while the default processor time
// covers only the main one.
BENCHMARK(OursHandoverQueue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerReaderWriterQueue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursPacketPoolAcrossThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerMallocAcrossThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursPacketPoolAcrossThreadsBatched)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerMallocAcrossThreadsBatched)->UseRealTime()->Unit(benchmark::kMillisecond);
