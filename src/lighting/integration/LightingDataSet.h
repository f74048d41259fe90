#pragma once

#include "core/containers/StringArray.h"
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

// The scene's loaded precomputed-lighting data, embedded in the lighting
// manager. Its key sets are kept here; the system and probe-set records come
// with the data loading, and until then every record query answers absent.
class LightingDataSet
{
public:
    // Unloads every system the manager no longer uses.
    void UnloadSystemsNotInUse() {}
    // The texel count of the system record of the key: -1 without a record,
    // without data, or for data that fails its check.
    int32_t SystemTexelCount(const Hash128& key) const
    {
        (void)key;
        return -1;
    }
    // Drop the records of a system or probe set of the key.
    void RemoveSystemRecords(const Hash128& key) { (void)key; }
    void RemoveProbeSetRecords(const Hash128& key) { (void)key; }
    // Releases the loaded buffers of every system record (the records stay).
    void ReleaseSystemBuffers() {}

    // The auxiliary image of the system record of the key; empty without one.
    LightingAuxiliaryImage GetAuxiliaryImage(const Hash128& key) const
    {
        const auto found = auxiliaryImages.find(key);
        return found == auxiliaryImages.end() ? LightingAuxiliaryImage{} : found->second;
    }

    // The auxiliary images by system key, filled with the system records;
    // the images' pixels belong to whoever filled them.
    std::map<Hash128, LightingAuxiliaryImage, Hash128Order,
             StandardAllocator<std::pair<const Hash128, LightingAuxiliaryImage>, MemoryCategory::Default>>
        auxiliaryImages;
    SortedIdSet<Hash128> systemKeys;
    SortedIdSet<Hash128> probeSetKeys;
};
