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

constexpr MemoryCategory kRendererRegistryCategory = MemoryCategory(68);

// Source lines of the registry's errors.
constexpr int kRegistryLockedAddLine = 120;
constexpr int kRegistryBadHandleLine = 140;

// One registered renderable.
struct RendererRegistryEntry
{
    // Null for an entry the culling data keeps a place for without a live renderer.
    RenderableBase* renderable = nullptr;
    int32_t layer = 0;
    // The entry's position in the culling data's renderer order; -1 when none.
    int32_t staticIndex = -1;
    uint16_t reserved = 0;
    uint16_t groupIndex = 0;
    uint32_t levelMask = 0;
    uint8_t flags = 0;
};

// The scene's renderables as the cameras cull them: one entry per registered
// renderable, their world bounds in a parallel array, the handles whose entries
// changed since they were last read, and the culling set-up made from the
// scenes' precomputed visibility data. Main thread only.
class RendererRegistry
{
public:
    RendererRegistry();
    ~RendererRegistry();
    RendererRegistry(const RendererRegistry&) = delete;
    RendererRegistry& operator=(const RendererRegistry&) = delete;

    // The new entry's handle; -1 (logged, naming the renderable's class) while
    // the registry is iterated.
    int32_t Add(RenderableBase* renderable);
    // Fills the slot with the last entry and tells the moved renderable its new
    // handle; while iterated the removal is queued instead. The removed
    // renderable; null for a handle out of range (logged).
    RenderableBase* Remove(int32_t handle);
    // Puts the handle on the dirty list once.
    void QueueDirtyEntry(int32_t handle);

    // Iteration: additions are refused and removals queued until the last unlock.
    void Lock() { ++m_IterationLock; }
    void Unlock();
    bool IsLocked() const { return m_IterationLock != 0; }

    int32_t GetEntryCount() const { return int32_t(m_Entries.size()); }
    RendererRegistryEntry& GetEntry(int32_t handle) { return m_Entries[uint32_t(handle)]; }
    AABB& GetEntryAABB(int32_t handle) { return m_AABBs[uint32_t(handle)]; }
    uint8_t GetVisibilityState(int32_t handle) const { return m_VisibilityStates[uint32_t(handle)]; }
    const DynamicArray<int32_t>& GetDirtyList() const { return m_DirtyList; }
    void ClearDirtyList();

    // ---- the culling set-up ----
    // Drops the culling context and data, clears every entry's static index and
    // every linked portal's index, removes the place-holding entries and marks
    // the set-up for rebuilding.
    void ResetCullingSetup();
    // When marked: maps the active scene's culling data to registry entries (the
    // static renderers first, in the data's order) and creates the portal context.
    void RebuildCullingSetup();
    bool NeedsCullingRebuild() const { return m_NeedsCullingRebuild; }
    // Forwards a portal's open state to the culling context.
    void SetPortalOpen(int32_t portalIndex, bool open);
    void* GetCullingData() const { return m_CullingData; }
    void* GetCullingContext() const { return m_CullingContext; }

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
    void DropCullingContext();

    DynamicArray<RendererRegistryEntry> m_Entries{kRendererRegistryCategory};
    DynamicArray<AABB> m_AABBs{kRendererRegistryCategory};
    DynamicArray<uint8_t> m_VisibilityStates{kRendererRegistryCategory};
    DynamicArray<int32_t> m_DirtyList{kRendererRegistryCategory};
    int32_t m_IterationLock = 0;
    // The culling module's data object of the active scene's culling data, and its context.
    void* m_CullingData = nullptr;
    void* m_CullingContext = nullptr;
    bool m_NeedsCullingRebuild = true;
    DrawNodeFiller m_MainFillers[kRenderableKindCount] = {};
    DrawNodeFiller m_JobFillers[kRenderableKindCount] = {};
};

RendererRegistry& GetRendererRegistry();
