/*
 * Connects the particle system to the engine: types, script bindings, the module interface,
 * message handlers and frame hooks. Registration puts two classes into the type registry and
 * leaves three callbacks for the engine to run later. The particle system's class init then
 * creates the scheduler and installs the hooks and handlers that depend on it, and its cleanup
 * destroys the scheduler again. Handlers that change a shape's mesh wait for the update jobs
 * first, because those jobs may be reading it.
 */
#include "particles/system/ParticlesModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/mesh/Mesh.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "particles/modules/ParticlePropertyTable.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "scene/transform/Transform.h"

#include <new>

namespace
{

constexpr int kParticleFrameBeginHook = 62;
constexpr int kParticleFrameEndHook = 72;

// A table holding just the terminating null, so the registration loop ends at once and needs no
// null check on the table.
const char* const kNoBindingNames[] = {nullptr};
const void* const kNoBindingFunctions[] = {nullptr};
const char* const* s_BindingNames = kNoBindingNames;
const void* const* s_BindingFunctions = kNoBindingFunctions;

// The module's one operation: the render preparation first finishes the jobs.
class ParticleModule final : public ParticleModuleInterface
{
public:
    void PrepareFrame() override { WaitForParticleJobs(true); }
};

void RegisterParticleScriptBindings()
{
    // The names table alone ends the loop. The functions table is read at the same index, so it
    // must be at least as long.
    for (uint32_t i = 0; s_BindingNames[i]; ++i)
        RegisterNativeMethod(s_BindingNames[i], s_BindingFunctions[i]);
}

void CreateParticleModuleInterface()
{
    // An interface already installed is kept, so a repeated call does not leak it.
    if (GetParticleModule())
        return;
    void* block = AllocateTaggedWithFlags(sizeof(ParticleModule), 16, kParticleSystemCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    // A failed allocation installs null, the same state as before creation.
    SetParticleModule(block ? new (block) ParticleModule() : nullptr);
}

void DestroyParticleModuleInterface()
{
    if (ParticleModuleInterface* module = GetParticleModule())
    {
        // The object was placed into tagged memory, so its destructor is called by hand and the
        // block is freed under the category it was allocated with.
        module->~ParticleModuleInterface();
        FreeTagged(module, kParticleSystemCategory);
    }
    SetParticleModule(nullptr);
}

void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    // A message without data passes 0, meaning no change flags.
    static_cast<ParticleSystem*>(component)->OnTransformChanged(data ? int32_t(data->value) : 0);
}

// The shape's mesh goes or changes under it: the jobs that may read the
// table or the data finish first.
void HandleMeshDataReleased(SceneObject* component, int32_t, MessageData*)
{
    // The argument false asks for the update jobs alone; the geometry fence stays pending.
    WaitForParticleJobs(false);
    static_cast<ParticleSystem*>(component)->shape.ForgetMesh();
}

void HandleMeshDataChanged(SceneObject* component, int32_t, MessageData*)
{
    WaitForParticleJobs(false);
    static_cast<ParticleSystem*>(component)->shape.ResolveMeshSource();
}

// The animated properties reach a system's modules through this: the
// animation module hands over its target object.
void* LookupParticleModule(void* target, ParticleModuleSlot slot)
{
    SceneObject* object = static_cast<SceneObject*>(target);
    // The target arrives untyped. It must pass this check before the cast, and null or an object
    // of another class finds no module.
    if (!object || !object->IsDerivedFrom(ParticleSystem::GetClassTypeInfo()))
        return nullptr;
    ParticleSystem& system = *static_cast<ParticleSystem*>(object);
    // Most slots hand out the system's module pointer as it is, which may be null for a module the
    // system lacks. The shape and the spawn rate are held by value, so their addresses are
    // returned and are not null. A slot outside the list falls through to null.
    switch (slot)
    {
    case ParticleModuleSlot::Playback:
        return system.playback;
    case ParticleModuleSlot::SpawnValues:
        return system.spawnValues;
    case ParticleModuleSlot::Shape:
        return &system.shape;
    case ParticleModuleSlot::SpawnRate:
        return &system.spawnRate;
    case ParticleModuleSlot::SizeByAge:
        return system.sizeByAge;
    case ParticleModuleSlot::SpinByAge:
        return system.spinByAge;
    case ParticleModuleSlot::ColorByAge:
        return system.colorByAge;
    case ParticleModuleSlot::SpriteSheet:
        return system.spriteSheet;
    case ParticleModuleSlot::VelocityByAge:
        return system.velocityByAge;
    case ParticleModuleSlot::EmitterVelocity:
        return system.emitterVelocityModule;
    case ParticleModuleSlot::ForceByAge:
        return system.forceByAge;
    case ParticleModuleSlot::WindForce:
        return system.windForce;
    case ParticleModuleSlot::SpeedLimit:
        return system.speedLimit;
    case ParticleModuleSlot::Turbulence:
        return system.turbulence;
    case ParticleModuleSlot::SizeFromSpeed:
        return system.sizeFromSpeed;
    case ParticleModuleSlot::SpinFromSpeed:
        return system.spinFromSpeed;
    case ParticleModuleSlot::ColorFromSpeed:
        return system.colorFromSpeed;
    case ParticleModuleSlot::Collision:
        return system.collision;
    case ParticleModuleSlot::Trigger:
        return system.trigger;
    case ParticleModuleSlot::Light:
        return system.light;
    case ParticleModuleSlot::Trail:
        return system.trail;
    }
    return nullptr;
}

// Runs both halves of a particle frame back to back, so the jobs started by the first are
// completed before the scene switch goes on.
void RunParticleFrameHooks()
{
    ParticleFrameBegin();
    ParticleFrameEnd();
}

void InitParticleSystemClass()
{
    RegisterFormerFieldName(kParticleSystemClassName, kPlaybackFormerSpeedFieldName, kPlaybackSpeedFieldName);
    // Created before the wait hook, the handlers and the frame hooks below are installed, so none
    // of them is in place ahead of the scheduler.
    CreateParticleSystemScheduler();
    SetWaitForParticleJobsHook(&WaitForParticleJobsOfScheduler);
    SetParticleModuleLookup(&LookupParticleModule);
    CreateParticlePropertyTable(kParticleSystemClassId);
    MessageRegistry& messages = GetMessageRegistry();
    // The handlers cast their component to ParticleSystem without a check. That holds because they
    // are registered for this type.
    const TypeInfo* type = ParticleSystem::GetClassTypeInfo();
    messages.RegisterHandler(type, kTransformChangedMessage, &HandleTransformChanged, nullptr);
    messages.RegisterHandler(type, kMeshDestroyedMessage, &HandleMeshDataReleased, nullptr);
    messages.RegisterHandler(type, kMeshChangedMessage, &HandleMeshDataChanged, nullptr);
    SetFrameHook(kParticleFrameBeginHook, &ParticleFrameBegin);
    SetFrameHook(kParticleFrameEndHook, &ParticleFrameEnd);
    // A scene switch gets its own complete particle frame besides the two regular frame hooks.
    GetEventCallbackLists().lists[kSceneSwitchEventList].Register(&RunParticleFrameHooks, nullptr);
}

void CleanupParticleSystemClass()
{
    // Destroying the scheduler joins the jobs still running, so this comes before the other tables
    // are taken down.
    DestroyParticleSystemScheduler();
    DestroyParticlePropertyTable();
    // A later registry's init hook adds the callback again.
    GetEventCallbackLists().lists[kSceneSwitchEventList].Unregister(&RunParticleFrameHooks);
}

} // namespace

