/*
 * Steps a single debug view through the objects that have precomputed lighting and draws the
 * selected one each frame. The entry list is built afresh for every step; between steps the view
 * keeps an index, an object id and a system id, not a pointer to the object. Once installed, the
 * hook makes the view on first use and runs Update, which steps on a timer, refreshes the texture
 * and passes it on to be drawn.
 */
#include "lighting/debug/LightingDebugStepping.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/textures/Texture2D.h"
#include "lighting/debug/LightingDebugViews.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "object/ManagerTable.h"
#include "platform/windows/SystemServices.h"

#include <cstdlib>

namespace lighting_debug_stepping
{
LazyHolder<LightingDebugView> g_View{kLightingDebugViewCategory, alignof(LightingDebugView), false};

SceneObject* ResolveEntryObject(InstanceId id)
{
    if (id == 0)
        return nullptr;
    if (SceneObject* live = FindLiveObject(id))
        return live;
    // An object that is not live is loaded, so building the list can bring objects into memory.
    return LoadStoredObject(id);
}

void UpdateViewMadeOnDemand()
{
    if (LightingDebugView* view = LightingDebugViewHolder::Get())
        lighting_debug_view::Update(*view);
}

void Select(LightingDebugView& view, const LightingDebugEntry& entry, int32_t index)
{
    view.currentIndex = index;
    // An entry whose object is null keeps its place in the list; selecting it stores id 0.
    view.selectedObject = entry.object ? entry.object->GetInstanceId() : 0;
    view.systemId = entry.systemId;
}
} // namespace lighting_debug_stepping

void BuildLightingDebugEntries(DynamicArray<LightingDebugEntry>& entries)
{
    // Emptied before the early return, so that missing settings give an empty list and not the
    // previous one.
    entries.ResizeUninitialized(0);
    BakedLightingSettings* settings = GetBakedLightingSettings();
    if (!settings)
        return;
    const PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
    for (uint32_t i = 0; i < map.renderers.size(); ++i)
    {
        const PrecomputedLightingRendererRecord& record = map.renderers[i];
        if (record.systemIndex < 0 || uint32_t(record.systemIndex) >= map.systems.size())
            continue;
        if (record.renderer != 0 && FindTerrainById(record.renderer))
        {
            // A terrain's lookup names one of its records: that one stands for it.
            const PrecomputedLightingRendererRecord* first = map.Find(record.renderer);
            // Say records 4, 5 and 6 belong to one terrain and the system of the found record has
            // firstRenderer 4: record 4 is kept, 5 and 6 are skipped.
            if (first && first->systemIndex >= 0 && uint32_t(first->systemIndex) < map.systems.size() &&
                map.systems[uint32_t(first->systemIndex)].firstRenderer != int32_t(i))
                continue;
        }
        entries.PushBack(LightingDebugEntry{lighting_debug_stepping::ResolveEntryObject(record.renderer),
                                             map.systems[uint32_t(record.systemIndex)].firstHash});
    }
}

LightingDebugView* LightingDebugViewHolder::Get()
{
    // Checked before Get makes the view, so the default mode is set once and a mode chosen later
    // is kept.
    const bool made = lighting_debug_stepping::g_View.Peek() == nullptr;
    LightingDebugView* view = lighting_debug_stepping::g_View.Get();
    if (made && view)
    {
        view->mode = kDefaultLightingDebugMode;
        SetLightingDebugView(view);
    }
    return view;
}

LightingDebugView* LightingDebugViewHolder::Peek()
{
    return lighting_debug_stepping::g_View.Peek();
}

void LightingDebugViewHolder::Destroy()
{
    LightingDebugView* view = lighting_debug_stepping::g_View.Peek();
    if (!view)
        return;
    // If another view has been registered since, it stays registered.
    if (GetLightingDebugView() == view)
        SetLightingDebugView(nullptr);
    ResetDebugView(*view);
    lighting_debug_stepping::g_View.Destroy();
}

