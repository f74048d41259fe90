#pragma once

#include "math/Color.h"
#include "math/Vector2.h"
#include "physics2d/Body2D.h"
#include "bindings/Physics2DBindingShapes.h"
#include "bindings/Physics2DColliderBindings.h"
#include "bindings/Physics2DJointBindings.h"
#include "bindings/Physics2DQueryBindings.h"

class Physics2DModule;
class Physics2DOptions;

// The 2D physics module to scripts: the world settings and functions, the
// queries, the 2D body, the colliders and material, the joints, the force
// applier and the force areas. One table in registration order; every entry
// is a member of a managed class named by the part before "::". The 2D
// module registers it (RegisterPhysics2DScriptBindings) once it is installed.
extern const ScriptBindingTable kPhysics2DScriptBindings;
void InstallPhysics2DScriptBindings();

constexpr const char* kPhysics2DOptionsMissingText =
    "The 2D physics settings manager is missing; the 2D physics call answers its default.";
constexpr int kPhysics2DOptionsMissingLine = 70;

// The options in slot 16; null after logging that the entry point found none.
Physics2DOptions* Physics2DOptionsForScripts();

#define GANNET_PHYSICS2D_SETTINGS_SCRIPT_BINDINGS(X)                                                         \
    X(WORLD, Physics2D, GetVelocityIterations, int32_t, ())                                                  \
    X(WORLD, Physics2D, SetVelocityIterations, void, (int32_t value))                                        \
    X(WORLD, Physics2D, GetPositionIterations, int32_t, ())                                                  \
    X(WORLD, Physics2D, SetPositionIterations, void, (int32_t value))                                        \
    X(WORLD, Physics2D, GetGravity, void, (Vector2 * out))                                                   \
    X(WORLD, Physics2D, SetGravity, void, (const Vector2* value))                                            \
    X(WORLD, Physics2D, GetReportSensorsInQueries, uint8_t, ())                                              \
    X(WORLD, Physics2D, SetReportSensorsInQueries, void, (uint8_t value))                                    \
    X(WORLD, Physics2D, GetReportStartInsideInQueries, uint8_t, ())                                          \
    X(WORLD, Physics2D, SetReportStartInsideInQueries, void, (uint8_t value))                                \
    X(WORLD, Physics2D, GetStopDeliveryOnChange, uint8_t, ())                                                \
    X(WORLD, Physics2D, SetStopDeliveryOnChange, void, (uint8_t value))                                      \
    X(WORLD, Physics2D, GetSolverVelocityThreshold, float, ())                                               \
    X(WORLD, Physics2D, SetSolverVelocityThreshold, void, (float value))                                     \
    X(WORLD, Physics2D, GetSolverMaxLinearCorrection, float, ())                                             \
    X(WORLD, Physics2D, SetSolverMaxLinearCorrection, void, (float value))                                   \
    X(WORLD, Physics2D, GetSolverMaxAngularCorrection, float, ())                                            \
    X(WORLD, Physics2D, SetSolverMaxAngularCorrection, void, (float value))                                  \
    X(WORLD, Physics2D, GetSolverMaxTranslation, float, ())                                                  \
    X(WORLD, Physics2D, SetSolverMaxTranslation, void, (float value))                                        \
    X(WORLD, Physics2D, GetSolverMaxRotation, float, ())                                                     \
    X(WORLD, Physics2D, SetSolverMaxRotation, void, (float value))                                           \
    X(WORLD, Physics2D, GetSolverPolygonRadius, float, ())                                                   \
    X(WORLD, Physics2D, SetSolverPolygonRadius, void, (float value))                                         \
    X(WORLD, Physics2D, GetSolverBaumgarte, float, ())                                                       \
    X(WORLD, Physics2D, SetSolverBaumgarte, void, (float value))                                             \
    X(WORLD, Physics2D, GetSolverToiBaumgarte, float, ())                                                    \
    X(WORLD, Physics2D, SetSolverToiBaumgarte, void, (float value))                                          \
    X(WORLD, Physics2D, GetSolverTimeToSleep, float, ())                                                     \
    X(WORLD, Physics2D, SetSolverTimeToSleep, void, (float value))                                           \
    X(WORLD, Physics2D, GetSolverLinearSleepTolerance, float, ())                                            \
    X(WORLD, Physics2D, SetSolverLinearSleepTolerance, void, (float value))                                  \
    X(WORLD, Physics2D, GetSolverAngularSleepTolerance, float, ())                                           \
    X(WORLD, Physics2D, SetSolverAngularSleepTolerance, void, (float value))                                 \
    X(WORLD, Physics2D, GetDisplayFlagA, uint8_t, ())                                                        \
    X(WORLD, Physics2D, SetDisplayFlagA, void, (uint8_t value))                                              \
    X(WORLD, Physics2D, GetDisplayFlagB, uint8_t, ())                                                        \
    X(WORLD, Physics2D, SetDisplayFlagB, void, (uint8_t value))                                              \
    X(WORLD, Physics2D, GetDisplayFlagC, uint8_t, ())                                                        \
    X(WORLD, Physics2D, SetDisplayFlagC, void, (uint8_t value))                                              \
    X(WORLD, Physics2D, GetDisplayFlagD, uint8_t, ())                                                        \
    X(WORLD, Physics2D, SetDisplayFlagD, void, (uint8_t value))                                              \
    X(WORLD, Physics2D, GetDisplayScale, float, ())                                                          \
    X(WORLD, Physics2D, SetDisplayScale, void, (float value))                                                \
    X(WORLD, Physics2D, GetDisplayColourA, void, (Color * out))                                              \
    X(WORLD, Physics2D, SetDisplayColourA, void, (const Color* value))                                       \
    X(WORLD, Physics2D, GetDisplayColourB, void, (Color * out))                                              \
    X(WORLD, Physics2D, SetDisplayColourB, void, (const Color* value))                                       \
    X(WORLD, Physics2D, GetDisplayColourC, void, (Color * out))                                              \
    X(WORLD, Physics2D, SetDisplayColourC, void, (const Color* value))                                       \
    X(WORLD, Physics2D, GetDisplayColourD, void, (Color * out))                                              \
    X(WORLD, Physics2D, SetDisplayColourD, void, (const Color* value))

