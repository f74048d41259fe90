/*
 * Lets scripts drive the legacy particle emitter, animator and renderer through free functions
 * bound by name. Every function turns the script object into its native component, then reads or
 * writes a field or calls a method on it. Booleans cross as bytes, vectors through pointers, and
 * particles, colours and rectangles as script arrays. One macro list generates two parallel
 * arrays, names and function pointers, which InstallLegacyParticleScriptBindings hands over.
 * Nothing is cached between calls; the state lives in the components.
 */
#include "particles/bindings/LegacyParticleBindings.h"

#include "math/Color.h"
#include "math/Rect.h"
#include "object/managed/ScriptClasses.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleBindingTables.h"
#include "particles/legacy/LegacyParticleEmitter.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "particles/legacy/LegacyParticleScriptClasses.h"

#include <cstring>

namespace
{

// Element size used both to create particle arrays and to address their elements, so the managed
// value type must have the same layout as LegacyParticleScriptRecord.
constexpr int32_t kScriptRecordSize = int32_t(sizeof(LegacyParticleScriptRecord));
constexpr int32_t kColorSize = int32_t(sizeof(Color));
constexpr int32_t kRectSize = int32_t(sizeof(Rect));
// The error text in LegacyAnimator_SetColorKeys spells this number out, and GetColorKeys and
// SetColorKeys of the animator work on arrays of this length, so they have to change together.
constexpr uint32_t kLegacyColorKeyCount = 5;
// Arrays of these types are copied as raw bytes, so a change in size would shift every element
// after the first; this stops the build instead.
static_assert(kColorSize == 16 && kRectSize == 16, "colours and rectangles cross as 16-byte values");

// The bindings use the result directly, without a test of their own, so a script object that has
// no native component has to be dealt with inside GetNativeReceiver. The same holds for the two
// helpers below.
LegacyParticleEmitter* Emitter(ScriptObject* self)
{
    return GetNativeReceiver<LegacyParticleEmitter>(self);
}

LegacyParticleAnimator* Animator(ScriptObject* self)
{
    return GetNativeReceiver<LegacyParticleAnimator>(self);
}

LegacyParticleRenderer* ParticleRenderer(ScriptObject* self)
{
    return GetNativeReceiver<LegacyParticleRenderer>(self);
}

// Sizes, energies, emissions and the random spin are never negative.
float NotNegative(float value)
{
    // -0.5 becomes 0 and 2.5 stays 2.5. A NaN fails the comparison and is returned unchanged.
    return value < 0.0f ? 0.0f : value;
}

// A missing value class (an engine assembly without it) raises rather than
// making an array of nothing.
ScriptClass* ParticleClass()
{
    const LegacyParticleScriptClasses* classes = GetLegacyParticleScriptClasses();
    // A missing class table and a missing entry in it end in the same exception.
    ScriptClass* klass = classes ? classes->particle : nullptr;
    if (!klass)
        RaiseScriptException("The managed class %s is missing from the engine assembly.",
                             kLegacyParticleScriptClass);
    return klass;
}

} // namespace

// Goes through the emitter's accessor, unlike most properties here, which are plain fields.
uint8_t LegacyEmitter_GetEmit(ScriptObject* self)
{
    return ScriptBoolResult(Emitter(self)->GetEmit());
}

void LegacyEmitter_SetEmit(ScriptObject* self, uint8_t value)
{
    // The script's boolean arrives as a byte and is turned into a C++ bool before the emitter sees
    // it.
    Emitter(self)->SetEmit(ScriptBoolArgument(value));
}

float LegacyEmitter_GetMinSize(ScriptObject* self)
{
    return Emitter(self)->minSize;
}

// Limited at zero but not compared with maxSize, so the two may be set in either order: storing 3
// while maxSize is 1 keeps 3 and leaves maxSize alone. Energy and emission follow the same
// pattern.
void LegacyEmitter_SetMinSize(ScriptObject* self, float value)
{
    Emitter(self)->minSize = NotNegative(value);
}

float LegacyEmitter_GetMaxSize(ScriptObject* self)
{
    return Emitter(self)->maxSize;
}

