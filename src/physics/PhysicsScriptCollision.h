#pragma once

#include "core/script/ScriptRuntimeTypes.h"

struct CollisionRecord;

// The managed fields of the collision object, by name.
constexpr const char* kCollisionImpulseField = "impulse";
constexpr const char* kCollisionRelativeVelocityField = "relativeVelocity";
constexpr const char* kCollisionBodyField = "body";
constexpr const char* kCollisionColliderField = "collider";
constexpr const char* kCollisionContactsField = "contacts";

// A new managed collision object describing the record from its current
// side: the other party's impulse, relative velocity, body and collider
// (wrappers) and an array of its contact points (plain records). Null
// without the managed class or one of its fields.
ScriptObject* MakeScriptCollision(const CollisionRecord& record);
