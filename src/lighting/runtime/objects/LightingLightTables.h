#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingObjectId.h"

#include <cstdint>

// What a world record (system or instance) keeps beside its per-light slot
// arrays so that they line up with the world's light registries: the ids of
// the registry-A lights it knows, a 32-bit value per light, its layer mask,
// the objects it references (with a parallel 32-bit value for instances),
// its world flags and its pending-update count.
struct LightingLightTables
{
    LightingVector<LightingObjectId> lightIds;
    LightingVector<uint32_t> lightValues;
    // One byte per registry-A light.
    LightingVector<uint8_t> lightBytes;
    uint32_t layerMask = 0xFFFFFFFFu;
    LightingVector<LightingObject*> referenced;
    LightingVector<uint32_t> referencedValues;
    // The environment cube map the record is lit by.
    LightingObjectId environmentId{};
    uint32_t worldFlags = 0;
    int32_t pendingUpdates = 0;
};

// World flag bits of a record.
constexpr uint32_t kLightingRecordInstanceChanged = 0x1;
constexpr uint32_t kLightingRecordSystemChanged = 0x2;
