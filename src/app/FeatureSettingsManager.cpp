#include "app/FeatureSettingsManager.h"

GANNET_DEFINE_TRANSFER_ENTRIES(FeatureSettingsManager)

FeatureSettingsManager* GetFeatureSettingsManager()
{
    return static_cast<FeatureSettingsManager*>(GetManager(kFeatureSettingsSlot));
}
