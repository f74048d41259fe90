#pragma once

#include "math/Color.h"
#include "math/curves/KeyframeCurve.h"
#include "particles/bindings/ParticleBindingFrame.h"
#include "particles/lanes/ParticleGradient.h"
#include "particles/modules/ParticleCurve.h"

#include <cstddef>
#include <cstdint>

// Module curves and gradients as scripts see them: value records holding the
// mode, the constants and references to script curve and gradient objects,
// laid out as the engine assembly's structs (references are 8 bytes there).
struct ScriptParticleCurve
{
    int32_t mode;
    float curveMultiplier;
    ScriptObject* minCurve;
    ScriptObject* maxCurve;
    float constantMin;
    float constantMax;
};
static_assert(offsetof(ScriptParticleCurve, minCurve) == 8 && offsetof(ScriptParticleCurve, maxCurve) == 16 &&
              offsetof(ScriptParticleCurve, constantMin) == 24 && sizeof(ScriptParticleCurve) == 32);

struct ScriptParticleGradient
{
    int32_t mode;
    ScriptObject* minGradient;
    ScriptObject* maxGradient;
    Color minColor;
    Color maxColor;
};
static_assert(offsetof(ScriptParticleGradient, minGradient) == 8 &&
              offsetof(ScriptParticleGradient, maxGradient) == 16 &&
              offsetof(ScriptParticleGradient, minColor) == 24 && offsetof(ScriptParticleGradient, maxColor) == 40 &&
              sizeof(ScriptParticleGradient) == 56);

// The scalar of a curve set from two constants is never below this.
constexpr float kScriptCurveConstantFloor = 1.0e-4f;
// The native curves and gradients of script objects come from the general allocation.
constexpr MemoryCategory kScriptCurveCategory = MemoryCategory::Default;

// One key (time 0, the value, flat slopes); a non-finite value leaves no key.
void SetKeyframeCurveToSingleKey(KeyframeCurve& curve, float value);

// The record into the module's curve, its fast forms rebuilt.
void SetParticleCurveFromScript(const ScriptParticleCurve& value, ParticleCurve& curve);
// The module's curve into the record, new script curve objects holding copies.
// Fields the mode does not use keep what the caller passed.
void GetParticleCurveForScript(const ParticleCurve& curve, ScriptParticleCurve& value);
void SetParticleGradientFromScript(const ScriptParticleGradient& value, ParticleGradient& gradient);
void GetParticleGradientForScript(const ParticleGradient& gradient, ScriptParticleGradient& value);

// The managed curve owns the native curve in its pointer field: made with the
// object and freed by its finaliser.
void ScriptCurveConstruct(ScriptObject* self);
void ScriptCurveDestroy(ScriptObject* self);

// The conversion routines as the engine assembly calls them, by address.
void ParticleCurveFromScript(const ScriptParticleCurve* value, ParticleCurve* curve);
void ParticleCurveForScript(const ParticleCurve* curve, ScriptParticleCurve* value);
void ParticleGradientFromScript(const ScriptParticleGradient* value, ParticleGradient* gradient);
void ParticleGradientForScript(const ParticleGradient* gradient, ScriptParticleGradient* value);
void KeyframeCurveToSingleKey(KeyframeCurve* curve, float value);
