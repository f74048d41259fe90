#include "gfx/renderers/lighting/BakedLightingSettings.h"

BakedLightingSettings* GetBakedLightingSettings()
{
    // The per-scene manager slot that holds the settings does not exist yet.
    return nullptr;
}

const ProbeTetrahedralMesh* GetCurrentLightProbeData()
{
    const BakedLightingSettings* settings = GetBakedLightingSettings();
    return settings ? settings->GetLightProbeData() : nullptr;
}
