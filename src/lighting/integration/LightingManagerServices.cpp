#include "lighting/integration/PrecomputedLightingManager.h"

#include <cstring>

void LightingManager::InvalidateEnvironment()
{
    std::memset(environmentKey.m_Bytes, 0xFF, sizeof(environmentKey.m_Bytes));
}

void LightingManager::ForgetLights()
{
    lights.elements.Free();
    lights.MarkChanged();
    environmentKey.Clear();
}

// The system records come with the data loading; until then there are none
// whose buffers could be released.
void LightingManager::ReleaseAllSystemBuffers()
{
}
