#include "gfx/lighting/BakedLightingSettings.h"
#include "lighting/integration/PrecomputedLightingManager.h"

// The per-frame step. The worker count, the queued input rebuilds and
// hand-overs, the runtime's step and the publishing of its results come with
// the update manager and the data loading; the environment, the lights and
// the settings are brought up to date here already.
void LightingManager::Update()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    if (!settings || !settings->GetLightingParameters().flagB || !updater)
        return;
    UpdateEnvironment();
    ReconcileLights();
    PushUpdateSettings(false);
}

void LightingManager::UpdateForCamera(Camera* camera)
{
    (void)camera;
}
