#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class ParticlePropertyAccessor;

// Value types of animated properties: the built-in type ids.
constexpr int32_t kParticlePropertyBool = 100001;
constexpr int32_t kParticlePropertyFloat = 100002;
// The animation module's binding kind of the particle properties.
constexpr int32_t kParticlePropertyBindingKind = 27;

// One animated property of a module kind.
struct ParticlePropertyBinding
{
    // CRC-32 of the property's path.
    uint32_t nameHash = 0;
    const ParticlePropertyAccessor* accessor = nullptr;
    int32_t typeId = 0;
    // Handed back to the accessor's GetFloat and SetFloat.
    int32_t index = 0;
};

// How a property is held in its module.
enum class ParticlePropertyKind : uint8_t
{
    Float,
    Int,
    Byte,
    Bool,
    // A byte flag that answers 0 or 1 but binds as a float.
    FlagAsFloat,
    // The scalar of a ParticleCurve; set through SetScalar so the fast forms follow.
    CurveScalar,
    // An integer count of burst slots: a write is kept inside 0..4, since the
    // counting reads that many slots.
    BurstCount,
};

// The modules of a system that carry animated properties, and the playback
// module that the spawn values serve three of theirs from.
enum class ParticleModuleSlot : uint8_t
{
    Playback,
    SpawnValues,
    Shape,
    SpawnRate,
    SizeByAge,
    SpinByAge,
    ColorByAge,
    SpriteSheet,
    VelocityByAge,
    EmitterVelocity,
    ForceByAge,
    WindForce,
    SpeedLimit,
    Turbulence,
    SizeFromSpeed,
    SpinFromSpeed,
    ColorFromSpeed,
    Collision,
    Trigger,
    Light,
    Trail,
};

// Where a property lives in its module.
using ParticlePropertyMember = void* (*)(void* module);

// One row of a module kind's property table: the path, how the value is held
// and where: the member (or the module's start when null) plus offset bytes,
// which pick a channel of a colour or a component of a vector.
struct ParticlePropertyField
{
    const char* path;
    ParticlePropertyKind kind;
    uint32_t offset;
    ParticlePropertyMember member = nullptr;
    // Read from and written to the system's playback module.
    bool inPlayback = false;
};

// The member as the module sees it; the module is handed over untyped.
template <class T> struct ParticlePropertyMemberClass;
template <class Module, class Field> struct ParticlePropertyMemberClass<Field Module::*>
{
    using Type = Module;
};
template <auto Member> void* ParticlePropertyMemberOf(void* module)
{
    using Module = typename ParticlePropertyMemberClass<decltype(Member)>::Type;
    return &(static_cast<Module*>(module)->*Member);
}

// The value as a float: integers converted, bytes 0..255, bools 0 or 1.
float ReadPropertyAsFloat(ParticlePropertyKind kind, const void* field);
// A float as it is, an integer truncated toward zero (-2^31 outside the
// range of int32), a byte as the low 8 bits of that integer, a bool as
// value != 0, a curve scalar through the curve.
void WritePropertyFromFloat(ParticlePropertyKind kind, void* field, float value);

// Finds a module of the given system; the particle system supplies it, since
// the system is an opaque pointer here. Null when the system lacks it.
using ParticleModuleLookup = void* (*)(void* system, ParticleModuleSlot slot);

// The properties of one module kind, shared by all systems.
class ParticlePropertyAccessor
{
public:
    ParticlePropertyAccessor() = default;
    ParticlePropertyAccessor(const ParticlePropertyField* fields, int32_t count, ParticleModuleSlot slot,
                             ParticleModuleLookup lookup)
        : m_Fields(fields), m_Count(count), m_Slot(slot), m_Lookup(lookup)
    {
    }
    virtual ~ParticlePropertyAccessor() = default;

    // One binding per property, in index order.
    virtual void RegisterProperties(DynamicArray<ParticlePropertyBinding>& list) const;
    // 0 for an index outside the table or a system without the module.
    virtual float GetFloat(void* system, int32_t index) const;
    // Waits for the particle jobs with the fence release first, playback rows
    // included; nothing for an index outside the table.
    virtual void SetFloat(void* system, int32_t index, float value) const;

    void SetLookup(ParticleModuleLookup lookup) { m_Lookup = lookup; }
    ParticleModuleSlot GetSlot() const { return m_Slot; }
    int32_t GetCount() const { return m_Count; }
    const ParticlePropertyField* GetFields() const { return m_Fields; }

private:
    void* FieldOf(void* system, int32_t index) const;

    const ParticlePropertyField* m_Fields = nullptr;
    int32_t m_Count = 0;
    ParticleModuleSlot m_Slot = ParticleModuleSlot::Playback;
    ParticleModuleLookup m_Lookup = nullptr;
};

// The module kinds with animated properties.
constexpr int32_t kParticlePropertyAccessorCount = 20;

// Every module kind's properties in one table sorted by path hash, offered to
// the animation module as the property binder of the particle system class.
class ParticlePropertyTable : public AnimatedPropertyHook
{
public:
    // Collects the bindings of the accessors in order, then sorts them.
    explicit ParticlePropertyTable(const ParticlePropertyAccessor* const* accessors, int32_t count);

    // The path's hash goes to out.nameHash; true when an entry has it.
    bool FindByName(const char* path, ParticlePropertyBinding& out) const;
    // -1 when the request's flag byte is set or no entry has the hash.
    int32_t GetTypeId(uint8_t requestFlag, uint32_t hash, uint32_t& outHash) const;
    float GetValue(uint32_t hash, void* system) const;
    void SetValue(uint32_t hash, void* system, float value) const;

    // The animation module's binder interface; a bound record's key is the hash.
    bool MatchesPropertyName(const char* attribute, bool objectReference, void* key) override;
    int32_t Bind(SceneObject* target, void* key, AnimatedPropertyBinding* binding) override;
    float ReadValue(const AnimatedPropertyBinding& binding) override;
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override;

    const DynamicArray<ParticlePropertyBinding>& GetBindings() const { return m_Bindings; }

private:
    const ParticlePropertyBinding* Find(uint32_t hash) const;

    DynamicArray<ParticlePropertyBinding> m_Bindings;
};

// The module kinds' accessors, in slot order from the spawn values on, each
// with its module's table (ParticleModuleProperties.cpp).
const ParticlePropertyAccessor* GetParticlePropertyAccessors();
// The particle system supplies the module look-up of every accessor.
void SetParticleModuleLookup(ParticleModuleLookup lookup);

// Null without the animation module.
ParticlePropertyTable* GetParticlePropertyTable();
// With the animation module present: builds the table from the accessors and
// registers it for the class; nothing otherwise.
void CreateParticlePropertyTable(int32_t classId);
void DestroyParticlePropertyTable();
