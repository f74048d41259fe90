#pragma once

#include "core/memory/DynamicArray.h"

class Collider;
class PhysicsBody;
class PhysicsShape;

// What the bodies and colliders tell the vehicle module: a vehicle's body
// changed its mass or shapes, and a shape a wheel may use goes away. Nothing
// to tell while no vehicle module runs.
void MarkVehicleMass(PhysicsBody& body);
void MarkVehicleDirty(PhysicsBody& body);
void ForgetVehicleShape(PhysicsShape& shape);
// The body's actor goes: its wheels let go of the vehicle first (it drives the
// actor) and are appended to the list, to find their place again with the
// body's other colliders.
void DetachVehicleWheels(PhysicsBody& body, DynamicArray<Collider*>& wheels);
