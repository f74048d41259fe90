#include "gfx/view/RendererRegistry.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "culling/portal/CullingSetupHooks.h"
#include "culling/portal/VisibilityPortal.h"
#include "gfx/renderers/lighting/CullingData.h"
#include "gfx/renderers/lighting/CullingSetup.h"
#include "gfx/renderers/lighting/SceneRenderData.h"
#include "gfx/view/RenderableBase.h"

#include <algorithm>
#include <cstdio>

namespace
{

void ResetThroughRegistry()
{
    GetRendererRegistry().ResetCullingSetup();
}

void SetPortalOpenThroughRegistry(int32_t portalIndex, bool open)
{
    GetRendererRegistry().SetPortalOpen(portalIndex, open);
}

const char* TypeNameOf(RenderableBase* renderable)
{
    SceneObject* object = renderable ? renderable->GetRenderableObject() : nullptr;
    return object ? object->GetTypeName() : "renderable";
}

} // namespace

RendererRegistry::RendererRegistry()
{
    // The portals and scene render data sit below the registry and reach it
    // through these.
    CullingSetupHooks& hooks = GetCullingSetupHooks();
    hooks.resetCullingSetup = &ResetThroughRegistry;
    hooks.setPortalOpen = &SetPortalOpenThroughRegistry;
}

RendererRegistry::~RendererRegistry()
{
    CullingSetupHooks& hooks = GetCullingSetupHooks();
    if (hooks.resetCullingSetup == &ResetThroughRegistry)
        hooks = CullingSetupHooks();
}

int32_t RendererRegistry::Add(RenderableBase* renderable)
{
    if (m_IterationLock != 0)
    {
        char text[256];
        std::snprintf(
            text, sizeof(text),
            "A %s cannot join the scene while the renderer registry is being iterated; it joins later",
            TypeNameOf(renderable));
        LogMessage(text, 0, __FILE__, kRegistryLockedAddLine, 1, renderable->GetRenderableObject());
        return -1;
    }
    RendererRegistryEntry entry;
    entry.renderable = renderable;
    entry.layer = renderable->GetLayer();
    const AABB bounds = renderable->GetWorldAABB();
    const int32_t handle = int32_t(m_Entries.size());
    m_Entries.PushBack(entry);
    m_AABBs.PushBack(bounds);
    m_VisibilityStates.PushBack(0);
    return handle;
}

RenderableBase* RendererRegistry::Remove(int32_t handle)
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
    if (m_IterationLock != 0)
    {
        // The walk in progress keeps its positions; the entry goes at the unlock.
        entry.flags |= kEntryRemovalPending;
        entry.renderable = nullptr;
        return removed;
    }
    RemoveNow(handle);
    return removed;
}

void RendererRegistry::RemoveNow(int32_t handle)
{
    const uint32_t last = m_Entries.size() - 1;
    const uint32_t slot = uint32_t(handle);
    // The dirty list must not keep the removed handle, nor the moved entry's old one.
    bool movedWasQueued = false;
    for (uint32_t i = 0; i < m_DirtyList.size();)
    {
        const int32_t queued = m_DirtyList[i];
        if (queued == handle || queued == int32_t(last))
        {
            movedWasQueued |= queued == int32_t(last) && slot != last;
            m_DirtyList[i] = m_DirtyList[m_DirtyList.size() - 1];
            m_DirtyList.ResizeUninitialized(m_DirtyList.size() - 1);
        }
        else
            ++i;
    }
    if (slot != last)
    {
        m_Entries[slot] = m_Entries[last];
        m_AABBs[slot] = m_AABBs[last];
        m_VisibilityStates[slot] = m_VisibilityStates[last];
        if (m_Entries[slot].flags & kEntryQueuedDirty)
            movedWasQueued = true;
        if (movedWasQueued)
        {
            m_Entries[slot].flags &= uint8_t(~kEntryQueuedDirty);
            QueueDirtyEntry(handle);
        }
        if (RenderableBase* moved = m_Entries[slot].renderable)
            moved->SetRegistryHandle(handle);
    }
    m_Entries.ResizeUninitialized(last);
    m_AABBs.ResizeUninitialized(last);
    m_VisibilityStates.ResizeUninitialized(last);
}

void RendererRegistry::Unlock()
{
    if (m_IterationLock == 0 || --m_IterationLock != 0)
        return;
    // From the back, so that the entries that fill the gaps were looked at already.
    for (int32_t handle = int32_t(m_Entries.size()) - 1; handle >= 0; --handle)
    {
        if (uint32_t(handle) < m_Entries.size() && (m_Entries[uint32_t(handle)].flags & kEntryRemovalPending))
            RemoveNow(handle);
    }
}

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

void RendererRegistry::ClearDirtyList()
{
    for (int32_t handle : m_DirtyList)
    {
        if (uint32_t(handle) < m_Entries.size())
            m_Entries[uint32_t(handle)].flags &= uint8_t(~kEntryQueuedDirty);
    }
    m_DirtyList.ResizeUninitialized(0);
}

void RendererRegistry::DropCullingContext()
{
    CullingModuleInterface* module = GetCullingModule();
    if (m_CullingContext && module)
        module->DestroyContext(m_CullingContext);
    m_CullingContext = nullptr;
    m_CullingData = nullptr;
}

