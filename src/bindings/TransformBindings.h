#pragma once

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The transform to scripts: local and world pose, the hierarchy and sibling
// order, conversions between spaces, rotation helpers, the changed flag and
// the hierarchy's capacity.
extern const ScriptBindingTable kTransformBindings;
void RegisterTransformBindings();

constexpr const char* kTransformChildOutOfBoundsText = "Transform child out of bounds";
// The smallest squared axis length, and direction length, the rotation helpers act on.
constexpr float kTransformAxisEpsilon = 1e-6f;
// Rotate by Euler angles in the transform's own space; any other value is world space.
constexpr int32_t kTransformSpaceSelf = 1;

// The operations behind the table.
void TransformSetParentChoice(ScriptObject* self, ScriptObject* parent, uint8_t keepWorldPosition);
uint8_t TransformSetParent(ScriptObject* self, ScriptObject* parent);
void TransformDetachChildren(ScriptObject* self);
void TransformSetSiblingIndex(ScriptObject* self, int32_t index);
int32_t TransformGetSiblingIndex(ScriptObject* self);
ScriptObject* TransformFind(ScriptObject* self, ScriptObject* path);
uint8_t TransformIsChildOf(ScriptObject* self, ScriptObject* other);
ScriptObject* TransformGetChild(ScriptObject* self, int32_t index);
int32_t TransformGetChildCount(ScriptObject* self);
int32_t TransformGetHierarchyCapacity(ScriptObject* self);
void TransformSetHierarchyCapacity(ScriptObject* self, int32_t capacity);
int32_t TransformGetHierarchyCount(ScriptObject* self);
void TransformRotateAroundAxis(ScriptObject* self, const Vector3* axis, float degrees);
void TransformRotateByEuler(ScriptObject* self, const Vector3* degrees, int32_t space);
void TransformLookAt(ScriptObject* self, const Vector3* target, const Vector3* up);
void TransformGetWorldRotation(ScriptObject* self, Quaternion* out);
void TransformGetLocalPosition(ScriptObject* self, Vector3* out);
void TransformSetLocalPosition(ScriptObject* self, const Vector3* value);
