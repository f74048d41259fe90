#include "physics/PhysicsBody.h"

GANNET_DEFINE_TRANSFER_ENTRIES(PhysicsBody)
