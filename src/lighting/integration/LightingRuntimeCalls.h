#pragma once

#include "lighting/runtime/objects/LightingCommand.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "math/Hash128.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// Calls the manager makes on runtime objects that the world's update thread
// may be working on. Each record names its target by id and carries a plain
// member-function pointer of the target's class (so a virtual operation
// reaches the target's own override) and its arguments; the record stays a
// fixed-size value that the command queue copies whole. The target is looked
// up when the record executes: one removed in the meantime, or never
// registered, is skipped without a report.

inline LightingObjectId ToLightingObjectId(const Hash128& id)
{
    LightingObjectId result;
    std::memcpy(&result.first, id.m_Bytes, 8);
    std::memcpy(&result.second, id.m_Bytes + 8, 8);
    return result;
}

// The world's registries, read where the calls execute; null when absent.
inline LightingSystem* FindWorldSystem(LightingWorld& world, const LightingObjectId& id)
{
    return static_cast<LightingSystem*>(world.Map(LightingWorld::kSystemMap).Find(id));
}
inline LightingProbeSet* FindWorldProbeSet(LightingWorld& world, const LightingObjectId& id)
{
    return static_cast<LightingProbeSet*>(world.Map(LightingWorld::kProbeSetMap).Find(id));
}

// A method of the world itself, given the address of the record's payload.
class WorldCall : public LightingCommand
{
public:
    using Method = void (LightingWorld::*)(WorldCallPayload* payload);

    WorldCall(Method method, const Hash128& target, void* pointer)
        : m_Method(method), m_Payload{ToLightingObjectId(target), pointer}
    {
    }
    bool Execute(LightingWorldOperations& world) override
    {
        LightingWorld* target = dynamic_cast<LightingWorld*>(&world);
        if (target)
            (target->*m_Method)(&m_Payload);
        return true;
    }
    const WorldCallPayload& Payload() const { return m_Payload; }

private:
    Method m_Method;
    WorldCallPayload m_Payload;
};

// A method of one registered object (a system or a probe set), given a copy
// of the argument block of N 64-bit values.
template <class Target, int N>
class ObjectCall : public LightingCommand
{
    static_assert(N == 2 || N == 3);

public:
    using Method = std::conditional_t<N == 2, void (Target::*)(uint64_t, uint64_t),
                                      void (Target::*)(uint64_t, uint64_t, uint64_t)>;

    ObjectCall(const Hash128& target, const uint64_t (&arguments)[N], Method method)
        : m_Target(ToLightingObjectId(target)), m_Method(method)
    {
        for (int i = 0; i < N; ++i)
            m_Arguments[i] = arguments[i];
    }
    bool Execute(LightingWorldOperations& world) override
    {
        LightingWorld* owner = dynamic_cast<LightingWorld*>(&world);
        Target* object = owner ? Find(*owner) : nullptr;
        if (!object)
            return true;
        if constexpr (N == 2)
            (object->*m_Method)(m_Arguments[0], m_Arguments[1]);
        else
            (object->*m_Method)(m_Arguments[0], m_Arguments[1], m_Arguments[2]);
        return true;
    }
    const LightingObjectId& TargetId() const { return m_Target; }
    const uint64_t* Arguments() const { return m_Arguments; }

private:
    Target* Find(LightingWorld& world) const
    {
        if constexpr (std::is_same_v<Target, LightingProbeSet>)
            return FindWorldProbeSet(world, m_Target);
        else
            return FindWorldSystem(world, m_Target);
    }

    LightingObjectId m_Target;
    uint64_t m_Arguments[N];
    Method m_Method;
};

// The world takes an object the context made into its registries. The
// world's worker may be walking them: the addition runs where the world
// runs its commands. The object stays the context's; a removal posted later
// runs after the addition.
class WorldAddCall : public LightingCommand
{
public:
    enum class Kind : uint32_t
    {
        System,
        ProbeSet,
        Instance,
        Volume,
    };

    WorldAddCall(Kind kind, LightingObject* object) : m_Kind(kind), m_Object(object) {}
    // The world's answer where it runs at once; false for an unknown kind
    // or a world of another class.
    bool Execute(LightingWorldOperations& world) override;
    Kind ObjectKind() const { return m_Kind; }
    LightingObject* Object() const { return m_Object; }

private:
    Kind m_Kind;
    LightingObject* m_Object;
};

// Posts the addition: for a world with its own thread true once queued,
// otherwise the world's own answer.
bool PostWorldAdd(LightingWorld& world, WorldAddCall::Kind kind, LightingObject* object);

using SystemCall24 = ObjectCall<LightingSystem, 3>;
using SystemCall16 = ObjectCall<LightingSystem, 2>;
using ProbeSetCall16 = ObjectCall<LightingProbeSet, 2>;

// Every posting site's rule: a world with its own update thread gets a copy
// of the record in its command queue and a wake-up (flag 1, event set); any
// other runs the record at once on the caller. The caller's record is its own.
template <class Record>
void PostRuntimeCall(LightingWorld& world, Record& record)
{
    SubmitLightingCommand(world, record);
}

class LightingUpdateManager;

// Asks the world, through a world call of the given method, for the data of
// the object with the id; the method stores a buffer from the runtime's
// allocator into the payload's pointer. Once the update manager's pending work
// has finished the buffer is the caller's (free it with LightingRuntimeFree);
// null when the world gave none.
void* RequestWorldObjectData(LightingWorld& world, LightingUpdateManager& updater, WorldCall::Method method,
                             const Hash128& id);

// The two halves of an id as the set-environment calls take them.
inline void SplitLightingId(const Hash128& id, uint64_t (&halves)[2])
{
    std::memcpy(&halves[0], id.m_Bytes, 8);
    std::memcpy(&halves[1], id.m_Bytes + 8, 8);
}
