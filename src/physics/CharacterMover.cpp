#include "physics/CharacterMover.h"

GANNET_DEFINE_TRANSFER_ENTRIES(CharacterMover)

void StartCharacterMovement()
{
}

void OnCharacterMovementSceneChanged()
{
}

void ShutdownCharacterMovement()
{
}
