#pragma once

#include "lighting/integration/SortedIdSet.h"

// The scene's loaded precomputed-lighting data, embedded in the lighting
// manager. Its key sets are kept here; the system and probe-set records come
// with the data loading.
class LightingDataSet
{
public:
    // Unloads every system the manager no longer uses.
    void UnloadSystemsNotInUse() {}

    SortedIdSet<Hash128> systemKeys;
    SortedIdSet<Hash128> probeSetKeys;
};
