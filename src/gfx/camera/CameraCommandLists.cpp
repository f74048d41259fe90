/*
 * Keeps the command lists attached to camera events and light events, and manages their
 * references. Camera events use a CommandListArray, whose entries are counted list pointers. Light
 * events store counted objects in the light's settings, so there each list is wrapped in a
 * LightEventCommandList that holds the reference for it. Detaching gives references back, while
 * the functions run after a frame only release the lists' replay resources and leave the
 * attachments in place. The camera's render loop state is created and destroyed here too.
 */
#include "gfx/camera/CameraCommandLists.h"

#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/lighting/LightSettings.h"

#include <new>

uint32_t CommandListArray::CountAll() const
{
    uint32_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += events[i].size();
    return total;
}

// A negative count is refused, while a count of 0 gives a valid holder whose events pointer is
// null.
CommandListArray* CreateCommandListArray(int32_t count)
{
    if (count < 0)
        return nullptr;
    auto* holder = NewTagged<CommandListArray>(kCommandListArrayCategory);
    if (!holder)
        return nullptr;
    void* memory = count ? AllocateTagged(uint32_t(sizeof(CommandListVector)) * uint32_t(count),
                                          kCommandListArrayCategory, alignof(CommandListVector), __FILE__, __LINE__)
                         : nullptr;
    if (count && !memory)
    {
        // The holder already exists at this point, so it is freed to leave nothing behind on
        // failure.
        DeleteTagged(holder, kCommandListArrayCategory);
        return nullptr;
    }
    holder->events = static_cast<CommandListVector*>(memory);
    // The block is raw memory, so each array is constructed in place; DestroyCommandListArray
    // calls the destructors by hand to match.
    for (int32_t i = 0; i < count; ++i)
        new (holder->events + i) CommandListVector(kCommandListArrayCategory);
    holder->count = count;
    return holder;
}

// The holder keeps its count and its emptied event arrays, so lists can be attached to it again
// afterwards.
void ReleaseCommandLists(CommandListArray* holder)
{
    if (!holder)
        return;
    for (int32_t i = 0; i < holder->count; ++i)
    {
        CommandListVector& lists = holder->events[i];
        for (RenderCommandList* list : lists)
            if (list)
                list->Release();
        lists.ResizeUninitialized(0);
    }
}

void DestroyCommandListArray(CommandListArray* holder)
{
    if (!holder)
        return;
    // The order matters: list references go first, then the arrays are destructed, then their
    // block is freed, and the holder goes last because the steps before it read its fields.
    ReleaseCommandLists(holder);
    for (int32_t i = 0; i < holder->count; ++i)
        holder->events[i].~CommandListVector();
    if (holder->events)
        FreeTagged(holder->events, kCommandListArrayCategory);
    DeleteTagged(holder, kCommandListArrayCategory);
}

// A null holder, a null list or an event out of range is ignored. Attaching the same list twice
// makes two entries with a reference each.
void AttachCommandList(CommandListArray* holder, int32_t event, RenderCommandList* list)
{
    CommandListVector* lists = holder ? holder->GetList(event) : nullptr;
    if (!lists || !list)
        return;
    list->AddReference();
    lists->PushBack(list);
}

void DetachCommandList(CommandListArray* holder, int32_t event, RenderCommandList* list)
{
    CommandListVector* lists = holder ? holder->GetList(event) : nullptr;
    if (!lists)
        return;
    // Compacts in place. Detaching A from [A, B, A, C] writes B and C to slots 0 and 1, leaving
    // kept = 2 and removed = 2.
    uint32_t kept = 0;
    uint32_t removed = 0;
    for (uint32_t i = 0; i < lists->size(); ++i)
    {
        if ((*lists)[i] == list)
            ++removed;
        else
            (*lists)[kept++] = (*lists)[i];
    }
    lists->ResizeUninitialized(kept);
    // The releases wait until the array no longer names the list, since the last one may destroy
    // it.
    for (uint32_t i = 0; i < removed; ++i)
        list->Release();
}

void ReleaseEventCommandLists(CommandListArray* holder, int32_t event)
{
    CommandListVector* lists = holder ? holder->GetList(event) : nullptr;
    if (!lists)
        return;
    for (RenderCommandList* list : *lists)
        list->Release();
    lists->Free();
}

