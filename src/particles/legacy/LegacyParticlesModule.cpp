/*
 * Connects the older particles to the engine and drives their emitters. Module registration adds
 * the classes at once, but leaves the script bindings and the frame hook to module callbacks that
 * run later. The installed hook then updates the active emitters, and the same function is also
 * listed for scene switches. Class init functions put each random generator's reset on the event
 * list for a finished replacing load, and the cleanup functions take it off by the same function
 * pointer.
 */
#include "particles/legacy/LegacyParticlesModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "particles/legacy/EllipsoidVolumeEmitter.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleBindingTables.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleEmitter.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "particles/legacy/MeshSurfaceEmitter.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "object/MessageRegistry.h"
#include "resources/SceneManager.h"

#include <vector>

namespace
{

void InitLegacyEmitterClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Register(&ResetLegacyEmitterRandom, nullptr);
}

void CleanupLegacyEmitterClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Unregister(&ResetLegacyEmitterRandom);
}

void InitAnimatorClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Register(&ResetLegacyAnimatorRandom, nullptr);
}

void CleanupAnimatorClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Unregister(&ResetLegacyAnimatorRandom);
}

void InitEllipsoidEmitterClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Register(&ResetEllipsoidEmitterRandom, nullptr);
}

void CleanupEllipsoidEmitterClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Unregister(&ResetEllipsoidEmitterRandom);
}

void HandleMeshChanged(SceneObject* component, int32_t, MessageData*)
{
    // The cast relies on the handler being registered under the MeshSurfaceEmitter type below.
    static_cast<MeshSurfaceEmitter*>(component)->OnMeshChanged();
}

void InitMeshEmitterClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Register(&ResetMeshEmitterRandom, nullptr);
    GetMessageRegistry().RegisterHandler(MeshSurfaceEmitter::GetClassTypeInfo(), kMeshHolderChangedMessage,
                                         &HandleMeshChanged, nullptr);
}

void CleanupMeshEmitterClass()
{
    GetEventCallbackLists().lists[kReplacingLoadDoneEventList].Unregister(&ResetMeshEmitterRandom);
}

// Fills the destroyInterfaces entry in the module callbacks, with no work to do.
void DestroyNothing()
{
}

} // namespace

// Runs by hand the same four resets that the class init functions attach to the load event. A new
// generator has to be added in both places to be reset either way.
void ResetLegacyParticleGenerators()
{
    ResetLegacyAnimatorRandom();
    ResetEllipsoidEmitterRandom();
    ResetMeshEmitterRandom();
    ResetLegacyEmitterRandom();
}

void RegisterLegacyParticleClasses()
{
    // Each class is registered only if its id is still unknown, so calling this function again
    // leaves existing types alone.
    if (!FindTypeById(kLegacyParticleAnimatorClassId))
        RegisterClass<LegacyParticleAnimator>({kLegacyParticleAnimatorClassId, "LegacyParticleAnimator", "", false,
                                               false, &InitAnimatorClass, nullptr, &CleanupAnimatorClass});
    if (!FindTypeById(kEllipsoidVolumeEmitterClassId))
        RegisterClass<EllipsoidVolumeEmitter>({kEllipsoidVolumeEmitterClassId, "EllipsoidVolumeEmitter", "", false,
                                               false, &InitEllipsoidEmitterClass, nullptr,
                                               &CleanupEllipsoidEmitterClass});
    if (!FindTypeById(kLegacyParticleRendererClassId))
        RegisterClass<LegacyParticleRenderer>({kLegacyParticleRendererClassId, "LegacyParticleRenderer", "", false,
                                               false, &LegacyParticleRenderer::InitType, nullptr,
                                               &LegacyParticleRenderer::CleanupType});
    if (!FindTypeById(kLegacyParticleColliderClassId))
        RegisterClass<LegacyParticleCollider>({kLegacyParticleColliderClassId, "LegacyParticleCollider", "", false,
                                               false});
    if (!FindTypeById(kMeshSurfaceEmitterClassId))
        RegisterClass<MeshSurfaceEmitter>({kMeshSurfaceEmitterClassId, "MeshSurfaceEmitter", "", false, false,
                                           &InitMeshEmitterClass, nullptr, &CleanupMeshEmitterClass});
    if (!FindTypeById(kLegacyParticleEmitterClassId))
        RegisterClass<LegacyParticleEmitter>({kLegacyParticleEmitterClassId, "LegacyParticleEmitter", "", true, false,
                                              &InitLegacyEmitterClass, nullptr, &CleanupLegacyEmitterClass});
}

void UpdateLegacyParticleEmitters()
{
    TimeManager* time = GetTimeManager();
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    // Written as a negated comparison so that a NaN delta is turned away too, which a plain
    // less-than test would let through.
    if (!IsWorldRunning() || !(dt >= kLegacyMinFrameDelta))
        return;
    // A script run from an update may destroy or unlink any emitter, so the
    // walk holds ids, taken before it, and resolves each one in turn.
    const uint32_t count = GetActiveLegacyEmitterCount();
    if (count == 0)
        return;
    std::vector<InstanceId> ids(count);
    uint32_t taken = 0;
    // The count sizes the buffer, but the loop trusts only the number actually written. An emitter
    // that becomes active during the walk is not in the ids and waits for the next call.
    CollectActiveLegacyEmitters(ids.data(), count, taken);
    for (uint32_t i = 0; i < taken; ++i)
    {
        // With ids 5, 6 and 7, if updating 5 destroys 6, then 6 no longer resolves and is skipped,
        // while 7 still gets its update. The type check must come before the cast below.
        SceneObject* object = ResolveObjectRef(ids[i], false);
        if (!object || !object->IsDerivedFrom(LegacyParticleEmitter::GetClassTypeInfo()))
            continue;
        LegacyParticleEmitter* emitter = static_cast<LegacyParticleEmitter*>(object);
        // An emitter can outlive an earlier update in this walk and yet have been unlinked by it,
        // so membership is tested again just before its own update.
        if (emitter->IsInActiveList())
            emitter->Update(dt);
    }
}

void InstallLegacyParticleFrameHook()
{
    SetFrameHook(kLegacyParticleFrameHookSlot, &UpdateLegacyParticleEmitters);
    CallbackList& sceneSwitch = GetEventCallbackLists().lists[kSceneSwitchEventList];
    // Taking the entry out before adding it keeps a repeated install from listing the update
    // twice, which would advance the particles by two steps on one scene switch.
    sceneSwitch.Unregister(&UpdateLegacyParticleEmitters);
    sceneSwitch.Register(&UpdateLegacyParticleEmitters, nullptr);
}

void RegisterModule_LegacyParticles()
{
    RegisterLegacyParticleClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterLegacyParticleBindings, nullptr);
    callbacks->createInterfaces.Register(&InstallLegacyParticleFrameHook, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyNothing, nullptr);
}
