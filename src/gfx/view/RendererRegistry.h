#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"

#include <cstdint>

class RenderableBase;
struct DrawNodeFillContext;

// Fills draw nodes for the run of renderables of one kind that starts at the
// context's position, and advances the position past it.
using DrawNodeFiller = void (*)(DrawNodeFillContext& context);
// Renderable kinds have six bits.
constexpr uint32_t kRenderableKindCount = 64;

// Bits of a registry entry's flags byte.
// The owner entity wants visibility notifications.
constexpr uint8_t kEntryWantsVisibilityEvents = 0x1;
// The entry is on the dirty list.
constexpr uint8_t kEntryQueuedDirty = 0x2;
// The entry's removal waits for the iteration to end.
constexpr uint8_t kEntryRemovalPending = 0x4;

// Bits of an entry's visibility byte.
// Seen by some camera in the current frame.
constexpr uint8_t kVisibleThisFrame = 0x1;
// Seen in the previous frame.
constexpr uint8_t kVisiblePreviousFrame = 0x2;
// The became-visible notification went out.
constexpr uint8_t kBecameVisibleSent = 0x4;

constexpr MemoryCategory kRendererRegistryCategory = MemoryCategory(68);

// Source lines of the registry's errors.
constexpr int kRegistryLockedAddLine = 120;
constexpr int kRegistryBadHandleLine = 140;
constexpr int kRegistryDuplicateStaticLine = 160;

// Event list raised when a camera has culled: its first argument is the
// camera scope's visible-index arrays.
constexpr int kCameraCulledEventList = 35;

// One registered renderable.
struct RendererRegistryEntry
{
    // Null for an entry the culling data keeps a place for without a live renderer.
    RenderableBase* renderable = nullptr;
    int32_t layer = 0;
    // The entry's position in the culling data's renderer order; -1 when none.
    int32_t staticIndex = -1;
    // The level-of-detail manager whose group groupIndex names; 0 = the global one.
    uint16_t lodManagerId = 0;
    uint16_t groupIndex = 0;
    uint32_t levelMask = 0;
    uint8_t flags = 0;
};
using RegistryEntry = RendererRegistryEntry;

// One of the visible-index arrays a camera's cull fills.
struct VisibleIndexArray
{
    const int32_t* indices = nullptr;
    uint32_t count = 0;
};
// Array 0 holds static entry indices, array 1 dynamic ones relative to the first dynamic entry.
constexpr int kVisibleIndexArrayCount = 5;

// Renderables that live until the list is cleared: entries the list owns (each
// deleted through its virtual destructor) and their world bounds side by side.
class TransientRenderableList
{
public:
    TransientRenderableList() = default;
    ~TransientRenderableList() { Shrink(0); }
    TransientRenderableList(const TransientRenderableList&) = delete;
    TransientRenderableList& operator=(const TransientRenderableList&) = delete;

    void Add(RenderableBase* renderable);
    // Destroys every renderable from start on and keeps the first start entries.
    void Shrink(uint32_t start);
    uint32_t GetCount() const { return m_Entries.size(); }
    const RendererRegistryEntry& GetEntry(uint32_t index) const { return m_Entries[index]; }
    const AABB& GetAABB(uint32_t index) const { return m_AABBs[index]; }

private:
    DynamicArray<RendererRegistryEntry> m_Entries{kRendererRegistryCategory};
    DynamicArray<AABB> m_AABBs{kRendererRegistryCategory};
};

// The scene's renderables as the cameras cull them: one entry per registered
// renderable addressed by its index (the handle its renderer keeps), the world
// bounds and the visibility bytes in arrays parallel to the entries, so that
// culling scans dense boxes. The first entries are the static ones, in the order
// of the active scene's culling data; dynamic entries follow. Main thread only.
class RendererRegistry
{
public:
    RendererRegistry();
    ~RendererRegistry();
    RendererRegistry(const RendererRegistry&) = delete;
    RendererRegistry& operator=(const RendererRegistry&) = delete;

    // The new entry's handle; -1 (logged, naming the renderer's entity) while
    // the registry is iterated.
    int32_t AddRenderer(RenderableBase* renderable);
    // Appends a dynamic entry; its index.
    int32_t AddEntry(RenderableBase* renderable, int32_t layer, const AABB& bounds);
    // The removed entry's renderable; null for a bad handle (logged, nothing
    // changes). While iterated the removal waits for ApplyDeferredRemovals.
    RenderableBase* RemoveEntry(int32_t handle);
    // Removals requested while the registry was iterated, highest index first.
    void ApplyDeferredRemovals();
    // Puts the handle on the dirty list once.
    void QueueDirtyEntry(int32_t handle);
    // Refreshes the bounds of the queued entries and empties the queue.
    void UpdateDirtyBounds();

