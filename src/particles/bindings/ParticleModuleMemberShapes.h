/*
 * Turns a module field into a getter and setter that scripts can call. Each template takes the
 * module class and the field pointer, finds the system behind the script handle, picks the module
 * through ParticleModuleIn, then reads the field or hands a write to RunModuleSetter. Value,
 * vector and object getters answer zero or null when the system or module is missing, while the
 * record getters raise for a missing system. Shapes differ in the type that crosses and in what a
 * write must do besides storing. The macros at the end paste a shape's name onto template and
 * entry macro prefixes, so those names must agree.
 */
#pragma once

// The native functions of the module members, one template per shape over
// the module class and the field. Only the member tables include this.

#include "particles/bindings/ParticleCurveScriptForms.h"
#include "particles/bindings/ParticleModuleMembers.h"
#include "particles/system/ParticleSystem.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

// The module of that class in a system; null when the system lacks it.
template <class M> M* ParticleModuleIn(ParticleSystem& system);
// M is deduced from the return type, which ties one module class to one member of the system. The
// general template has no body, so a class without a line here fails to link.
template <> inline PlaybackModule* ParticleModuleIn(ParticleSystem& s) { return s.playback; }
template <> inline SpawnValuesModule* ParticleModuleIn(ParticleSystem& s) { return s.spawnValues; }
// The shape and the spawn rate are held in the system itself, so these two lookups take an address
// and are never null. The other modules are pointers that callers must test.
template <> inline EmitterShapeModule* ParticleModuleIn(ParticleSystem& s) { return &s.shape; }
template <> inline SpawnRateModule* ParticleModuleIn(ParticleSystem& s) { return &s.spawnRate; }
template <> inline SizeByAgeModule* ParticleModuleIn(ParticleSystem& s) { return s.sizeByAge; }
template <> inline SizeFromSpeedModule* ParticleModuleIn(ParticleSystem& s) { return s.sizeFromSpeed; }
template <> inline SpinByAgeModule* ParticleModuleIn(ParticleSystem& s) { return s.spinByAge; }
template <> inline SpinFromSpeedModule* ParticleModuleIn(ParticleSystem& s) { return s.spinFromSpeed; }
template <> inline ColorByAgeModule* ParticleModuleIn(ParticleSystem& s) { return s.colorByAge; }
template <> inline ColorFromSpeedModule* ParticleModuleIn(ParticleSystem& s) { return s.colorFromSpeed; }
template <> inline VelocityByAgeModule* ParticleModuleIn(ParticleSystem& s) { return s.velocityByAge; }
template <> inline ForceByAgeModule* ParticleModuleIn(ParticleSystem& s) { return s.forceByAge; }
template <> inline SpeedLimitModule* ParticleModuleIn(ParticleSystem& s) { return s.speedLimit; }
template <> inline EmitterVelocityModule* ParticleModuleIn(ParticleSystem& s) { return s.emitterVelocityModule; }
template <> inline WindForceModule* ParticleModuleIn(ParticleSystem& s) { return s.windForce; }
template <> inline TurbulenceModule* ParticleModuleIn(ParticleSystem& s) { return s.turbulence; }
template <> inline ParticleCollisionModule* ParticleModuleIn(ParticleSystem& s) { return s.collision; }
template <> inline ParticleLightModule* ParticleModuleIn(ParticleSystem& s) { return s.light; }
template <> inline SpriteSheetModule* ParticleModuleIn(ParticleSystem& s) { return s.spriteSheet; }
template <> inline ParticleTrailModule* ParticleModuleIn(ParticleSystem& s) { return s.trail; }
template <> inline TriggerVolumeModule* ParticleModuleIn(ParticleSystem& s) { return s.trigger; }
template <> inline ChildEmitterModule* ParticleModuleIn(ParticleSystem& s) { return s.childEmitter; }

// What every shape shares: the module of a live system for the getters, the
// setter frame around a write of the field, and the field's address.
template <class M, auto F> struct ParticleMemberBase
{
    using Field = std::remove_reference_t<decltype(std::declval<M&>().*F)>;

    // A missing system and a missing module both come back as null, so a getter needs a single
    // test.
    static M* Live(ScriptObject* handle)
    {
        ParticleSystem* system = ModuleSystemOrNull(handle);
        return system ? ParticleModuleIn<M>(*system) : nullptr;
    }
    // Runs the callback with the module and its field, and skips it when the system lacks the
    // module. The module is passed too because a shape may have to change more than the one field.
    template <class W> static void Write(ScriptObject* handle, W&& write)
    {
        RunModuleSetter(handle, [&](ParticleSystem& system) {
            if (M* module = ParticleModuleIn<M>(system))
                write(*module, module->*F);
        });
    }
    // Erases the field's type so that the addresses of all members fit one function pointer type
    // in the member table.
    static void* FieldOf(ParticleSystem& system)
    {
        M* module = ParticleModuleIn<M>(system);
        return module ? static_cast<void*>(&(module->*F)) : nullptr;
    }
};

