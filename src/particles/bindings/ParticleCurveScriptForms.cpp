/*
 * Converts curves and gradients between the records scripts hold and the forms the particle system
 * stores. The mode picks which fields are read or written, and the remaining ones mostly keep
 * their earlier contents. Curves and gradients are copied in both directions, so script objects
 * and particle modules don't share them. The last functions manage the native curve behind a
 * script object and offer the conversions through pointers.
 */
#include "particles/bindings/ParticleCurveScriptForms.h"

#include "bindings/GradientBindings.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"

#include <algorithm>

namespace
{

// Gives null for a null object and also for a wrapper without a native curve, so callers handle
// both with one fallback.
const KeyframeCurve* NativeCurve(ScriptObject* object)
{
    return object ? static_cast<const KeyframeCurve*>(GetScriptWrapperTarget(object)) : nullptr;
}

const Gradient* NativeGradient(ScriptObject* object)
{
    return object ? static_cast<const Gradient*>(GetScriptWrapperTarget(object)) : nullptr;
}

// A copy of the given object's curve, or the single key 1 without one.
void CopyOrUnit(ScriptObject* object, KeyframeCurve& curve)
{
    if (const KeyframeCurve* native = NativeCurve(object))
        curve.Assign(*native);
    else
        SetKeyframeCurveToSingleKey(curve, 1.0f);
}

void CopyOrDefault(ScriptObject* object, Gradient& gradient)
{
    if (const Gradient* native = NativeGradient(object))
        gradient.Assign(*native);
    else
        gradient = Gradient();
}

// A new script curve object holding its own copy; its pointer stays null
// when the copy cannot be had.
ScriptObject* NewScriptCurve(const KeyframeCurve& curve)
{
    ScriptClass* klass = CoreScriptClasses().AnimationCurveClass;
    ScriptObject* object = klass ? NewScriptObject(klass) : nullptr;
    if (!object)
        return nullptr;
    // Allocated under the same category that ScriptCurveDestroy frees with; the two must stay
    // equal.
    if (KeyframeCurve* copy = NewTagged<KeyframeCurve>(kScriptCurveCategory))
    {
        copy->Assign(curve);
        SetScriptWrapperTarget(object, copy);
    }
    return object;
}

// The constant a single-key curve stands for; a curve without keys (left so
// by a non-finite constant, whose scalar may be infinite too) reads as 0.
float ConstantOf(const KeyframeCurve& curve, float scalar)
{
    return curve.GetKeyCount() ? float(double(curve.GetKey(0).value) * double(scalar)) : 0.0f;
}

Color ByteColor(PackedColor c)
{
    // The division is done in double and rounded to float once, at the end.
    const double full = double(FloatToByte(1.0f));
    return Color(float(c.r / full), float(c.g / full), float(c.b / full), float(c.a / full));
}

} // namespace

// Makes the curve a constant: one key at time 0 with flat tangents. A NaN or infinite value loses
// its key again and leaves the curve empty, which ConstantOf allows for. The cache is invalidated
// last, once the keys are final.
void SetKeyframeCurveToSingleKey(KeyframeCurve& curve, float value)
{
    const Keyframe key(0.0f, value, 0.0f, 0.0f);
    curve.SetKeys(&key, 1);
    curve.RemoveNonFiniteKeys();
    curve.InvalidateCache();
}

void SetParticleCurveFromScript(const ScriptParticleCurve& value, ParticleCurve& curve)
{
    curve.mode = int16_t(value.mode);
    switch (value.mode)
    {
    case int32_t(ParticleCurveMode::Constant):
        // Both curves become the unit curve, so the scalar alone carries the constant.
        SetKeyframeCurveToSingleKey(curve.minCurve, 1.0f);
        SetKeyframeCurveToSingleKey(curve.maxCurve, 1.0f);
        curve.scalar = value.constantMax;
        break;
    case int32_t(ParticleCurveMode::Curve):
        SetKeyframeCurveToSingleKey(curve.minCurve, 1.0f);
        CopyOrUnit(value.maxCurve, curve.maxCurve);
        curve.scalar = value.curveMultiplier;
        break;
    case int32_t(ParticleCurveMode::RandomBetweenCurves):
        CopyOrUnit(value.minCurve, curve.minCurve);
        CopyOrUnit(value.maxCurve, curve.maxCurve);
        curve.scalar = value.curveMultiplier;
        break;
    default:
    {
        // Two constants (and modes past the known ones) become keys below 1
        // under one scalar.
        const float largest = std::max(value.constantMin, value.constantMax);
        // The floor keeps the divisor usable when both constants are small or negative: two zeros
        // would otherwise give 0 / 0 and NaN keys. For 2 and 4, s is 4, the keys are 0.5 and 1,
        // and reading back gives 0.5 * 4 = 2 and 1 * 4 = 4.
        const float s = std::max(largest, kScriptCurveConstantFloor);
        SetKeyframeCurveToSingleKey(curve.minCurve, float(double(value.constantMin) / double(s)));
        SetKeyframeCurveToSingleKey(curve.maxCurve, float(double(value.constantMax) / double(s)));
        curve.scalar = s;
        break;
    }
    }
    // Has to come after the switch, since the fast forms are built from the final curves, scalar
    // and mode.
    curve.fastFormsValid = curve.BuildTwoSegmentForms(curve.scalar, curve.mode);
}