// Likewise leaves minSize as it is, even when the new value is smaller.
void LegacyEmitter_SetMaxSize(ScriptObject* self, float value)
{
    Emitter(self)->maxSize = NotNegative(value);
}

float LegacyEmitter_GetMinEnergy(ScriptObject* self)
{
    return Emitter(self)->minEnergy;
}

// A negative energy is stored as 0, so a script reads back 0 and not what it wrote.
void LegacyEmitter_SetMinEnergy(ScriptObject* self, float value)
{
    Emitter(self)->minEnergy = NotNegative(value);
}

float LegacyEmitter_GetMaxEnergy(ScriptObject* self)
{
    return Emitter(self)->maxEnergy;
}

// Changes the emitter's setting only; particles already in its array are not touched by this
// function.
void LegacyEmitter_SetMaxEnergy(ScriptObject* self, float value)
{
    Emitter(self)->maxEnergy = NotNegative(value);
}

float LegacyEmitter_GetMinEmission(ScriptObject* self)
{
    return Emitter(self)->minEmission;
}

// Fractions are kept: 0.5 is stored as 0.5, since the field is a float and nothing rounds here.
void LegacyEmitter_SetMinEmission(ScriptObject* self, float value)
{
    Emitter(self)->minEmission = NotNegative(value);
}

float LegacyEmitter_GetMaxEmission(ScriptObject* self)
{
    return Emitter(self)->maxEmission;
}

// Has the same lower limit as the minimum and no upper one.
void LegacyEmitter_SetMaxEmission(ScriptObject* self, float value)
{
    Emitter(self)->maxEmission = NotNegative(value);
}

float LegacyEmitter_GetEmitterVelocityScale(ScriptObject* self)
{
    return Emitter(self)->emitterVelocityScale;
}

// Stored as given; a negative scale is allowed through, in contrast to the size, energy and
// emission setters.
void LegacyEmitter_SetEmitterVelocityScale(ScriptObject* self, float value)
{
    Emitter(self)->emitterVelocityScale = value;
}

float LegacyEmitter_GetAngularVelocity(ScriptObject* self)
{
    return Emitter(self)->angularVelocity;
}

// The sign is kept, so -90 and 90 are different settings. The random part below is limited at zero
// instead.
void LegacyEmitter_SetAngularVelocity(ScriptObject* self, float value)
{
    Emitter(self)->angularVelocity = value;
}

float LegacyEmitter_GetRandomAngularVelocity(ScriptObject* self)
{
    return Emitter(self)->randomAngularVelocity;
}

// Negative input becomes 0, which leaves no random spin; the signed base value is a separate
// field.
void LegacyEmitter_SetRandomAngularVelocity(ScriptObject* self, float value)
{
    Emitter(self)->randomAngularVelocity = NotNegative(value);
}

// The vector is written through a pointer supplied by the caller instead of being returned,
// matching the _ByRef name in the binding list. The other vector getters work the same way.
void LegacyEmitter_GetWorldVelocity(ScriptObject* self, Vector3* out)
{
    *out = Emitter(self)->worldVelocity;
}

// Copies the vector during the call and keeps no pointer to it, so the caller's storage can go
// away afterwards.
void LegacyEmitter_SetWorldVelocity(ScriptObject* self, const Vector3* value)
{
    Emitter(self)->worldVelocity = *value;
}

void LegacyEmitter_GetLocalVelocity(ScriptObject* self, Vector3* out)
{
    *out = Emitter(self)->localVelocity;
}

// Independent of the world velocity; setting one does not convert or reset the other.
void LegacyEmitter_SetLocalVelocity(ScriptObject* self, const Vector3* value)
{
    Emitter(self)->localVelocity = *value;
}

void LegacyEmitter_GetRandomVelocity(ScriptObject* self, Vector3* out)
{
    *out = Emitter(self)->randomVelocity;
}

// The components are stored with their signs, as NotNegative is applied to scalar settings only.
void LegacyEmitter_SetRandomVelocity(ScriptObject* self, const Vector3* value)
{
    Emitter(self)->randomVelocity = *value;
}

