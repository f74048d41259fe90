// Reading an Animator with the binary reader, the byte-swapped reader, the
// layout-tree reader and the layout-tree reader through the version-2 form (the
// former fixed-step bool). Whatever the input, the read Animator is unbound,
// answers its queries, clears and toggles its switches, and writes back. Then
// the binary read is put on an active entity with its references kept, or
// pointed at an object of another class or at nothing, bound and run through
// one frame of the update driver: unknown stored modes run as the defaults and
// references of the wrong class count as absent.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorUpdate.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/rig/CharacterRig.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "object/ContentObject.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/GraphBehaviour.h"

namespace
{

// The version-2 stored form, only to build its layout.
class AnimatorFormV2 : public GraphBehaviour
{
    GANNET_CLASS(AnimatorFormV2, GraphBehaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using GraphBehaviour::GraphBehaviour;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        TransferObjectRef(pass, rig, kAnimatorRigField, "PPtr<CharacterRig>");
        TransferObjectRef(pass, controller, kAnimatorControllerFieldName, "PPtr<AnimationControllerBase>");
        pass.TransferScalar(words[0], kAnimatorCullPolicyField, kSInt32TypeName, 0);
        pass.TransferScalar(words[1], kAnimatorTickModeField, kSInt32TypeName, 0);
        pass.TransferScalar(bytes[0], kAnimatorMoveByRootMotionField, kBoolTypeName, 0);
        pass.TransferScalar(bytes[1], kAnimatorRootMotionOptionField, kBoolTypeName, 0);
        pass.TransferScalar(bytes[2], kAnimatorFormerFixedStepField, kBoolTypeName, 0);
        pass.Align();
        pass.TransferScalar(bytes[3], kAnimatorKeepsHierarchyField, kBoolTypeName, 0);
        pass.TransferScalar(bytes[4], kAnimatorBindingSwitchField, kBoolTypeName, 0);
        pass.Align();
    }
    InstanceId rig = 0;
    InstanceId controller = 0;
    int32_t words[2] = {};
    uint8_t bytes[5] = {};
};
GANNET_DEFINE_TRANSFER_ENTRIES(AnimatorFormV2)

void Check(Animator& animator)
{
    FUZZ_CHECK(!animator.IsBound());
    (void)animator.GetTickMode();
    (void)animator.GetCullPolicy();
    (void)animator.GetBindingSwitch();
    (void)animator.IsInIKCallback();
    animator.Clear();
    animator.BeginPoseApplication();
    animator.Clear();
    FUZZ_CHECK(animator.HasPendingClear());
    animator.EndPoseApplication();
    FUZZ_CHECK(!animator.HasPendingClear());
    animator.SetKeepsHierarchy(animator.keepsHierarchy == 0);
    animator.SetKeepsHierarchy(animator.keepsHierarchy == 0);
    FUZZ_CHECK(!animator.IsBound());
}

template <class T> T* MakeObject()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void BindAndRunOneFrame(const std::vector<uint8_t>& bytes)
{
    Entity* entity = MakeObject<Entity>();
    entity->SetName("fuzzed");
    entity->AddComponent(MakeObject<Transform>());
    Entity* child = MakeObject<Entity>();
    child->SetName("child");
    child->AddComponent(MakeObject<Transform>());
    static_cast<Transform*>(entity->GetTransform())->AppendChild(static_cast<Transform*>(child->GetTransform()));

    Animator* animator = MakeObject<Animator>();
    ReadWith(bytes, [&](auto& r) { animator->Transfer(r); });
    const int32_t storedTick = animator->tickMode, storedCull = animator->cullPolicy;
    // The last byte picks where the references lead: as stored, to the entity's
    // transform (another class), or to nothing.
    const uint8_t choice = bytes.empty() ? 0 : uint8_t(bytes.back() % 3);
    if (choice == 1)
        animator->rig = animator->controller = entity->GetTransform()->GetInstanceId();
    else if (choice == 2)
        animator->rig = animator->controller = 0x7FFFFFF0;
    entity->AddComponent(animator);
    entity->Activate();
    if (choice == 1)
        FUZZ_CHECK(!animator->ResolveRig() && !animator->ResolveController());
    (void)animator->EnsureBound();
    FUZZ_CHECK(animator->GetEffectiveTickMode() >= kScaledFrameTime &&
               animator->GetEffectiveTickMode() <= kRealFrameTime);
    FUZZ_CHECK(animator->GetEffectiveCullPolicy() >= kRunAlways &&
               animator->GetEffectiveCullPolicy() <= kPauseWhenHidden);
    // A controller of another class or none: no controller bindings.
    if (!animator->ResolveController())
        FUZZ_CHECK(!animator->IsBound());
    RunSingleAnimatorUpdate(*animator, 1.0f / 60.0f, true, true);
    animator->StepManually(0.0f);
    FUZZ_CHECK(animator->tickMode == storedTick && animator->cullPolicy == storedCull);
    DestroyEntityWithComponents(child);
    DestroyEntityWithComponents(entity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterClass<GraphBehaviour>({kGraphBehaviourClassId, "GraphBehaviour", "", true});
        RegisterClipAssetBaseClass();
        RegisterAnimationControllerBaseClass();
        RegisterCharacterRig();
        RegisterAnimatorClass();
        RegisterClass<AnimatorFormV2>({9095, "Animator"});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        InstallComponentCreation();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<Animator>(bytes, [](auto&& read) { ReadCheckAndWrite<Animator>(read, Check); });
    ReadCheckAndWrite<Animator>([&](Animator& a) { ReadThroughLayoutOf<AnimatorFormV2>(a, bytes, 0); }, Check);
    BindAndRunOneFrame(bytes);
    return 0;
}
