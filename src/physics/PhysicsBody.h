#pragma once

#include "object/Component.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kPhysicsBodyClassId = 54;

// A simulated body of its entity; its engine actor lives while it is in the scene.
class PhysicsBody : public Component
{
    GANNET_CLASS(PhysicsBody, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;

    // Its link into the manager's list of its transform depth.
    BodyListNode depthNode;
    PhysicsActor* actor = nullptr;
};
