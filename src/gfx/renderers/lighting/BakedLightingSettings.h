#pragma once

#include "types/SceneObject.h"

class LightProbeData;

// The part of the scene's baked lighting settings the probe code needs: the
// light probe data the active scene uses. Null while none is set or it is gone.
LightProbeData* GetCurrentLightProbeData();
void SetCurrentLightProbeData(InstanceId probeData);
