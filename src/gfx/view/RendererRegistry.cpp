/*
 * Tracks the scene's renderables in parallel arrays of entries, bounds and visibility states,
 * where one handle indexes all three. Entries matched to the occlusion data come first, in that
 * data's order, and the dynamic ones follow; m_StaticCount is the border between them. Removing a
 * dynamic entry moves the last one into its place, so handles change and the moved renderable is
 * told its new one. While the iteration depth is above zero, additions are refused and removals
 * are queued. Culling results enter through MarkVisible, and a later frame hook turns missing
 * marks into invisibility notifications.
 */
#include "gfx/view/RendererRegistry.h"

#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/threads/StartupCallbackTable.h"
#include "scene/culling/CullingSetupHooks.h"
#include "scene/culling/VisibilityPortal.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/CullingSetup.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/view/RenderableBase.h"
#include "object/Component.h"
#include "object/Entity.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kNotifyBecameInvisibleFrameHook = 20;
constexpr int kClearTransientListFrameHook = 87;

// A plain function, because the hook table holds function pointers; it looks the registry up when
// called, so the registry's constructor can install it without re-entering its own creation.
void RequestRebuildThroughRegistry()
{
    GetRendererRegistry().RequestRebuild();
}

void SetGateStateThroughRegistry(int32_t gateIndex, bool open)
{
    GetRendererRegistry().SetGateState(gateIndex, open);
}

void MarkVisibleListener(const VisibleIndexArray* arrays)
{
    GetRendererRegistry().MarkVisible(arrays);
}

// The entity's name for the refused-addition error, with the class to tell
// renderers of one entity apart.
void DescribeRenderable(RenderableBase* renderable, char* out, size_t size)
{
    SceneObject* object = renderable ? renderable->GetRenderableObject() : nullptr;
    const char* typeName = object ? object->GetTypeName() : "renderable";
    const Entity* entity = nullptr;
    // The class is checked before the static_cast, since a renderable's object need not be a
    // component; without an entity the text falls back to a fixed name.
    if (object && object->IsDerivedFrom(Component::GetClassTypeInfo()))
        entity = static_cast<Component*>(object)->GetEntity();
    const char* entityName = entity ? entity->GetName() : "<no entity>";
    std::snprintf(out, size, "'%s' (%s)", entityName, typeName);
}

void InstallRegistryFrameHooks(void*)
{
    SetFrameHook(kNotifyBecameInvisibleFrameHook, &NotifyBecameInvisibleFrameHook);
    SetFrameHook(kClearTransientListFrameHook, &ClearTransientListFrameHook);
}

void RemoveRegistryFrameHooks(void*)
{
    // Cleared only while the slot still holds this file's function, so a hook installed later by
    // other code survives.
    if (GetFrameHook(kNotifyBecameInvisibleFrameHook) == &NotifyBecameInvisibleFrameHook)
        SetFrameHook(kNotifyBecameInvisibleFrameHook, nullptr);
    if (GetFrameHook(kClearTransientListFrameHook) == &ClearTransientListFrameHook)
        SetFrameHook(kClearTransientListFrameHook, nullptr);
}

const StartupCallbackRegistrar s_RegistryHooks(&InstallRegistryFrameHooks, &RemoveRegistryFrameHooks, 0, nullptr);

} // namespace

// ---- transient list -------------------------------------------------------------------------------

void TransientRenderableList::Add(RenderableBase* renderable)
{
    RendererRegistryEntry entry;
    entry.renderable = renderable;
    entry.layer = renderable->GetLayer();
    entry.staticIndex = -1;
    entry.flags = 0;
    // Both arrays grow together and by doubling (0, 1, 2, 4, 8), so that repeated additions do not
    // reallocate each time.
    if (m_Entries.size() == m_Entries.capacity())
    {
        const uint32_t grown = m_Entries.capacity() ? m_Entries.capacity() * 2 : 1;
        m_Entries.Reserve(grown);
        m_AABBs.Reserve(grown);
    }
    m_Entries.PushBack(entry);
    m_AABBs.PushBack(renderable->GetWorldAABB());
}