uint8_t LegacyEmitter_GetWorldSpace(ScriptObject* self)
{
    return ScriptBoolResult(Emitter(self)->worldSpace);
}

// Only the flag changes here; this function does not convert the positions of existing particles.
void LegacyEmitter_SetWorldSpace(ScriptObject* self, uint8_t value)
{
    Emitter(self)->worldSpace = ScriptBoolArgument(value);
}

uint8_t LegacyEmitter_GetRandomRotation(ScriptObject* self)
{
    return ScriptBoolResult(Emitter(self)->randomRotation);
}

// Bound under the script name rndRotation, so a search for the field name will not find the script
// property.
void LegacyEmitter_SetRandomRotation(ScriptObject* self, uint8_t value)
{
    Emitter(self)->randomRotation = ScriptBoolArgument(value);
}

// Reads through a virtual call, so a derived emitter can answer for itself.
uint8_t LegacyEmitter_GetEnabled(ScriptObject* self)
{
    return ScriptBoolResult(Emitter(self)->IsEnabledVirtual());
}

void LegacyEmitter_SetEnabled(ScriptObject* self, uint8_t value)
{
    // Uses the virtual setter and not a field, so that a class overriding it can react to the
    // change.
    Emitter(self)->SetEnabledVirtual(ScriptBoolArgument(value));
}

// The size is unsigned in native code and signed for scripts. Counting this way avoids building
// the array that LegacyEmitter_GetParticles makes.
int32_t LegacyEmitter_GetParticleCount(ScriptObject* self)
{
    return int32_t(Emitter(self)->GetParticleArray().size());
}

// Builds a new script array on each call. It is a snapshot: editing its elements changes no
// particle until the array is passed to LegacyEmitter_SetParticles. Scripts that need just the
// number are better served by LegacyEmitter_GetParticleCount.
ScriptObject* LegacyEmitter_GetParticles(ScriptObject* self)
{
    LegacyParticleEmitter* emitter = Emitter(self);
    // Read once, so that the array's length and the number of records copied agree.
    const uint32_t count = emitter->GetParticleArray().size();
    ScriptObject* array = NewScriptArray(ParticleClass(), kScriptRecordSize, count);
    // An empty array has no element 0 whose address could be taken. The script still receives an
    // array of length 0, not null.
    if (count > 0)
        emitter->GetParticles(
            static_cast<LegacyParticleScriptRecord*>(ScriptArrayElementAddress(array, 0, kScriptRecordSize)),
            0, int32_t(count));
    return array;
}

void LegacyEmitter_SetParticles(ScriptObject* self, ScriptObject* particles)
{
    LegacyParticleEmitter* emitter = Emitter(self);
    // Has to come before the length is read, which needs a real array.
    RaiseIfNullArgument(particles);
    const uint32_t count = GetScriptArrayLength(particles);
    // For an empty array the emitter gets a null pointer with a count of 0, because there is no
    // first element to point to. Otherwise the records are read directly from the script array,
    // without a copy in between.
    const auto* records = count > 0 ? static_cast<const LegacyParticleScriptRecord*>(
                                          ScriptArrayElementAddress(particles, 0, kScriptRecordSize))
                                    : nullptr;
    emitter->SetParticles(records, int32_t(count));
}

void LegacyEmitter_ClearParticles(ScriptObject* self)
{
    Emitter(self)->ClearParticles();
}

// The count is signed and passed on as it comes; no limit is applied at this level, so zero and
// negative values reach the emitter.
void LegacyEmitter_EmitCount(ScriptObject* self, int32_t count)
{
    Emitter(self)->EmitCount(count);
}

// Emits one particle with explicit values. They arrive in one structure behind a pointer, which is
// checked for null before its first use.
void LegacyEmitter_EmitOne(ScriptObject* self, const LegacyEmitScriptParams* params)
{
    LegacyParticleEmitter* emitter = Emitter(self);
    RaiseIfNullArgument(params);
    // The script gives the colour as four floats, while a particle stores one byte per channel;
    // the channels keep their order, 0 to 3.
    const PackedColor color(uint8_t(FloatToByte(params->color[0])), uint8_t(FloatToByte(params->color[1])),
                            uint8_t(FloatToByte(params->color[2])), uint8_t(FloatToByte(params->color[3])));
    // Size and energy are handed on as given, without the limit at zero that the emitter's
    // property setters apply.
    emitter->EmitOne(params->position, params->velocity, params->size, params->energy, color,
                     params->rotation, params->angularVelocity);
}

