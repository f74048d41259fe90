/*
 * Declares a flat set of free functions through which scripts read and change the older particle
 * components. Each accessor and action takes the script object as its first argument, in place of
 * a C++ receiver. Values cross in plain forms: flags as one byte, numbers as float or int32_t,
 * vectors through pointers, and arrays as further script objects. Properties come as a getter and
 * a setter, apart from the particle count, which can only be read.
 */
#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Vector3.h"

// The older particle family's members for scripts: the emitter, the animator
// and the renderer. The module registers the table this hands over.
extern const ScriptBindingTable kLegacyParticleBindings;
void InstallLegacyParticleScriptBindings();

// What "emit one particle" takes: colour channels as floats, angles in degrees.
struct LegacyEmitScriptParams
{
    // With 12-byte vectors and 4-byte floats the fields sit without padding: position at byte 0,
    // velocity at 12, size at 24, energy at 28, the colour at 32 to 47, rotation at 48 and
    // angularVelocity at 52, which ends the record at 56.
    Vector3 position;
    Vector3 velocity;
    float size;
    float energy;
    float color[4];
    float rotation;
    float angularVelocity;
};
// The size check stops the build when a field is added, removed or widened. It can't notice a
// reorder: swapping size and energy still gives 56 bytes while each side reads the other's value,
// so the field order has to be kept by hand.
static_assert(sizeof(LegacyEmitScriptParams) == 56, "the script value is exchanged by layout");

