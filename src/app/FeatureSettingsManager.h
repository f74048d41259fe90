#pragma once

#include "object/ManagerTable.h"

// The project's feature switches and class hashes (manager slot 10). Only the
// class itself exists so far; its fields come with the settings they hold.
class FeatureSettingsManager : public GlobalManager
{
    GANNET_CLASS(FeatureSettingsManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    FeatureSettingsManager(MemoryCategory category, int32_t creationMode)
        : GlobalManager(category, creationMode)
    {
    }
};

constexpr int32_t kFeatureSettingsManagerClassId = 141;

// The manager of slot 10; null while the slot is empty.
FeatureSettingsManager* GetFeatureSettingsManager();
