/*
 * Declares the native functions behind the cloth component's script members, the table that names
 * them and the managed layout of a sphere pair. Each function takes the component's wrapper as
 * self. Flags cross as bytes or floats, vectors by pointer, and arrays as managed objects.
 */
#pragma once

#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The cloth component's members for scripts.
extern const ScriptBindingTable kClothBindings;
void RegisterClothBindings();

// The managed sphere pair: two collider wrappers (16 bytes here).
struct ScriptClothSpherePair
{
    // Pairs are read and written directly in managed array storage, so the order and size of these
    // fields must match the managed struct.
    ScriptObject* first;
    ScriptObject* second;
};

void Cloth_SetSdkThreshold(ScriptObject* self, float value);
void Cloth_SetBendingStiffness(ScriptObject* self, float value);
void Cloth_SetStretchingStiffness(ScriptObject* self, float value);
void Cloth_SetDamping(ScriptObject* self, float value);
// The caller supplies the storage for the result.
void Cloth_GetExternalAcceleration(ScriptObject* self, Vector3* out);
void Cloth_SetExternalAcceleration(ScriptObject* self, const Vector3* value);
void Cloth_SetRandomAcceleration(ScriptObject* self, const Vector3* value);
uint8_t Cloth_GetUseGravity(ScriptObject* self);
void Cloth_SetUseGravity(ScriptObject* self, uint8_t value);
uint8_t Cloth_GetEnabled(ScriptObject* self);
ScriptObject* Cloth_GetVertices(ScriptObject* self);
ScriptObject* Cloth_GetNormals(ScriptObject* self);
void Cloth_SetSdkUnitCoefficient(ScriptObject* self, float value);
void Cloth_SetSdkNonNegativeCoefficient(ScriptObject* self, float value);
// This flag and the virtual particle flag cross as 1.0 or 0.0.
float Cloth_GetContinuousCollision(ScriptObject* self);
void Cloth_SetContinuousCollision(ScriptObject* self, float value);
float Cloth_GetUseVirtualParticles(ScriptObject* self);
void Cloth_SetUseVirtualParticles(ScriptObject* self, float value);
void Cloth_ClearMotion(ScriptObject* self);
// Returns a new array on each call.
ScriptObject* Cloth_GetVertexConstraints(ScriptObject* self);
float Cloth_GetMotionDragScale(ScriptObject* self);
void Cloth_SetMotionDragScale(ScriptObject* self, float value);
void Cloth_SetSdkScale(ScriptObject* self, float value);
void Cloth_SetEnabledFading(ScriptObject* self, uint8_t enabled, float duration);
int32_t Cloth_GetSdkRate(ScriptObject* self);
void Cloth_SetSdkRate(ScriptObject* self, uint8_t value);
// A null array raises, here and in the sphere pair setter.
void Cloth_SetCapsuleColliders(ScriptObject* self, ScriptObject* colliders);
void Cloth_SetSpherePairs(ScriptObject* self, ScriptObject* pairs);
ScriptObject* Cloth_GetCapsuleColliders(ScriptObject* self);
ScriptObject* Cloth_GetSpherePairs(ScriptObject* self);
