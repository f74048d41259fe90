#include "physics/PhysicsStep.h"

#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"

namespace
{

// Whether the hooks have anything to work on.
bool PhysicsIsLive()
{
    return GetSdkScene() && CheckPhysicsSettingsObject();
}

} // namespace

void PhysicsPreStepHook()
{
    if (!PhysicsIsLive())
        return;
}

void PhysicsSimulateHook()
{
    if (!PhysicsIsLive())
        return;
}

void PhysicsResultsHook()
{
    if (!PhysicsIsLive() || !GetPhysicsManager()->writeBackEnabled)
        return;
}
