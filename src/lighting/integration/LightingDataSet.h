#pragma once

#include "lighting/integration/SortedIdSet.h"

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

    SortedIdSet<Hash128> systemKeys;
    SortedIdSet<Hash128> probeSetKeys;
};
