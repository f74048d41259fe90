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

void LightingManager::ReconcileSystems(SortedIdSet<Hash128>& wanted, bool unload)
{
    (void)wanted;
    (void)unload;
}

void LightingManager::ReconcileProbeSets(SortedIdSet<Hash128>& wanted, const LightProbeData* probes, bool unload)
{
    (void)wanted;
    (void)probes;
    (void)unload;
}
