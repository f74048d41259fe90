#pragma once

#include "object/Behaviour.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kForceApplierClassId = 75;

// Adds a constant force and torque to its body every fixed step.
class ForceApplier : public Behaviour
{
    GANNET_CLASS(ForceApplier, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
};