void SetParticleScriptBindingTables(const char* const* names, const void* const* functions)
{
    // The tables are taken as a pair: if either is null, both fall back to the empty ones, so
    // names are not walked without matching functions. The pointers are kept and the contents are
    // not copied, so the arrays must stay alive until the bindings are registered.
    const bool complete = names && functions;
    s_BindingNames = complete ? names : kNoBindingNames;
    s_BindingFunctions = complete ? functions : kNoBindingFunctions;
}

void RegisterParticleClasses()
{
    // The lookup makes a repeated call harmless for a class that is registered already. The
    // class's init and cleanup functions are handed over here and are not called directly.
    if (!FindTypeById(kParticleSystemClassId))
        RegisterClass<ParticleSystem>({kParticleSystemClassId, kParticleSystemClassName, "", false, true,
                                       &InitParticleSystemClass, nullptr, &CleanupParticleSystemClass});
    if (!FindTypeById(kParticleBatchRendererClassId))
        RegisterClass<ParticleBatchRenderer>({kParticleBatchRendererClassId, "ParticleBatchRenderer", "", false, true,
                                              &ParticleBatchRenderer::InitClass, nullptr,
                                              &ParticleBatchRenderer::CleanupClass});
}

void RegisterModule_Particles()
{
    RegisterParticleClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // The binding tables are read when this callback runs, not now, so they may still be set after
    // this call.
    callbacks->registerBindings.Register(&RegisterParticleScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateParticleModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyParticleModuleInterface, nullptr);
}
