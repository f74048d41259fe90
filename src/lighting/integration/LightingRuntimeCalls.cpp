/*
 * Builds short-lived command records and submits them to the world, which runs them at once or
 * queues a copy; a data request then waits for its answer, while an addition does not.
 */
#include "lighting/integration/LightingRuntimeCalls.h"

#include "lighting/integration/LightingUpdateManager.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingVolume.h"

void* RequestWorldObjectData(LightingWorld& world, LightingUpdateManager& updater, WorldCall::Method method,
                             const Hash128& id)
{
    // The world writes the answer here from its own thread; the poster reads
    // it only after the pending work has finished.
    void* buffer = nullptr;
    WorldCall call(method, id, &buffer);
    PostRuntimeCall(world, call);
    // The queued copy holds the address of the local buffer, so returning before the call has run
    // would leave the world writing into a dead stack slot.
    updater.FinishPendingWork();
    return buffer;
}

bool WorldAddCall::Execute(LightingWorldOperations& world)
{
    LightingWorld* target = dynamic_cast<LightingWorld*>(&world);
    if (!target || !m_Object)
        return false;
    // The casts below are unchecked: the kind given at posting must match the object's real class.
    switch (m_Kind)
    {
    case Kind::System:
        return target->AddSystem(static_cast<LightingSystem*>(m_Object));
    case Kind::ProbeSet:
        return target->AddProbeSet(static_cast<LightingProbeSet*>(m_Object));
    case Kind::Instance:
        return target->AddInstance(static_cast<LightingInstance*>(m_Object));
    case Kind::Volume:
        return target->AddVolume(static_cast<LightingVolume*>(m_Object));
    }
    return false;
}

bool PostWorldAdd(LightingWorld& world, WorldAddCall::Kind kind, LightingObject* object)
{
    WorldAddCall record(kind, object);
    // A queued copy carries only the object's pointer, so the object must stay alive until the
    // command has run.
    return SubmitLightingCommand(world, record);
}
