#include "lighting/integration/PrecomputedLightingManager.h"

namespace
{

PrecomputedLightingManager* s_Manager = nullptr;

} // namespace

PrecomputedLightingManager* GetPrecomputedLightingManager()
{
    return s_Manager;
}

bool HasPrecomputedLightingManager()
{
    return s_Manager != nullptr;
}

void SetPrecomputedLightingManager(PrecomputedLightingManager* manager)
{
    s_Manager = manager;
}
