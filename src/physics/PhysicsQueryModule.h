#pragma once

#include "app/ModuleInterfaces.h"

// The scene queries that other subsystems reach through the module registry;
// it finds nothing yet.
class PhysicsQueryModule : public PhysicsQueryModuleInterface
{
};

// Made at physics start-up and stored in the registry; destroyed first at shutdown.
void CreatePhysicsQueryModuleInterface();
void DestroyPhysicsQueryModuleInterface();