// A float that crosses as an integer. Values beyond the integers' range read
// as the nearest one instead of an undefined conversion.
inline int32_t TruncateToScriptInt(float value)
{
    // Only NaN differs from itself. It would fail both range tests below and reach the cast, where
    // the conversion is undefined.
    if (!(value == value))
        return 0;
    // Floats just below 2^31 are 128 apart, and 2147483520 is the last of them. From here up the
    // result is INT32_MAX, so the largest float that reaches the cast is 2147483392.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    // -2^31 is exact as a float, so including it in the test gives the same result as casting it.
    if (value <= -2147483648.0f)
        return INT32_MIN;
    // In range by now, and the cast drops the fraction: 2.75 gives 2 and -2.75 gives -2.
    return int32_t(value);
}

// The members of one plain value: the getter converts the field with Read
// (zero from a missing system), the setter stores its argument with Store.
template <class M, auto F, class Out, class In, auto Read, auto Store> struct ParticleMemberValue
    : ParticleMemberBase<M, F>
{
    using B = ParticleMemberBase<M, F>;
    // A script cannot tell a missing module from a stored zero by this result.
    static Out Get(ScriptObject* h)
    {
        M* m = B::Live(h);
        return m ? Read(m->*F) : Out{};
    }
    // Store receives the field by reference, so it may call a method on it instead of assigning,
    // as StoreScalar does.
    static void Set(ScriptObject* h, In value)
    {
        B::Write(h, [&](M&, typename B::Field& field) { Store(field, value); });
    }
};

namespace particle_member
{
inline uint8_t ReadFlag(const bool& field)
{
    return ScriptBoolResult(field);
}
inline int32_t ReadFlagAsInt(const bool& field)
{
    return field ? 1 : 0;
}
inline void StoreFlag(bool& field, uint8_t value)
{
    field = StoredFlag(value);
}
// A template because Int fields may be i32 or u32. A u32 holding 4294967295 reads as -1, and
// storing -1 gives 4294967295 back.
template <class Field> int32_t ReadInt(const Field& field)
{
    return int32_t(field);
}
template <class Field> void StoreInt(Field& field, int32_t value)
{
    field = Field(value);
}
inline float ReadFloat(const float& field)
{
    return field;
}
inline void StoreFloat(float& field, float value)
{
    field = value;
}
// Answers the stored scalar alone; the curve's keys are not evaluated.
inline float ReadScalar(const ParticleCurve& curve)
{
    return curve.scalar;
}
// The fast forms follow the new scalar.
inline void StoreScalar(ParticleCurve& curve, float value)
{
    curve.SetScalar(value);
}
inline int32_t ReadTruncated(const float& field)
{
    return TruncateToScriptInt(field);
}
// Every int32_t lies within a float's range, so nothing is clamped, but values past 2^24 may
// round: 16777217 is stored as 16777216.
inline void StoreIntAsFloat(float& field, int32_t value)
{
    field = float(value);
}
inline void StoreTruncated(int32_t& field, float value)
{
    field = TruncateToScriptInt(value);
}
} // namespace particle_member

template <class M, auto F>
using ParticleMemberFlag = ParticleMemberValue<M, F, uint8_t, uint8_t, &particle_member::ReadFlag,
                                               &particle_member::StoreFlag>;
// The two directions differ in type: the getter returns an int32_t, the setter takes a byte.
template <class M, auto F>
using ParticleMemberFlagAsInt = ParticleMemberValue<M, F, int32_t, uint8_t, &particle_member::ReadFlagAsInt,
                                                    &particle_member::StoreFlag>;
template <class M, auto F>
using ParticleMemberInt =
    ParticleMemberValue<M, F, int32_t, int32_t,
                        &particle_member::ReadInt<typename ParticleMemberBase<M, F>::Field>,
                        &particle_member::StoreInt<typename ParticleMemberBase<M, F>::Field>>;
