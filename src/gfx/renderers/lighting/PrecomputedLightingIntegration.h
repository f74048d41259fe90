#pragma once

#include "app/ModuleInterfaces.h"

// The precomputed lighting runtime is a module: absent here unless one is set
// (SetLightingModule). Callers test for null.
inline LightingModuleInterface* GetPrecomputedLightingManager()
{
    return GetLightingModule();
}

inline bool IsPrecomputedLightingRunning()
{
    const LightingModuleInterface* lighting = GetLightingModule();
    return lighting && lighting->IsRunning();
}
