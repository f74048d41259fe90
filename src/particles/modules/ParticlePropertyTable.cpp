/*
 * Lets the animation module read and write particle module values by the CRC-32 of a property
 * path. The table gathers one binding per accessor row, sorts them once by hash and answers
 * look-ups by binary search. A binding leads back to its accessor, which finds the module in the
 * given system and converts between the stored form and a float. Bind puts the hash into the
 * animation record, and ReadValue and WriteValue search again with it on each call. The single
 * table is a file static, registered with the animation module when created and unregistered
 * before it is freed.
 */
#include "particles/modules/ParticlePropertyTable.h"

#include "app/AnimationBindingKey.h"
#include "core/hash/Crc32.h"
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/SpawnRateModule.h"
#include "particles/store/WaitForParticleJobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

constexpr MemoryCategory kPropertyTableCategory = MemoryCategory(18);
ParticlePropertyTable* s_Table = nullptr;
// Kept from creation so that unregistering names the same class as registering did.
int32_t s_RegisteredClassId = 0;

// The range test is negated so that NaN, which fails both comparisons, takes the marker too.
// 2147483648.0f is excluded because int32_t ends one below it.
int32_t TruncateToInt(float value)
{
    // Outside [-2^31, 2^31), and for NaN, the integer conversion's marker.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(value);
}

// Orders by the hash as a signed number, so 0x80000000 sorts before 1. Sorting and searching must
// share this order, or the binary search misses entries.
bool HashLess(const ParticlePropertyBinding& a, const ParticlePropertyBinding& b)
{
    return int32_t(a.nameHash) < int32_t(b.nameHash);
}

} // namespace

float ReadPropertyAsFloat(ParticlePropertyKind kind, const void* field)
{
    switch (kind)
    {
    case ParticlePropertyKind::Float:
    {
        float v;
        std::memcpy(&v, field, 4);
        return v;
    }
    case ParticlePropertyKind::Int:
    case ParticlePropertyKind::BurstCount:
    {
        int32_t v;
        std::memcpy(&v, field, 4);
        return float(v);
    }
    case ParticlePropertyKind::Byte:
        return float(*static_cast<const uint8_t*>(field));
    case ParticlePropertyKind::Bool:
    case ParticlePropertyKind::FlagAsFloat:
        return *static_cast<const uint8_t*>(field) != 0 ? 1.0f : 0.0f;
    case ParticlePropertyKind::CurveScalar:
        return static_cast<const ParticleCurve*>(field)->scalar;
    }
    return 0.0f;
}

void WritePropertyFromFloat(ParticlePropertyKind kind, void* field, float value)
{
    switch (kind)
    {
    case ParticlePropertyKind::Float:
        std::memcpy(field, &value, 4);
        break;
    case ParticlePropertyKind::Int:
    {
        const int32_t v = TruncateToInt(value);
        std::memcpy(field, &v, 4);
        break;
    }
    case ParticlePropertyKind::BurstCount:
    {
        // Truncated first, then limited: 7.9 becomes 7 and is stored as 4.
        const int32_t v = ClampBurstCount(TruncateToInt(value));
        std::memcpy(field, &v, 4);
        break;
    }
    // Wraps instead of saturating: 300 stores 44 and -1 stores 255. A value outside int32 becomes
    // -2^31, whose low byte is 0.
    case ParticlePropertyKind::Byte:
        *static_cast<uint8_t*>(field) = uint8_t(uint32_t(TruncateToInt(value)) & 0xFFu);
        break;
    case ParticlePropertyKind::Bool:
    case ParticlePropertyKind::FlagAsFloat:
        *static_cast<bool*>(field) = value != 0.0f;
        break;
    case ParticlePropertyKind::CurveScalar:
    {
        static_cast<ParticleCurve*>(field)->SetScalar(value);
        break;
    }
    }
}

void ParticlePropertyAccessor::RegisterProperties(DynamicArray<ParticlePropertyBinding>& list) const
{
    for (int32_t i = 0; i < m_Count; ++i)
    {
        ParticlePropertyBinding binding;
        binding.nameHash = CRC32OfString(m_Fields[i].path);
        binding.accessor = this;
        binding.typeId =
            m_Fields[i].kind == ParticlePropertyKind::Bool ? kParticlePropertyBool : kParticlePropertyFloat;
        // The row number within this accessor, so it has a meaning only together with the accessor
        // pointer.
        binding.index = i;
        list.PushBack(binding);
    }
}

// Resolves a row to an address: look up the module, step to the member, add the byte offset.
// Offset 4 on a member of three floats gives the second float. The result is null for an index
// outside the table, a missing look-up, a null system or an absent module, and both callers test
// for that before using the field.
void* ParticlePropertyAccessor::FieldOf(void* system, int32_t index) const
{
    if (index < 0 || index >= m_Count || !m_Lookup || !system)
        return nullptr;
    const ParticlePropertyField& row = m_Fields[index];
    void* module = m_Lookup(system, row.inPlayback ? ParticleModuleSlot::Playback : m_Slot);
    if (!module)
        return nullptr;
    return static_cast<uint8_t*>(row.member ? row.member(module) : module) + row.offset;
}

float ParticlePropertyAccessor::GetFloat(void* system, int32_t index) const
{
    const void* field = FieldOf(system, index);
    return field ? ReadPropertyAsFloat(m_Fields[index].kind, field) : 0.0f;
}

