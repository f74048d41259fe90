/*
 * Builds the member table from the declaration lists and implements the members that do not fit
 * one field: bursts, indexed object slots and the child emitter list. Script calls resolve the
 * handle to a system, check the index or argument, wait for particle jobs when they write, and
 * then touch the module. Slot indices are clamped, while positions in the child list raise when
 * out of range. The burst getter and the child count answer 0 for a missing system; the slot and
 * child list functions raise. CheckedChild and Children do the checks that the code after them
 * relies on.
 */
#include "particles/bindings/ParticleModuleMembers.h"

#include "particles/bindings/ParticleModuleMemberShapes.h"
#include "particles/system/ParticleSystemAccessors.h"

#include <algorithm>
#include <type_traits>

// The header's extern declarations give these constants external linkage; a namespace-scope const
// is otherwise local to its source file.
const char kParticleOtherSystemMissingText[] = "The particle system given as a child emitter no longer exists.";
const char kParticleChildIndexOutOfRangeText[] = "The child emitter index %d is out of range (the largest is %d).";

// One table row per declaration line. Functions are stored untyped, so the shape beside them is
// what tells a caller which signature to cast back to. A CountGetter row gets null for both its
// setter name and its setter.
#define PARTICLE_MEMBER_INFO(M, Name, Shape, F)                                                                  \
    {PARTICLE_MEMBER_GETTER_NAME(M, Name),                                                                       \
     ParticleMemberShape::Shape == ParticleMemberShape::CountGetter ? nullptr                                    \
                                                                    : PARTICLE_MEMBER_SETTER_NAME(M, Name),      \
     ParticleMemberShape::Shape,                                                                                 \
     reinterpret_cast<const void*>(&PARTICLE_MEMBER_TYPE(M, Shape, F)::Get),                                    \
     ParticleMemberShape::Shape == ParticleMemberShape::CountGetter                                              \
         ? nullptr                                                                                               \
         : reinterpret_cast<const void*>(&PARTICLE_MEMBER_TYPE(M, Shape, F)::Set),                              \
     &PARTICLE_MEMBER_TYPE(M, Shape, F)::FieldOf},

// Rows follow the order of the lists.
const ParticleModuleMemberInfo kParticleModuleMembers[] = {PARTICLE_MODULE_MEMBERS(PARTICLE_MEMBER_INFO)};
const uint32_t kParticleModuleMemberCount = uint32_t(sizeof(kParticleModuleMembers) / sizeof(kParticleModuleMembers[0]));

namespace
{

SpawnRateModule& SpawnRate(ParticleSystem& system)
{
    return system.spawnRate;
}

// The system behind the handle of an indexed or list member: these raise the
// null-reference exception for a missing one, like system methods.
ParticleSystem& ListSystemOrRaise(ScriptObject* handle)
{
    ParticleSystem* system = ModuleSystemOrNull(handle);
    if (!system)
        RaiseNullReference();
    return *system;
}

// The indexed object slots: the index clamped into the slots first, then the
// system checked; the setter waits, and marks the system when asked.
template <class M, auto Slots> ScriptObject* GetSlot(ScriptObject* handle, int32_t index)
{
    // The slot count comes from the array's own type, so resizing the array in the module moves
    // the clamp with it.
    constexpr int32_t count = int32_t(std::extent_v<std::remove_reference_t<decltype(std::declval<M&>().*Slots)>>);
    // With six slots, index 9 reads slot 5 and index -3 reads slot 0.
    const int32_t slot = std::clamp(index, 0, count - 1);
    M* module = ParticleModuleIn<M>(ListSystemOrRaise(handle));
    return module ? ScriptObjectResultById((module->*Slots)[slot]) : nullptr;
}

// The id is taken before the system check and the wait, so the store after the wait needs only the
// number. A missing module skips the store, but the marking below still takes place.
template <class M, auto Slots> void SetSlot(ScriptObject* handle, int32_t index, ScriptObject* object, bool mark)
{
    constexpr int32_t count = int32_t(std::extent_v<std::remove_reference_t<decltype(std::declval<M&>().*Slots)>>);
    const int32_t slot = std::clamp(index, 0, count - 1);
    const InstanceId id = GetArgumentInstanceId(object);
    ParticleSystem& native = ListSystemOrRaise(handle);
    WaitForParticleJobsFromScript();
    if (M* module = ParticleModuleIn<M>(native))
        (module->*Slots)[slot] = id;
    if (!mark)
        return;
    // The handle is checked again before the system is marked, and a handle without a target
    // raises.
    if (!GetScriptWrapperTarget(handle))
        RaiseNullReference();
    MarkProceduralInvalid(native);
}

// Raises for a system without the module, so callers can use the reference without a test.
ChildEmitterModule& Children(ParticleSystem& system)
{
    if (!system.childEmitter)
        RaiseNullReference();
    return *system.childEmitter;
}

// The entry of a checked index: the system there, then the index inside the
// list's count (the lone empty entry counts none).
ChildEmitterEntry& CheckedChild(ScriptObject* handle, int32_t index)
{
    ChildEmitterModule& module = Children(ListSystemOrRaise(handle));
    const int32_t count = int32_t(module.GetChildCount());
    // With three children, index 3 raises and reports 2 as the largest. An empty list rejects
    // every index and reports -1.
    if (index < 0 || index >= count)
        RaiseOutOfRange(kParticleChildIndexOutOfRangeText, index, count - 1);
    return module.children[uint32_t(index)];
}

// Both raising checks come before the wait, so a bad handle fails without waiting for jobs.
void SetTypedChild(ScriptObject* handle, int32_t type, int32_t index, ScriptObject* child)
{
    ChildEmitterModule& module = Children(ListSystemOrRaise(handle));
    const InstanceId id = GetArgumentInstanceId(child);
    WaitForParticleJobsFromScript();
    module.SetChildSystem(type, index, id);
}

ScriptObject* GetTypedChild(ScriptObject* handle, int32_t type, int32_t index)
{
    return ScriptObjectResultById(Children(ListSystemOrRaise(handle)).GetChildSystem(type, index));
}

} // namespace

