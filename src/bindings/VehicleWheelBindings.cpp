#include "bindings/VehicleWheelBindings.h"

#include "physics/VehicleModule.h"

namespace
{

const char* const kVehicleWheelNames[] = {GANNET_VEHICLE_WHEEL_SCRIPT_BINDINGS(GANNET_PB_NAME) nullptr};
const void* const kVehicleWheelFunctions[] = {GANNET_VEHICLE_WHEEL_SCRIPT_BINDINGS(GANNET_PB_FUNCTION) nullptr};
static_assert(sizeof kVehicleWheelNames == sizeof kVehicleWheelFunctions, "parallel tables");

} // namespace

const ScriptBindingTable kVehicleWheelScriptBindings = {kVehicleWheelNames, kVehicleWheelFunctions};

void InstallVehicleWheelScriptBindings()
{
    SetVehicleScriptBindingTables(kVehicleWheelNames, kVehicleWheelFunctions);
}

GANNET_VEHICLE_WHEEL_SCRIPT_BINDINGS(GANNET_PB_DEFINE)

void VehicleWheel_ConfigureSubsteps(ScriptObject* self, float thresholdSpeed, int32_t stepsBelow,
                                    int32_t stepsAbove)
{
    PhysicsSelf<VehicleWheel>(self)->ConfigureSubsteps(thresholdSpeed, stepsBelow, stepsAbove);
}

uint8_t VehicleWheel_GetWheelContact(ScriptObject* self, ScriptWheelHit* hit)
{
    const VehicleWheel* wheel = PhysicsSelf<VehicleWheel>(self);
    // The managed record is an out parameter: without a contact it reads as
    // the empty contact, not as whatever the caller's storage held.
    WheelContact contact;
    const bool touching = wheel->GetWheelContact(contact);
    hit->point = contact.point;
    hit->normal = contact.normal;
    hit->forwardDirection = contact.forwardDirection;
    hit->sidewaysDirection = contact.sidewaysDirection;
    hit->force = contact.force;
    hit->forwardSlip = contact.forwardSlip;
    hit->sidewaysSlip = contact.sidewaysSlip;
    // Through the write barrier: the caller's record may sit in the managed heap.
    StoreScriptReference(&hit->collider, GetOrCreateScriptObject(contact.collider));
    return ScriptBoolResult(touching);
}

void VehicleWheel_GetWorldPose(ScriptObject* self, Vector3* position, Quaternion* rotation)
{
    Vector3 p;
    Quaternion q;
    PhysicsSelf<VehicleWheel>(self)->GetWorldPose(p, q);
    *position = p;
    *rotation = q;
}