void ParticlePropertyAccessor::SetFloat(void* system, int32_t index, float value) const
{
    // Tested before the wait, so that an index outside the table does not stall on the jobs.
    if (index < 0 || index >= m_Count)
        return;
    // The playback rows too: an update job may be reading the loop flag, the
    // speed or the start-delay curve while it is rebuilt.
    WaitForParticleJobs(true);
    if (void* field = FieldOf(system, index))
        WritePropertyFromFloat(m_Fields[index].kind, field, value);
}

// The bindings keep plain pointers to the accessors, which must therefore outlive the table; the
// pointer array itself is read only here.
ParticlePropertyTable::ParticlePropertyTable(const ParticlePropertyAccessor* const* accessors, int32_t count)
    : m_Bindings(kPropertyTableCategory)
{
    for (int32_t i = 0; i < count; ++i)
        accessors[i]->RegisterProperties(m_Bindings);
    std::sort(m_Bindings.begin(), m_Bindings.end(), &HashLess);
}

const ParticlePropertyBinding* ParticlePropertyTable::Find(uint32_t hash) const
{
    ParticlePropertyBinding key;
    key.nameHash = hash;
    const ParticlePropertyBinding* found =
        std::lower_bound(m_Bindings.begin(), m_Bindings.end(), key, &HashLess);
    // The first entry not below the key may be the end or a neighbour with another hash, so both
    // are ruled out. If two paths shared a hash, one entry would answer for both.
    return found != m_Bindings.end() && found->nameHash == hash ? found : nullptr;
}

// Fills in only the hash, even when no entry has it; the accessor, typeId and index of out stay as
// they were.
bool ParticlePropertyTable::FindByName(const char* path, ParticlePropertyBinding& out) const
{
    out.nameHash = CRC32OfString(path);
    return Find(out.nameHash) != nullptr;
}

int32_t ParticlePropertyTable::GetTypeId(uint8_t requestFlag, uint32_t hash, uint32_t& outHash) const
{
    if (requestFlag != 0)
        return -1;
    // Written for an unknown hash too, so only the return value tells whether the property exists.
    outHash = hash;
    const ParticlePropertyBinding* entry = Find(hash);
    return entry ? entry->typeId : -1;
}

float ParticlePropertyTable::GetValue(uint32_t hash, void* system) const
{
    const ParticlePropertyBinding* entry = Find(hash);
    return entry ? entry->accessor->GetFloat(system, entry->index) : 0.0f;
}

void ParticlePropertyTable::SetValue(uint32_t hash, void* system, float value) const
{
    if (const ParticlePropertyBinding* entry = Find(hash))
        entry->accessor->SetFloat(system, entry->index, value);
}

bool ParticlePropertyTable::MatchesPropertyName(const char* attribute, bool objectReference, void*)
{
    ParticlePropertyBinding binding;
    return !objectReference && attribute && FindByName(attribute, binding);
}

// Reads the untyped descriptor as a BindingKey. On failure the record is left untouched; on
// success only its key is set here, and its target is later handed to the accessor as the particle
// system.
int32_t ParticlePropertyTable::Bind(SceneObject*, void* descriptor, AnimatedPropertyBinding* binding)
{
    const BindingKey& key = *static_cast<const BindingKey*>(descriptor);
    uint32_t hash = 0;
    const int32_t type = GetTypeId(key.isObjectCurve, key.attribute, hash);
    if (type < 0)
        return -1;
    binding->key = hash;
    return type;
}

float ParticlePropertyTable::ReadValue(const AnimatedPropertyBinding& binding)
{
    return GetValue(uint32_t(binding.key), binding.target);
}

void ParticlePropertyTable::WriteValue(const AnimatedPropertyBinding& binding, float value)
{
    SetValue(uint32_t(binding.key), binding.target, value);
}

ParticlePropertyTable* GetParticlePropertyTable()
{
    return s_Table;
}

// With a table already in place nothing changes, so the class of the first successful call stays
// registered. A failed allocation leaves the table null, and a later call can try again.
void CreateParticlePropertyTable(int32_t classId)
{
    AnimationModuleInterface* animation = GetAnimationModule();
    if (!animation || s_Table)
        return;
    const ParticlePropertyAccessor* accessors[kParticlePropertyAccessorCount];
    for (int32_t i = 0; i < kParticlePropertyAccessorCount; ++i)
        accessors[i] = &GetParticlePropertyAccessors()[i];
    void* block = AllocateTaggedWithFlags(sizeof(ParticlePropertyTable), 16, kPropertyTableCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!block)
        return;
    s_Table = new (block) ParticlePropertyTable(accessors, kParticlePropertyAccessorCount);
    s_RegisteredClassId = classId;
    animation->RegisterBinding(classId, kParticlePropertyBindingKind, s_Table);
}

void DestroyParticlePropertyTable()
{
    if (!s_Table)
        return;
    // The animation module must not keep a binder that is gone.
    if (AnimationModuleInterface* animation = GetAnimationModule())
        animation->UnregisterBinding(s_RegisteredClassId, kParticlePropertyBindingKind);
    // The table was constructed in place in a tagged block, so the destructor is called by hand
    // and the block freed under the same category.
    s_Table->~ParticlePropertyTable();
    FreeTagged(s_Table, kPropertyTableCategory);
    s_Table = nullptr;
}