// Flags travel as uint8_t and not as bool, so a setter can be handed bytes other than 0 and 1.
uint8_t LegacyEmitter_GetEmit(ScriptObject* self);
void LegacyEmitter_SetEmit(ScriptObject* self, uint8_t value);
float LegacyEmitter_GetMinSize(ScriptObject* self);
void LegacyEmitter_SetMinSize(ScriptObject* self, float value);
float LegacyEmitter_GetMaxSize(ScriptObject* self);
void LegacyEmitter_SetMaxSize(ScriptObject* self, float value);
float LegacyEmitter_GetMinEnergy(ScriptObject* self);
void LegacyEmitter_SetMinEnergy(ScriptObject* self, float value);
float LegacyEmitter_GetMaxEnergy(ScriptObject* self);
void LegacyEmitter_SetMaxEnergy(ScriptObject* self, float value);
float LegacyEmitter_GetMinEmission(ScriptObject* self);
void LegacyEmitter_SetMinEmission(ScriptObject* self, float value);
float LegacyEmitter_GetMaxEmission(ScriptObject* self);
void LegacyEmitter_SetMaxEmission(ScriptObject* self, float value);
float LegacyEmitter_GetEmitterVelocityScale(ScriptObject* self);
void LegacyEmitter_SetEmitterVelocityScale(ScriptObject* self, float value);
float LegacyEmitter_GetAngularVelocity(ScriptObject* self);
void LegacyEmitter_SetAngularVelocity(ScriptObject* self, float value);
float LegacyEmitter_GetRandomAngularVelocity(ScriptObject* self);
void LegacyEmitter_SetRandomAngularVelocity(ScriptObject* self, float value);
// A vector result is written to storage the caller supplies, and the matching setter reads its
// vector through a const pointer; no Vector3 passes by value in these signatures.
void LegacyEmitter_GetWorldVelocity(ScriptObject* self, Vector3* out);
void LegacyEmitter_SetWorldVelocity(ScriptObject* self, const Vector3* value);
void LegacyEmitter_GetLocalVelocity(ScriptObject* self, Vector3* out);
void LegacyEmitter_SetLocalVelocity(ScriptObject* self, const Vector3* value);
void LegacyEmitter_GetRandomVelocity(ScriptObject* self, Vector3* out);
void LegacyEmitter_SetRandomVelocity(ScriptObject* self, const Vector3* value);
uint8_t LegacyEmitter_GetWorldSpace(ScriptObject* self);
void LegacyEmitter_SetWorldSpace(ScriptObject* self, uint8_t value);
uint8_t LegacyEmitter_GetRandomRotation(ScriptObject* self);
void LegacyEmitter_SetRandomRotation(ScriptObject* self, uint8_t value);
uint8_t LegacyEmitter_GetEnabled(ScriptObject* self);
void LegacyEmitter_SetEnabled(ScriptObject* self, uint8_t value);
int32_t LegacyEmitter_GetParticleCount(ScriptObject* self);
ScriptObject* LegacyEmitter_GetParticles(ScriptObject* self);
// The parameter type is the general ScriptObject, so the compiler can't tell a particle array from
// another script object or from null.
void LegacyEmitter_SetParticles(ScriptObject* self, ScriptObject* particles);
void LegacyEmitter_ClearParticles(ScriptObject* self);
void LegacyEmitter_EmitCount(ScriptObject* self, int32_t count);
// Reads the whole record through one pointer, so the script's value must have exactly the field
// order and the 56 bytes fixed above.
void LegacyEmitter_EmitOne(ScriptObject* self, const LegacyEmitScriptParams* params);
void LegacyEmitter_Simulate(ScriptObject* self, float dt);
uint8_t LegacyAnimator_GetAnimateColor(ScriptObject* self);
void LegacyAnimator_SetAnimateColor(ScriptObject* self, uint8_t value);
void LegacyAnimator_GetWorldRotationAxis(ScriptObject* self, Vector3* out);
void LegacyAnimator_SetWorldRotationAxis(ScriptObject* self, const Vector3* value);
void LegacyAnimator_GetLocalRotationAxis(ScriptObject* self, Vector3* out);
void LegacyAnimator_SetLocalRotationAxis(ScriptObject* self, const Vector3* value);
void LegacyAnimator_GetRandomForce(ScriptObject* self, Vector3* out);
void LegacyAnimator_SetRandomForce(ScriptObject* self, const Vector3* value);
void LegacyAnimator_GetForce(ScriptObject* self, Vector3* out);
void LegacyAnimator_SetForce(ScriptObject* self, const Vector3* value);
float LegacyAnimator_GetSizeGrow(ScriptObject* self);
void LegacyAnimator_SetSizeGrow(ScriptObject* self, float value);
float LegacyAnimator_GetDamping(ScriptObject* self);
void LegacyAnimator_SetDamping(ScriptObject* self, float value);
uint8_t LegacyAnimator_GetAutodestruct(ScriptObject* self);
void LegacyAnimator_SetAutodestruct(ScriptObject* self, uint8_t value);
ScriptObject* LegacyAnimator_GetColorKeys(ScriptObject* self);
void LegacyAnimator_SetColorKeys(ScriptObject* self, ScriptObject* keys);
// The mode is exchanged as a bare int32_t, so the signature itself does not limit a script to the
// modes the renderer knows.
int32_t LegacyRenderer_GetRenderMode(ScriptObject* self);
void LegacyRenderer_SetRenderMode(ScriptObject* self, int32_t value);
float LegacyRenderer_GetLengthStretch(ScriptObject* self);
void LegacyRenderer_SetLengthStretch(ScriptObject* self, float value);
float LegacyRenderer_GetVelocityStretch(ScriptObject* self);
void LegacyRenderer_SetVelocityStretch(ScriptObject* self, float value);
float LegacyRenderer_GetCameraVelocityStretch(ScriptObject* self);
void LegacyRenderer_SetCameraVelocityStretch(ScriptObject* self, float value);
float LegacyRenderer_GetMaxScreenSize(ScriptObject* self);
void LegacyRenderer_SetMaxScreenSize(ScriptObject* self, float value);
int32_t LegacyRenderer_GetXTiles(ScriptObject* self);
void LegacyRenderer_SetXTiles(ScriptObject* self, int32_t value);
int32_t LegacyRenderer_GetYTiles(ScriptObject* self);
void LegacyRenderer_SetYTiles(ScriptObject* self, int32_t value);
float LegacyRenderer_GetCycles(ScriptObject* self);
void LegacyRenderer_SetCycles(ScriptObject* self, float value);
ScriptObject* LegacyRenderer_GetUVRects(ScriptObject* self);
void LegacyRenderer_SetUVRects(ScriptObject* self, ScriptObject* rects);