// Keeps the first start entries and deletes the renderables behind them, so the list owns what is
// added to it and each must come from new. With 5 entries and start 2, entries 2, 3 and 4 are
// deleted; a start at or past the count does nothing.
void TransientRenderableList::Shrink(uint32_t start)
{
    const uint32_t count = m_Entries.size();
    if (start >= count)
        return;
    for (uint32_t i = start; i < count; ++i)
        delete m_Entries[i].renderable;
    m_Entries.ResizeUninitialized(start);
    m_AABBs.ResizeUninitialized(start);
}

// ---- registry ---------------------------------------------------------------------------------------

RendererRegistry::RendererRegistry()
{
    // The gates and the scenes' render data sit below the registry and reach it
    // through these.
    CullingSetupHooks& hooks = GetCullingSetupHooks();
    hooks.resetCullingSetup = &RequestRebuildThroughRegistry;
    hooks.setPortalOpen = &SetGateStateThroughRegistry;
    GetEventCallbackLists().lists[kCameraCulledEventList].Register(&MarkVisibleListener, nullptr);
}

RendererRegistry::~RendererRegistry()
{
    // Transient renderables are deleted and the culling context is destroyed while the registry's
    // members still exist.
    ClearTransientList();
    Reset();
    GetEventCallbackLists().lists[kCameraCulledEventList].Unregister(&MarkVisibleListener);
    CullingSetupHooks& hooks = GetCullingSetupHooks();
    // The first hook stands for the whole table: if it is still this registry's, all hooks go back
    // to their defaults.
    if (hooks.resetCullingSetup == &RequestRebuildThroughRegistry)
        hooks = CullingSetupHooks();
}

// Returns the new handle, or -1 when refused. The renderable is not told its handle here, so the
// caller has to store the result; SetRegistryHandle reports only later moves.
int32_t RendererRegistry::AddRenderer(RenderableBase* renderable)
{
    if (m_IterationDepth != 0)
    {
        char who[192];
        DescribeRenderable(renderable, who, sizeof(who));
        char text[320];
        std::snprintf(text, sizeof(text),
                      "Renderer of %s cannot join the scene while the renderer registry is being iterated",
                      who);
        LogMessage(text, 0, __FILE__, kRegistryLockedAddLine, 1, renderable->GetRenderableObject());
        return -1;
    }
    // Reading the bounds also refreshes the world matrix, so it has to come before
    // StorePreviousTransform; otherwise a stale matrix would be kept as the previous one and the
    // first frame would show motion.
    const AABB bounds = renderable->GetWorldAABB();
    // The first frame has no motion.
    renderable->StorePreviousTransform();
    return AddEntry(renderable, renderable->GetLayer(), bounds);
}

// Appends to all three arrays in step, which keeps one handle valid for each of them. A new entry
// always lands behind the static ones.
int32_t RendererRegistry::AddEntry(RenderableBase* renderable, int32_t layer, const AABB& bounds)
{
    RendererRegistryEntry entry;
    entry.renderable = renderable;
    entry.layer = layer;
    const int32_t handle = int32_t(m_Entries.size());
    m_Entries.PushBack(entry);
    m_AABBs.PushBack(bounds);
    m_VisibilityStates.PushBack(0);
    return handle;
}

// Returns the renderable the entry held, or null for a bad handle or a place-holder. During a walk
// the entry stays in the arrays until the deferred removals are applied.
RenderableBase* RendererRegistry::RemoveEntry(int32_t handle)
{
    if (handle < 0 || handle >= int32_t(m_Entries.size()))
    {
        char text[128];
        std::snprintf(text, sizeof(text), "Renderer registry handle %d is out of range", handle);
        LogMessage(text, 0, __FILE__, kRegistryBadHandleLine, 1);
        return nullptr;
    }
    RendererRegistryEntry& entry = m_Entries[uint32_t(handle)];
    RenderableBase* removed = entry.renderable;
    if (m_IterationDepth != 0)
    {
        // The walk in progress keeps its positions; culling skips the entry.
        m_PendingRemovals.PushBack(handle);
        entry.flags |= kEntryRemovalPending;
        return removed;
    }
    RemoveNow(handle);
    return removed;
}

