/*
 * Times two ways of sorting the same generated render items. Both benchmarks take their input from
 * one constant scene, built on first use from a fixed seed, and sort a fresh copy in each
 * iteration. One calls SortRenderItems, which looks up nodes through the sort state; the other
 * sorts wide records whose keys were gathered from the nodes before timing began.
 */
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/view/DrawNode.h"

#include <benchmark/benchmark.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

// Sorting a camera's render items: CompareRenderItems (which reads both items'
// nodes in one pass of its eight steps) against boost's pdqsort over a key
// tuple packed per item in advance.

namespace
{

// With 10000 items over 2500 nodes, a node is shared by four items on average, so many comparisons
// tie on the node's fields.
constexpr uint32_t kItemCount = 10000;
constexpr uint32_t kNodeCount = 2500;

// An item's nodeIndex points into nodes, so the two vectors belong together.
struct Scene
{
    std::vector<DrawNode> nodes;
    std::vector<RenderItem> items;
};

const Scene& GetScene()
{
    static Scene scene = []
    {
        Scene s;
        // The fixed seed gives the same scene on every run, which keeps results comparable. Adding
        // or moving a random() call changes all the values after it.
        std::mt19937 random(1234);
        s.nodes.resize(kNodeCount);
        for (DrawNode& node : s.nodes)
        {
            // Clears the whole node, so fields not set below are zero; in particular submeshCount
            // stays 0 for nodes that are not combined parts.
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            // A few draw layers, lightmaps and combined-mesh parts, as a scene has.
            node.sortingKey = 0x80008000u + (random() % 4 == 0 ? (random() % 3) << 16 : 0u);
            node.lightmapWord = random() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(random() % 8);
            if (random() % 8 == 0)
            {
                node.submeshCount = 1;
                node.firstSubmesh = uint16_t(random() % 16);
            }
            node.meshDrawKey = int32_t(random() % 200);
        }
        s.items.resize(kItemCount);
        for (uint32_t i = 0; i < kItemCount; ++i)
        {
            RenderItem& item = s.items[i];
            item = RenderItem{};
            item.nodeIndex = random() % kNodeCount;
            item.queueIndex = int16_t(random() % 4 == 0 ? 2450 : 2000);
            item.materialKey = random() % 64;
            item.subMeshIndex = uint16_t(random() % 3);
            item.distanceKey = -float(random() % 100000) * 0.01f;
            // The mesh key fills the upper 16 bits and the submesh the lower: mesh 5 with submesh
            // 2 gives 5 * 65536 + 2 = 327682.
            item.batchKey = (uint32_t(s.nodes[item.nodeIndex].meshDrawKey) << 16) | item.subMeshIndex;
        }
        return s;
    }();
    return scene;
}

void BM_SortRenderItems(benchmark::State& state)
{
    const Scene& scene = GetScene();
    const RenderItemSortState sortState{scene.nodes.data(), false};
    std::vector<RenderItem> items;
    for (auto _ : state)
    {
        // The copy is inside the timed region, because sorting in place would hand the next
        // iteration sorted input. The peer pays for a copy too, of larger records.
        items = scene.items;
        SortRenderItems(items.data(), uint32_t(items.size()), sortState);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItemCount);
}
BENCHMARK(BM_SortRenderItems)->Unit(benchmark::kMicrosecond);

// The peer: every key packed beside the item once, then compared as a tuple.
struct PackedItem
{
    // The key fields stand in order of precedence, the same order as in the comparison below.
    uint32_t sortingKey;
    int16_t queue;
    // 0 for parts of a combined mesh and 1 for the rest, so that parts come first within a queue.
    uint8_t combinedRank;
    // This and the next two keys are zero for items that are not parts, so such items tie here and
    // are decided by the later keys.
    uint32_t combinedKey;
    int32_t drawKey;
    uint16_t firstSubmesh;
    uint32_t lightmapWord;
    int32_t materialKey;
    // Inverting the bits makes an ascending sort put larger batch keys first.
    uint32_t negatedBatchKey;
    // Negated for the same reason: distance keys -5 and -9 become 5 and 9, so the item with -5
    // comes first.
    float negatedDistance;
    RenderItem item;
};

void BM_SortPackedTuplesWithPdqsort(benchmark::State& state)
{
    const Scene& scene = GetScene();
    std::vector<PackedItem> packed;
    // Packing happens once, outside the timed loop, so the peer's figure leaves out the cost of
    // building its keys.
    for (const RenderItem& item : scene.items)
    {
        const DrawNode& node = scene.nodes[item.nodeIndex];
        const bool part = node.submeshCount != 0;
        packed.push_back({node.sortingKey, item.queueIndex, uint8_t(part ? 0 : 1),
                          part ? item.materialKey : 0u, part ? node.meshDrawKey : 0,
                          part ? node.firstSubmesh : uint16_t(0), node.lightmapWord,
                          int32_t(item.materialKey), ~item.batchKey, -item.distanceKey, item});
    }
    std::vector<PackedItem> items;
    for (auto _ : state)
    {
        items = packed;
        boost::sort::pdqsort(items.begin(), items.end(),
                             [](const PackedItem& a, const PackedItem& b)
                             {
                                 // std::tie compares references from left to right and stops at
                                 // the first difference, so the order of the members is the sort
                                 // order. Both sides must list the same fields.
                                 return std::tie(a.sortingKey, a.queue, a.combinedRank, a.combinedKey,
                                                 a.drawKey, a.firstSubmesh, a.lightmapWord, a.materialKey,
                                                 a.negatedBatchKey, a.negatedDistance) <
                                        std::tie(b.sortingKey, b.queue, b.combinedRank, b.combinedKey,
                                                 b.drawKey, b.firstSubmesh, b.lightmapWord, b.materialKey,
                                                 b.negatedBatchKey, b.negatedDistance);
                             });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItemCount);
}
BENCHMARK(BM_SortPackedTuplesWithPdqsort)->Unit(benchmark::kMicrosecond);

} // namespace
