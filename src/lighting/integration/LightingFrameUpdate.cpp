#include "lighting/integration/PrecomputedLightingManager.h"

// The frame update runs the runtime once it holds systems; with none loaded
// there is nothing to bring up to date.
void LightingManager::Update()
{
}

void LightingManager::UpdateForCamera(Camera* camera)
{
    (void)camera;
}
