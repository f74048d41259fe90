/*
 * One macro list of wheel entries drives everything here: the header expands it into declarations,
 * and the source file expands it again into a name table, a function table and the function
 * bodies. The install call hands both tables to the vehicle module, which pairs a name with a
 * function by position alone. Calls from scripts then reach the native wheel through the managed
 * object passed as self. Ground contact comes back through a caller-supplied record whose layout
 * must match the managed one byte for byte.
 */
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "physics/VehicleWheel.h"
#include "bindings/PhysicsBindingShapes.h"

#include <cstddef>

// The vehicle wheel to scripts. The vehicle module registers the table itself
// (RegisterVehicleScriptBindings) once it is installed; every entry is a
// member of the managed VehicleWheel class.
extern const ScriptBindingTable kVehicleWheelScriptBindings;
// Passes on only the two array pointers and registers nothing itself, so it has to run before the
// vehicle module registers its bindings. The arrays have static storage and end in nullptr, with
// no count passed.
void InstallVehicleWheelScriptBindings();

// The managed ground hit of a wheel: the contact's values, then the wrapper
// of the collider it touches (72 bytes on 64-bit).
struct ScriptWheelHit
{
    // VehicleWheel_GetWheelContact writes every field even when it returns false, so values from
    // an earlier call do not survive.
    Vector3 point;
    Vector3 normal;
    Vector3 forwardDirection;
    Vector3 sidewaysDirection;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    // Holds the managed wrapper, not the native collider; GetOrCreateScriptObject supplies it on
    // each query.
    ScriptObject* collider;
};
// Four 12-byte vectors take 48 bytes and three floats bring that to 60; 8-byte pointer alignment
// adds 4 bytes of padding, giving 64. With 4-byte pointers the offset would be 60 and the build
// would stop here.
static_assert(offsetof(ScriptWheelHit, collider) == 64, "the managed record's layout");

// An OWN row spells out its return type and parameters and needs a handwritten body in the source
// file, as ConfigureSubsteps has. Names and functions come from the same rows, so they stay in
// step; the size check there compares lengths, not order.
#define GANNET_VEHICLE_WHEEL_SCRIPT_BINDINGS(X)                                                              \
    X(SETR, VehicleWheel, SetCenter, Vector3)                                                                \
    X(SET, VehicleWheel, SetRadius, float)                                                                   \
    X(SET, VehicleWheel, SetSuspensionTravel, float)                                                         \
    X(GETR, VehicleWheel, GetSuspensionSpring)                                                               \
    X(SETR, VehicleWheel, SetSuspensionSpring, HingeSpringSettings)                                          \
    X(SET, VehicleWheel, SetForceAppPointDistance, float)                                                    \
    X(SET, VehicleWheel, SetMass, float)                                                                     \
    X(GET, VehicleWheel, GetWheelDampingRate)                                                                \
    X(SET, VehicleWheel, SetWheelDampingRate, float)                                                         \
    X(GETR, VehicleWheel, GetLongitudinalTyreCurve)                                                          \
    X(SETR, VehicleWheel, SetLongitudinalTyreCurve, TyreForceCurve)                                          \
    X(GETR, VehicleWheel, GetLateralTyreCurve)                                                               \
    X(SETR, VehicleWheel, SetLateralTyreCurve, TyreForceCurve)                                               \
    X(GET, VehicleWheel, GetMotorTorque)                                                                     \
    X(SET, VehicleWheel, SetMotorTorque, float)                                                              \
    X(GET, VehicleWheel, GetBrakeTorque)                                                                     \
    X(SET, VehicleWheel, SetBrakeTorque, float)                                                              \
    X(GET, VehicleWheel, GetSteerAngle)                                                                      \
    X(SET, VehicleWheel, SetSteerAngle, float)                                                               \
    X(GETB, VehicleWheel, IsOnGround)                                                                        \
    X(OWN, VehicleWheel, ConfigureSubsteps, void,                                                            \
      (ScriptObject * self, float thresholdSpeed, int32_t stepsBelow, int32_t stepsAbove))                   \
    X(GET, VehicleWheel, GetSprungMass)                                                                      \
    X(OWN, VehicleWheel, GetWheelContact, uint8_t, (ScriptObject * self, ScriptWheelHit * hit))              \
    X(OWN, VehicleWheel, GetWorldPose, void, (ScriptObject * self, Vector3 * position, Quaternion * rotation)) \
    X(GET, VehicleWheel, GetRpm)

// Must follow ScriptWheelHit, which the GetWheelContact row names in its signature.
GANNET_VEHICLE_WHEEL_SCRIPT_BINDINGS(GANNET_PB_DECLARE)