void RendererRegistry::RemoveNow(int32_t handle)
{
    const uint32_t slot = uint32_t(handle);
    if (handle < m_StaticCount)
    {
        // Static indices must stay valid: the entry keeps its place.
        RendererRegistryEntry& entry = m_Entries[slot];
        // With the queued flag cleared, a handle still waiting in the dirty list is skipped when
        // that list is processed.
        m_VisibilityStates[slot] = 0;
        entry.flags &= uint8_t(~(kEntryQueuedDirty | kEntryRemovalPending));
        entry.renderable = nullptr;
        return;
    }
    const uint32_t last = m_Entries.size() - 1;
    if (slot != last)
    {
        // The last entry fills the gap. It moves even when it holds no renderable,
        // so that the removed renderer never stays behind in the slot.
        const bool lastQueued = (m_Entries[last].flags & kEntryQueuedDirty) != 0;
        m_Entries[slot] = m_Entries[last];
        m_AABBs[slot] = m_AABBs[last];
        m_VisibilityStates[slot] = m_VisibilityStates[last];
        // The dirty list still names the moved entry by its old index, which is about to
        // disappear, so its new one is queued as well. Should the handle then be listed twice, the
        // flag cleared on the first visit makes the second one a no-op.
        if (lastQueued)
            m_DirtyList.PushBack(handle);
        if (RenderableBase* moved = m_Entries[slot].renderable)
            moved->SetRegistryHandle(handle);
    }
    m_Entries.ResizeUninitialized(last);
    m_AABBs.ResizeUninitialized(last);
    m_VisibilityStates.ResizeUninitialized(last);
}

void RendererRegistry::ApplyDeferredRemovals()
{
    if (m_PendingRemovals.size() == 0)
        return;
    DynamicArray<int32_t> pending(kRendererRegistryCategory);
    pending = m_PendingRemovals;
    // The queue is emptied before the loop because RemoveEntry appends to it whenever the depth is
    // not zero. This is therefore meant to run after the last walk has ended.
    m_PendingRemovals.Free();
    std::stable_sort(pending.begin(), pending.end());
    // From the highest index down, so that a swap-removal never moves an entry
    // whose own removal is still to come.
    for (uint32_t i = pending.size(); i-- > 0;)
    {
        // An entry removed twice during one walk is queued twice; a second swap-removal would hit
        // whichever entry had moved into the slot. For 3, 3, 7 the loop removes 7, then 3 once.
        // With six entries and 2 and 5 pending, going upwards would move entry 5 into slot 2 and
        // leave handle 5 out of range.
        if (i + 1 < pending.size() && pending[i] == pending[i + 1])
            continue;
        RemoveEntry(pending[i]);
    }
}

// The flag keeps an entry from being listed more than once however often it is marked. Handles out
// of range are ignored without an error.
void RendererRegistry::QueueDirtyEntry(int32_t handle)
{
    if (handle < 0 || handle >= int32_t(m_Entries.size()))
        return;
    RendererRegistryEntry& entry = m_Entries[uint32_t(handle)];
    if (entry.flags & kEntryQueuedDirty)
        return;
    entry.flags |= kEntryQueuedDirty;
    m_DirtyList.PushBack(handle);
}

void RendererRegistry::UpdateDirtyBounds()
{
    for (int32_t handle : m_DirtyList)
    {
        // Entries may have been removed or moved since they were queued, so a handle can be past
        // the end or name an entry that is not flagged; both are skipped.
        if (handle < 0 || uint32_t(handle) >= m_Entries.size())
            continue;
        RendererRegistryEntry& entry = m_Entries[uint32_t(handle)];
        if (!(entry.flags & kEntryQueuedDirty))
            continue;
        if (entry.renderable)
            m_AABBs[uint32_t(handle)] = entry.renderable->GetWorldAABB();
        // Cleared after the bounds are read, so queuing this same entry again during its refresh
        // returns early.
        entry.flags &= uint8_t(~kEntryQueuedDirty);
    }
    m_DirtyList.ResizeUninitialized(0);
}

