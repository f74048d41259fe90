/*
 * Times the half-float conversion of lighting entries and the change hash over input buffers, each
 * beside a peer from a public library doing comparable work on the same kind of input. The
 * conversion pair shares EntryValues, and the hash pair shares HashInputs, so a change to either
 * helper moves both figures of its pair together. Inputs are computed rather than random, which
 * makes them the same in each run.
 */
#include "lighting/kernels/LightingBuffers.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int kEntries = 1000000;

// The multiplier scatters neighbouring indices over 100000 steps of 0.001, giving values from -20
// to 79.999, so both signs are converted. Index 0 gives -20; index 1 leaves the remainder 35761
// and gives 15.761.
std::vector<float> EntryValues()
{
    std::vector<float> v(size_t(kEntries) * 4);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float((i * 2654435761u) % 100000u) * 1e-3f - 20.0f;
    return v;
}

// Half entries written then read back, 10^6 entries (four lanes each).
void BM_HalfEntriesBothWays(benchmark::State& state)
{
    const std::vector<float> values = EntryValues();
    std::vector<uint16_t> halves(values.size());
    std::vector<float> back(values.size());
    for (auto _ : state)
    {
        EncodeHalfEntries(values.data(), halves.data(), kEntries);
        DecodeHalfEntries(halves.data(), back.data(), kEntries);
        benchmark::ClobberMemory();
    }
    // Reported beside the time because the figure depends on whether the F16C conversion path is
    // in use.
    state.counters["f16c"] = HalfEntriesUseF16c() ? 1 : 0;
    // An entry counts once per pass although it is converted twice, there and back.
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_HalfEntriesBothWays)->Unit(benchmark::kMillisecond);

// The peer: Imath's half, lane by lane, both ways.
void BM_PeerImathHalfBothWays(benchmark::State& state)
{
    const std::vector<float> values = EntryValues();
    std::vector<Imath::half> halves(values.size());
    std::vector<float> back(values.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < values.size(); ++i)
            halves[i] = Imath::half(values[i]);
        for (size_t i = 0; i < values.size(); ++i)
            back[i] = float(halves[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(BM_PeerImathHalfBothWays)->Unit(benchmark::kMillisecond);

constexpr int kInputs = 64;

// Each buffer gets 64 bytes, so the alignment of the whole struct carries over to each of them.
// The pointers are made over this object's own memory, so a copy would still hold the pointers of
// the first object.
struct alignas(16) HashInputs
{
    uint8_t memory[kInputs][64];
    LightingBuffer* pointers[kInputs];
    HashInputs()
    {
        for (int i = 0; i < kInputs; ++i)
            pointers[i] = InitValueBuffer(memory[i], SystemId{uint64_t(i) * 77, uint64_t(i) + 5}, 1, 0);
    }
};

void BM_UpdateInputHashWithPointers64(benchmark::State& state)
{
    HashInputs inputs;
    uint32_t stored = 0;
    for (auto _ : state)
    {
        // Flipping the low bit makes the stored value differ from what the previous call left
        // there; otherwise unchanged inputs could match it on each pass after the first.
        stored ^= 1;
        benchmark::DoNotOptimize(UpdateInputHashWithPointers(inputs.pointers, kInputs, &stored));
    }
}
BENCHMARK(BM_UpdateInputHashWithPointers64);

// The peer: XXH32 over the same words (the pointers, then each id), chained
// as the change hash chains its steps.
void BM_PeerXxh32SameWords64(benchmark::State& state)
{
    HashInputs inputs;
    for (auto _ : state)
    {
        // With 8-byte pointers this hashes 512 bytes, and the loop adds 64 ids of 16 bytes, 1536
        // bytes a pass. Each result is the seed of the next step, so the steps cannot be
        // reordered.
        uint32_t h = XXH32(inputs.pointers, sizeof(inputs.pointers), 0xFAFAFAFAu);
        for (int i = 0; i < kInputs; ++i)
            h = XXH32(inputs.pointers[i]->id, 16, h);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_PeerXxh32SameWords64);
} // namespace
