// The hand-over queue between the application and the network thread against
// a known single-producer single-consumer queue, and the packet pool's take on
// one thread and release on the other against the C library's allocator.
#include "app/transport/HandoverQueue.h"
#include "app/transport/TransportMessage.h"

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace transport_queues_bench
{
constexpr uint64_t kPointers = 10000000;
constexpr uint32_t kPacketBytes = 2000 + 152;
constexpr uint64_t kPackets = 1000000;

// One producer pushes kPointers values, one consumer pops them all.
template <class Push, class Pop> void RunPair(benchmark::State& state, Push push, Pop pop)
{
    for (auto _ : state)
    {
        std::thread consumer([&] {
            uint64_t taken = 0;
            uint64_t sum = 0;
            while (taken < kPointers)
            {
                void* value = nullptr;
                if (pop(value))
                {
                    sum += reinterpret_cast<uintptr_t>(value);
                    ++taken;
                }
            }
            benchmark::DoNotOptimize(sum);
        });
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
            PacketBuffer* buffer = pool.Take(kPacketBytes);
            if (!buffer)
                continue;
            buffer->Data()[0] = uint8_t(i);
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

BENCHMARK(OursHandoverQueue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerReaderWriterQueue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursPacketPoolAcrossThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerMallocAcrossThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
