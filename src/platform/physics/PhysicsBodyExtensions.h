#pragma once

#include "platform/physics/PhysicsLayer.h"

// The rigid-body extension's helpers over the actor interface.

// Mass, centre of mass and inertia from one density for all simulating
// shapes: the mass is density times their volume; the centre is
// massLocalPosition when given. False for a static actor or a density that is
// not a positive finite number (nothing changes then).
bool PhysicsUpdateMassAndInertiaFromDensity(PhysicsActor& actor, float density, const Vector3* massLocalPosition);
// The velocity of the actor's material at a world point: linear velocity plus
// angular velocity crossed with the point's offset from the world centre of mass.
Vector3 PhysicsGetVelocityAtPosition(const PhysicsActor& actor, const Vector3& worldPoint);