// Writes just the fields the mode uses. Constant and random-constant modes leave the record's
// curve references as they were, so a caller reusing a record can still find older curves in it.
void GetParticleCurveForScript(const ParticleCurve& curve, ScriptParticleCurve& value)
{
    value.mode = int32_t(curve.mode);
    switch (value.mode)
    {
    case int32_t(ParticleCurveMode::Constant):
        value.constantMin = 0.0f;
        value.constantMax = curve.scalar;
        break;
    case int32_t(ParticleCurveMode::Curve):
        value.curveMultiplier = curve.scalar;
        StoreScriptReference(&value.maxCurve, NewScriptCurve(curve.maxCurve));
        break;
    case int32_t(ParticleCurveMode::RandomBetweenConstants):
        // Multiplies the key by the shared scalar, undoing the division made when the constants
        // were stored.
        value.constantMin = ConstantOf(curve.minCurve, curve.scalar);
        value.constantMax = ConstantOf(curve.maxCurve, curve.scalar);
        break;
    default:
        value.curveMultiplier = curve.scalar;
        StoreScriptReference(&value.minCurve, NewScriptCurve(curve.minCurve));
        StoreScriptReference(&value.maxCurve, NewScriptCurve(curve.maxCurve));
        break;
    }
}

void SetParticleGradientFromScript(const ScriptParticleGradient& value, ParticleGradient& gradient)
{
    gradient.mode = int16_t(value.mode);
    switch (value.mode)
    {
    case int32_t(ParticleGradientMode::OneColor):
        // A single colour lives in maxColor; minColor keeps its earlier value.
        gradient.maxColor = ScriptColorToPacked(value.maxColor);
        break;
    case int32_t(ParticleGradientMode::RandomBetweenColors):
        gradient.minColor = ScriptColorToPacked(value.minColor);
        gradient.maxColor = ScriptColorToPacked(value.maxColor);
        break;
    case int32_t(ParticleGradientMode::OneGradient):
    case int32_t(ParticleGradientMode::RandomFromGradient):
        // Both single-gradient modes use the max slot, and a missing script gradient resets it to
        // a default one.
        CopyOrDefault(value.maxGradient, gradient.maxGradient);
        break;
    default:
        CopyOrDefault(value.minGradient, gradient.minGradient);
        CopyOrDefault(value.maxGradient, gradient.maxGradient);
        break;
    }
}

void GetParticleGradientForScript(const ParticleGradient& gradient, ScriptParticleGradient& value)
{
    value.mode = int32_t(gradient.mode);
    switch (value.mode)
    {
    case int32_t(ParticleGradientMode::OneColor):
        value.maxColor = ByteColor(gradient.maxColor);
        break;
    case int32_t(ParticleGradientMode::RandomBetweenColors):
        value.minColor = ByteColor(gradient.minColor);
        value.maxColor = ByteColor(gradient.maxColor);
        break;
    case int32_t(ParticleGradientMode::OneGradient):
    case int32_t(ParticleGradientMode::RandomFromGradient):
        StoreScriptReference(&value.maxGradient, NewScriptGradientCopy(gradient.maxGradient));
        break;
    default:
        StoreScriptReference(&value.minGradient, NewScriptGradientCopy(gradient.minGradient));
        StoreScriptReference(&value.maxGradient, NewScriptGradientCopy(gradient.maxGradient));
        break;
    }
}

void ScriptCurveConstruct(ScriptObject* self)
{
    // An object that already has a native curve keeps it, so a repeated construct neither leaks
    // nor replaces it.
    if (self && !GetScriptWrapperTarget(self))
        SetScriptWrapperTarget(self, NewTagged<KeyframeCurve>(kScriptCurveCategory));
}

void ScriptCurveDestroy(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        return;
    // Detached before the delete, so the wrapper never points at freed memory and a second destroy
    // finds null and returns.
    ClearScriptWrapperTarget(self);
    DeleteTagged(static_cast<KeyframeCurve*>(native), kScriptCurveCategory);
}

// This and the following pointer forms do nothing when a pointer is null, leaving the destination
// untouched.
void ParticleCurveFromScript(const ScriptParticleCurve* value, ParticleCurve* curve)
{
    if (value && curve)
        SetParticleCurveFromScript(*value, *curve);
}

void ParticleCurveForScript(const ParticleCurve* curve, ScriptParticleCurve* value)
{
    if (value && curve)
        GetParticleCurveForScript(*curve, *value);
}

void ParticleGradientFromScript(const ScriptParticleGradient* value, ParticleGradient* gradient)
{
    if (value && gradient)
        SetParticleGradientFromScript(*value, *gradient);
}

void ParticleGradientForScript(const ParticleGradient* gradient, ScriptParticleGradient* value)
{
    if (value && gradient)
        GetParticleGradientForScript(*gradient, *value);
}

void KeyframeCurveToSingleKey(KeyframeCurve* curve, float value)
{
    if (curve)
        SetKeyframeCurveToSingleKey(*curve, value);
}
