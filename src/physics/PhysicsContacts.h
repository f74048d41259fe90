#pragma once

#include "platform/physics/PhysicsLayer.h"

// The engine's contact, trigger and joint-break reports reach the manager
// through this receiver; it records nothing yet.
class PhysicsEventReceiver : public PhysicsSimulationEventCallback
{
};

// The scene's filter function: decides from the two shapes' simulation
// records whether they interact. Every pair interacts for now.
uint32_t PhysicsSystemFilter(const PhysicsFilterData& a, const PhysicsFilterData& b, uint32_t& pairFlags);