// The world functions; collider arguments by pointer, null allowed.
#define GANNET_PHYSICS2D_WORLD_SCRIPT_BINDINGS(X)                                                            \
    X(WORLD, Physics2D, SetLayerCollision, void, (int32_t layerA, int32_t layerB, uint8_t ignore))           \
    X(WORLD, Physics2D, IsLayerPairIgnored, uint8_t, (int32_t layerA, int32_t layerB))                       \
    X(WORLD, Physics2D, SetLayerCollisionMask, void, (int32_t layer, int32_t mask))                          \
    X(WORLD, Physics2D, GetLayerCollisionMask, int32_t, (int32_t layer))                                     \
    X(WORLD, Physics2D, SetColliderPairIgnored, void, (ScriptObject * a, ScriptObject * b, uint8_t ignore))  \
    X(WORLD, Physics2D, IsColliderPairIgnored, uint8_t, (ScriptObject * a, ScriptObject * b))                \
    X(WORLD, Physics2D, IsTouching, uint8_t, (ScriptObject * a, ScriptObject * b))                           \
    X(WORLD, Physics2D, IsTouchingAnyLayer, uint8_t, (ScriptObject * collider, int32_t layerMask))

#define GANNET_PHYSICS2D_BODY_SCRIPT_BINDINGS(X)                                                             \
    X(GETR, Body2D, GetPosition, Vector2)                                                                    \
    X(SETR, Body2D, SetPosition, Vector2)                                                                    \
    X(GET, Body2D, GetRotation, float)                                                                       \
    X(SET, Body2D, SetRotation, float)                                                                       \
    X(GETR, Body2D, GetVelocity, Vector2)                                                                    \
    X(SETR, Body2D, SetVelocity, Vector2)                                                                    \
    X(GET, Body2D, GetAngularVelocity, float)                                                                \
    X(SET, Body2D, SetAngularVelocity, float)                                                                \
    X(FLDB, Body2D, GetMassFromShapes, massFromShapes)                                                       \
    X(SETB, Body2D, SetMassFromShapes)                                                                       \
    X(SET, Body2D, SetBodyMass, float)                                                                       \
    X(OWN, Body2D, GetSurfaceMaterial, ScriptObject*, (ScriptObject * self))                                 \
    X(OWN, Body2D, SetSurfaceMaterial, void, (ScriptObject * self, ScriptObject * material))                 \
    X(GETR, Body2D, GetCentreOfMass, Vector2)                                                                \
    X(SETR, Body2D, SetCustomCentre, Vector2)                                                                \
    X(GETR, Body2D, GetWorldCentreOfMass, Vector2)                                                           \
    X(GET, Body2D, GetInertia, float)                                                                        \
    X(SET, Body2D, SetCustomInertia, float)                                                                  \
    X(SET, Body2D, SetLinearDamping, float)                                                                  \
    X(FLD, Body2D, GetAngularDamping, float, angularDamping)                                                 \
    X(SET, Body2D, SetAngularDamping, float)                                                                 \
    X(SET, Body2D, SetGravityFactor, float)                                                                  \
    X(FLD, Body2D, GetMotionType, int32_t, motionType)                                                       \
    X(OWN, Body2D, SetMotionType, void, (ScriptObject * self, int32_t value))                                \
    X(SETB, Body2D, SetKinematicFlag)                                                                        \
    X(SETB, Body2D, SetKinematicContactsAll)                                                                 \
    X(OWN, Body2D, GetFreezeRotation, uint8_t, (ScriptObject * self))                                        \
    X(SETB, Body2D, SetFreezeRotation)                                                                       \
    X(SET, Body2D, SetFreezeFlags, int32_t)                                                                  \
    X(OWN, Body2D, IsAsleep, uint8_t, (ScriptObject * self))                                                 \
    X(OWN, Body2D, IsAwake, uint8_t, (ScriptObject * self))                                                  \
    X(OWN, Body2D, SetSimulationEnabled, void, (ScriptObject * self, uint8_t value))                         \
    X(FLD, Body2D, GetPoseSmoothing, int32_t, poseSmoothing)                                                 \
    X(SET, Body2D, SetPoseSmoothing, int32_t)                                                                \
    X(SET, Body2D, SetSleepPolicy, int32_t)                                                                  \
    X(SET, Body2D, SetSweepMode, int32_t)                                                                    \
    X(SETR, Body2D, MoveToPosition, Vector2)                                                                 \
    X(SET, Body2D, MoveToRotation, float)                                                                    \
    X(OWN, Body2D, Sleep, void, (ScriptObject * self))                                                       \
    X(OWN, Body2D, WakeUp, void, (ScriptObject * self))                                                      \
    X(OWN, Body2D, IsTouching, uint8_t, (ScriptObject * self, ScriptObject * other))                         \
    X(OWN, Body2D, IsTouchingAnyLayer, uint8_t, (ScriptObject * self, int32_t layerMask))                    \
    X(OWN, Body2D, OverlapPoint, uint8_t, (ScriptObject * self, const Vector2* point))                       \
    X(OWN, Body2D, Cast, int32_t,                                                                            \
      (ScriptObject * self, const Vector2* direction, ScriptObject* results, float distance))                \
    X(OWN, Body2D, AddForce, void, (ScriptObject * self, const Vector2* force, int32_t mode))                \
    X(OWN, Body2D, AddLocalForce, void, (ScriptObject * self, const Vector2* force, int32_t mode))           \
    X(OWN, Body2D, AddForceAtPoint, void,                                                                    \
      (ScriptObject * self, const Vector2* force, const Vector2* point, int32_t mode))                       \
    X(OWN, Body2D, AddTorque, void, (ScriptObject * self, float torque, int32_t mode))                       \
    X(OWN, Body2D, WorldPointToBody, void, (ScriptObject * self, const Vector2* point, Vector2* out))        \
    X(OWN, Body2D, BodyPointToWorld, void, (ScriptObject * self, const Vector2* point, Vector2* out))        \
    X(OWN, Body2D, WorldVectorToBody, void, (ScriptObject * self, const Vector2* vector, Vector2* out))      \
    X(OWN, Body2D, BodyVectorToWorld, void, (ScriptObject * self, const Vector2* vector, Vector2* out))      \
    X(OWN, Body2D, VelocityAtWorldPoint, void, (ScriptObject * self, const Vector2* point, Vector2* out))    \
    X(OWN, Body2D, VelocityAtBodyPoint, void, (ScriptObject * self, const Vector2* point, Vector2* out))

GANNET_PHYSICS2D_SETTINGS_SCRIPT_BINDINGS(GANNET_P2B_DECLARE)
GANNET_PHYSICS2D_WORLD_SCRIPT_BINDINGS(GANNET_P2B_DECLARE)
GANNET_PHYSICS2D_BODY_SCRIPT_BINDINGS(GANNET_P2B_DECLARE)
