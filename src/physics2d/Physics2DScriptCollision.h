#pragma once

#include "core/script/ScriptRuntimeTypes.h"

struct CollisionView2D;

// The managed fields of the 2D collision object, by name, in their order.
constexpr const char* kCollision2DBodyField = "body";
constexpr const char* kCollision2DColliderField = "collider";
constexpr const char* kCollision2DContactsField = "contacts";
constexpr const char* kCollision2DRelativeVelocityField = "relativeVelocity";
constexpr const char* kCollision2DEnabledField = "enabled";

// A new managed collision object describing the view: the other side's body
// and collider (wrappers), an array of its contact points (each with both
// colliders' wrappers), the relative velocity and the enabled byte. Null
// without the managed class or one of its fields; the contact array is left
// null when the managed point does not take the player's 32-byte layout.
ScriptObject* MakeScriptCollision2D(const CollisionView2D& view);