void InstallLightingDebugView()
{
    SetLightingDebugViewUpdateHook(&lighting_debug_stepping::UpdateViewMadeOnDemand);
}

namespace lighting_debug_view
{

void SelectRelative(LightingDebugView& view, int32_t delta)
{
    DynamicArray<LightingDebugEntry> entries{kLightingDebugViewCategory};
    BuildLightingDebugEntries(entries);
    const int64_t n = int64_t(entries.size());
    if (n == 0)
        return;
    // The remainder keeps delta's sign; one wrap brings it into the list.
    int64_t index = int64_t(view.currentIndex) + int64_t(delta) % n;
    if (index < 0)
        index += n;
    else if (index >= n)
        index -= n;
    // Matters when the list has shrunk since the last step: index 9 plus 1 in a list of 3 is 10,
    // wraps once to 7, and ends at the last entry, 2.
    index = index < 0 ? 0 : (index >= n ? n - 1 : index);
    lighting_debug_stepping::Select(view, entries[uint32_t(index)], int32_t(index));
}

void SelectNextSystem(LightingDebugView& view, int32_t delta)
{
    DynamicArray<LightingDebugEntry> entries{kLightingDebugViewCategory};
    BuildLightingDebugEntries(entries);
    const int64_t n = int64_t(entries.size());
    if (n == 0 || delta == 0)
        return;
    const int64_t step = delta > 0 ? 1 : -1;
    int64_t remaining = std::llabs(int64_t(delta));
    int64_t start = view.currentIndex;
    if (start < 0 || start >= n)
        start = 0;
    int64_t index = start;
    while (remaining > 0)
    {
        // Adding n keeps a backward step in range: from 0 with n = 4, -1 becomes 3.
        index = ((index + step) % n + n) % n;
        if (entries[uint32_t(index)].systemId != view.systemId)
        {
            lighting_debug_stepping::Select(view, entries[uint32_t(index)], int32_t(index));
            // A lap is measured from the latest selection. With systems A, A, B, B and A selected
            // at index 0, a delta of 2 stops at index 2 and then at 0. If a whole lap finds no
            // other system, the selections made so far stand.
            start = index;
            --remaining;
        }
        else if (index == start)
            return;
    }
}

void SetEnabled(LightingDebugView& view, bool enabled)
{
    if (enabled != view.enabled)
    {
        view.currentIndex = 0;
        view.selectedObject = 0;
        view.systemId = Hash128{};
        ResetDebugView(view);
    }
    view.enabled = enabled;
    if (enabled)
    {
        // Enabling a view that is already enabled keeps its index; it restarts the timer and
        // selects the entry at that index again.
        view.nextStepTime = GetTimeSinceStartup() + view.interval;
        SelectRelative(view, 0);
    }
}

void Update(LightingDebugView& view)
{
    Update(view, GetLightingManager());
}

void Update(LightingDebugView& view, LightingManager* manager)
{
    if (!IsWorldRunning() || !manager)
        return;
    const double now = GetTimeSinceStartup();
    if (view.enabled && !view.paused && now > view.nextStepTime)
    {
        // Counted from now, so a long frame gives one step and not several. A pause leaves the
        // time alone, so a step that fell due meanwhile comes on the first update after it.
        view.nextStepTime = now + view.interval;
        SelectRelative(view, 1);
    }
    SceneObject* object = ObjectRef::Get(view.selectedObject);
    if (!object)
        return;
    RefreshDebugView(*manager, view);
    if (!view.texture)
        return;
    // The view's filter is on the texture only for this draw; the texture's own mode is put back
    // afterwards.
    const int32_t previousFilter = view.texture->GetSamplerSettings().filterMode;
    view.texture->SetFilterMode(view.filterMode);
    DrawDebugView(object, view.texture, view.mode, 1.0f);
    view.texture->SetFilterMode(previousFilter);
}

} // namespace lighting_debug_view
