#include "animation/module/AnimationModule.h"

#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorSkinning.h"
#include "animation/player/AnimationEvents.h"
#include "animation/binding/PropertyBindingRegistry.h"
#include "animation/player/AnimationUpdateList.h"
#include "animation/player/ClipPlayer.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationController.h"
#include "animation/controller/AnimationControllerOverride.h"
#include "animation/controller/ControllerNode.h"
#include "object/types/TypeRegistry.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigTables.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"

#include <new>
#include <vector>

namespace
{
constexpr MemoryCategory kModuleInterfaceCategory = MemoryCategory(25);

// What the other subsystems reach of the animation module. Both registration
// doors lead into the property binding registry's one handler table.
class PlayerAnimationModule final : public AnimationModuleInterface
{
public:
    // The skinned renderers of a flattened character skin from the Animator's pose.
    bool MapBoneHashes(Component* animator, const uint32_t* hashes, int32_t count, uint16_t* out) override
    {
        Animator* owner = AnimatorOfComponent(animator);
        if (!owner || count < 0)
            return false;
        std::vector<int16_t> nodes(size_t(count), 0);
        if (!MapBoneHashesToSkeleton(owner, hashes, count, nodes.data()))
            return false;
        for (int32_t i = 0; i < count; ++i)
            out[i] = uint16_t(nodes[size_t(i)]);
        return true;
    }
    JobGroup* GetAnimatorFence(Component* animator) override
    {
        Animator* owner = AnimatorOfComponent(animator);
        return owner ? owner->GetJobFence() : nullptr;
    }
    JobFunction GetPoseFunction() override { return &RunRendererPoseJob; }
    void RegisterPropertyHook(int32_t persistentClassId, int32_t hookIndex, AnimatedPropertyHook* hook) override
    {
        RegisterBinding(persistentClassId, hookIndex, hook);
    }
    void UnregisterPropertyHook(int32_t persistentClassId, int32_t hookIndex) override
    {
        UnregisterBinding(persistentClassId, hookIndex);
    }
    void RegisterBinding(int32_t persistentClassId, int32_t kind, AnimatedPropertyHook* handler) override
    {
        if (PropertyBindingRegistry* registry = GetPropertyBindingRegistry())
            registry->RegisterHandler(persistentClassId, kind, handler);
    }
    void UnregisterBinding(int32_t persistentClassId, int32_t kind) override
    {
        if (PropertyBindingRegistry* registry = GetPropertyBindingRegistry())
            registry->UnregisterHandler(persistentClassId, kind);
    }
};
// The managed classes of the state scripts' message parameters, by their index
// in the animation script class block, all in the engine assembly.
struct AnimationScriptClassName
{
    uint32_t index;
    const char* nameSpace;
    const char* name;
};
constexpr AnimationScriptClassName kStateMessageClasses[] = {
    {2, kAnimationScriptNamespace, kAnimatorScriptClassName},
    {5, kAnimationScriptNamespace, kStateInfoScriptClassName},
    {12, kAnimationGraphScriptNamespace, kAnimationNodeScriptClassName},
};

// Looked up each time a script class's method table is built, so a reloaded
// domain is never served a class of the one before.
ScriptClass* AnimationScriptClassAt(uint32_t index)
{
    for (const AnimationScriptClassName& entry : kStateMessageClasses)
        if (entry.index == index)
            return FindScriptClassByPath(kEngineAssemblyFileName, entry.nameSpace, entry.name);
    return nullptr;
}

// The engine assembly's shared state-script class, looked up again on each
// question for the same reason.
ScriptClass* SharedStateScriptClass()
{
    return FindScriptClassByPath(kEngineAssemblyFileName, kAnimationScriptNamespace, kSharedStateScriptClassName);
}
} // namespace

namespace
{
// The script binding tables stand above the module; the shell floor hands
// their registration and the release of their class cache over.
void (*s_RegisterBindings)() = nullptr;
void (*s_ReleaseBindingClasses)() = nullptr;
} // namespace

JobFunction SkinningJobFunction = nullptr;

void CreateAnimationModuleInterface()
{
    StartPropertyBindingRegistry();
    // Set even when the interface cannot be had: the skinned renderers test it alone.
    SkinningJobFunction = &RunRendererPoseJob;
    if (GetAnimationModule())
        return;
    void* block = AllocateTagged(uint32_t(sizeof(PlayerAnimationModule)), kModuleInterfaceCategory, 16, __FILE__,
                                 __LINE__);
    // Without the object the module is absent for its users.
    SetAnimationModule(block ? new (block) PlayerAnimationModule() : nullptr);
}

void DestroyAnimationModuleInterface()
{
    SkinningJobFunction = nullptr;
    if (s_ReleaseBindingClasses)
        s_ReleaseBindingClasses();
    if (AnimationModuleInterface* module = GetAnimationModule())
    {
        SetAnimationModule(nullptr);
        module->~AnimationModuleInterface();
        FreeTagged(module, kModuleInterfaceCategory);
    }
    StopPropertyBindingRegistry();
}

void SetAnimationScriptBindingRoutines(void (*registerTables)(), void (*releaseClasses)())
{
    s_RegisterBindings = registerTables;
    s_ReleaseBindingClasses = releaseClasses;
}

void RegisterAnimationScriptBindings()
{
    if (s_RegisterBindings)
        s_RegisterBindings();
}

namespace
{
// A class the class table registered already (a row of its own) is left alone.
void RegisterOnce(int32_t persistentClassId, void (*routine)())
{
    if (!FindTypeById(persistentClassId))
        routine();
}
} // namespace

void RegisterModule_Animation()
{
    RegisterOnce(kClipPlayerClassId, &RegisterClipPlayerClass);
    RegisterOnce(kClipAssetClassId, &RegisterClipAssetClass);
    RegisterOnce(kAnimationControllerBaseClassId, &RegisterAnimationControllerBaseClass);
    RegisterOnce(kAnimationControllerClassId, &RegisterAnimationControllerClass);
    RegisterOnce(kAnimatorClassId, &RegisterAnimatorClass);
    RegisterOnce(kCharacterRigClassId, &RegisterCharacterRig);
    RegisterOnce(kClipAssetBaseClassId, &RegisterClipAssetBaseClass);
    RegisterOnce(kAnimationControllerOverrideClassId, &RegisterAnimationControllerOverrideClass);
    // State scripts' message methods are checked against the managed classes.
    SetAnimatorScriptClassSource(&AnimationScriptClassAt);
    // State scripts of the shared class keep their one instance across controller nodes.
    SetSharedBehaviourClassSource(&SharedStateScriptClass);
    // The events the clips fire call the methods of their players' scripts.
    SetClipEventDispatchHook(&DispatchClipEventHook);
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Once in the lists whoever registers again (a test's fresh type registry).
    callbacks->registerBindings.Unregister(&RegisterAnimationScriptBindings);
    callbacks->createInterfaces.Unregister(&BuildRigNameLists);
    callbacks->destroyInterfaces.Unregister(&DestroyRigNameLists);
    callbacks->createInterfaces.Unregister(&CreateAnimationModuleInterface);
    callbacks->destroyInterfaces.Unregister(&DestroyAnimationModuleInterface);
    callbacks->registerBindings.Register(&RegisterAnimationScriptBindings, nullptr);
    // The slot and degree-of-freedom names live while the interfaces do.
    callbacks->createInterfaces.Register(&BuildRigNameLists, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyRigNameLists, nullptr);
    callbacks->createInterfaces.Register(&CreateAnimationModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyAnimationModuleInterface, nullptr);
}
