/*
 * Keeps one table of the script-facing collider and surface material members and expands it into
 * prototypes here and into definitions in the .cpp, so both come from the same rows. Members that
 * need more than a plain getter, setter or field read are marked OWN and have handwritten bodies
 * in the .cpp. The message texts used by those bodies are kept here too, along with
 * PointsToScriptArray, which other bindings can call to return points.
 */
#pragma once

#include "math/AABB.h"
#include "math/Vector2.h"
#include "physics2d/BoxCollider2D.h"
#include "physics2d/CapsuleCollider2D.h"
#include "physics2d/CircleCollider2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/PolygonCollider2D.h"
#include "physics2d/SurfaceMaterial2D.h"
#include "bindings/Physics2DBindingShapes.h"

// The 2D colliders and the 2D surface material to scripts. A Collider2D
// member takes the wrapper of any 2D collider. Point arrays are managed
// arrays of Vector2.
constexpr const char* kPolygonPathIndexTooLargeText =
    "Path index %d is out of range: the collider has fewer paths.";
// Shared by PolygonCollider2D_GetPath and PolygonCollider2D_SetPath. The single %d matches the one
// int32_t passed along with the text, so an index of -1 reads "Path index -1 is negative."
constexpr const char* kPolygonPathIndexNegativeText = "Path index %d is negative.";
// Raised by PolygonCollider2D_SetPathCount before the count is cast to unsigned, so the message
// shows the number the script passed.
constexpr const char* kPolygonPathCountNegativeText = "Path count %d is negative.";
// Logged and not raised: a script that sets too few points carries on running with the old chain.
// It has no placeholder, as the call passes no point count.
constexpr const char* kEdgeChainTooFewPointsText =
    "An edge chain needs at least two points; its points are kept as they were.";
// Passed to LogMessage next to __FILE__. Being a constant, it does not follow the call when code
// above it moves, as __LINE__ would.
constexpr int kEdgeChainTooFewPointsLine = 80;

// Each row gives a kind, the native class and the member name, followed by what that kind needs.
// FLD kinds read a field and end with its name, while GET and SET kinds name a method. A trailing
// B marks a bool and so has no type column, and a trailing R is used for struct values such as
// Vector2 and AABB. OWN rows spell out the return type and the parameter list, which the
// handwritten body must match. Every row but the last needs its closing backslash, or the table
// ends early.
#define GANNET_PHYSICS2D_COLLIDER_SCRIPT_BINDINGS(X)                                                         \
    X(SET, Collider2D, SetDensity, float)                                                                    \
    X(SETB, Collider2D, SetIsTrigger)                                                                        \
    X(FLDB, Collider2D, GetUsedByForceArea, usedByForceArea)                                                 \
    X(SETB, Collider2D, SetUsedByForceArea)                                                                  \
    X(FLDR, Collider2D, GetOffset, Vector2, offset)                                                          \
    X(SETR, Collider2D, SetOffset, Vector2)                                                                  \
    X(OWN, Collider2D, GetAttachedBody2D, ScriptObject*, (ScriptObject * self))                              \
    X(GETR, Collider2D, GetBounds, AABB)                                                                     \
    X(OWN, Collider2D, GetMaterial, ScriptObject*, (ScriptObject * self))                                    \
    X(OWN, Collider2D, SetMaterial, void, (ScriptObject * self, ScriptObject * material))                    \
    X(GET, Collider2D, GetFriction, float)                                                                   \
    X(GET, Collider2D, GetBounciness, float)                                                                 \
    X(OWN, Collider2D, IsTouching, uint8_t, (ScriptObject * self, ScriptObject * other))                     \
    X(OWN, Collider2D, IsTouchingAnyLayer, uint8_t, (ScriptObject * self, int32_t layerMask))                \
    X(OWN, Collider2D, OverlapPoint, uint8_t, (ScriptObject * self, const Vector2* point))                   \
    X(OWN, Collider2D, Raycast, int32_t,                                                                     \
      (ScriptObject * self, const Vector2* direction, ScriptObject* results, float distance,                 \
       int32_t layerMask, float minDepth, float maxDepth))                                                   \
    X(OWN, Collider2D, Cast, int32_t,                                                                        \
      (ScriptObject * self, const Vector2* direction, ScriptObject* results, float distance,                 \
       uint8_t ignoreSiblings))                                                                              \
    X(FLD, CircleCollider2D, GetRadius, float, radius)                                                       \
    X(SET, CircleCollider2D, SetRadius, float)                                                               \
    X(FLDR, BoxCollider2D, GetSize, Vector2, size)                                                           \
    X(SETR, BoxCollider2D, SetSize, Vector2)                                                                 \
    X(SET, CapsuleCollider2D, SetDirection, int32_t)                                                         \
    X(OWN, EdgeChainCollider2D, GetEdgeCount, int32_t, (ScriptObject * self))                                \
    X(OWN, EdgeChainCollider2D, GetPointCount, int32_t, (ScriptObject * self))                               \
    X(OWN, EdgeChainCollider2D, GetPoints, ScriptObject*, (ScriptObject * self))                             \
    X(OWN, EdgeChainCollider2D, SetPoints, void, (ScriptObject * self, ScriptObject * points))               \
    X(OWN, EdgeChainCollider2D, Reset, void, (ScriptObject * self))                                          \
    X(OWN, PolygonCollider2D, GetPoints, ScriptObject*, (ScriptObject * self))                               \
    X(OWN, PolygonCollider2D, SetPoints, void, (ScriptObject * self, ScriptObject * points))                 \
    X(OWN, PolygonCollider2D, GetPathCount, int32_t, (ScriptObject * self))                                  \
    X(OWN, PolygonCollider2D, SetPathCount, void, (ScriptObject * self, int32_t count))                      \
    X(GET, PolygonCollider2D, GetTotalPointCount, int32_t)                                                   \
    X(OWN, PolygonCollider2D, GetPath, ScriptObject*, (ScriptObject * self, int32_t index))                  \
    X(OWN, PolygonCollider2D, SetPath, void, (ScriptObject * self, int32_t index, ScriptObject * points))    \
    X(SET, SurfaceMaterial2D, SetBounciness, float)                                                          \
    X(GET, SurfaceMaterial2D, GetFriction, float)                                                            \
    X(SET, SurfaceMaterial2D, SetFriction, float)                                                            \
    X(OWN, SurfaceMaterial2D, Create, void, (ScriptObject * self, ScriptObject * name))

// The handwritten bodies are named class, underscore, member, as in Collider2D_Cast, so a class
// and member pair may appear only once in the table. PointsToScriptArray stays outside it because
// it is a helper and not a member of a script class.
GANNET_PHYSICS2D_COLLIDER_SCRIPT_BINDINGS(GANNET_P2B_DECLARE)

// A new managed array of count Vector2 elements (none for null points),
// element i read from points advanced by i strides.
ScriptObject* PointsToScriptArray(const Vector2* points, uint32_t count, ScriptClass* elementClass,
                                  size_t stride);