// Drops the queue without refreshing, so the stored bounds stay as they were. The flags have to go
// too, or QueueDirtyEntry would take these entries for queued and never list them again.
void RendererRegistry::ClearDirtyList()
{
    for (int32_t handle : m_DirtyList)
    {
        if (handle >= 0 && uint32_t(handle) < m_Entries.size())
            m_Entries[uint32_t(handle)].flags &= uint8_t(~kEntryQueuedDirty);
    }
    m_DirtyList.ResizeUninitialized(0);
}

// ---- visibility -------------------------------------------------------------------------------------

void RendererRegistry::MarkVisible(const VisibleIndexArray* arrays)
{
    // A null arrays pointer marks nothing new, but the notification pass below still runs.
    const uint32_t count = m_VisibilityStates.size();
    uint8_t* states = m_VisibilityStates.data();
    if (arrays)
    {
        for (uint32_t i = 0; i < arrays[0].count; ++i)
        {
            const uint32_t index = uint32_t(arrays[0].indices[i]);
            if (index < count)
                states[index] |= kVisibleThisFrame;
        }
        for (uint32_t i = 0; i < arrays[1].count; ++i)
        {
            // The second array counts from the first dynamic entry: with 100 static entries, its
            // index 5 is entry 105.
            const uint32_t index = uint32_t(m_StaticCount) + uint32_t(arrays[1].indices[i]);
            if (index < count)
                states[index] |= kVisibleThisFrame;
        }
    }
    AdjustIterationDepth(true);
    // The notifications may run scripts that remove renderers: the depth defers
    // that, so the arrays keep their length while they are walked.
    for (uint32_t i = 0; i < m_VisibilityStates.size(); ++i)
    {
        // Tests the whole state, not just the bit. An entry also seen last frame, or already
        // notified for an earlier camera this frame, carries another bit and is skipped, so
        // OnBecameVisible is sent once per appearance.
        if (m_VisibilityStates[i] != kVisibleThisFrame)
            continue;
        if (RenderableBase* renderable = m_Entries[i].renderable)
        {
            renderable->OnBecameVisible();
            m_VisibilityStates[i] |= kBecameVisibleSent;
        }
    }
    AdjustIterationDepth(false);
}

void RendererRegistry::NotifyBecameInvisible()
{
    AdjustIterationDepth(true);
    for (uint32_t i = 0; i < m_VisibilityStates.size(); ++i)
    {
        const uint8_t state = m_VisibilityStates[i];
        // Equality means seen in the previous period and not marked since; an entry marked again
        // has both bits and gets no notification.
        if (state == kVisiblePreviousFrame)
        {
            if (RenderableBase* renderable = m_Entries[i].renderable)
                renderable->OnBecameInvisible();
        }
        // The this-frame bit moves up one place to become the previous-frame bit, and the rest,
        // including the sent mark, is dropped. An entry seen once goes from visible and sent to
        // previous, then at the next call, if unmarked, is notified and drops to 0.
        m_VisibilityStates[i] = uint8_t((state & kVisibleThisFrame) << 1);
    }
    AdjustIterationDepth(false);
}

void RendererRegistry::StorePreviousTransforms()
{
    for (RendererRegistryEntry& entry : m_Entries)
    {
        // Place-holders for static indices have no renderable.
        if (entry.renderable)
            entry.renderable->StorePreviousTransform();
    }
}

// ---- static entries ---------------------------------------------------------------------------------

void RendererRegistry::DropCullingState()
{
    CullingModuleInterface* module = GetCullingModule();
    if (m_CullingState && module)
        module->DestroyContext(m_CullingState);
    // The static data belongs to the culling asset and is only forgotten here, while the context
    // was created for this registry and is destroyed through the module.
    m_CullingState = nullptr;
    m_StaticData = nullptr;
}