// Shares the Int code. Its Set exists in the type, but the entry macros and the member table leave
// it out.
template <class M, auto F> using ParticleMemberCountGetter = ParticleMemberInt<M, F>;
template <class M, auto F>
using ParticleMemberFloat = ParticleMemberValue<M, F, float, float, &particle_member::ReadFloat,
                                                &particle_member::StoreFloat>;
template <class M, auto F>
using ParticleMemberScalar = ParticleMemberValue<M, F, float, float, &particle_member::ReadScalar,
                                                 &particle_member::StoreScalar>;
// A float field that crosses as an i32: set converts, get truncates.
template <class M, auto F>
using ParticleMemberCycleCount = ParticleMemberValue<M, F, int32_t, int32_t, &particle_member::ReadTruncated,
                                                     &particle_member::StoreIntAsFloat>;
// An integer field set from a float, truncated toward zero.
template <class M, auto F>
using ParticleMemberTruncated = ParticleMemberValue<M, F, int32_t, float, &particle_member::ReadInt<int32_t>,
                                                    &particle_member::StoreTruncated>;

// The auto-play flag goes through the root system and down its hierarchy.
template <class M, auto F> struct ParticleMemberAutoPlay : ParticleMemberFlag<M, F>
{
    // Hides the inherited Set and lets the system spread the value instead of writing the one
    // field. Get and FieldOf stay inherited and look at this system's own flag.
    static void Set(ScriptObject* h, uint8_t value)
    {
        RunModuleSetter(h, [&](ParticleSystem& system) { system.SetAutoPlayOnHierarchy(StoredFlag(value)); });
    }
};

// Whole curves and gradients cross through their script records.
inline void ToScriptRecord(const ParticleCurve& curve, ScriptParticleCurve& out)
{
    GetParticleCurveForScript(curve, out);
}
// The overloads pair each record type with its native type, so a member declared with the wrong
// shape does not compile.
inline void ToScriptRecord(const ParticleGradient& gradient, ScriptParticleGradient& out)
{
    GetParticleGradientForScript(gradient, out);
}
inline void FromScriptRecord(const ScriptParticleCurve& value, ParticleCurve& curve)
{
    SetParticleCurveFromScript(value, curve);
}
inline void FromScriptRecord(const ScriptParticleGradient& value, ParticleGradient& gradient)
{
    SetParticleGradientFromScript(value, gradient);
}

// Record must have a ToScriptRecord and a FromScriptRecord overload for the field's type.
template <class M, auto F, class Record> struct ParticleMemberRecord : ParticleMemberBase<M, F>
{
    using B = ParticleMemberBase<M, F>;
    // Needs a live system: the record takes new script objects.
    static void Get(ScriptObject* h, Record* out)
    {
        ParticleSystem& system = ModuleSystemOrRaise(h);
        M* m = ParticleModuleIn<M>(system);
        // With no module or no record to fill, the caller's record keeps its contents.
        if (m && out)
            ToScriptRecord(m->*F, *out);
    }
    static void Set(ScriptObject* h, const Record* value)
    {
        // The null test sits inside the callback, so a null record still goes through
        // RunModuleSetter and only the store is skipped.
        B::Write(h, [&](M&, typename B::Field& field) {
            if (value)
                FromScriptRecord(*value, field);
        });
    }
};
// Fixes the record type, because PARTICLE_MEMBER_TYPE passes just the module and the field.
template <class M, auto F> struct ParticleMemberCurve : ParticleMemberRecord<M, F, ScriptParticleCurve>
{
};
template <class M, auto F> struct ParticleMemberGradient : ParticleMemberRecord<M, F, ScriptParticleGradient>
{
};

// Vectors of three and of two: the whole record either way, zero from a
// missing system.
template <class M, auto F> struct ParticleMemberVector : ParticleMemberBase<M, F>
{
    using B = ParticleMemberBase<M, F>;
    using Value = typename B::Field;
    static void Get(ScriptObject* h, Value* out)
    {
        // A null result pointer ends the call before the handle is looked at.
        if (!out)
            return;
        M* m = B::Live(h);
        *out = m ? m->*F : Value{};
    }
    static void Set(ScriptObject* h, const Value* value)
    {
        B::Write(h, [&](M&, Value& field) {
            if (value)
                field = *value;
        });
    }
};
// Shares the Vector code, since Value follows the field's own type.
template <class M, auto F> struct ParticleMemberPair : ParticleMemberVector<M, F>
{
};