// Advances this emitter by dt through its ordinary Update, within the call. The value is not
// limited here.
void LegacyEmitter_Simulate(ScriptObject* self, float dt)
{
    Emitter(self)->Update(dt);
}

uint8_t LegacyAnimator_GetAnimateColor(ScriptObject* self)
{
    return ScriptBoolResult(Animator(self)->animateColor);
}

// Switches the colour animation without touching the keys, so turning it off and on again keeps
// them.
void LegacyAnimator_SetAnimateColor(ScriptObject* self, uint8_t value)
{
    Animator(self)->animateColor = ScriptBoolArgument(value);
}

void LegacyAnimator_GetWorldRotationAxis(ScriptObject* self, Vector3* out)
{
    *out = Animator(self)->worldRotationAxis;
}

// The axis is stored exactly as given and is not normalised here, so a script reads back the same
// components.
void LegacyAnimator_SetWorldRotationAxis(ScriptObject* self, const Vector3* value)
{
    Animator(self)->worldRotationAxis = *value;
}

void LegacyAnimator_GetLocalRotationAxis(ScriptObject* self, Vector3* out)
{
    *out = Animator(self)->localRotationAxis;
}

// Separate from the world axis; both can be set at the same time.
void LegacyAnimator_SetLocalRotationAxis(ScriptObject* self, const Vector3* value)
{
    Animator(self)->localRotationAxis = *value;
}

void LegacyAnimator_GetRandomForce(ScriptObject* self, Vector3* out)
{
    *out = Animator(self)->randomForce;
}

// Components are stored with their signs and without a limit.
void LegacyAnimator_SetRandomForce(ScriptObject* self, const Vector3* value)
{
    Animator(self)->randomForce = *value;
}

void LegacyAnimator_GetForce(ScriptObject* self, Vector3* out)
{
    *out = Animator(self)->force;
}

// The constant counterpart of randomForce, kept in its own field, so changing one leaves the other
// alone.
void LegacyAnimator_SetForce(ScriptObject* self, const Vector3* value)
{
    Animator(self)->force = *value;
}

float LegacyAnimator_GetSizeGrow(ScriptObject* self)
{
    return Animator(self)->sizeGrow;
}

// Negative values are stored too, unlike the sizes of the emitter.
void LegacyAnimator_SetSizeGrow(ScriptObject* self, float value)
{
    Animator(self)->sizeGrow = value;
}

float LegacyAnimator_GetDamping(ScriptObject* self)
{
    return Animator(self)->damping;
}

// No range is enforced; the script's value is stored even outside 0 to 1.
void LegacyAnimator_SetDamping(ScriptObject* self, float value)
{
    Animator(self)->damping = value;
}

uint8_t LegacyAnimator_GetAutodestruct(ScriptObject* self)
{
    // The field is a number and not a bool, so any value other than 0 reads as true.
    return ScriptBoolResult(Animator(self)->autodestruct != 0);
}

void LegacyAnimator_SetAutodestruct(ScriptObject* self, uint8_t value)
{
    // Writes just 0 or 1. If the field held another non-zero value, reading the property and
    // writing it back would turn that into 1.
    Animator(self)->autodestruct = ScriptBoolArgument(value) ? 1 : 0;
}

// The animator fills a local array, from which a new script array of 5 colours is made. Changing
// that array has no effect on the animator until it is passed to LegacyAnimator_SetColorKeys.
ScriptObject* LegacyAnimator_GetColorKeys(ScriptObject* self)
{
    Color keys[kLegacyColorKeyCount];
    Animator(self)->GetColorKeys(keys);
    return NewScriptValueArray(CoreScriptClasses().ColorClass, kColorSize, keys, kLegacyColorKeyCount);
}

