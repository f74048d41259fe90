/*
 * Lists the physics functions that scripts can call as rows of macros, then expands those rows
 * into declarations. A row opens with a shape word (WORLD, QUERY, GET, SETR, OWN and so on), then
 * gives the managed class, the function name and whatever else that shape needs. The lists emit
 * nothing by themselves: a macro passed in as X receives the rows one at a time, in list order.
 * The same rows can therefore be expanded again by another macro without the names and signatures
 * drifting apart. Whatever is passed as X has to cope with every shape its list uses.
 */
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "physics/PhysicsBody.h"
#include "physics/SceneQueryScriptEntryPoints.h"
#include "bindings/PhysicsBindingShapes.h"
#include "bindings/ScriptBindingSupport.h"

// The 3D physics module to scripts: the world functions (overlaps into new
// arrays, pairs of colliders, the settings), the scene queries, the rigid
// body, the joints and force applier, the colliders, the surface material
// and the character mover. One table in registration order; every entry is
// a member of a managed class named by the part before "::". The physics
// module registers it (RegisterPhysicsScriptBindings) once it is installed.
extern const ScriptBindingTable kPhysicsScriptBindings;
void InstallPhysicsScriptBindings();


// The managed element class of collider arrays: the managed collider class,
// else the root object class of the script manager.
ScriptClass* GetColliderArrayElementClass();

// The world functions of the Physics class: pairs of colliders and overlaps
// into new arrays of exactly the hit count, then the scene queries.
#define GANNET_PHYSICS_WORLD_SCRIPT_BINDINGS(X)                                                              \
    X(WORLD, Physics, SetColliderPairIgnored, void, (ScriptObject * a, ScriptObject * b, uint8_t ignore))    \
    X(WORLD, Physics, OverlapSphere, ScriptObject*,                                                          \
      (const Vector3* centre, float radius, int32_t layerMask, int32_t triggerMode))                         \
    X(WORLD, Physics, OverlapCapsule, ScriptObject*,                                                         \
      (const Vector3* point0, const Vector3* point1, float radius, int32_t layerMask, int32_t triggerMode))  \
    X(WORLD, Physics, OverlapBox, ScriptObject*,                                                             \
      (const Vector3* centre, const Vector3* halfExtents, const Quaternion* orientation, int32_t layerMask,  \
       int32_t triggerMode))                                                                                 \
    X(QUERY, Physics, RaycastAny)                                                                            \
    X(QUERY, Physics, Raycast)                                                                               \
    X(QUERY, Physics, RaycastMulti)                                                                          \
    X(QUERY, Physics, RaycastIntoArray)                                                                      \
    X(QUERY, Physics, CapsuleCast)                                                                           \
    X(QUERY, Physics, CapsuleCastMulti)                                                                      \
    X(QUERY, Physics, CapsuleCastIntoArray)                                                                  \
    X(QUERY, Physics, BoxCast)                                                                               \
    X(QUERY, Physics, BoxCastMulti)                                                                          \
    X(QUERY, Physics, BoxCastIntoArray)                                                                      \
    X(QUERY, Physics, AnySphereOverlap)                                                                      \
    X(QUERY, Physics, AnyCapsuleOverlap)                                                                     \
    X(QUERY, Physics, AnyBoxOverlap)                                                                         \
    X(QUERY, Physics, OverlapSphereIntoArray)                                                                \
    X(QUERY, Physics, OverlapCapsuleIntoArray)                                                               \
    X(QUERY, Physics, OverlapBoxIntoArray)                                                                   \
    X(QUERY, Physics, GetHitTextureCoordInto)

