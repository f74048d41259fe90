/*
 * Stores command lists in the per-event arrays of a light's settings, each wrapped in a
 * reference-counted holder. Attaching adds a holder, detaching and releasing drop holders, and the
 * getters unwrap them. Event numbers are checked on entry, so a bad one changes nothing and counts
 * as empty.
 */
#include "gfx/camera/LightCommandLists.h"

#include "core/memory/NewTagged.h"

namespace
{

// The constructor uses the list unchecked; AttachLightCommandList has turned null away before.
struct LightCommandListHolder final : RefCounted
{
    explicit LightCommandListHolder(RenderCommandList* held) : list(held) { list->AddReference(); }
    ~LightCommandListHolder() override { list->Release(); }
    RenderCommandList* list;
};

bool IsLightEvent(int32_t event)
{
    return event >= 0 && event < LightSettings::kAttachedListCount;
}

// The cast is unchecked, so whatever is put into the attached arrays must be a
// LightCommandListHolder.
RenderCommandList* ListOf(const LightSettings::AttachedObject& entry)
{
    return static_cast<LightCommandListHolder*>(entry.object)->list;
}

} // namespace

void AttachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list)
{
    if (!IsLightEvent(event) || !list)
        return;
    auto* holder = NewTagged<LightCommandListHolder>(kLightCommandListHolderCategory, list);
    if (!holder)
        return;
    // The record takes its own reference; the creator's goes.
    settings.AttachObject(event, holder, kLightCommandListHolderCategory);
    holder->Release(kLightCommandListHolderCategory);
}

void DetachLightCommandList(LightSettings& settings, int32_t event, RenderCommandList* list)
{
    if (!IsLightEvent(event))
        return;
    // Compacts in place: detaching A from A, B, A, C moves B and C to the front and cuts the size
    // to 2. Released entries are overwritten or cut off, so they are not released again.
    LightSettings::AttachedList& entries = settings.attached[event];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < entries.size(); ++i)
    {
        if (ListOf(entries[i]) == list)
            entries[i].object->Release(entries[i].category);
        else
            entries[kept++] = entries[i];
    }
    entries.ResizeUninitialized(kept);
}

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
    // A bad event counts 0 lists, so this one test rejects it together with an index past the end.
    // The list is returned without an added reference.
    if (index >= CountLightEventCommandLists(settings, event))
        return nullptr;
    return ListOf(settings.attached[event][index]);
}

uint32_t CountLightCommandLists(const LightSettings& settings)
{
    uint32_t total = 0;
    for (int32_t event = 0; event < LightSettings::kAttachedListCount; ++event)
        total += settings.attached[event].size();
    return total;
}
