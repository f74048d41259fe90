/*
 * Times two stages of a camera's render loop on generated data. The first benchmark fills a node
 * queue, creates a render loop over it and repeatedly splits the nodes into render items. The
 * other two share one constant scene of linked nodes, items and pass entries, and sort a fresh
 * copy of the entries in each iteration, once through SortForwardEntries and once through pdqsort
 * with CompareOpaqueEntries.
 */
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <cstring>
#include <random>
#include <vector>

// The render loop's per-camera work: splitting the culled nodes into render
// items (no peer: the figure is the time per item), and sorting the forward
// pass entries by the opaque order (our sort routine beside boost's pdqsort
// called directly with the same comparator).

namespace
{

void BM_BuildRenderLists(benchmark::State& state)
{
    const uint32_t nodeCount = BenchSize<uint32_t>(10000, 200);
    DrawNodeQueue queue;
    // A fixed seed makes the nodes the same on every run.
    std::mt19937 random(99);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        DrawNode& node = queue.GetNode(queue.AppendNode());
        node.worldBounds = AABB(Vector3(float(random() % 200), 0.0f, float(random() % 200)), Vector3(1, 1, 1));
        node.meshDrawKey = int32_t(random() % 300);
        // Two material slots per node are what the factor of 2 in the item counts below rests on;
        // change them together.
        node.materialCount = 2;
        // The slots live in the queue's own chunk memory, so they are not freed here.
        node.materials = static_cast<DrawNodeMaterialSlot*>(queue.AllocateChunkMemory(2 * sizeof(DrawNodeMaterialSlot)));
        node.materials[0] = {nullptr, 2000};
        // About one node in four has its second slot in queue 3000 and the others in 2450, while
        // the first slot is always in 2000.
        node.materials[1] = {nullptr, random() % 4 == 0 ? 3000 : 2450};
    }
    CameraView camera;
    CameraRenderContext context;
    RenderLoop* loop = RenderLoop::Create(camera, queue, nullptr, context);
    // Called once, outside the timing; the same loop then rebuilds its lists in every iteration.
    loop->BeginCamera(false, false);
    for (auto _ : state)
    {
        loop->BuildRenderLists(ReplacementShaderRecord{});
        benchmark::DoNotOptimize(loop->opaqueItems.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * nodeCount * 2);
    // Reports time per item: the rate over all iterations, inverted.
    state.counters["ns_per_item"] = benchmark::Counter(double(nodeCount) * 2.0,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    // The loop is released through the context it was created with, not through the pointer.
    RenderLoop::ReleaseForCamera(context);
}
BENCHMARK(BM_BuildRenderLists)->Unit(benchmark::kMicrosecond);

// The parts are linked by index and address: an entry names an item, the item names a node, and
// the entry's pass pointer refers into passes.
struct EntryScene
{
    std::vector<DrawNode> nodes;
    std::vector<RenderItem> items;
    std::vector<ForwardPassEntry> entries;
    // Only the addresses of these integers are used, as sixteen distinct pass identities. They are
    // not ShaderPass objects, so nothing may read through the pointers.
    std::vector<int> passes;
};

const EntryScene& GetEntryScene()
{
    static EntryScene scene = []
    {
        EntryScene s;
        const uint32_t count = BenchSize<uint32_t>(20000, 500);
        std::mt19937 random(4321);
        // Half as many nodes as items, so a node serves two items on average.
        s.nodes.resize(count / 2);
        for (DrawNode& node : s.nodes)
        {
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            node.sortingKey = 0x80008000u;
            node.lightmapWord = random() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(random() % 8);
            node.meshDrawKey = int32_t(random() % 200);
            node.secondaryOrder = int16_t(random() % 4);
        }
        // Sized before the entries take addresses from it; a later resize could leave them
        // dangling.
        s.passes.resize(16);
        s.items.resize(count);
        s.entries.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            RenderItem& item = s.items[i];
            item = RenderItem{};
            item.nodeIndex = random() % uint32_t(s.nodes.size());
            item.queueIndex = int16_t(random() % 4 == 0 ? 2450 : 2000);
            item.materialKey = random() % 64;
            item.distanceKey = -float(random() % 100000) * 0.01f;
            item.batchKey = (uint32_t(s.nodes[item.nodeIndex].meshDrawKey) << 16) | (random() % 3);
            // Each entry refers to the item with its own index. The flags combine a random lowest
            // bit with the first-of-item mark on every third entry.
            s.entries[i] = {reinterpret_cast<ShaderPass*>(&s.passes[random() % 16]), i,
                            uint32_t(random() % 2) | (i % 3 == 0 ? kForwardPassFirstOfItem : 0u)};
        }
        // Returning the scene moves the vectors or builds them in place, so the pass addresses
        // stay valid. A copy of the scene would still point into the original's passes.
        return s;
    }();
    return scene;
}

void BM_SortForwardEntries(benchmark::State& state)
{
    const EntryScene& scene = GetEntryScene();
    // The context borrows the scene's arrays. Sorting reorders only the copied entries, whose item
    // indices go on referring to these arrays.
    const ForwardSortContext context{scene.items.data(), scene.nodes.data(), true};
    std::vector<ForwardPassEntry> entries;
    for (auto _ : state)
    {
        // Restores the unsorted order; this copy is timed in both sorts alike.
        entries = scene.entries;
        SortForwardEntries(entries.data(), uint32_t(entries.size()), context, true);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.entries.size()));
}
BENCHMARK(BM_SortForwardEntries)->Unit(benchmark::kMicrosecond);

void BM_SortForwardEntriesPeerPdqsort(benchmark::State& state)
{
    const EntryScene& scene = GetEntryScene();
    const ForwardSortContext context{scene.items.data(), scene.nodes.data(), true};
    std::vector<ForwardPassEntry> entries;
    for (auto _ : state)
    {
        entries = scene.entries;
        // Uses the same scene and context as the benchmark above, so the two figures differ only
        // by the sort routine.
        boost::sort::pdqsort(entries.begin(), entries.end(),
                             [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
                             { return CompareOpaqueEntries(context, a, b); });
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.entries.size()));
}
BENCHMARK(BM_SortForwardEntriesPeerPdqsort)->Unit(benchmark::kMicrosecond);

} // namespace
