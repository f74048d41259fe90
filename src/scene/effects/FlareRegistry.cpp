/*
 * Stores flare records in one vector and, for each camera, a vector of fades in which entry i
 * belongs to record i. Adding a flare or a camera keeps those lengths equal, while removing a
 * flare only frees its slot for reuse. The registry itself is created by the first
 * GetFlareRegistry call.
 */
#include "scene/effects/FlareRegistry.h"

#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "scene/effects/FlareDefinition.h"

namespace
{

// The registry's holder: where and how it is allocated.
constexpr MemoryCategory kFlareRegistryCategory = MemoryCategory(5);

FlareRegistry* s_FlareRegistry = nullptr;

// Freed at shutdown with the other services of the start-up table.
const StartupCallbackRegistrar s_Cleanup(
    nullptr, [](void*) { DestroyFlareRegistry(); }, 0, nullptr);

} // namespace

FlareRegistry* GetFlareRegistry()
{
    if (!s_FlareRegistry)
        s_FlareRegistry = NewTagged<FlareRegistry>(kFlareRegistryCategory);
    return s_FlareRegistry;
}

void DestroyFlareRegistry()
{
    DeleteTagged(s_FlareRegistry, kFlareRegistryCategory);
    // Without this the next GetFlareRegistry would return freed memory instead of making a new
    // registry. Pointers fetched earlier are dead from here on.
    s_FlareRegistry = nullptr;
}

// Takes the lowest free slot: with four records and only slot 1 free it returns 1, with none free
// it appends and returns 4.
int32_t FlareRegistry::AddFlare()
{
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (records[i].inUse)
            continue;
        records[i].inUse = 1;
        // The slot still holds the fades of its previous flare, which the new one must not
        // inherit.
        for (auto& [camera, fades] : cameraFades)
            fades[i] = 0.0f;
        return int32_t(i);
    }
    // Every caller writes the whole record next; the tint is left as made.
    records.push_back(FlareRecord());
    // Grows every camera's list along with the records, so the new index is valid in each.
    for (auto& [camera, fades] : cameraFades)
        fades.push_back(0.0f);
    return int32_t(records.size() - 1);
}

void FlareRegistry::RemoveFlare(int32_t index)
{
    if (index >= 0 && size_t(index) < records.size())
        records[size_t(index)].inUse = 0;
}

void FlareRegistry::SetFlare(int32_t index, const FlareDefinition* definition, const Vector3& location,
                             bool infiniteDistance, float intensity, const Color& tint, float fadeRate,
                             uint32_t layerBit, uint32_t nonOccludingLayers)
{
    if (index < 0 || size_t(index) >= records.size())
        return;
    // inUse is not written here, so setting a freed record does not claim it again.
    FlareRecord& record = records[size_t(index)];
    record.definition = definition ? definition->GetInstanceId() : 0;
    record.location = location;
    record.infiniteDistance = infiniteDistance ? 1 : 0;
    record.intensity = intensity;
    record.tint = tint;
    record.fadeRate = fadeRate;
    record.layerBit = layerBit;
    record.nonOccludingLayers = nonOccludingLayers;
}

void FlareRegistry::AddCamera(InstanceId camera)
{
    FadeList& fades = cameraFades[camera];
    fades.clear();
    // resize fills only the entries it adds, so without the clear above an already known camera
    // would keep its old fades.
    fades.resize(records.size(), 0.0f);
}

void FlareRegistry::RemoveCamera(InstanceId camera)
{
    cameraFades.erase(camera);
}

FlareRegistry::FadeList* FlareRegistry::FindCameraFades(InstanceId camera)
{
    auto found = cameraFades.find(camera);
    if (found == cameraFades.end())
        return nullptr;
    if (!FindLiveObject(camera))
    {
        cameraFades.erase(found);
        return nullptr;
    }
    // Points into the map's node: it stays valid while other cameras come and go, but not once
    // this entry is erased.
    return &found->second;
}
