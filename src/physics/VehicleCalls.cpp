/*
 * Forwards body and collider changes to the vehicle module, which is looked up anew in each call
 * so that a missing module turns the call into a no-op.
 */
#include "physics/VehicleCalls.h"

#include "app/ModuleInterfaces.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "platform/physics/PhysicsVehicles.h"

void MarkVehicleMass(PhysicsBody& body)
{
    if (!body.vehicle)
        return;
    if (VehicleModuleInterface* vehicles = GetVehicleModule())
        vehicles->UpdateVehicleMass(body.vehicle, body.mass);
}

void MarkVehicleDirty(PhysicsBody& body)
{
    if (VehicleModuleInterface* vehicles = GetVehicleModule())
        vehicles->MarkVehicleDirty(body.vehicleIndex);
}

void ForgetVehicleShape(PhysicsShape& shape)
{
    if (VehicleModuleInterface* vehicles = GetVehicleModule())
        vehicles->ForgetShape(static_cast<Collider*>(shape.userData));
}

void DetachVehicleWheels(PhysicsBody& body, DynamicArray<Collider*>& wheels)
{
    VehicleModuleInterface* vehicles = GetVehicleModule();
    if (!vehicles)
        return;
    // The owners are collected first: the last one to go takes the vehicle along.
    Collider* owners[kPhysicsVehicleMaxWheels];
    uint32_t count = 0;
    // Slots without an owner are skipped, so the list is packed: owners in slots 0 and 2 give a
    // count of 2.
    for (int32_t i = 0; body.vehicle && i < int32_t(kPhysicsVehicleMaxWheels); ++i)
        if (auto* owner = static_cast<Collider*>(vehicles->GetWheelOwner(body.vehicle, i)))
            owners[count++] = owner;
    for (uint32_t i = 0; i < count; ++i)
    {
        // DestroyShape makes the wheel forget its body, so the list is what the caller has left to
        // find it by.
        owners[i]->DestroyShape();
        wheels.PushBack(owners[i]);
    }
}