// Object references are kept as ids: the argument's id is taken once the
// system is known to be there, before the wait.
template <class M, auto F> struct ParticleMemberObject : ParticleMemberBase<M, F>
{
    using B = ParticleMemberBase<M, F>;
    // The id is resolved at each read; the module keeps no object pointer.
    static ScriptObject* Get(ScriptObject* h)
    {
        M* m = B::Live(h);
        return m ? ScriptObjectResultById(m->*F) : nullptr;
    }
    static void Set(ScriptObject* h, ScriptObject* object)
    {
        ModuleSystemOrRaise(h);
        const InstanceId id = GetArgumentInstanceId(object);
        B::Write(h, [&](M&, InstanceId& field) { field = id; });
    }
};

// A mesh source of the shape: a different id makes the shape resolve its
// source again; the same one keeps what it resolved.
template <class M, auto F> struct ParticleMemberMeshSource : ParticleMemberObject<M, F>
{
    using B = ParticleMemberBase<M, F>;
    static void Set(ScriptObject* h, ScriptObject* object)
    {
        ModuleSystemOrRaise(h);
        const InstanceId id = GetArgumentInstanceId(object);
        B::Write(h, [&](M& module, InstanceId& field) {
            // Compare before the field is overwritten below, or a change could not be seen. The
            // three mesh source fields share this one resolvedMesh, so changing any of them drops
            // it.
            if (field != id)
                module.resolvedMesh = nullptr;
            field = id;
        });
    }
};

// The registration entries of one declared member: its getter and, unless
// scripts only read it, its setter.
#define PARTICLE_MEMBER_TYPE(M, Shape, F) ParticleMember##Shape<M, &M::F>
// The class name is turned into text, so renaming a module class also renames what scripts bind
// to. SizeByAgeModule with SizeX gives "GannetCore.SizeByAgeModule::GetSizeX".
#define PARTICLE_MEMBER_GETTER_NAME(M, Name) "GannetCore." #M "::Get" #Name
#define PARTICLE_MEMBER_SETTER_NAME(M, Name) "GannetCore." #M "::Set" #Name

// The trailing comma lets entries follow one another in an array initializer.
#define PARTICLE_MEMBER_NAMES_BOTH(M, Name) PARTICLE_MEMBER_GETTER_NAME(M, Name), PARTICLE_MEMBER_SETTER_NAME(M, Name),
// Getter first, then setter, in the same order as the names above, because the two arrays are
// matched by position.
#define PARTICLE_MEMBER_FUNCTIONS_BOTH(M, Shape, F)                                                              \
    ScriptNativeMethod<&PARTICLE_MEMBER_TYPE(M, Shape, F)::Get>(),                                              \
        ScriptNativeMethod<&PARTICLE_MEMBER_TYPE(M, Shape, F)::Set>(),
// An alias per shape, found by token pasting. A shape missing here or in the function aliases
// below breaks the build when a member uses it.
#define PARTICLE_MEMBER_NAMES_Flag PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Int PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Float PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Scalar PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Curve PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Gradient PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Vector PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Pair PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Object PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_MeshSource PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_CycleCount PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_Truncated PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_FlagAsInt PARTICLE_MEMBER_NAMES_BOTH
#define PARTICLE_MEMBER_NAMES_AutoPlay PARTICLE_MEMBER_NAMES_BOTH
// The one shape that yields a single entry; its function macro must also yield one, or every later
// name would pair with the wrong function.
#define PARTICLE_MEMBER_NAMES_CountGetter(M, Name) PARTICLE_MEMBER_GETTER_NAME(M, Name),
#define PARTICLE_MEMBER_FUNCTIONS_Flag PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Int PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Float PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Scalar PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Curve PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Gradient PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Vector PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Pair PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Object PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_MeshSource PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_CycleCount PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_Truncated PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_FlagAsInt PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_AutoPlay PARTICLE_MEMBER_FUNCTIONS_BOTH
#define PARTICLE_MEMBER_FUNCTIONS_CountGetter(M, Shape, F)                                                      \
    ScriptNativeMethod<&PARTICLE_MEMBER_TYPE(M, Shape, F)::Get>(),

// Takes the four arguments of a declaration line so it can be passed as X to the member lists; F
// is not needed for a name.
#define PARTICLE_MEMBER_NAME_ENTRIES(M, Name, Shape, F) PARTICLE_MEMBER_NAMES_##Shape(M, Name)
#define PARTICLE_MEMBER_FUNCTION_ENTRIES(M, Name, Shape, F) PARTICLE_MEMBER_FUNCTIONS_##Shape(M, Shape, F)
