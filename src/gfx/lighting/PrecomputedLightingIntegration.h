#pragma once

#include "app/ModuleInterfaces.h"

// The precomputed lighting runtime is a module (GetLightingModule): absent
// here unless one is set (SetLightingModule). Callers test for null.
inline bool IsPrecomputedLightingRunning()
{
    const LightingModuleInterface* lighting = GetLightingModule();
    return lighting && lighting->IsRunning();
}