// GET, GETR, GETB and SETB rows stop at the function name; SET and SETR add the value type; FLD
// and FLDB add the member to read, as GetConstraints does with constraints. OWN rows spell out the
// result and the parameters, self first. The parentheses keep a parameter list's commas inside one
// macro argument: AddForce passes five arguments and GetVelocity three, so X must accept a varying
// number. Keep line comments out of the list, because the backslash joins the lines first and the
// rows after the comment would vanish into it. A row added at the end needs a backslash on the row
// before it.
#define GANNET_PHYSICS_BODY_SCRIPT_BINDINGS(X)                                                               \
    X(GETR, PhysicsBody, GetVelocity)                                                                        \
    X(SETR, PhysicsBody, SetVelocity, Vector3)                                                               \
    X(GETR, PhysicsBody, GetAngularVelocity)                                                                 \
    X(SETR, PhysicsBody, SetAngularVelocity, Vector3)                                                        \
    X(GET, PhysicsBody, GetLinearDamping)                                                                    \
    X(SET, PhysicsBody, SetLinearDamping, float)                                                             \
    X(GET, PhysicsBody, GetAngularDamping)                                                                   \
    X(SET, PhysicsBody, SetAngularDamping, float)                                                            \
    X(GET, PhysicsBody, GetMass)                                                                             \
    X(SET, PhysicsBody, SetMass, float)                                                                      \
    X(SET, PhysicsBody, SetDensity, float)                                                                   \
    X(GETB, PhysicsBody, IsGravityEnabled)                                                                   \
    X(SETB, PhysicsBody, SetUseGravity)                                                                      \
    X(GET, PhysicsBody, GetExtraSdkScalar)                                                                   \
    X(SET, PhysicsBody, SetExtraSdkScalar, float)                                                            \
    X(GETB, PhysicsBody, IsKinematic)                                                                        \
    X(SETB, PhysicsBody, SetKinematic)                                                                       \
    X(GETB, PhysicsBody, GetFreezeRotation)                                                                  \
    X(SETB, PhysicsBody, SetFreezeRotation)                                                                  \
    X(FLD, PhysicsBody, GetConstraints, constraints)                                                         \
    X(SET, PhysicsBody, SetConstraints, int32_t)                                                             \
    X(SET, PhysicsBody, SetCollisionDetection, int32_t)                                                      \
    X(GETR, PhysicsBody, GetCenterOfMass)                                                                    \
    X(SETR, PhysicsBody, SetCenterOfMass, Vector3)                                                           \
    X(GETR, PhysicsBody, GetWorldCenterOfMass)                                                               \
    X(GETR, PhysicsBody, GetInertiaRotation)                                                                 \
    X(SETR, PhysicsBody, SetInertiaRotation, Quaternion)                                                     \
    X(GETR, PhysicsBody, GetInertiaTensor)                                                                   \
    X(SETR, PhysicsBody, SetInertiaTensor, Vector3)                                                          \
    X(FLDB, PhysicsBody, GetCollisionsOn, collisionsOn)                                                      \
    X(SETB, PhysicsBody, SetCollisionsOn)                                                                    \
    X(OWN, PhysicsBody, SetObsoleteFlag, void, (ScriptObject * self, uint8_t value))                         \
    X(GETR, PhysicsBody, GetPosition)                                                                        \
    X(SETR, PhysicsBody, SetPosition, Vector3)                                                               \
    X(GETR, PhysicsBody, GetRotation)                                                                        \
    X(SETR, PhysicsBody, SetRotation, Quaternion)                                                            \
    X(OWN, PhysicsBody, GetInterpolation, int32_t, (ScriptObject * self))                                    \
    X(SET, PhysicsBody, SetInterpolation, int32_t)                                                           \
    X(GETB, PhysicsBody, IsAsleep)                                                                           \
    X(GET, PhysicsBody, GetSolverIterationCount)                                                             \
    X(SET, PhysicsBody, SetSolverIterationCount, int32_t)                                                    \
    X(GET, PhysicsBody, GetSolverVelocityIterationCount)                                                     \
    X(SET, PhysicsBody, SetSolverVelocityIterationCount, int32_t)                                            \
    X(OWN, PhysicsBody, GetObsoleteValue, float, (ScriptObject * self))                                      \
    X(OWN, PhysicsBody, SetObsoleteValue, void, (ScriptObject * self, float value))                          \
    X(GET, PhysicsBody, GetSleepThreshold)                                                                   \
    X(SET, PhysicsBody, SetSleepThreshold, float)                                                            \
    X(GET, PhysicsBody, GetMaxAngularSpeed)                                                                  \
    X(SET, PhysicsBody, SetMaxAngularSpeed, float)                                                           \
    X(OWN, PhysicsBody, AddForce, void, (ScriptObject * self, const Vector3* force, int32_t mode))           \
    X(OWN, PhysicsBody, AddLocalForce, void, (ScriptObject * self, const Vector3* force, int32_t mode))      \
    X(OWN, PhysicsBody, AddTorque, void, (ScriptObject * self, const Vector3* torque, int32_t mode))         \
    X(OWN, PhysicsBody, AddLocalTorque, void, (ScriptObject * self, const Vector3* torque, int32_t mode))    \
    X(OWN, PhysicsBody, AddForceAtPoint, void,                                                               \
      (ScriptObject * self, const Vector3* force, const Vector3* point, int32_t mode))                       \
    X(OWN, PhysicsBody, AddBlastForce, void,                                                                 \
      (ScriptObject * self, float force, const Vector3* centre, float radius, float upward, int32_t mode))   \
    X(OWN, PhysicsBody, NearestPointOnBounds, void,                                                          \
      (ScriptObject * self, const Vector3* point, Vector3* out))                                             \
    X(OWN, PhysicsBody, GetVelocityAtOffset, void,                                                           \
      (ScriptObject * self, const Vector3* offset, Vector3* out))                                            \
    X(OWN, PhysicsBody, GetVelocityAtPoint, void, (ScriptObject * self, const Vector3* point, Vector3* out)) \
    X(SETR, PhysicsBody, MoveToPosition, Vector3)                                                            \
    X(SETR, PhysicsBody, MoveToRotation, Quaternion)                                                         \
    X(OWN, PhysicsBody, Sleep, void, (ScriptObject * self))                                                  \
    X(OWN, PhysicsBody, WakeUp, void, (ScriptObject * self))                                                 \
    X(OWN, PhysicsBody, ResetCenterOfMass, void, (ScriptObject * self))                                      \
    X(OWN, PhysicsBody, ResetInertiaTensor, void, (ScriptObject * self))                                     \
    X(OWN, PhysicsBody, SweepSingle, uint8_t,                                                                \
      (ScriptObject * self, const Vector3* direction, ScriptQueryHit* hit, float maxDistance,                \
       int32_t triggerMode))                                                                                 \
    X(OWN, PhysicsBody, SweepMulti, ScriptObject*,                                                           \
      (ScriptObject * self, const Vector3* direction, float maxDistance, int32_t triggerMode))

// The rows are the place to change a signature, and the definition has to follow, or the two no
// longer match. No semicolon stands after these calls, so the punctuation has to come from
// GANNET_PB_DECLARE itself. A QUERY row carries only a class and a name, with no result type or
// parameters to build a prototype from; the prototype for GetHitTextureCoordInto is written out by
// hand below. The types named in the rows, such as ScriptQueryHit and Quaternion, must be known by
// this point, which is why the includes come first.
GANNET_PHYSICS_WORLD_SCRIPT_BINDINGS(GANNET_PB_DECLARE)
GANNET_PHYSICS_BODY_SCRIPT_BINDINGS(GANNET_PB_DECLARE)

// The hit's texture coordinate as a result record.
void ScriptGetHitTextureCoordInto(const ScriptQueryHit* hit, int32_t uvSet, Vector2* out);