void RendererRegistry::ResetCullingSetup()
{
    DropCullingContext();
    for (RendererRegistryEntry& entry : m_Entries)
        entry.staticIndex = -1;
    ListNode* head = GetCullingPortalList();
    for (ListNode* node = head->next; node != head; node = node->next)
        PortalOfListNode(node)->SetPortalIndex(-1);
    // Place-holding entries exist only for the culling data's order.
    for (int32_t handle = int32_t(m_Entries.size()) - 1; handle >= 0; --handle)
    {
        if (uint32_t(handle) < m_Entries.size() && !m_Entries[uint32_t(handle)].renderable &&
            !(m_Entries[uint32_t(handle)].flags & kEntryRemovalPending))
            RemoveNow(handle);
    }
    m_NeedsCullingRebuild = true;
}

void RendererRegistry::RebuildCullingSetup()
{
    if (!m_NeedsCullingRebuild || m_IterationLock != 0)
        return;
    m_NeedsCullingRebuild = false;
    DropCullingContext();

    SceneRenderData* scene = GetSceneRenderDataManager();
    CullingModuleInterface* module = GetCullingModule();
    if (!scene || !module)
        return;
    CullingData* asset = ResolveCullingData(scene->GetCullingDataId());
    if (!asset || !asset->GetRuntimeData())
        return;
    void* data = asset->GetRuntimeData();

    DynamicArray<InstanceId> table(MemoryCategory::Temporary);
    if (!BuildStaticRendererTable(*asset, scene->GetCullingDataId(), table))
        return;

    // The registered renderables by instance id, so that each static entry finds its renderer.
    const uint32_t oldCount = m_Entries.size();
    DynamicArray<int32_t> newHandleOf(MemoryCategory::Temporary);
    newHandleOf.ResizeUninitialized(oldCount);
    for (uint32_t i = 0; i < oldCount; ++i)
        newHandleOf[i] = -1;

    struct IdHandle
    {
        InstanceId id;
        int32_t handle;
    };
    DynamicArray<IdHandle> byId(MemoryCategory::Temporary);
    for (uint32_t h = 0; h < oldCount; ++h)
    {
        RenderableBase* r = m_Entries[h].renderable;
        if (SceneObject* object = r ? r->GetRenderableObject() : nullptr)
            byId.PushBack({object->GetInstanceId(), int32_t(h)});
    }
    std::sort(byId.begin(), byId.end(), [](const IdHandle& a, const IdHandle& b) { return a.id < b.id; });

    DynamicArray<RendererRegistryEntry> entries(kRendererRegistryCategory);
    DynamicArray<AABB> bounds(kRendererRegistryCategory);
    DynamicArray<uint8_t> states(kRendererRegistryCategory);
    const int32_t staticCount = module->GetStaticRendererCount(data);
    for (int32_t i = 0; i < staticCount; ++i)
    {
        const int32_t number = module->GetStaticRendererIndex(data, i);
        const InstanceId id = number >= 0 && uint32_t(number) < table.size() ? table[uint32_t(number)] : 0;
        int32_t found = -1;
        if (id != 0)
        {
            const IdHandle* at =
                std::lower_bound(byId.begin(), byId.end(), IdHandle{id, -1},
                                 [](const IdHandle& a, const IdHandle& b) { return a.id < b.id; });
            // Two static entries naming one renderer: the first takes it.
            if (at != byId.end() && at->id == id && newHandleOf[uint32_t(at->handle)] == -1)
                found = at->handle;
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
            // No live renderer: an empty entry keeps the data's order.
            entries.PushBack(RendererRegistryEntry());
            bounds.PushBack(AABB::Invalid());
            states.PushBack(0);
        }
        entries[entries.size() - 1].staticIndex = i;
    }
    for (uint32_t h = 0; h < oldCount; ++h)
    {
        if (newHandleOf[h] != -1 || !m_Entries[h].renderable)
            continue;
        newHandleOf[h] = int32_t(entries.size());
        entries.PushBack(m_Entries[h]);
        entries[entries.size() - 1].staticIndex = -1;
        bounds.PushBack(m_AABBs[h]);
        states.PushBack(m_VisibilityStates[h]);
    }
    for (int32_t& handle : m_DirtyList)
        handle = uint32_t(handle) < oldCount ? newHandleOf[uint32_t(handle)] : -1;
    for (uint32_t i = 0; i < m_DirtyList.size();)
    {
        if (m_DirtyList[i] < 0)
        {
            m_DirtyList[i] = m_DirtyList[m_DirtyList.size() - 1];
            m_DirtyList.ResizeUninitialized(m_DirtyList.size() - 1);
        }
        else
            ++i;
    }
    m_Entries = entries;
    m_AABBs = bounds;
    m_VisibilityStates = states;
    for (uint32_t h = 0; h < m_Entries.size(); ++h)
    {
        if (RenderableBase* r = m_Entries[h].renderable)
            r->SetRegistryHandle(int32_t(h));
    }

    m_CullingData = data;
    m_CullingContext = CreatePortalContext(*module, data, asset->GetTotalRendererCount());
}

void RendererRegistry::SetPortalOpen(int32_t portalIndex, bool open)
{
    CullingModuleInterface* module = GetCullingModule();
    if (module && m_CullingData && m_CullingContext)
        module->SetPortalOpen(m_CullingData, m_CullingContext, portalIndex, open);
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

void RendererRegistry::RegisterNodeFillers(uint32_t kind, DrawNodeFiller mainThread, DrawNodeFiller job)
{
    if (kind >= kRenderableKindCount)
        return;
    m_MainFillers[kind] = mainThread;
    m_JobFillers[kind] = job;
}
