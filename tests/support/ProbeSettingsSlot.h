#pragma once

#include "gfx/lighting/BakedLightingSettings.h"

// Slot 26 holds baked lighting settings that name the probe data; id 0 empties
// the slot. The settings object is the process's own, outside the object system.
inline void UseLightProbeDataInSettings(InstanceId probeData)
{
    static BakedLightingSettings* settings = new BakedLightingSettings(MemoryCategory::Default, 0);
    settings->SetLightProbeDataId(probeData);
    SetManager(kBakedLightingSettingsSlot, probeData != 0 ? settings : nullptr);
}
