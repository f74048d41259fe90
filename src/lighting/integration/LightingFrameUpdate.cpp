#include "gfx/lighting/BakedLightingSettings.h"
#include "lighting/integration/PrecomputedLightingManager.h"

// The per-frame step. The queued input rebuilds and hand-overs, the runtime's
// step and the publishing of its results come with the data loading; the
// worker count, the environment, the lights and the settings are brought up
// to date here already.
void LightingManager::Update()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    if (!settings || !settings->GetLightingParameters().flagB || !updater)
        return;
    // A changed share of the processors takes a new pool, and so a new
    // update manager; without one nothing more runs until the next load.
    if (GetWorkerThreadCount(processorCount) != workerThreadCount)
        RecreateUpdateManager();
    if (!updater)
        return;
    UpdateEnvironment();
    ReconcileLights();
    PushUpdateSettings(false);
}

void LightingManager::UpdateForCamera(Camera* camera)
{
    (void)camera;
}
