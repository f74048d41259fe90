#pragma once

class PhysicsBody;
class PhysicsShape;

// What the bodies and colliders tell the vehicle module: a vehicle's body
// changed its mass or shapes, and a shape a wheel may use goes away. Nothing
// to tell while no vehicle module runs.
void MarkVehicleMass(PhysicsBody& body);
void MarkVehicleDirty(PhysicsBody& body);
void ForgetVehicleShape(PhysicsShape& shape);
