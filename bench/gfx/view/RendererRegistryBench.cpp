/*
 * Three pairs of benchmarks set a registry operation beside a plain-container version of the same
 * work. In the churn pair the renderables and the removal order are shared, and each iteration
 * adds everything and removes it again, so it starts and ends empty. The visibility pair keeps its
 * entries across iterations and runs the byte rules over them with an unchanging visible list. The
 * fill pair cycles through nodes allocated in advance.
 */
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "gfx/view/RendererRegistry.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

// The renderer registry's hot paths beside their peers: churn (adds and
// swap-removals with handle rewrites) against a vector indexed through an
// unordered_map, the visibility byte rules over the parallel arrays against the
// same rules over an array of structs, and one node fill against a memcpy of a
// node-sized record.

namespace
{

struct BenchRenderable : RenderableBase
{
    BenchRenderable() : RenderableBase(1)
    {
        // The box is stored and the flags are cleared, so the bounds count as up to date from the
        // start.
        m_WorldAABB = AABB(Vector3(1, 2, 3), Vector3(1, 1, 1));
        m_TransformChanged = 0;
        m_BoundsDirty = 0;
    }
    // Removal moves another entry into the freed place, and the moved renderable learns its new
    // handle here. Without this, later removals in the churn loop would use stale handles.
    void SetRegistryHandle(int32_t h) override { handle = h; }
    int32_t handle = -1;
};

int ChurnCount()
{
    return BenchSize(100000, 1000);
}

std::vector<BenchRenderable>& Renderables(int count)
{
    // The vector is sized once from ChurnCount, whatever count is passed, and never resized, so
    // the addresses used as registry entries and map keys stay valid.
    static std::vector<BenchRenderable> renderables(static_cast<size_t>(ChurnCount()));
    (void)count;
    return renderables;
}

// A fixed scattered removal order.
const std::vector<int>& RemovalOrder(int count)
{
    // The order is built from the count of the first call and kept. It is a permutation, so each
    // renderable is removed exactly once per iteration.
    static std::vector<int> order = [count]
    {
        std::vector<int> o(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            o[size_t(i)] = i;
        std::shuffle(o.begin(), o.end(), std::mt19937(7));
        return o;
    }();
    return order;
}

void BM_RegistryChurn(benchmark::State& state)
{
    const int count = ChurnCount();
    std::vector<BenchRenderable>& renderables = Renderables(count);
    const std::vector<int>& order = RemovalOrder(count);
    RendererRegistry registry;
    for (auto _ : state)
    {
        for (BenchRenderable& r : renderables)
            r.handle = registry.AddRenderer(&r);
        // The handle is read at the moment of removal, because an earlier removal may have changed
        // it.
        for (int i : order)
            registry.RemoveEntry(renderables[size_t(i)].handle);
        benchmark::DoNotOptimize(registry.GetEntryCount());
    }
    // One item is an add together with its removal.
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}
BENCHMARK(BM_RegistryChurn)->Unit(benchmark::kMillisecond);

// The peer: entries in a vector, found through a map from renderer to index.
struct PeerEntry
{
    RenderableBase* renderable;
    int32_t layer;
    int32_t staticIndex;
    uint16_t lodManagerId, groupIndex;
    uint32_t levelMask;
    uint8_t flags;
    AABB bounds;
    uint8_t visibility;
};

void BM_RegistryChurnPeerUnorderedMap(benchmark::State& state)
{
    const int count = ChurnCount();
    std::vector<BenchRenderable>& renderables = Renderables(count);
    const std::vector<int>& order = RemovalOrder(count);
    std::vector<PeerEntry> entries;
    std::unordered_map<RenderableBase*, size_t> index;
    for (auto _ : state)
    {
        for (BenchRenderable& r : renderables)
        {
            // The size before the push is the index the new entry will get, so the map is filled
            // first.
            index.emplace(&r, entries.size());
            entries.push_back({&r, r.GetLayer(), -1, 0, 0, 0, 0, r.GetWorldAABB(), 0});
        }
        for (int i : order)
        {
            RenderableBase* r = &renderables[size_t(i)];
            auto it = index.find(r);
            const size_t slot = it->second;
            // The slot is read before this erase, which invalidates the iterator.
            index.erase(it);
            // The last entry needs no move. Without this test the assignment below would put the
            // key just erased back into the map, and the emplace of the next iteration would keep
            // that stale slot.
            if (slot != entries.size() - 1)
            {
                entries[slot] = entries.back();
                index[entries[slot].renderable] = slot;
            }
            entries.pop_back();
        }
        benchmark::DoNotOptimize(entries.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}
BENCHMARK(BM_RegistryChurnPeerUnorderedMap)->Unit(benchmark::kMillisecond);

// ---- visibility ----

int VisibilityCount()
{
    return BenchSize(100000, 1000);
}

std::vector<int32_t> VisibleTenth(int count)
{
    std::vector<int32_t> visible;
    // Every tenth index from 0: a count of 1,000 gives 100 visible entries.
    for (int i = 0; i < count; i += 10)
        visible.push_back(i);
    return visible;
}

void BM_MarkVisibleAndNotify(benchmark::State& state)
{
    const int count = VisibilityCount();
    // Sized in full before the entries are added, so the pointers handed to the registry stay
    // valid.
    std::vector<BenchRenderable> renderables(static_cast<size_t>(count));
    RendererRegistry registry;
    for (BenchRenderable& r : renderables)
        registry.AddEntry(&r, 0, r.GetWorldAABB());
    const std::vector<int32_t> visible = VisibleTenth(count);
    VisibleIndexArray arrays[kVisibleIndexArrayCount];
    arrays[1] = {visible.data(), uint32_t(visible.size())};
    for (auto _ : state)
    {
        // This call comes first because it turns the last frame's marks into history before
        // MarkVisible sets new ones, as the first loop of the peer below does.
        registry.NotifyBecameInvisible();
        registry.MarkVisible(arrays);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}
BENCHMARK(BM_MarkVisibleAndNotify)->Unit(benchmark::kMicrosecond);

// The same byte rules over entries that carry their byte.
void BM_MarkVisibleAndNotifyPeerArrayOfStructs(benchmark::State& state)
{
    const int count = VisibilityCount();
    std::vector<BenchRenderable> renderables(static_cast<size_t>(count));
    std::vector<PeerEntry> entries;
    for (BenchRenderable& r : renderables)
        entries.push_back({&r, 0, -1, 0, 0, 0, 0, r.GetWorldAABB(), 0});
    const std::vector<int32_t> visible = VisibleTenth(count);
    for (auto _ : state)
    {
        // Bit 0 means visible now, bit 1 visible in the frame before, and bit 2 that the visible
        // call was made. A newly seen entry goes 0, 1, then 5 after its call; the next frame
        // shifts 5 to 2 and marks it 3, with no call. Once unseen it stays at 2, and the following
        // frame reports it invisible and clears it. As the list never changes here, callbacks run
        // in the first iteration only.
        for (PeerEntry& e : entries)
        {
            if (e.visibility == 2 && e.renderable)
                e.renderable->OnBecameInvisible();
            e.visibility = uint8_t((e.visibility & 1) << 1);
        }
        for (int32_t i : visible)
            entries[size_t(i)].visibility |= 1;
        for (PeerEntry& e : entries)
        {
            // Exactly 1 means seen now but not in the frame before.
            if (e.visibility == 1 && e.renderable)
            {
                e.renderable->OnBecameVisible();
                e.visibility |= 4;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}
BENCHMARK(BM_MarkVisibleAndNotifyPeerArrayOfStructs)->Unit(benchmark::kMicrosecond);

// ---- node fill ----

constexpr uint32_t kNodesPerQueue = 1024;

void BM_FillDrawNode(benchmark::State& state)
{
    BenchRenderable renderable;
    DrawNodeQueue queue;
    // The nodes exist before the timing starts, so the loop only overwrites them.
    for (uint32_t i = 0; i < kNodesPerQueue; ++i)
        queue.AppendNode();
    uint32_t index = 0;
    for (auto _ : state)
    {
        RenderableBase::FillDrawNode(queue, {&renderable, 1.0f, index});
        // The mask wraps 1,023 back to 0 and works only while kNodesPerQueue is a power of two.
        index = (index + 1) & (kNodesPerQueue - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillDrawNode);

void BM_FillDrawNodePeerMemcpy(benchmark::State& state)
{
    std::vector<DrawNode> source(1), nodes(kNodesPerQueue);
    // The casts to void pointer keep the compiler from warning about raw writes over a class type.
    std::memset(static_cast<void*>(source.data()), 1, sizeof(DrawNode));
    uint32_t index = 0;
    for (auto _ : state)
    {
        std::memcpy(static_cast<void*>(&nodes[index]), source.data(), sizeof(DrawNode));
        index = (index + 1) & (kNodesPerQueue - 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FillDrawNodePeerMemcpy);

} // namespace