void LegacyAnimator_SetColorKeys(ScriptObject* self, ScriptObject* keys)
{
    LegacyParticleAnimator* animator = Animator(self);
    RaiseIfNullArgument(keys);
    // The copy below takes 5 times 16, or 80 bytes, whatever the array's length, so a shorter
    // array must be refused before it. A longer one is refused as well, not cut.
    if (GetScriptArrayLength(keys) != kLegacyColorKeyCount)
        RaiseEngineException("colorAnimation takes an array of exactly 5 colours.");
    Color values[kLegacyColorKeyCount];
    // Copied to a local array first, so the animator works on native values and not on memory
    // owned by the script runtime.
    std::memcpy(values, ScriptArrayElementAddress(keys, 0, kColorSize), sizeof(values));
    // The five keys are replaced together; there is no binding for changing a single one.
    animator->SetColorKeys(values);
}

int32_t LegacyRenderer_GetRenderMode(ScriptObject* self)
{
    return ParticleRenderer(self)->renderMode;
}

// The mode crosses as a plain integer and is stored without a range check, so its meaning must
// match the script side's numbering.
void LegacyRenderer_SetRenderMode(ScriptObject* self, int32_t value)
{
    ParticleRenderer(self)->renderMode = value;
}

float LegacyRenderer_GetLengthStretch(ScriptObject* self)
{
    return ParticleRenderer(self)->lengthStretch;
}

// Scripts know this field as lengthScale; the binding list joins the two names.
void LegacyRenderer_SetLengthStretch(ScriptObject* self, float value)
{
    ParticleRenderer(self)->lengthStretch = value;
}

float LegacyRenderer_GetVelocityStretch(ScriptObject* self)
{
    return ParticleRenderer(self)->velocityStretch;
}

// Known to scripts as velocityScale. Negative values are stored as given.
void LegacyRenderer_SetVelocityStretch(ScriptObject* self, float value)
{
    ParticleRenderer(self)->velocityStretch = value;
}

float LegacyRenderer_GetCameraVelocityStretch(ScriptObject* self)
{
    return ParticleRenderer(self)->cameraVelocityStretch;
}

// A setting separate from velocityStretch, bound as cameraVelocityScale.
void LegacyRenderer_SetCameraVelocityStretch(ScriptObject* self, float value)
{
    ParticleRenderer(self)->cameraVelocityStretch = value;
}

float LegacyRenderer_GetMaxScreenSize(ScriptObject* self)
{
    return ParticleRenderer(self)->maxScreenSize;
}

// Bound as maxParticleSize. It belongs to the renderer and is unrelated to the emitter's maxSize.
void LegacyRenderer_SetMaxScreenSize(ScriptObject* self, float value)
{
    ParticleRenderer(self)->maxScreenSize = value;
}

int32_t LegacyRenderer_GetXTiles(ScriptObject* self)
{
    // Reads go straight to the field, while writes use the renderer's setter.
    return ParticleRenderer(self)->uvAnimation.xTiles;
}

void LegacyRenderer_SetXTiles(ScriptObject* self, int32_t value)
{
    // Keep writes on this method and off the field, so that whatever the renderer does in
    // SetXTiles also happens for scripts.
    ParticleRenderer(self)->SetXTiles(value);
}

int32_t LegacyRenderer_GetYTiles(ScriptObject* self)
{
    return ParticleRenderer(self)->uvAnimation.yTiles;
}

void LegacyRenderer_SetYTiles(ScriptObject* self, int32_t value)
{
    // The value is not checked here, so 0 or a negative number reaches SetYTiles unchanged.
    ParticleRenderer(self)->SetYTiles(value);
}

float LegacyRenderer_GetCycles(ScriptObject* self)
{
    return ParticleRenderer(self)->uvAnimation.cycles;
}

void LegacyRenderer_SetCycles(ScriptObject* self, float value)
{
    // Like the tile counts, this is read from uvAnimation but written through a method of the
    // renderer.
    ParticleRenderer(self)->SetAnimationCycles(value);
}

