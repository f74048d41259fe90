#pragma once

// The base classes a settings manager's class stands on (content objects,
// components, behaviours, assets, managers and global managers), registered
// for the targets and seed writers that read one manager's stored form.

#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/Manager.h"
#include "object/types/TypeRegistry.h"

inline void RegisterManagerBaseClasses()
{
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterBehaviourClass();
    RegisterAssetClass();
    RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
    RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
}
