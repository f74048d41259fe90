/*
 * Times blended look-ups in a directional visibility block and the decoding of one of its chunks.
 * VisibilityBench writes the block, then sizes and initialises a workspace for it, and both
 * benchmarks build their own. The look-up benchmark runs either against chunks that an earlier
 * call decoded or against a workspace reset before each call. The decode benchmark goes round the
 * workspace and finds its chunk through the block's own table.
 */
#include "../../../tests/lighting/VisibilityBlockWriter.h"

#include "lighting/kernels/DirectionalVisibility.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
using namespace visibility_block_writer;
using lighting_data_builder::Quad;

constexpr int32_t kVisibilityElements = 10000;

// 10^4 elements of one byte, 34 cells in 5 rings, 4 cells per chunk; cell
// values in runs so that the code holds literals and repeats.
struct VisibilityBench
{
    // The value changes every 9 elements and wraps at a byte: cell 5 holds 5 for elements 0 to 8,
    // 36 for 9 to 17, and 28 from element 81, where 284 is masked.
    VisibilityBench()
        : block(WriteVisibilityBlock(PlanRings({1, 8, 16, 8, 1}, 1, 4, uint32_t(kVisibilityElements),
                                               [](uint32_t c, uint32_t i)
                                               { return ((i / 9) * 31 + c) & 255u; }))),
          target{kVisibilityElements}
    {
        const DirectionalVisibilityData* b = Block();
        // The division drops a remainder, so one more Quad covers it: a size of 100 bytes gives 6
        // + 1 = 7 units of 16, or 112 bytes.
        memory.assign(VisibilityWorkspace::GetSize(&target, b) / 16 + 1, Quad{});
        workspace = VisibilityWorkspace::Init(memory.data(), &target, b);
        output.assign(size_t(kVisibilityElements), 0);
    }
    const DirectionalVisibilityData* Block() const
    {
        return reinterpret_cast<const DirectionalVisibilityData*>(block.data());
    }
    lighting_data_builder::Block block;
    VisibilityByteTarget target;
    std::vector<Quad> memory;
    VisibilityWorkspace* workspace;
    std::vector<uint8_t> output;
};

// Arg 0: warm (the four chunks stay resident, nothing is decoded); 1: cold
// (the workspace emptied before every look-up, so all its chunks are decoded).
void BM_BlendVisibilityBytes(benchmark::State& state)
{
    VisibilityBench bench;
    const bool cold = state.range(0) != 0;
    const float direction[4] = {0.3f, 0.4f, -0.5f, 0.0f};
    // An untimed call comes first, so that the warm case starts with its chunks already decoded.
    BlendVisibilityBytes(bench.Block(), &bench.target, bench.workspace, bench.output.data(), direction);
    for (auto _ : state)
    {
        // The reset is part of the timed work. Its result is dropped and bench.workspace stays in
        // use, which relies on Init giving the same address for the same memory.
        if (cold)
            VisibilityWorkspace::Init(bench.memory.data(), &bench.target, bench.Block());
        BlendVisibilityBytes(bench.Block(), &bench.target, bench.workspace, bench.output.data(), direction);
        benchmark::DoNotOptimize(bench.output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVisibilityElements);
}
BENCHMARK(BM_BlendVisibilityBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One chunk of 4 cells of 10^4 bytes; bytes per second decoded.
void BM_DecodeVisibilityChunk(benchmark::State& state)
{
    VisibilityBench bench;
    const DirectionalVisibilityData* b = bench.Block();
    const uint8_t* base = bench.block.data();
    uint32_t begin, end;
    // Entries 1 and 2 of the table bound the second chunk, both relative to codedOffset. The last
    // of the 9 chunks would not do here: it has only 34 - 32 = 2 cells, while the byte count below
    // assumes 4.
    std::memcpy(&begin, base + b->chunkTableOffset + 4, 4);
    std::memcpy(&end, base + b->chunkTableOffset + 8, 4);
    const uint32_t capacity = bench.workspace->slotSize;
    std::vector<uint8_t> slot(capacity);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            DecodeVisibilityChunk(base + b->codedOffset + begin, end - begin, slot.data(), capacity));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * kVisibilityElements);
}
BENCHMARK(BM_DecodeVisibilityChunk)->Unit(benchmark::kMicrosecond);
} // namespace
