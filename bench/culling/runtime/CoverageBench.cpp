/*
 * Measures two parts of the coverage code on synthetic input that is built once and then reused.
 * The first pair of benchmarks asks 64 block pools for free runs of 7 and 12 blocks, once through
 * the pool's own search and once through a bit scan written here. The last one serialises a large
 * tree, loads it, and in each iteration sets up a traversal in the work area's arena, selects
 * tiles from the eye and drains them in order. Its timing therefore includes the traversal's
 * set-up and release as well as the selection.
 */
#include "culling/runtime/Coverage.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityQuery.h"
#include "culling/writer/VisibilityDataBuilder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <memory>
#include <random>
#include <vector>

// The block pool's free-run search on fragmented pools against a plain
// countr_zero scan over the same used bits; and the tile selection with the
// ordered walk drained on a tree of 10^5 nodes (an absolute figure).

namespace
{

std::vector<std::unique_ptr<CoverageBlockPool>>& FragmentedPools()
{
    static std::vector<std::unique_ptr<CoverageBlockPool>> pools = []
    {
        std::vector<std::unique_ptr<CoverageBlockPool>> made;
        // The fixed seed gives both searches the same layouts in every run.
        std::mt19937 random(9);
        for (int i = 0; i < 64; ++i)
        {
            auto pool = std::make_unique<CoverageBlockPool>();
            pool->Reset(nullptr);
            // Used runs of 1 .. 8 blocks between free gaps of 1 .. 6.
            int32_t block = 0;
            // Each step skips a gap and then marks a run, so block 0 is always free. A run that
            // would pass the end is cut off by the loop's bound, and a gap that passes it marks
            // nothing.
            while (block < kCoverageBlockCount)
            {
                block += 1 + int32_t(random() % 6);
                const int32_t used = 1 + int32_t(random() % 8);
                for (int32_t b = block; b < std::min(block + used, kCoverageBlockCount); ++b)
                    pool->used[b / 32] |= 1u << (b % 32);
                block += used;
            }
            made.push_back(std::move(pool));
        }
        return made;
    }();
    return pools;
}

// First run of count clear bits by counting trailing zeros bit run by bit run.
int32_t PeerFreeRun(const uint32_t* used, int32_t words, int32_t count)
{
    // start is the first bit of the current clear run and length its size so far. Both survive a
    // word boundary, so a run may span words. With used[0] = 0x31 and count 7, bit 0 is set, bits
    // 1 to 3 give a run of only 3, bits 4 and 5 are set, and the run from bit 6 takes the
    // remaining 26 bits, so 6 is returned.
    int32_t start = 0, length = 0;
    for (int32_t bit = 0; bit < 32 * words;)
    {
        const uint32_t rest = used[bit / 32] >> (bit % 32);
        const int32_t left = 32 - bit % 32;
        if ((rest & 1u) == 0)
        {
            // A zero remainder must count only the bits left in this word; countr_zero would give
            // 32 and step past the word's end.
            const int32_t clear = rest == 0 ? left : std::countr_zero(rest);
            length += clear;
            bit += clear;
            if (length >= count)
                return start;
        }
        else
        {
            // Inverting turns the run of set bits into trailing zeros, so it is skipped in one
            // step and the next run starts behind it.
            const int32_t set = std::countr_zero(~rest);
            bit += std::min(set, left);
            start = bit;
            length = 0;
        }
    }
    return -1;
}

void BM_FindFreeRun_Pool(benchmark::State& state)
{
    auto& pools = FragmentedPools();
    size_t i = 0;
    for (auto _ : state)
    {
        // Successive iterations take successive pools, so a layout returns only after all 64 were
        // searched; one iteration covers both run lengths.
        const CoverageBlockPool& pool = *pools[i++ % pools.size()];
        benchmark::DoNotOptimize(pool.FindFreeRun(7));
        benchmark::DoNotOptimize(pool.FindFreeRun(12));
    }
}
BENCHMARK(BM_FindFreeRun_Pool);

void BM_FindFreeRun_PeerCountrZero(benchmark::State& state)
{
    auto& pools = FragmentedPools();
    size_t i = 0;
    for (auto _ : state)
    {
        const CoverageBlockPool& pool = *pools[i++ % pools.size()];
        benchmark::DoNotOptimize(PeerFreeRun(pool.used, pool.highMark / 32, 7));
        benchmark::DoNotOptimize(PeerFreeRun(pool.used, pool.highMark / 32, 12));
    }
}
BENCHMARK(BM_FindFreeRun_PeerCountrZero);

// A balanced tree of about 10^5 nodes splitting x, y and z in turn over the
// data box, with a coarse-tile-free inner level and leaf tiles of one cell.
const std::vector<uint8_t>& LargeTreeBytes()
{
    static const std::vector<uint8_t> bytes = []
    {
        VisibilityDataDescription d;
        const uint32_t leaves = 1u << 16;
        std::vector<uint8_t> types;
        // Level by level this writes 65535 inner nodes, whose type is the split axis; type 3 marks
        // a leaf.
        for (uint32_t level = 0, width = 1; width < leaves; ++level, width *= 2)
            for (uint32_t i = 0; i < width; ++i)
                types.push_back(uint8_t(level % 3));
        const size_t inner = types.size();
        types.resize(inner + leaves, 3);
        // Leaves only to about 10^5 nodes: the deepest level is cut short by
        // turning its parents into leaves.
        const size_t keep = 100000;
        // Turning one parent into a leaf removes two children. Here (131071 - 100000) / 2 = 15535
        // parents are cut, so nodes 50000 to 65534 become leaves and 131071 - 31070 = 100001 nodes
        // remain, exactly the children of the first 50000 nodes plus the root.
        const size_t cut = (inner + leaves - keep) / 2;
        for (size_t i = inner - cut; i < inner; ++i)
            types[i] = 3;
        types.resize(inner + leaves - 2 * cut);
        d.nodeTypes = types;
        // All inner nodes come first, so node i's children are 2i + 1 and 2i + 2.
        std::vector<std::array<float, 6>> boxes(types.size());
        boxes[0] = {-100, -100, -100, 100, 100, 100};
        d.splits.resize(types.size(), 0.0f);
        // Ascending order matters: a node's box is written while its parent is handled, and
        // children have higher indices.
        for (size_t i = 0; i < types.size(); ++i)
        {
            if (types[i] == 3)
                continue;
            const int axis = types[i];
            const float middle = (boxes[i][size_t(axis)] + boxes[i][size_t(axis) + 3]) * 0.5f;
            d.splits[i] = middle;
            boxes[2 * i + 1] = boxes[i];
            boxes[2 * i + 1][size_t(axis) + 3] = middle;
            boxes[2 * i + 2] = boxes[i];
            boxes[2 * i + 2][size_t(axis)] = middle;
        }
        d.boundsMin[0] = d.boundsMin[1] = d.boundsMin[2] = -100;
        d.boundsMax[0] = d.boundsMax[1] = d.boundsMax[2] = 100;
        TileDescription t;
        t.boundsMin[0] = t.boundsMin[1] = t.boundsMin[2] = -100;
        t.boundsMax[0] = t.boundsMax[1] = t.boundsMax[2] = 100;
        t.cellTree = {3};
        t.leafWidth = 4;
        t.leafCodes = {0};
        d.tiles = {t};
        // Every node has a tile; a subtree counts as far beyond twice its box's size.
        d.tileOf.assign(types.size(), 0);
        d.distances.resize(types.size());
        // Three levels halve a box once on every axis, so the value is 400 for levels 0 to 2, 200
        // for levels 3 to 5 and so on. The inner bound on i is needed because the last level is
        // not full.
        for (size_t i = 0, level = 0, width = 1; i < types.size(); ++level, width *= 2)
            for (size_t k = 0; k < width && i < types.size(); ++k, ++i)
                d.distances[i] = 2.0f * 200.0f / float(1u << (level / 3));
        d.tileCount = 1;
        return VisibilityDataBuilder::Build(d);
    }();
    return bytes;
}

void BM_SelectAndDrainTiles(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = LargeTreeBytes();
    VisibilityData* block = LoadVisibilityData(bytes.data(), uint32_t(bytes.size()));
    struct Bytes
    {
        // The work area lives inside this buffer, which must outlast it; the struct carries the
        // alignment through make_unique.
        alignas(16) uint8_t bytes[kQueryWorkBufferBytes];
    };
    auto buffer = std::make_unique<Bytes>();
    QueryWorkArea* area = QueryWorkArea::Create(buffer->bytes, block);
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.001f, -0.1f, 0, 0, -1, 0};
    QueryView queryView;
    const float eye[3] = {0.5f, 0.5f, 0.5f};
    queryView.SetMatrix(rows, eye, 0, true);
    ViewState view;
    const float margin[3] = {0, 0, 0};
    view.Build(queryView, margin, 0, 1, 0);
    std::copy(eye, eye + 3, view.eye);
    int64_t tiles = 0, selected = 0;
    for (auto _ : state)
    {
        QueryContext context(*area, 0);
        // The arena hands out raw memory, so the object is constructed in place and is never
        // deleted.
        auto* traversal = static_cast<PortalTraversal*>(context.arena.Allocate(sizeof(PortalTraversal)));
        new (traversal) PortalTraversal();
        // Create, the node pool and the start region all come before Select, which reads the
        // region.
        traversal->Create(context, view, 0.1f, nullptr, kTraversalNodeCapacity, kTraversalItemCapacity);
        traversal->RebuildNodePool();
        traversal->startRegion.mode = 2;
        std::copy(eye, eye + 3, traversal->startRegion.point);
        const bool fitted = traversal->selection.Select(view, traversal->startRegion, 1.0f);
        if (!fitted || context.status != QueryStatus::Ok)
            state.SkipWithError("the selection did not fit its items");
        // One bit per tree node, rounded up to whole words: 100001 nodes take 3126 words.
        for (uint32_t w = 0; w < (traversal->selection.tree.nodeCount + 31) / 32; ++w)
            selected += std::popcount(traversal->selection.selectedTiles[w]);
        int32_t node = 0;
        // Item 0 means the walk is finished. Each item is cleared once taken, before the next is
        // asked for.
        for (int32_t item = traversal->selection.NextTile(node); item; item = traversal->selection.NextTile(node))
        {
            traversal->selection.items[item] = 0;
            ++tiles;
        }
        traversal->Release();
    }
    // Both totals grow over all iterations, so they are divided back to a mean per iteration.
    state.counters["tiles selected"] = benchmark::Counter(double(selected) / double(state.iterations()));
    state.counters["tiles with nodes"] = benchmark::Counter(double(tiles) / double(state.iterations()));
    VisibilityData::Release(block, nullptr);
}
BENCHMARK(BM_SelectAndDrainTiles);

} // namespace
