/*
 * Measures state comparison and id handling in tight loops, with no network involved. The delta
 * pair prepares a previous state once and then compares the same values with it again and again;
 * any reported change stops the result from counting. The id pair refills its pool or vectors with
 * the timer paused, then drains them completely while adding up the owners. Both pairs process the
 * same number of items per iteration, so their rates can be compared directly.
 */
#include "multiplayer/NetworkStateStream.h"
#include "multiplayer/ReplicaId.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Two hot paths of replication, each beside its peer:
// - delta writing a replicator state of 20 floats, 4 vectors and 2 quaternions
//   (160 bytes) with nothing changed, against memcmp of the 160 bytes with the
//   previous state plus memcpy into the new one;
// - taking an id from the pool and asking its owner, over 100 blocks, against
//   popping from the back of a vector of ids and indexing a vector of owners.

namespace
{

constexpr int kStatesPerIteration = 1000;

struct ReplicatorState
{
    float values[20];
    Vector3 vectors[4];
    Quaternion rotations[2];
};
// 20 * 4 + 4 * 12 + 2 * 16 = 160, so there is no padding and the peer's memcmp compares nothing
// but values.
static_assert(sizeof(ReplicatorState) == 160);

ReplicatorState MakeState()
{
    ReplicatorState state{};
    for (int i = 0; i < 20; ++i)
        state.values[i] = float(i) * 0.5f;
    for (int i = 0; i < 4; ++i)
        state.vectors[i] = Vector3(float(i), float(i) + 1, float(i) + 2);
    for (int i = 0; i < 2; ++i)
        state.rotations[i] = Quaternion(0, 0, float(i) * 0.1f, 1);
    return state;
}

// The order of the transfers defines the layout of the state bytes. The previous state and every
// delta go through this one function, so each value meets its own earlier copy. Each transfer is
// given a threshold of 0.001.
void SerializeState(NetworkStateStream& stream, ReplicatorState& state)
{
    for (float& value : state.values)
        stream.TransferFloat(value, 0.001f);
    for (Vector3& vector : state.vectors)
        stream.TransferVector3(vector, 0.001f);
    for (Quaternion& rotation : state.rotations)
        stream.TransferQuaternion(rotation, 0.001f);
}

void OursDeltaUnchanged(benchmark::State& bench)
{
    ReplicatorState state = MakeState();
    // Filled by one pass that has no previous state to compare with. Only the state bytes are
    // kept; the bits written along the way are dropped.
    NetworkStateStream::StateBytes previous;
    {
        BitStream unused;
        NetworkStateStream first(unused, &previous, nullptr, 0, false);
        SerializeState(first, state);
    }
    NetworkStateStream::StateBytes next;
    // Room for a whole state is set aside here, so that the timed loop need not grow the buffer.
    next.reserve(previous.size());
    BitStream bits;
    int64_t changed = 0;
    for (auto _ : bench)
    {
        for (int i = 0; i < kStatesPerIteration; ++i)
        {
            bits.Reset();
            NetworkStateStream stream(bits, &next, previous.data(), int32_t(previous.size()), false);
            SerializeState(stream, state);
            // Adds 1 for each state reported as changed. The total has to stay 0, or the loop has
            // measured something other than the unchanged case.
            changed += stream.HasChanged();
            benchmark::DoNotOptimize(next.data());
        }
    }
    if (changed)
        bench.SkipWithError("a state counted as changed");
    bench.SetItemsProcessed(bench.iterations() * kStatesPerIteration);
}

void PeerMemcmpMemcpy(benchmark::State& bench)
{
    const ReplicatorState state = MakeState();
    std::vector<uint8_t> previous(sizeof state);
    std::memcpy(previous.data(), &state, sizeof state);
    std::vector<uint8_t> next(sizeof state);
    int64_t changed = 0;
    for (auto _ : bench)
    {
        for (int i = 0; i < kStatesPerIteration; ++i)
        {
            // Lets the address escape, so that the compiler is less free to settle the comparison
            // in advance.
            benchmark::DoNotOptimize(&state);
            changed += std::memcmp(&state, previous.data(), sizeof state) != 0;
            std::memcpy(next.data(), previous.data(), sizeof state);
            benchmark::DoNotOptimize(next.data());
        }
    }
    if (changed)
        bench.SkipWithError("a state counted as changed");
    bench.SetItemsProcessed(bench.iterations() * kStatesPerIteration);
}

constexpr int32_t kBlocks = 100;
constexpr int32_t kBlockSize = 50;

// Draining uses the pool up, so each iteration rebuilds it outside the timing. The owners are
// block % 7, which spreads the 100 blocks over the owners 0 to 6.
void OursTakeIdAndOwner(benchmark::State& bench)
{
    ReplicaIdPool pool;
    int64_t sum = 0;
    for (auto _ : bench)
    {
        bench.PauseTiming();
        pool.Reset(kBlockSize, 100, 0, -1);
        for (int32_t block = 0; block < kBlocks; ++block)
            pool.AddServerBlock(pool.AppendBlock(block % 7));
        bench.ResumeTiming();
        for (;;)
        {
            const ReplicaId id = pool.TakeId();
            // Number 0 marks an empty pool and ends the loop.
            if (id.number == 0)
                break;
            sum += pool.OwnerOf(id);
        }
    }
    benchmark::DoNotOptimize(sum);
    // 100 * 50 - 1 = 4999 ids, because number 0 stands for no id and is not handed out.
    bench.SetItemsProcessed(bench.iterations() * (kBlocks * kBlockSize - 1));
}

void PeerVectorPopAndIndex(benchmark::State& bench)
{
    std::vector<int32_t> ids;
    std::vector<int32_t> owners;
    int64_t sum = 0;
    for (auto _ : bench)
    {
        bench.PauseTiming();
        ids.clear();
        owners.clear();
        for (int32_t block = 0; block < kBlocks; ++block)
            owners.push_back(block % 7);
        // Pushed from 4999 down to 1, so that popping from the back yields 1 first and then counts
        // upwards.
        for (int32_t id = kBlocks * kBlockSize - 1; id >= 1; --id)
            ids.push_back(id);
        bench.ResumeTiming();
        while (!ids.empty())
        {
            const int32_t id = ids.back();
            ids.pop_back();
            // The division finds the block: id 149 gives 149 / 50 = 2, whose owner is 2.
            sum += owners[size_t(id / kBlockSize)];
        }
    }
    benchmark::DoNotOptimize(sum);
    bench.SetItemsProcessed(bench.iterations() * (kBlocks * kBlockSize - 1));
}

} // namespace

BENCHMARK(OursDeltaUnchanged);
BENCHMARK(PeerMemcmpMemcpy);
BENCHMARK(OursTakeIdAndOwner);
BENCHMARK(PeerVectorPopAndIndex);
