#pragma once

#include "physics/Collider.h"
#include "serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kCharacterMoverClassId = 143;

// A capsule moved by collide-and-slide instead of by the simulation.
class CharacterMover : public Collider
{
    GANNET_CLASS(CharacterMover, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
};

// The character-movement part: its controller manager follows the scene.
void StartCharacterMovement();
void OnCharacterMovementSceneChanged();
void ShutdownCharacterMovement();