void RendererRegistry::Reset()
{
    DropCullingState();
    // Has to be 0 before the loop below: RemoveNow keeps the slot of any handle under the static
    // count, so place-holders would never leave the arrays.
    m_StaticCount = 0;
    for (RendererRegistryEntry& entry : m_Entries)
        entry.staticIndex = -1;
    ListNode* head = GetCullingPortalList();
    for (ListNode* node = head->next; node != head; node = node->next)
        PortalOfListNode(node)->SetPortalIndex(-1);
    // Place-holding entries exist only for the culling data's order. With no
    // static entries left these are swap-removals: the index is looked at again.
    for (uint32_t i = 0; i < m_Entries.size();)
    {
        // During a walk RemoveEntry only flags the entry and does not shrink the array; the
        // pending test then lets the loop move on instead of looking at the same index forever.
        if (!m_Entries[i].renderable && !(m_Entries[i].flags & kEntryRemovalPending))
            RemoveEntry(int32_t(i));
        else
            ++i;
    }
}

// Returns to a state without static entries at once, and leaves the new ordering to
// RebuildIfRequested.
void RendererRegistry::RequestRebuild()
{
    Reset();
    m_RebuildRequested = true;
}

void RendererRegistry::RebuildIfRequested()
{
    if (!m_RebuildRequested)
        return;
    // Cleared before the call, because Rebuild sets it again when it has to wait for a walk to
    // end.
    m_RebuildRequested = false;
    Rebuild();
}

void RendererRegistry::Rebuild()
{
    // The dirty list names entries by their current index, so it is used up before anything moves;
    // the bounds copied below are then current as well.
    UpdateDirtyBounds();
    Reset();
    // Entries must not move under a walk; the rebuild waits for the next request.
    if (m_IterationDepth != 0)
    {
        m_RebuildRequested = true;
        return;
    }

    SceneRenderData* scene = GetSceneRenderDataManager();
    CullingModuleInterface* module = GetCullingModule();
    // From here to the table, each early return leaves the registry as Reset made it: all entries
    // dynamic and no culling context.
    if (!scene || !module)
        return;
    CullingData* asset = ResolveCullingData(scene->GetCullingDataId());
    if (!asset || !asset->GetRuntimeData())
        return;
    void* data = asset->GetRuntimeData();

    DynamicArray<InstanceId> table(MemoryCategory::Temporary);
    if (!BuildStaticRendererTable(*asset, scene->GetCullingDataId(), table))
        return;

    // The registered renderables by instance id, so that each static entry finds its entry.
    const uint32_t oldCount = m_Entries.size();
    // The new index for each old one, with -1 for not yet placed. It also reveals a renderer named
    // twice and, at the end, which entries are left over as dynamic.
    DynamicArray<int32_t> newHandleOf(MemoryCategory::Temporary);
    newHandleOf.ResizeUninitialized(oldCount);
    std::fill(newHandleOf.begin(), newHandleOf.end(), -1);

    struct IdHandle
    {
        InstanceId id;
        int32_t handle;
    };
    auto byIdOrder = [](const IdHandle& a, const IdHandle& b) { return a.id < b.id; };
    DynamicArray<IdHandle> byId(MemoryCategory::Temporary);
    for (uint32_t h = 0; h < oldCount; ++h)
    {
        RenderableBase* r = m_Entries[h].renderable;
        // A renderable without an object has no id to match and stays dynamic.
        if (SceneObject* object = r ? r->GetRenderableObject() : nullptr)
            byId.PushBack({object->GetInstanceId(), int32_t(h)});
    }
    std::sort(byId.begin(), byId.end(), byIdOrder);

    DynamicArray<RendererRegistryEntry> entries(kRendererRegistryCategory);
    DynamicArray<AABB> bounds(kRendererRegistryCategory);
    DynamicArray<uint8_t> states(kRendererRegistryCategory);
    const int32_t staticCount = std::max(0, module->GetStaticRendererCount(data));
    bool loggedDuplicate = false;
    for (int32_t j = 0; j < staticCount; ++j)
    {
        const int32_t k = module->GetStaticRendererIndex(data, j);
        // The module's index k selects an id from the table; an index outside it gives id 0, which
        // leads to a place-holder.
        const InstanceId id = k >= 0 && uint32_t(k) < table.size() ? table[uint32_t(k)] : 0;
        int32_t found = -1;
        if (id != 0)
        {
            // The comparison looks only at the id, so the -1 handle in the search key has no
            // effect.
            const IdHandle* at = std::lower_bound(byId.begin(), byId.end(), IdHandle{id, -1}, byIdOrder);
            if (at != byId.end() && at->id == id)
            {
                // One renderer named twice: it keeps the first index, and every
                // later one gets a place-holder, so each static index has one entry.
                if (newHandleOf[uint32_t(at->handle)] == -1)
                    found = at->handle;
                else if (!loggedDuplicate)
                {
                    loggedDuplicate = true;
                    LogMessage("The occlusion data names one renderer twice; the later entry stays empty", 0,
                               __FILE__, kRegistryDuplicateStaticLine, 1, asset);
                }
            }
        }
        if (found >= 0)
        {
            newHandleOf[uint32_t(found)] = int32_t(entries.size());
            entries.PushBack(m_Entries[uint32_t(found)]);
            bounds.PushBack(m_AABBs[uint32_t(found)]);
            states.PushBack(m_VisibilityStates[uint32_t(found)]);
        }
        else
        {
            // No live renderer: a place-holder keeps the data's order and is never visible.
            entries.PushBack(RendererRegistryEntry());
            bounds.PushBack(AABB::Invalid());
            states.PushBack(0);
        }
        // Place-holders get their static index too, so that entry j answers to static index j
        // without gaps.
        entries[entries.size() - 1].staticIndex = j;
    }
    // The remaining entries follow in their old order. For old entries A, B, C, D and data naming
    // C, a missing renderer and A, the result is C, place-holder, A, B, D with a static count of
    // 3.
    for (uint32_t h = 0; h < oldCount; ++h)
    {
        if (newHandleOf[h] != -1)
            continue;
        newHandleOf[h] = int32_t(entries.size());
        entries.PushBack(m_Entries[h]);
        entries[entries.size() - 1].staticIndex = -1;
        bounds.PushBack(m_AABBs[h]);
        states.PushBack(m_VisibilityStates[h]);
    }
    // All three arrays are replaced together, since a handle has to mean the same entry in each.
    m_Entries = entries;
    m_AABBs = bounds;
    m_VisibilityStates = states;
    // Nearly any entry may have moved, so every live renderable is given its index again; a stale
    // handle would later remove or dirty the wrong entry.
    for (uint32_t h = 0; h < m_Entries.size(); ++h)
    {
        if (RenderableBase* r = m_Entries[h].renderable)
            r->SetRegistryHandle(int32_t(h));
    }
    m_StaticCount = staticCount;
    m_StaticData = data;
    m_CullingState = CreatePortalContext(*module, data, asset->GetTotalRendererCount());
}

