#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/view/DrawNode.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

// The opaque forward sort on the sample's grid of cubes: one pass, one
// material and one mesh, so that every entry ties down to its distance, as
// the preparation lists them (by item, the items in render-item order, the
// nodes spread over the queue). Ours packs one key per entry before sorting;
// the peer is the comparison sort the key replaces, CompareOpaqueEntries
// under pdqsort, which reads both items and nodes at every comparison.

namespace
{

struct CubeGrid
{
    std::vector<DrawNode> nodes;
    std::vector<RenderItem> items;
    std::vector<ForwardPassEntry> entries;
    int pass = 0;
};

const CubeGrid& GetGrid(uint32_t count)
{
    static std::map<uint32_t, CubeGrid> grids;
    CubeGrid& grid = grids[count];
    if (!grid.entries.empty())
        return grid;
    std::mt19937 random(139);
    grid.nodes.resize(count);
    std::memset(static_cast<void*>(grid.nodes.data()), 0, sizeof(DrawNode) * count);
    for (DrawNode& node : grid.nodes)
    {
        node.sortingKey = 0x80008000u;
        node.lightmapWord = 0xFFFFFFFFu;
        node.meshDrawKey = 7;
    }
    // The render-item sort left the items in batch order, their nodes in cull order.
    std::vector<uint32_t> nodeOrder(count);
    for (uint32_t i = 0; i < count; ++i)
        nodeOrder[i] = i;
    std::shuffle(nodeOrder.begin(), nodeOrder.end(), random);
    grid.items.resize(count);
    grid.entries.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderItem& item = grid.items[i];
        item = RenderItem{};
        item.nodeIndex = nodeOrder[i];
        item.queueIndex = 2000;
        item.materialKey = 0x1234u;
        // 100 cubes to a row, 150 to 157 units away: distinct squared distances.
        const float x = float(i % 100) - 50.0f, y = float(i / 100) - 50.0f, z = 150.0f + float(i % 7);
        item.distanceKey = -(x * x + y * y + z * z);
        item.batchKey = 7u << 16;
        grid.entries[i] = {reinterpret_cast<ShaderPass*>(&grid.pass), i,
                           kForwardPassFirstOfItem | (uint32_t(kForwardLightModeBase) << kForwardPassModeShift)};
    }
    return grid;
}

uint32_t GridSize(benchmark::State& state)
{
    return BenchSize(uint32_t(state.range(0)), uint32_t(state.range(0)) / 50);
}

void SetPerEntry(benchmark::State& state, uint32_t count)
{
    state.counters["ns_per_entry"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Sorts a fresh copy of the grid's entries with sort (entries, count, context) every iteration.
template <typename Sort> void RunOpaqueSort(benchmark::State& state, Sort sort)
{
    const uint32_t count = GridSize(state);
    const CubeGrid& grid = GetGrid(count);
    const ForwardSortContext context{grid.items.data(), grid.nodes.data(), true};
    std::vector<ForwardPassEntry> entries;
    for (auto _ : state)
    {
        entries = grid.entries;
        sort(entries, count, context);
        benchmark::DoNotOptimize(entries.data());
    }
    SetPerEntry(state, count);
}

void BM_Gannet_OpaqueSortPackedKey(benchmark::State& state)
{
    RunOpaqueSort(state, [](std::vector<ForwardPassEntry>& entries, uint32_t count, const ForwardSortContext& context)
                  { SortForwardEntries(entries.data(), count, context, true); });
}
BENCHMARK(BM_Gannet_OpaqueSortPackedKey)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_Peer_OpaqueSortComparison(benchmark::State& state)
{
    RunOpaqueSort(state, [](std::vector<ForwardPassEntry>& entries, uint32_t, const ForwardSortContext& context)
                  {
                      boost::sort::pdqsort(entries.begin(), entries.end(),
                                           [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
                                           { return CompareOpaqueEntries(context, a, b); });
                  });
}
BENCHMARK(BM_Peer_OpaqueSortComparison)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