    // Iteration: additions are refused and removals deferred while the depth is above 0.
    void AdjustIterationDepth(bool begin) { m_IterationDepth += begin ? 1 : -1; }
    bool IsIterated() const { return m_IterationDepth != 0; }

    int32_t GetEntryCount() const { return int32_t(m_Entries.size()); }
    RendererRegistryEntry* GetEntries() { return m_Entries.data(); }
    RendererRegistryEntry& GetEntry(int32_t handle) { return m_Entries[uint32_t(handle)]; }
    AABB& GetEntryAABB(int32_t handle) { return m_AABBs[uint32_t(handle)]; }
    const AABB* GetBounds() const { return m_AABBs.data(); }
    uint8_t GetVisibilityState(int32_t handle) const { return m_VisibilityStates[uint32_t(handle)]; }
    int32_t GetStaticCount() const { return m_StaticCount; }
    int32_t GetDynamicCount() const { return GetEntryCount() - m_StaticCount; }
    RendererRegistryEntry* GetDynamicEntries() { return m_Entries.data() + m_StaticCount; }
    const AABB* GetDynamicBounds() const { return m_AABBs.data() + m_StaticCount; }
    const DynamicArray<int32_t>& GetDirtyList() const { return m_DirtyList; }
    const DynamicArray<int32_t>& GetPendingRemovals() const { return m_PendingRemovals; }
    void ClearDirtyList();

    // ---- visibility ----
    // Marks the culled camera's visible entries and tells the newly visible ones.
    void MarkVisible(const VisibleIndexArray* arrays);
    // Tells the entries that no camera saw last frame, and ages every byte.
    void NotifyBecameInvisible();
    void StorePreviousTransforms();

    // ---- transients ----
    TransientRenderableList& GetTransientList() { return m_TransientList; }
    void ClearTransientList() { m_TransientList.Shrink(0); }

    // ---- the static entries ----
    // Drops the culling state and the static entries (every static index and
    // every culling gate's index becomes -1; place-holding entries go).
    void Reset();
    // Reset now, Rebuild at the next display camera.
    void RequestRebuild();
    void RebuildIfRequested();
    bool IsRebuildRequested() const { return m_RebuildRequested; }
    // Places the active scene's static renderers at [0, n) in culling-data order.
    void Rebuild();
    // Forwards a culling gate's open state to the culling module.
    void SetGateState(int32_t gateIndex, bool open);
    void* GetStaticDataHandle() const { return m_StaticData; }
    void* GetCullingState() const { return m_CullingState; }

    // ---- draw-node fillers, per renderable kind ----
    // The main-thread filler and the one that runs in jobs (it hands back what
    // needs the main thread). A kind beyond the six bits is ignored.
    void RegisterNodeFillers(uint32_t kind, DrawNodeFiller mainThread, DrawNodeFiller job);
    DrawNodeFiller GetNodeFiller(uint32_t kind) const
    {
        return kind < kRenderableKindCount ? m_MainFillers[kind] : nullptr;
    }
    DrawNodeFiller GetJobNodeFiller(uint32_t kind) const
    {
        return kind < kRenderableKindCount ? m_JobFillers[kind] : nullptr;
    }

private:
    void RemoveNow(int32_t handle);
    void DropCullingState();

    TransientRenderableList m_TransientList;
    DynamicArray<int32_t> m_PendingRemovals{kRendererRegistryCategory};
    DynamicArray<RendererRegistryEntry> m_Entries{kRendererRegistryCategory};
    DynamicArray<AABB> m_AABBs{kRendererRegistryCategory};
    DynamicArray<uint8_t> m_VisibilityStates{kRendererRegistryCategory};
    DynamicArray<int32_t> m_DirtyList{kRendererRegistryCategory};
    // The culling module's state for the static data (the gates' open states).
    void* m_CullingState = nullptr;
    // The culling module's data of the active scene's culling data; null = no static entries.
    void* m_StaticData = nullptr;
    int32_t m_StaticCount = 0;
    int32_t m_IterationDepth = 0;
    bool m_RebuildRequested = false;
    DrawNodeFiller m_MainFillers[kRenderableKindCount] = {};
    DrawNodeFiller m_JobFillers[kRenderableKindCount] = {};
};

RendererRegistry& GetRendererRegistry();

// Frame hook 20: NotifyBecameInvisible while a frame runs.
void NotifyBecameInvisibleFrameHook();
// Frame hook 87: the registry's transient list is emptied.
void ClearTransientListFrameHook();
