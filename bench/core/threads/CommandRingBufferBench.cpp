/*
 * Streams numbered commands from the timed loop to a consumer thread, which sums one argument of
 * each until it reads a stop marker. The marker goes through the same queue after the last batch,
 * so the consumer has taken every command before it ends. Each run then joins the consumer and
 * reports single commands, 64 per iteration.
 */
#include "core/sync/TaggedPointer.h"
#include "core/threads/CommandRingBuffer.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>
#include <readerwriterqueue/readerwriterqueue.h>

#include <cstdint>
#include <thread>

// One producer (the benchmark thread) records 24-byte commands, one consumer
// thread reads them back; the figure is the time per recorded command. Ours
// publishes once per batch of commands, as the threaded device does per call
// group; the peers publish every element.

namespace
{

constexpr uint32_t kBatch = 64;
constexpr uint32_t kStop = 0xFFFFFFFF;
// At 24 bytes a command this holds 43690 commands, which is also the capacity the peer queues are
// given.
constexpr uint32_t kRingBytes = 1 << 20;

struct Command
{
    uint32_t id;
    uint32_t arguments[5];
};
static_assert(sizeof(Command) == 24);

void BM_CommandRing_Ours(benchmark::State& state)
{
    CommandRingBuffer ring(CommandRingBuffer::kModeRing, kRingBytes);
    uint64_t checksum = 0;
    std::thread consumer(
        [&]
        {
            // Counting from 1 makes the first CommitRead fall after command 64, when a full batch
            // has been read.
            for (uint32_t read = 1;; ++read)
            {
                const Command* command = static_cast<const Command*>(ring.Consume(sizeof(Command)));
                if (command->id == kStop)
                    break;
                checksum += command->arguments[4];
                if (read % kBatch == 0)
                    ring.CommitRead();
            }
            // The stop marker leaves the loop before the batch check, so its own read is committed
            // here.
            ring.CommitRead();
        });
    uint32_t next = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kBatch; ++i)
        {
            Command* command = static_cast<Command*>(ring.Reserve(sizeof(Command)));
            command->id = next;
            // The low 16 bits of the running number: command 70000 carries 4464.
            command->arguments[4] = next++ & 0xFFFF;
        }
        ring.CommitWrite();
    }
    ring.Write(Command{kStop, {}});
    // The marker must be published before the join, or the consumer would wait for it forever.
    ring.CommitWrite();
    consumer.join();
    // checksum is a plain integer written by the consumer; reading it is sound only after the
    // join.
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CommandRing_Ours)->UseRealTime();

// The peers' producer/consumer loop: the same commands, stop marker and checksum
// as ours, through a queue's own try-push and try-pop.
template <class TryPush, class TryPop> void RunPeerQueue(benchmark::State& state, TryPush tryPush, TryPop tryPop)
{
    uint64_t checksum = 0;
    std::thread consumer(
        [&]
        {
            Command command;
            for (;;)
            {
                while (!tryPop(command))
                    SpinPause();
                if (command.id == kStop)
                    break;
                checksum += command.arguments[4];
            }
        });
    uint32_t next = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kBatch; ++i)
        {
            Command command{next, {}};
            command.arguments[4] = next++ & 0xFFFF;
            // A full queue makes the producer spin until the consumer has freed a slot, so no
            // command is lost.
            while (!tryPush(command))
                SpinPause();
        }
    }
    while (!tryPush(Command{kStop, {}}))
        SpinPause();
    consumer.join();
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CommandRing_ReaderWriterQueue(benchmark::State& state)
{
    moodycamel::ReaderWriterQueue<Command> queue(kRingBytes / sizeof(Command));
    // try_enqueue fails on a full queue where enqueue would allocate more room, so this peer stays
    // bounded too.
    RunPeerQueue(
        state, [&](const Command& command) { return queue.try_enqueue(command); },
        [&](Command& command) { return queue.try_dequeue(command); });
}
BENCHMARK(BM_CommandRing_ReaderWriterQueue)->UseRealTime();

void BM_CommandRing_BoostSpsc(benchmark::State& state)
{
    boost::lockfree::spsc_queue<Command> queue(kRingBytes / sizeof(Command));
    RunPeerQueue(
        state, [&](const Command& command) { return queue.push(command); },
        [&](Command& command) { return queue.pop(command); });
}
BENCHMARK(BM_CommandRing_BoostSpsc)->UseRealTime();

} // namespace