// Fills the caller's array up to the smaller of its length and the stored count, and returns how
// many were written: four stored bursts and an array of two give 2.
int32_t SpawnRateModuleGetBursts(ScriptObject* system, ScriptObject* bursts)
{
    ParticleSystem* native = ModuleSystemOrNull(system);
    if (!native || !bursts)
        return 0;
    const SpawnRateModule& module = SpawnRate(*native);
    // Clamped because the count indexes fixed arrays; a negative count reads as none.
    const uint32_t stored = uint32_t(std::clamp(module.burstCount, 0, kSpawnRateBurstSlots));
    const uint32_t n = std::min(GetScriptArrayLength(bursts), stored);
    for (uint32_t i = 0; i < n; ++i)
    {
        auto* record = static_cast<ScriptBurst*>(ScriptArrayElementAddress(bursts, i, int32_t(sizeof(ScriptBurst))));
        record->time = module.burstTime[i];
        record->minCount = uint16_t(module.burstMinCount[i]);
        record->maxCount = uint16_t(module.burstMaxCount[i]);
    }
    return int32_t(n);
}

// Raises for a missing system before the array is examined. A null array gives n = 0, which clears
// the bursts.
void SpawnRateModuleSetBursts(ScriptObject* system, ScriptObject* bursts, int32_t size)
{
    ModuleSystemOrRaise(system);
    const uint32_t n = bursts ? ArrayArgumentCount(bursts, size, kSpawnRateBurstSlots) : 0;
    RunModuleSetter(system, [&](ParticleSystem& native) {
        SpawnRateModule& module = SpawnRate(native);
        for (uint32_t i = 0; i < n; ++i)
        {
            const auto* record =
                static_cast<const ScriptBurst*>(ScriptArrayElementAddress(bursts, i, int32_t(sizeof(ScriptBurst))));
            module.burstTime[i] = record->time;
            module.burstMinCount[i] = int32_t(record->minCount);
            module.burstMaxCount[i] = int32_t(record->maxCount);
        }
        // The count alone marks which slots are in use; slots from n up keep their old contents.
        module.burstCount = int32_t(n);
    });
}

ScriptObject* ParticleCollisionModuleGetPlane(ScriptObject* system, int32_t index)
{
    return GetSlot<ParticleCollisionModule, &ParticleCollisionModule::planes>(system, index);
}

void ParticleCollisionModuleSetPlane(ScriptObject* system, int32_t index, ScriptObject* plane)
{
    SetSlot<ParticleCollisionModule, &ParticleCollisionModule::planes>(system, index, plane, true);
}

