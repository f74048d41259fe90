#include "physics/VehicleCalls.h"

#include "physics/PhysicsBody.h"

void MarkVehicleMass(PhysicsBody& body)
{
    (void)body;
}

void MarkVehicleDirty(PhysicsBody& body)
{
    (void)body;
}

void ForgetVehicleShape(PhysicsShape& shape)
{
    (void)shape;
}
