/*
 * Lists the script-facing members of the 2D joints, the force applier and the force areas in one
 * table, expanded into prototypes here and into definitions in the .cpp. The row kinds are those
 * of the collider table: FLD kinds read a named field, GET and SET kinds call a method, and OWN
 * rows have a handwritten body. Members taking a time step are OWN because a plain getter row has
 * no place for an extra parameter. Settings such as MotorSettings2D cross as whole records, so a
 * script changes one value by reading the record, editing it and setting it again.
 */
#pragma once

#include "math/Vector2.h"
#include "physics2d/DistanceJoints2D.h"
#include "physics2d/ForceApplier2D.h"
#include "physics2d/ForceArea2D.h"
#include "physics2d/Joint2D.h"
#include "physics2d/MotorJoints2D.h"
#include "physics2d/RevoluteJoints2D.h"
#include "physics2d/SlideJoints2D.h"
#include "bindings/Physics2DBindingShapes.h"

// The 2D joints, the 2D force applier and the force areas to scripts. A
// Joint2D member takes the wrapper of any 2D joint, a PinnedJoint2D member
// that of any joint with anchors, a ForceArea2D member that of any area. The
// records go by reference and are clamped by the joints' own setters.
#define GANNET_PHYSICS2D_JOINT_SCRIPT_BINDINGS(X)                                                            \
    X(OWN, Joint2D, SetPartnerBody, void, (ScriptObject * self, ScriptObject * body))                        \
    X(SETB, Joint2D, SetEnableCollision)                                                                     \
    X(SET, Joint2D, SetBreakForce, float)                                                                    \
    X(SET, Joint2D, SetBreakTorque, float)                                                                   \
    X(OWN, Joint2D, GetReactionForce, void, (ScriptObject * self, float timeStep, Vector2* out))             \
    X(OWN, Joint2D, GetReactionTorque, float, (ScriptObject * self, float timeStep))                         \
    X(FLDR, PinnedJoint2D, GetAnchor, Vector2, anchor)                                                       \
    X(SETR, PinnedJoint2D, SetAnchor, Vector2)                                                               \
    X(FLDR, PinnedJoint2D, GetPartnerAnchor, Vector2, partnerAnchor)                                         \
    X(SETR, PinnedJoint2D, SetPartnerAnchor, Vector2)                                                        \
    X(FLDB, PinnedJoint2D, GetAutoPartnerAnchor, autoPartnerAnchor)                                          \
    X(SETB, PinnedJoint2D, SetAutoPartnerAnchor)                                                             \
    X(FLDB, SpringJoint2D, GetAutoDistance, autoDistance)                                                    \
    X(SETB, SpringJoint2D, SetAutoDistance)                                                                  \
    X(SET, SpringJoint2D, SetDistance, float)                                                                \
    X(SET, SpringJoint2D, SetDampingRatio, float)                                                            \
    X(SET, SpringJoint2D, SetFrequency, float)                                                               \
    X(FLDB, DistanceJoint2D, GetAutoDistance, autoDistance)                                                  \
    X(SETB, DistanceJoint2D, SetAutoDistance)                                                                \
    X(FLD, DistanceJoint2D, GetDistance, float, distance)                                                    \
    X(SET, DistanceJoint2D, SetDistance, float)                                                              \
    X(FLDB, DistanceJoint2D, GetMaxDistanceOnly, maxDistanceOnly)                                            \
    X(SETB, DistanceJoint2D, SetMaxDistanceOnly)                                                             \
    X(SET, FrictionJoint2D, SetMaxForce, float)                                                              \
    X(SET, FrictionJoint2D, SetMaxTorque, float)                                                             \
    X(SETB, RevoluteJoint2D, SetUseMotor)                                                                    \
    X(FLDB, RevoluteJoint2D, GetUseLimits, useLimits)                                                        \
    X(SETB, RevoluteJoint2D, SetUseLimits)                                                                   \
    X(FLDR, RevoluteJoint2D, GetMotor, MotorSettings2D, motor)                                               \
    X(SETR, RevoluteJoint2D, SetMotor, MotorSettings2D)                                                      \
    X(FLDR, RevoluteJoint2D, GetLimits, AngleLimitSettings2D, limits)                                        \
    X(SETR, RevoluteJoint2D, SetLimits, AngleLimitSettings2D)                                                \
    X(GET, RevoluteJoint2D, GetLimitState, int32_t)                                                          \
    X(GET, RevoluteJoint2D, GetReferenceAngle, float)                                                        \
    X(GET, RevoluteJoint2D, GetJointAngle, float)                                                            \
    X(GET, RevoluteJoint2D, GetJointSpeed, float)                                                            \
    X(OWN, RevoluteJoint2D, GetMotorTorque, float, (ScriptObject * self, float timeStep))                    \
    X(SET, MotorJoint2D, SetMaxForce, float)                                                                 \
    X(SET, MotorJoint2D, SetMaxTorque, float)                                                                \
    X(SET, MotorJoint2D, SetCorrectionFactor, float)                                                         \
    X(GETR, MotorJoint2D, GetLinearOffset, Vector2)                                                          \
    X(SETR, MotorJoint2D, SetLinearOffset, Vector2)                                                          \
    X(GET, MotorJoint2D, GetAngularOffset, float)                                                            \
    X(SET, MotorJoint2D, SetAngularOffset, float)                                                            \
    X(GETR, MotorJoint2D, GetTargetPosition, Vector2)                                                        \
    X(SETB, MotorJoint2D, SetAutoOffset)                                                                     \
    X(FLDB, PrismaticJoint2D, GetAutoAngle, autoAngle)                                                       \
    X(SETB, PrismaticJoint2D, SetAutoAngle)                                                                  \
    X(SET, PrismaticJoint2D, SetAngle, float)                                                                \
    X(SETB, PrismaticJoint2D, SetUseMotor)                                                                   \
    X(SETB, PrismaticJoint2D, SetUseLimits)                                                                  \
    X(FLDR, PrismaticJoint2D, GetMotor, MotorSettings2D, motor)                                              \
    X(SETR, PrismaticJoint2D, SetMotor, MotorSettings2D)                                                     \
    X(SETR, PrismaticJoint2D, SetLimits, TranslationLimitSettings2D)                                         \
    X(GET, PrismaticJoint2D, GetLimitState, int32_t)                                                         \
    X(GET, PrismaticJoint2D, GetReferenceAngle, float)                                                       \
    X(GET, PrismaticJoint2D, GetJointTranslation, float)                                                     \
    X(GET, PrismaticJoint2D, GetJointSpeed, float)                                                           \
    X(OWN, PrismaticJoint2D, GetMotorForce, float, (ScriptObject * self, float timeStep))                    \
    X(SETR, MouseJoint2D, SetAnchor, Vector2)                                                                \
    X(SETR, MouseJoint2D, SetTarget, Vector2)                                                                \
    X(FLDB, MouseJoint2D, GetAutoTarget, autoTarget)                                                         \
    X(SETB, MouseJoint2D, SetAutoTarget)                                                                     \
    X(SET, MouseJoint2D, SetMaxForce, float)                                                                 \
    X(SET, MouseJoint2D, SetDampingRatio, float)                                                             \
    X(SET, MouseJoint2D, SetFrequency, float)                                                                \
    X(SET, WeldJoint2D, SetDampingRatio, float)                                                              \
    X(SET, WeldJoint2D, SetFrequency, float)                                                                 \
    X(GET, WeldJoint2D, GetReferenceAngle, float)                                                            \
    X(FLDR, WheelJoint2D, GetSuspension, SuspensionSettings2D, suspension)                                   \
    X(SETR, WheelJoint2D, SetSuspension, SuspensionSettings2D)                                               \
    X(FLDB, WheelJoint2D, GetUseMotor, useMotor)                                                             \
    X(SETB, WheelJoint2D, SetUseMotor)                                                                       \
    X(SETR, WheelJoint2D, SetMotor, MotorSettings2D)                                                         \
    X(GET, WheelJoint2D, GetJointTranslation, float)                                                         \
    X(OWN, WheelJoint2D, GetMotorTorque, float, (ScriptObject * self, float timeStep))                       \
    X(FLDR, ForceApplier2D, GetWorldForce, Vector2, worldForce)                                              \
    X(SETR, ForceApplier2D, SetWorldForce, Vector2)                                                          \
    X(FLDR, ForceApplier2D, GetBodyForce, Vector2, bodyForce)                                                \
    X(SETR, ForceApplier2D, SetBodyForce, Vector2)                                                           \
    X(FLD, ForceApplier2D, GetSpinTorque, float, spinTorque)                                                 \
    X(SET, ForceApplier2D, SetSpinTorque, float)                                                             \
    X(FLDB, ForceArea2D, GetFilterByMask, filterByMask)                                                      \
    X(SETB, ForceArea2D, SetFilterByMask)                                                                    \
    X(OWN, ForceArea2D, SetLayerMask, void, (ScriptObject * self, int32_t mask))                             \
    X(GETB, ForceArea2D, GetAreaOption)                                                                      \
    X(SET, DirectionalForceArea2D, SetDirectionAngle, float)                                                 \
    X(FLDB, DirectionalForceArea2D, GetAngleInWorldSpace, angleInWorldSpace)                                 \
    X(SETB, DirectionalForceArea2D, SetAngleInWorldSpace)                                                    \
    X(SET, DirectionalForceArea2D, SetStrengthJitter, float)                                                 \
    X(SET, DirectionalForceArea2D, SetLinearDamping, float)                                                  \
    X(SET, BuoyancyArea2D, SetFluidDensity, float)                                                           \
    X(SET, BuoyancyArea2D, SetLinearDamping, float)                                                          \
    X(SET, BuoyancyArea2D, SetCurrentAngle, float)                                                           \
    X(SET, BuoyancyArea2D, SetCurrentStrength, float)                                                        \
    X(SET, BuoyancyArea2D, SetCurrentJitter, float)                                                          \
    X(SET, RadialForceArea2D, SetOriginKind, int32_t)                                                        \
    X(FLD, RadialForceArea2D, GetStrength, float, strength)                                                  \
    X(SET, RadialForceArea2D, SetStrength, float)                                                            \
    X(SET, RadialForceArea2D, SetDistanceFactor, float)                                                      \
    X(SET, RadialForceArea2D, SetAngularDamping, float)                                                      \
    X(SET, RadialForceArea2D, SetApplyPoint, int32_t)                                                        \
    X(SET, RadialForceArea2D, SetFalloff, int32_t)                                                           \
    X(FLDB, OneWayPlatform2D, GetOneWay, oneWay)                                                             \
    X(SETB, OneWayPlatform2D, SetOneWay)                                                                     \
    X(FLDB, OneWayPlatform2D, GetGroupContacts, groupContacts)                                               \
    X(SETB, OneWayPlatform2D, SetGroupContacts)                                                              \
    X(FLDB, OneWayPlatform2D, GetKeepSideFriction, keepSideFriction)                                         \
    X(SETB, OneWayPlatform2D, SetKeepSideFriction)                                                           \
    X(FLDB, OneWayPlatform2D, GetKeepSideBounce, keepSideBounce)                                             \
    X(SETB, OneWayPlatform2D, SetKeepSideBounce)                                                             \
    X(SET, OneWayPlatform2D, SetAcceptArc, float)                                                            \
    X(SET, OneWayPlatform2D, SetSideArc, float)                                                              \
    X(SET, OneWayPlatform2D, SetArcOffset, float)                                                            \
    X(SET, SurfaceSpeedArea2D, SetSpeedJitter, float)                                                        \
    X(SET, SurfaceSpeedArea2D, SetForceFactor, float)                                                        \
    X(SETB, SurfaceSpeedArea2D, SetKeepFriction)                                                             \
    X(FLDB, SurfaceSpeedArea2D, GetKeepBounce, keepBounce)                                                   \
    X(SETB, SurfaceSpeedArea2D, SetKeepBounce)

// A row's class must be the one that declares the member, so anchors are listed once under
// PinnedJoint2D, while GetMotorTorque appears under both RevoluteJoint2D and WheelJoint2D and
// makes two separate functions. Getters and setters are independent rows: FrictionJoint2D has two
// setters and no getter, so adding one does not bring the other. After adding an OWN row, write
// its body in the .cpp with the same signature, or calls to it will not link.
GANNET_PHYSICS2D_JOINT_SCRIPT_BINDINGS(GANNET_P2B_DECLARE)