ScriptObject* TriggerVolumeModuleGetCollider(ScriptObject* system, int32_t index)
{
    return GetSlot<TriggerVolumeModule, &TriggerVolumeModule::colliders>(system, index);
}

void TriggerVolumeModuleSetCollider(ScriptObject* system, int32_t index, ScriptObject* collider)
{
    // The colliders do not change what the system simulates by itself.
    SetSlot<TriggerVolumeModule, &TriggerVolumeModule::colliders>(system, index, collider, false);
}

// A missing system and a missing module both count as no children.
int32_t ChildEmitterModuleGetChildCount(ScriptObject* system)
{
    ParticleSystem* native = ModuleSystemOrNull(system);
    return native && native->childEmitter ? int32_t(native->childEmitter->GetChildCount()) : 0;
}

void ChildEmitterModuleSetBirthChild(ScriptObject* system, int32_t index, ScriptObject* child)
{
    SetTypedChild(system, kChildEmitterBirth, index, child);
}

void ChildEmitterModuleSetCollisionChild(ScriptObject* system, int32_t index, ScriptObject* child)
{
    SetTypedChild(system, kChildEmitterCollision, index, child);
}

void ChildEmitterModuleSetDeathChild(ScriptObject* system, int32_t index, ScriptObject* child)
{
    SetTypedChild(system, kChildEmitterDeath, index, child);
}

ScriptObject* ChildEmitterModuleGetBirthChild(ScriptObject* system, int32_t index)
{
    return GetTypedChild(system, kChildEmitterBirth, index);
}

ScriptObject* ChildEmitterModuleGetCollisionChild(ScriptObject* system, int32_t index)
{
    return GetTypedChild(system, kChildEmitterCollision, index);
}

ScriptObject* ChildEmitterModuleGetDeathChild(ScriptObject* system, int32_t index)
{
    return GetTypedChild(system, kChildEmitterDeath, index);
}

void ChildEmitterModuleAddChild(ScriptObject* system, ScriptObject* child, int32_t type, int32_t inherit)
{
    // The child is checked before the receiving system, so when both are missing this text is the
    // one raised.
    if (!ModuleSystemOrNull(child))
        RaiseScriptException("%s", kParticleOtherSystemMissingText);
    ChildEmitterModule& module = Children(ListSystemOrRaise(system));
    const InstanceId id = GetArgumentInstanceId(child);
    WaitForParticleJobsFromScript();
    module.AddChild(id, type, inherit);
}

void ChildEmitterModuleRemoveChildAt(ScriptObject* system, int32_t index)
{
    // Called for its checks only. Since it raises for a missing system, a missing module or a bad
    // index, the chain of pointers below can be followed without tests.
    CheckedChild(system, index);
    WaitForParticleJobsFromScript();
    EraseChildEmitterEntry(*ModuleSystemOrNull(system)->childEmitter, uint32_t(index));
}

// The entry is looked up and checked before the wait and written after it, so jobs do not run
// alongside the store.
void ChildEmitterModuleSetChildSystemAt(ScriptObject* system, int32_t index, ScriptObject* child)
{
    ChildEmitterEntry& entry = CheckedChild(system, index);
    const InstanceId id = GetArgumentInstanceId(child);
    WaitForParticleJobsFromScript();
    entry.system = id;
}

void ChildEmitterModuleSetChildTypeAt(ScriptObject* system, int32_t index, int32_t type)
{
    ChildEmitterEntry& entry = CheckedChild(system, index);
    WaitForParticleJobsFromScript();
    entry.type = type;
}

void ChildEmitterModuleSetChildInheritAt(ScriptObject* system, int32_t index, int32_t inherit)
{
    ChildEmitterEntry& entry = CheckedChild(system, index);
    WaitForParticleJobsFromScript();
    entry.inherit = inherit;
}

// Reads check the index as the writes do but do not wait.
ScriptObject* ChildEmitterModuleGetChildSystemAt(ScriptObject* system, int32_t index)
{
    return ScriptObjectResultById(CheckedChild(system, index).system);
}

int32_t ChildEmitterModuleGetChildTypeAt(ScriptObject* system, int32_t index)
{
    return CheckedChild(system, index).type;
}

int32_t ChildEmitterModuleGetChildInheritAt(ScriptObject* system, int32_t index)
{
    return CheckedChild(system, index).inherit;
}
