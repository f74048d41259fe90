// Reading an Animator with the binary reader, the byte-swapped reader, the
// layout-tree reader and the layout-tree reader through the version-2 form (the
// former fixed-step bool). Whatever the input, the read Animator is unbound,
// answers its queries, clears and toggles its switches, and writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/animator/Animator.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterBehaviourClass();
        RegisterClass<GraphBehaviour>({kGraphBehaviourClassId, "GraphBehaviour", "", true});
        RegisterAnimatorClass();
        RegisterClass<AnimatorFormV2>({9095, "Animator"});
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<Animator>(bytes, [](auto&& read) { ReadCheckAndWrite<Animator>(read, Check); });
    ReadCheckAndWrite<Animator>([&](Animator& a) { ReadThroughLayoutOf<AnimatorFormV2>(a, bytes, 0); }, Check);
    return 0;
}