// The copy shares no list with the source, so changes to one holder's lists do not reach the
// other's. Null entries stay null, which keeps the positions equal.
CommandListArray* CopyCommandListArray(const CommandListArray& source)
{
    CommandListArray* copy = CreateCommandListArray(source.count);
    if (!copy)
        return nullptr;
    for (int32_t i = 0; i < source.count; ++i)
    {
        copy->events[i].Reserve(source.events[i].size());
        // No AddReference is needed: the reference a new list starts with becomes the attachment's
        // own.
        for (const RenderCommandList* list : source.events[i])
            copy->events[i].PushBack(list ? new RenderCommandList(*list) : nullptr);
    }
    return copy;
}

void ReleaseCommandListsAfterRender(CommandListArray* holder)
{
    if (!holder)
        return;
    for (int32_t i = 0; i < holder->count; ++i)
        for (RenderCommandList* list : holder->events[i])
            if (list)
                list->ReleaseResources();
}

// Guards the indexing of the settings' fixed set of attached lists.
static bool IsLightEvent(int32_t event)
{
    return event >= 0 && event < LightSettings::kAttachedListCount;
}

// The list an attachment holds; null for an object that is no light event list.
static RenderCommandList* ListOf(const LightSettings::AttachedObject& entry)
{
    auto* handle = dynamic_cast<LightEventCommandList*>(entry.object);
    return handle ? handle->GetList() : nullptr;
}

LightEventCommandList::LightEventCommandList(RenderCommandList* list) : m_List(list)
{
    if (m_List)
        m_List->AddReference();
}

LightEventCommandList::~LightEventCommandList()
{
    if (m_List)
        m_List->Release();
}

void AttachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list)
{
    if (!list || !IsLightEvent(event))
        return;
    // The wrapper takes its own reference of the list, so the caller keeps the one it came with.
    auto* entry = NewTagged<LightEventCommandList>(kCommandListArrayCategory, list);
    if (!entry)
        return;
    settings.AttachObject(event, entry, kCommandListArrayCategory);
    // The settings' reference is the only one left.
    entry->Release(kCommandListArrayCategory);
}

void DetachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list)
{
    // The null check matters beyond convenience: ListOf gives null for objects of other kinds, so
    // a null list would match those and detach them.
    if (!list || !IsLightEvent(event))
        return;
    LightSettings::AttachedList& entries = settings.attached[event];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < entries.size(); ++i)
    {
        // Each entry is released with the category it was attached under. Entries that stay move
        // down over the gaps, as in DetachCommandList.
        if (ListOf(entries[i]) == list)
            entries[i].object->Release(entries[i].category);
        else
            entries[kept++] = entries[i];
    }
    entries.ResizeUninitialized(kept);
}

// Drops every object on the event, whether or not it wraps a command list.
void ReleaseLightEventCommandLists(LightSettings& settings, int32_t event)
{
    if (!IsLightEvent(event))
        return;
    LightSettings::AttachedList& entries = settings.attached[event];
    for (const LightSettings::AttachedObject& entry : entries)
        entry.object->Release(entry.category);
    entries.ResizeUninitialized(0);
}

uint32_t CountLightEventCommandLists(const LightSettings& settings, int32_t event)
{
    return IsLightEvent(event) ? settings.attached[event].size() : 0;
}

RenderCommandList* GetLightEventCommandList(const LightSettings& settings, int32_t event, uint32_t index)
{
    // Also covers a bad event: event 4 counts as 0 lists, so even index 0 is refused before the
    // array is touched.
    if (index >= CountLightEventCommandLists(settings, event))
        return nullptr;
    return ListOf(settings.attached[event][index]);
}

uint32_t CountLightCommandLists(const LightSettings& settings)
{
    uint32_t total = 0;
    for (const LightSettings::AttachedList& entries : settings.attached)
        total += entries.size();
    return total;
}

void ReleaseLightCommandListsAfterRender(const VisibleLightArray& lights)
{
    for (const ActiveLight& light : lights.entries)
    {
        // A visible light may have no settings record, and then it has no lists to visit.
        if (!light.settings)
            continue;
        for (const LightSettings::AttachedList& attached : light.settings->attached)
            for (const LightSettings::AttachedObject& entry : attached)
                if (RenderCommandList* list = ListOf(entry))
                    list->ReleaseResources();
    }
}

CameraRenderLoopState* CameraRenderLoopState::Create(MemoryCategory category)
{
    // Global new: the block outlives any one frame and belongs to the camera.
    auto* state = new (std::nothrow) CameraRenderLoopState();
    if (!state)
        return nullptr;
    state->category = category;
    state->effects = new (std::nothrow) ImageEffectChain();
    return state;
}

// Matches the global new in Create. The state owns its effect chain, so the chain is deleted while
// the pointer to it can still be read.
void CameraRenderLoopState::Destroy(CameraRenderLoopState* state)
{
    if (!state)
        return;
    delete state->effects;
    delete state;
}
