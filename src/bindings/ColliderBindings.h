/*
 * Lists in one macro the collider, surface material and character mover members that scripts can
 * call, each with the shape of its call. The list is expanded here for the declarations and in
 * ColliderBindings.cpp for the definitions, so both follow the same entries. The first argument
 * names the shape: GET and SET pass plain values, GETB and SETB flags, GETR and SETR larger values
 * such as vectors and bounds. OWN entries spell out their return type and parameters, and their
 * bodies are written by hand in ColliderBindings.cpp.
 */
#pragma once

#include "math/AABB.h"
#include "math/Ray.h"
#include "physics/CharacterMover.h"
#include "physics/MeshCollider.h"
#include "physics/PrimitiveColliders.h"
#include "physics/SceneQueryScriptEntryPoints.h"
#include "physics/SurfaceMaterial.h"
#include "bindings/PhysicsBindingShapes.h"

// The colliders, the surface material and the character mover to scripts. A
// Collider member takes the wrapper of any collider, the mover's included.
#define GANNET_COLLIDER_SCRIPT_BINDINGS(X)                                                                   \
    X(OWN, Collider, GetAttachedBody, ScriptObject*, (ScriptObject * self))                                  \
    X(GETB, Collider, IsEnabled)                                                                             \
    X(SETB, Collider, SetEnabled)                                                                            \
    X(GET, Collider, GetContactOffset)                                                                       \
    X(SET, Collider, SetContactOffset, float)                                                                \
    X(OWN, Collider, SetMaterial, void, (ScriptObject * self, ScriptObject * material))                      \
    X(OWN, Collider, GetMaterialInstance, ScriptObject*, (ScriptObject * self))                              \
    X(GETR, Collider, GetWorldBounds)                                                                        \
    X(OWN, Collider, NearestPointOnBounds, void, (ScriptObject * self, const Vector3* point, Vector3* out))  \
    X(OWN, Collider, Raycast, uint8_t,                                                                       \
      (ScriptObject * self, const Ray* ray, ScriptQueryHit* hit, float maxDistance))                         \
    X(GETR, BoxCollider, GetCenter)                                                                          \
    X(SETR, BoxCollider, SetCenter, Vector3)                                                                 \
    X(GETR, BoxCollider, GetSize)                                                                            \
    X(SETR, BoxCollider, SetSize, Vector3)                                                                   \
    X(SETR, SphereCollider, SetCenter, Vector3)                                                              \
    X(SET, SphereCollider, SetRadius, float)                                                                 \
    X(SETR, CapsuleCollider, SetCenter, Vector3)                                                             \
    X(SET, CapsuleCollider, SetRadius, float)                                                                \
    X(SET, CapsuleCollider, SetHeight, float)                                                                \
    X(GET, CapsuleCollider, GetDirection)                                                                    \
    X(SET, CapsuleCollider, SetDirection, int32_t)                                                           \
    X(OWN, MeshCollider, GetMesh, ScriptObject*, (ScriptObject * self))                                      \
    X(OWN, MeshCollider, SetMesh, void, (ScriptObject * self, ScriptObject * mesh))                          \
    X(OWN, MeshCollider, GetConvex, uint8_t, (ScriptObject * self))                                          \
    X(SETB, MeshCollider, SetConvex)                                                                         \
    X(GETB, MeshCollider, GetInflate)                                                                        \
    X(SETB, MeshCollider, SetInflate)                                                                        \
    X(SET, MeshCollider, SetSkinWidth, float)                                                                \
    X(GET, SurfaceMaterial, GetDynamicFriction)                                                              \
    X(SET, SurfaceMaterial, SetDynamicFriction, float)                                                       \
    X(GET, SurfaceMaterial, GetStaticFriction)                                                               \
    X(SET, SurfaceMaterial, SetStaticFriction, float)                                                        \
    X(SET, SurfaceMaterial, SetBounciness, float)                                                            \
    X(GET, SurfaceMaterial, GetFrictionCombineMode)                                                          \
    X(SET, SurfaceMaterial, SetFrictionCombineMode, int32_t)                                                 \
    X(GET, SurfaceMaterial, GetBounceCombineMode)                                                            \
    X(SET, SurfaceMaterial, SetBounceCombineMode, int32_t)                                                   \
    X(GETB, CharacterMover, IsOnGround)                                                                      \
    X(GETR, CharacterMover, GetVelocity)                                                                     \
    X(OWN, CharacterMover, GetCollisionFlags, int32_t, (ScriptObject * self))                                \
    X(SET, CharacterMover, SetRadius, float)                                                                 \
    X(SET, CharacterMover, SetHeight, float)                                                                 \
    X(GETR, CharacterMover, GetCenter)                                                                       \
    X(SETR, CharacterMover, SetCenter, Vector3)                                                              \
    X(GET, CharacterMover, GetSlopeLimit)                                                                    \
    X(SET, CharacterMover, SetSlopeLimit, float)                                                             \
    X(GET, CharacterMover, GetStepOffset)                                                                    \
    X(SET, CharacterMover, SetStepOffset, float)                                                             \
    X(GET, CharacterMover, GetSkinWidth)                                                                     \
    X(SET, CharacterMover, SetSkinWidth, float)                                                              \
    X(SETB, CharacterMover, SetCollisionsOn)                                                                 \
    X(GETB, CharacterMover, GetControllerManagerOption)                                                      \
    X(SETB, CharacterMover, SetControllerManagerOption)                                                      \
    X(OWN, CharacterMover, MoveWithGravity, uint8_t, (ScriptObject * self, const Vector3* speed))            \
    X(OWN, CharacterMover, Move, int32_t, (ScriptObject * self, const Vector3* motion))

// Declares one function per entry, named by class and member: the OWN entry for Collider and
// SetMaterial stands for Collider_SetMaterial. A new OWN entry also needs a body in
// ColliderBindings.cpp with the same return type and parameters, or the program will not link once
// it is used. SET and SETR entries give the value's type last, such as float for SetRadius or
// Vector3 for SetCenter, while the getters and the flag shapes name none. Each line of the list
// but the last must end in a backslash, or the macro stops short there.
GANNET_COLLIDER_SCRIPT_BINDINGS(GANNET_PB_DECLARE)
