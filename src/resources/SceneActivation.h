#pragma once

#include "object/types/SceneObject.h"

// The four per-scene manager ids a scene record names, for slots 24 to 27 in
// this order.
struct SceneManagerIds
{
    InstanceId ids[4];
};

// Each id that resolves (live, else loaded) to a manager of its slot's class
// goes into its slot; 0 and ids that do not resolve leave the slot as it was.
void ActivateSceneManagers(const SceneManagerIds& scene);
