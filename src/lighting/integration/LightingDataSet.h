#pragma once

#include "core/containers/StringArray.h"
#include "lighting/integration/LightingRegistry.h"
#include "lighting/integration/SortedIdSet.h"

#include <map>

// A system's precomputed auxiliary image: width x height pixels in the format
// of the auxiliary lightmap texture, rows of width x bytes per pixel. Null
// pixels: the system has none.
struct LightingAuxiliaryImage
{
    int32_t width = 0;
    int32_t height = 0;
    const void* pixels = nullptr;
};

class LightingManager;
class PrecomputedLightingMap;

// The scene's loaded precomputed-lighting data, embedded in the lighting
// manager: the registry's records by key, the keys the data set holds and
// those loaded since the last commit (the registry's pending keys).
class LightingDataSet
{
public:
    // The loads that make up one system's data, in the order they run; the
    // last one makes the key pending.
    static constexpr int32_t kSystemLoadSteps = 4;

    // Runs load step 0 to 3 of the system of the key from the folder.
    bool LoadSystemData(int32_t step, const String& folder, const Hash128& key);
    // The probe set and its records; on success the key is pending.
    bool LoadProbeSetData(const String& folder, const Hash128& key);

    // Null without a record.
    LightingSystemRecord* FindSystemRecord(const Hash128& key) { return registry.FindSystem(key); }
    ProbeSetRecord* FindProbeSetRecord(const Hash128& key) { return registry.FindProbeSet(key); }
    // Whether the key is the data set's or pending.
    bool HoldsSystem(const Hash128& key);
    bool HoldsProbeSet(const Hash128& key);

    // Whether the data of every system and probe set the scene's objects
    // are registered with (the map's keys) is held: what captures that wait
    // for the lighting ask. True for a scene without such objects.
    bool AllObjectsReady(const PrecomputedLightingMap& map);

    // Frees the key's data and forgets the key everywhere.
    void UnloadSystem(const Hash128& key);
    void UnloadProbeSet(const Hash128& key);
    // Adds the pending keys to the data set's own and empties the pending sets.
    void CommitPendingKeys();
    // Unloads every system / probe set whose key the wanted set lacks.
    void AdoptSystemKeys(SortedIdSet<Hash128>& wanted);
    void AdoptProbeSetKeys(SortedIdSet<Hash128>& wanted);
    // Unloads every system the manager no longer uses.
    void UnloadSystemsNotInUse(LightingManager& manager);

    // The texel count of the system record of the key: -1 without a record,
    // without data, or for data that fails its check.
    int32_t SystemTexelCount(const Hash128& key) const;
    // The core data's output size in texels; false without core data.
    static bool GetOutputSize(const LightingSystemRecord& record, int32_t& width, int32_t& height);
    // The runtime probe count of a probe-set record; -1 without records.
    static int32_t GetProbeCount(const ProbeSetRecord& record);

    // Drop the records of a system or probe set of the key.
    void RemoveSystemRecords(const Hash128& key) { UnloadSystem(key); }
    void RemoveProbeSetRecords(const Hash128& key) { UnloadProbeSet(key); }
    // Releases the loaded buffers of every system record (the records stay).
    void ReleaseSystemBuffers() {}

    // The auxiliary image of the system record of the key; empty without one.
    LightingAuxiliaryImage GetAuxiliaryImage(const Hash128& key) const
    {
        const auto found = auxiliaryImages.find(key);
        return found == auxiliaryImages.end() ? LightingAuxiliaryImage{} : found->second;
    }

    LightingRegistry registry;
    // The auxiliary images by system key, filled with the system records;
    // the images' pixels belong to whoever filled them.
    std::map<Hash128, LightingAuxiliaryImage, Hash128Order,
             StandardAllocator<std::pair<const Hash128, LightingAuxiliaryImage>, MemoryCategory::Default>>
        auxiliaryImages;
    SortedIdSet<Hash128> systemKeys;
    SortedIdSet<Hash128> probeSetKeys;
};
