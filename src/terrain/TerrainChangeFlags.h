#pragma once

#include "object/MessageRegistry.h"

#include <cstdint>

// What changed in a terrain's data; the one integer argument of a notification.
enum TerrainChangeFlags : int32_t
{
    kTerrainHeightsChanged = 1,
    kTerrainTreeInstancesChanged = 2,
    // Heights changed and the touched patches' errors wait for RecomputePendingErrors.
    kTerrainHeightsChangedDelayedLod = 4,
    kTerrainDataReplaced = 8,
    kTerrainDetailPatchesChanged = 16,
    kTerrainAboutToDestroy = 256,
};

// Sent to every entity that uses a terrain's data, with the flags as its integer.
extern MessageDescriptor kTerrainChangedMessage;
