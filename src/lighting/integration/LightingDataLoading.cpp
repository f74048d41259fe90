#include "lighting/integration/PrecomputedLightingManager.h"

// Loading lighting data files comes with the data readers; until then nothing
// loads and there is nothing registered to reconcile.
bool LightingManager::LoadLightingData(const char* path)
{
    (void)path;
    return false;
}

bool LightingManager::LoadSceneLightingData(int32_t scene)
{
    (void)scene;
    return false;
}

void LightingManager::ReconcileWithNothing(bool unload)
{
    (void)unload;
}