// Returns a new script array filled from the renderer's list, so a script that edits it must
// assign it back. With no rectangles the result has length 0.
ScriptObject* LegacyRenderer_GetUVRects(ScriptObject* self)
{
    const DynamicArray<Rect>& rects = ParticleRenderer(self)->GetUVRects();
    return NewScriptValueArray(CoreScriptClasses().RectClass, kRectSize, rects.data(), rects.size());
}

// Takes any number of rectangles, in contrast to the colour keys with their fixed length.
void LegacyRenderer_SetUVRects(ScriptObject* self, ScriptObject* rects)
{
    LegacyParticleRenderer* renderer = ParticleRenderer(self);
    RaiseIfNullArgument(rects);
    const uint32_t count = GetScriptArrayLength(rects);
    // An empty array passes null and 0, since its first element has no address to take.
    renderer->SetUVRects(count > 0 ? static_cast<const Rect*>(ScriptArrayElementAddress(rects, 0, kRectSize))
                                   : nullptr,
                         count);
}

namespace
{

// The single list of script names and their native functions. A new binding is one more X line,
// and both arrays below pick it up. The names have to match the script side exactly, endings such
// as Emit2 included. Names ending in _ByRef belong to functions that take a Vector3 or the emit
// parameters by pointer.
#define LEGACY_PARTICLES(X)                                                                                  \
    X("GannetCore.LegacyParticleEmitter::get_emit", LegacyEmitter_GetEmit)                                         \
    X("GannetCore.LegacyParticleEmitter::set_emit", LegacyEmitter_SetEmit)                                         \
    X("GannetCore.LegacyParticleEmitter::get_minSize", LegacyEmitter_GetMinSize)                                   \
    X("GannetCore.LegacyParticleEmitter::set_minSize", LegacyEmitter_SetMinSize)                                   \
    X("GannetCore.LegacyParticleEmitter::get_maxSize", LegacyEmitter_GetMaxSize)                                   \
    X("GannetCore.LegacyParticleEmitter::set_maxSize", LegacyEmitter_SetMaxSize)                                   \
    X("GannetCore.LegacyParticleEmitter::get_minEnergy", LegacyEmitter_GetMinEnergy)                               \
    X("GannetCore.LegacyParticleEmitter::set_minEnergy", LegacyEmitter_SetMinEnergy)                               \
    X("GannetCore.LegacyParticleEmitter::get_maxEnergy", LegacyEmitter_GetMaxEnergy)                               \
    X("GannetCore.LegacyParticleEmitter::set_maxEnergy", LegacyEmitter_SetMaxEnergy)                               \
    X("GannetCore.LegacyParticleEmitter::get_minEmission", LegacyEmitter_GetMinEmission)                           \
    X("GannetCore.LegacyParticleEmitter::set_minEmission", LegacyEmitter_SetMinEmission)                           \
    X("GannetCore.LegacyParticleEmitter::get_maxEmission", LegacyEmitter_GetMaxEmission)                           \
    X("GannetCore.LegacyParticleEmitter::set_maxEmission", LegacyEmitter_SetMaxEmission)                           \
    X("GannetCore.LegacyParticleEmitter::get_emitterVelocityScale", LegacyEmitter_GetEmitterVelocityScale)         \
    X("GannetCore.LegacyParticleEmitter::set_emitterVelocityScale", LegacyEmitter_SetEmitterVelocityScale)         \
    X("GannetCore.LegacyParticleEmitter::get_angularVelocity", LegacyEmitter_GetAngularVelocity)                   \
    X("GannetCore.LegacyParticleEmitter::set_angularVelocity", LegacyEmitter_SetAngularVelocity)                   \
    X("GannetCore.LegacyParticleEmitter::get_randomAngularVelocity", LegacyEmitter_GetRandomAngularVelocity)       \
    X("GannetCore.LegacyParticleEmitter::set_randomAngularVelocity", LegacyEmitter_SetRandomAngularVelocity)       \
    X("GannetCore.LegacyParticleEmitter::get_worldVelocity_ByRef", LegacyEmitter_GetWorldVelocity)              \
    X("GannetCore.LegacyParticleEmitter::set_worldVelocity_ByRef", LegacyEmitter_SetWorldVelocity)              \
    X("GannetCore.LegacyParticleEmitter::get_localVelocity_ByRef", LegacyEmitter_GetLocalVelocity)              \
    X("GannetCore.LegacyParticleEmitter::set_localVelocity_ByRef", LegacyEmitter_SetLocalVelocity)              \
    X("GannetCore.LegacyParticleEmitter::get_randomVelocity_ByRef", LegacyEmitter_GetRandomVelocity)            \
    X("GannetCore.LegacyParticleEmitter::set_randomVelocity_ByRef", LegacyEmitter_SetRandomVelocity)            \
    X("GannetCore.LegacyParticleEmitter::get_useWorldSpace", LegacyEmitter_GetWorldSpace)                          \
    X("GannetCore.LegacyParticleEmitter::set_useWorldSpace", LegacyEmitter_SetWorldSpace)                          \
    X("GannetCore.LegacyParticleEmitter::get_rndRotation", LegacyEmitter_GetRandomRotation)                        \
    X("GannetCore.LegacyParticleEmitter::set_rndRotation", LegacyEmitter_SetRandomRotation)                        \
    X("GannetCore.LegacyParticleEmitter::get_enabled", LegacyEmitter_GetEnabled)                                   \
    X("GannetCore.LegacyParticleEmitter::set_enabled", LegacyEmitter_SetEnabled)                                   \
    X("GannetCore.LegacyParticleEmitter::get_particleCount", LegacyEmitter_GetParticleCount)                       \
    X("GannetCore.LegacyParticleEmitter::get_particles", LegacyEmitter_GetParticles)                               \
    X("GannetCore.LegacyParticleEmitter::set_particles", LegacyEmitter_SetParticles)                               \
    X("GannetCore.LegacyParticleEmitter::ClearParticles", LegacyEmitter_ClearParticles)                            \
    X("GannetCore.LegacyParticleEmitter::Emit2", LegacyEmitter_EmitCount)                                          \
    X("GannetCore.LegacyParticleEmitter::Emit3_ByRef", LegacyEmitter_EmitOne)                                   \
    X("GannetCore.LegacyParticleEmitter::Simulate", LegacyEmitter_Simulate)                                        \
    X("GannetCore.LegacyParticleAnimator::get_doesAnimateColor", LegacyAnimator_GetAnimateColor)                   \
    X("GannetCore.LegacyParticleAnimator::set_doesAnimateColor", LegacyAnimator_SetAnimateColor)                   \
    X("GannetCore.LegacyParticleAnimator::get_worldRotationAxis_ByRef", LegacyAnimator_GetWorldRotationAxis)    \
    X("GannetCore.LegacyParticleAnimator::set_worldRotationAxis_ByRef", LegacyAnimator_SetWorldRotationAxis)    \
    X("GannetCore.LegacyParticleAnimator::get_localRotationAxis_ByRef", LegacyAnimator_GetLocalRotationAxis)    \
    X("GannetCore.LegacyParticleAnimator::set_localRotationAxis_ByRef", LegacyAnimator_SetLocalRotationAxis)    \
    X("GannetCore.LegacyParticleAnimator::get_randomForce_ByRef", LegacyAnimator_GetRandomForce)                \
    X("GannetCore.LegacyParticleAnimator::set_randomForce_ByRef", LegacyAnimator_SetRandomForce)                \
    X("GannetCore.LegacyParticleAnimator::get_force_ByRef", LegacyAnimator_GetForce)                            \
    X("GannetCore.LegacyParticleAnimator::set_force_ByRef", LegacyAnimator_SetForce)                            \
    X("GannetCore.LegacyParticleAnimator::get_sizeGrow", LegacyAnimator_GetSizeGrow)                               \
    X("GannetCore.LegacyParticleAnimator::set_sizeGrow", LegacyAnimator_SetSizeGrow)                               \
    X("GannetCore.LegacyParticleAnimator::get_damping", LegacyAnimator_GetDamping)                                 \
    X("GannetCore.LegacyParticleAnimator::set_damping", LegacyAnimator_SetDamping)                                 \
    X("GannetCore.LegacyParticleAnimator::get_autodestruct", LegacyAnimator_GetAutodestruct)                       \
    X("GannetCore.LegacyParticleAnimator::set_autodestruct", LegacyAnimator_SetAutodestruct)                       \
    X("GannetCore.LegacyParticleAnimator::get_colorAnimation", LegacyAnimator_GetColorKeys)                        \
    X("GannetCore.LegacyParticleAnimator::set_colorAnimation", LegacyAnimator_SetColorKeys)                        \
    X("GannetCore.LegacyParticleRenderer::get_particleRenderMode", LegacyRenderer_GetRenderMode)                   \
    X("GannetCore.LegacyParticleRenderer::set_particleRenderMode", LegacyRenderer_SetRenderMode)                   \
    X("GannetCore.LegacyParticleRenderer::get_lengthScale", LegacyRenderer_GetLengthStretch)                       \
    X("GannetCore.LegacyParticleRenderer::set_lengthScale", LegacyRenderer_SetLengthStretch)                       \
    X("GannetCore.LegacyParticleRenderer::get_velocityScale", LegacyRenderer_GetVelocityStretch)                   \
    X("GannetCore.LegacyParticleRenderer::set_velocityScale", LegacyRenderer_SetVelocityStretch)                   \
    X("GannetCore.LegacyParticleRenderer::get_cameraVelocityScale", LegacyRenderer_GetCameraVelocityStretch)       \
    X("GannetCore.LegacyParticleRenderer::set_cameraVelocityScale", LegacyRenderer_SetCameraVelocityStretch)       \
    X("GannetCore.LegacyParticleRenderer::get_maxParticleSize", LegacyRenderer_GetMaxScreenSize)                   \
    X("GannetCore.LegacyParticleRenderer::set_maxParticleSize", LegacyRenderer_SetMaxScreenSize)                   \
    X("GannetCore.LegacyParticleRenderer::get_uvAnimationXTile", LegacyRenderer_GetXTiles)                         \
    X("GannetCore.LegacyParticleRenderer::set_uvAnimationXTile", LegacyRenderer_SetXTiles)                         \
    X("GannetCore.LegacyParticleRenderer::get_uvAnimationYTile", LegacyRenderer_GetYTiles)                         \
    X("GannetCore.LegacyParticleRenderer::set_uvAnimationYTile", LegacyRenderer_SetYTiles)                         \
    X("GannetCore.LegacyParticleRenderer::get_uvAnimationCycles", LegacyRenderer_GetCycles)                        \
    X("GannetCore.LegacyParticleRenderer::set_uvAnimationCycles", LegacyRenderer_SetCycles)                        \
    X("GannetCore.LegacyParticleRenderer::get_uvTiles", LegacyRenderer_GetUVRects)                                 \
    X("GannetCore.LegacyParticleRenderer::set_uvTiles", LegacyRenderer_SetUVRects)

// Each expansion picks one half of an entry and ends in a comma, which lets the closing nullptr
// follow directly.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Both arrays come from the same list, so entry i of one belongs to entry i of the other: entry 0
// pairs get_emit with LegacyEmitter_GetEmit. The nullptr at the end lets a reader walk them
// without a count.
const char* const kLegacyParticleNames[] = {LEGACY_PARTICLES(BINDING_NAME) nullptr};
const void* const kLegacyParticleFunctions[] = {LEGACY_PARTICLES(BINDING_FUNCTION) nullptr};

} // namespace

// Offers the two arrays as one value for code that takes a ScriptBindingTable; it points to them
// and copies nothing.
const ScriptBindingTable kLegacyParticleBindings = {kLegacyParticleNames, kLegacyParticleFunctions};

// Passes on the same arrays as kLegacyParticleBindings. They have static storage, so the pointers
// remain valid after this returns, and calling it again passes the same ones.
void InstallLegacyParticleScriptBindings()
{
    SetLegacyParticleScriptBindingTables(kLegacyParticleNames, kLegacyParticleFunctions);
}