// Has an effect only after a rebuild has set up both the static data and the context. Before that
// the call is dropped and the gate's state is not remembered here.
void RendererRegistry::SetGateState(int32_t gateIndex, bool open)
{
    CullingModuleInterface* module = GetCullingModule();
    if (module && m_StaticData && m_CullingState)
        module->SetPortalOpen(m_StaticData, m_CullingState, gateIndex, open);
}

// Registers the two fill functions for one renderable kind; a repeated call replaces both, and a
// kind beyond the table is ignored.
void RendererRegistry::RegisterNodeFillers(uint32_t kind, DrawNodeFiller mainThread, DrawNodeFiller job)
{
    if (kind >= kRenderableKindCount)
        return;
    m_MainFillers[kind] = mainThread;
    m_JobFillers[kind] = job;
}

RendererRegistry& GetRendererRegistry()
{
    static RendererRegistry registry;
    return registry;
}

namespace
{
// The hooks exist from start-up on, not only from the first use of the registry.
const bool s_RegistryCreated = (GetRendererRegistry(), true);
} // namespace

void NotifyBecameInvisibleFrameHook()
{
    // When the flag is off the states are not shifted, so renderers keep their visibility and get
    // no notification.
    if (GetFrameTickFlag())
        GetRendererRegistry().NotifyBecameInvisible();
}

void ClearTransientListFrameHook()
{
    GetRendererRegistry().ClearTransientList();
}
