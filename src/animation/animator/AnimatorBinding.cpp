// The Animator's binding: the rig's run-time blobs, the controller's values
// bound to the subtree, the own controller node and the output it drives from.
// Bindings are made lazily and dropped on every change.
#include "animation/animator/Animator.h"

#include "animation/animator/AnimatorUpdate.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/controller/SingleClipControllerDef.h"
#include "animation/humanoid/CharacterPasses.h"
#include "animation/humanoid/Retargeting.h"
#include "animation/pose/ClipSampling.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "animation/pose/ValueExchange.h"
#include "animation/pose/PoseConversions.h"
#include "animation/rig/CharacterRig.h"
#include "core/log/LogMessage.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <cstdio>
#include <new>

namespace
{

// Source lines of the Animator's log lines.
constexpr int kControllerWithoutDefinitionLine = 1;
constexpr int kUnknownTickModeLine = 2;
constexpr int kUnknownCullPolicyLine = 3;
constexpr uint32_t kWarningMode = 512;
// Index blocks of a clip's targets in the clip set's value table.
enum ClipIndexBlock
{
    // The order of these names is the index into a target's blocks array, starting at 0: positions
    // are block 0 and integers block 6. BuildControllerBindings reads the blocks by these values,
    // so a changed order would hand one kind of curve the indices of another.
    kPositionIndexBlock,
    kRotationIndexBlock,
    kEulerIndexBlock,
    kEulerOrderBlock,
    kScaleIndexBlock,
    kFloatIndexBlock,
    kIntegerIndexBlock,
};

// Null when the Animator has no entity; callers test the result before they use it.
Transform* OwnerTransform(const Animator& animator)
{
    Entity* entity = animator.GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// An Animator without an entity counts as inactive, which makes RebuildBindings and SetOutput
// return early.
bool OwnerIsActive(const Animator& animator)
{
    Entity* entity = animator.GetEntity();
    return entity && entity->IsEffectivelyActive();
}

bool HasRootMoveReceivers(const Animator& animator)
{
    Entity* entity = animator.GetEntity();
    return entity && (entity->GetMessageMask() & kRootMoveMessageBit) != 0;
}

void FreeSkeleton(Skeleton* skeleton, BlobAllocator& allocator)
{
    if (!skeleton)
        return;
    // The three arrays are reached through pointers kept inside the skeleton block, so that block
    // has to be freed last.
    allocator.Deallocate(skeleton->axes.Get());
    allocator.Deallocate(skeleton->ids.Get());
    allocator.Deallocate(skeleton->nodes.Get());
    allocator.Deallocate(skeleton);
}

} // namespace

// ---- generic rig ---------------------------------------------------------------------------------

RigDescription* BuildGenericRigData(Transform& root, BlobAllocator& allocator)
{
    DynamicArray<TransformPathEntry> paths(kAnimatorListCategory);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths);
    // Node i of the skeleton is entry i of the path list, so the order in which the transforms
    // were collected becomes the node order of the rig.
    Skeleton* skeleton = CreateSkeleton(paths.size(), 0, allocator);
    if (!skeleton)
        return nullptr;
    for (uint32_t i = 0; i < paths.size(); ++i)
    {
        skeleton->ids[i] = paths[i].pathHash;
        skeleton->nodes[i].parent = -1;
        // Entry 0 is the root of the rig and keeps parent -1, even when its transform has a parent
        // in the scene.
        Transform* parent = i ? paths[i].transform->GetParent() : nullptr;
        // Depth first: a parent always comes before its children.
        for (uint32_t j = i; parent && j-- > 0;)
            if (paths[j].transform == parent)
            {
                // With the entries root, A, A1, B, the search for B (i = 3) tests entries 2, 1 and
                // 0 and stores 0, while the search for A1 (i = 2) finds its parent at entry 1 on
                // the first test.
                skeleton->nodes[i].parent = int32_t(j);
                break;
            }
    }
    SkeletonPose* pose = CreateSkeletonPose(*skeleton, allocator);
    RigDescription* rig =
        BuildRigDescription(skeleton, pose, nullptr, nullptr, nullptr, -1, IdentityTransform(), allocator);
    // A failed build leaves the pose and the skeleton in this function's hands, so both are freed
    // here and the caller gets null with nothing to clean up.
    if (!rig)
    {
        FreeSkeletonPose(pose, allocator);
        FreeSkeleton(skeleton, allocator);
    }
    return rig;
}

void FreeGenericRigData(RigDescription* rig, BlobAllocator& allocator)
{
    if (!rig)
        return;
    // Both pointers are read out of the description before it is destroyed, since they can't be
    // reached through it afterwards.
    Skeleton* skeleton = rig->skeleton.Get();
    SkeletonPose* pose = rig->defaultPose.Get();
    DestroyBuiltRigDescription(rig, allocator);
    FreeSkeletonPose(pose, allocator);
    FreeSkeleton(skeleton, allocator);
}

// ---- modes -----------------------------------------------------------------------------------------

AnimatorTickMode Animator::GetEffectiveTickMode() const
{
    // A stored value outside the known range falls back to the scaled frame time. The field itself
    // is left as it was, which is how WarnOfUnknownModes can still tell that it was out of range.
    return tickMode >= kScaledFrameTime && tickMode <= kRealFrameTime ? AnimatorTickMode(tickMode) : kScaledFrameTime;
}

void Animator::WarnOfUnknownModes() const
{
    // A long entity name is cut to fit: snprintf writes at most 255 characters and the terminator.
    char text[256];
    if (GetEffectiveTickMode() != tickMode)
    {
        std::snprintf(text, sizeof text, "The Animator \"%s\" has the unknown update mode %d; it runs with the scaled frame time",
                      GetEntity() ? GetEntity()->GetName() : "", tickMode);
        LogMessage(text, 0, __FILE__, kUnknownTickModeLine, kWarningMode, nullptr, GetInstanceId());
    }
    if (GetEffectiveCullPolicy() != cullPolicy)
    {
        std::snprintf(text, sizeof text, "The Animator \"%s\" has the unknown culling mode %d; it always runs",
                      GetEntity() ? GetEntity()->GetName() : "", cullPolicy);
        LogMessage(text, 0, __FILE__, kUnknownCullPolicyLine, kWarningMode, nullptr, GetInstanceId());
    }
}

// ---- binding --------------------------------------------------------------------------------------

bool Animator::HasOwnController() const
{
    // The stored id alone is not enough. After ClearNodes the node still exists but holds no
    // controller, and the answer is then false until BindOwnNode sets one again.
    return controller != 0 && ownNode && ownNode->GetController();
}

bool Animator::EnsureBound()
{
    if (!IsBound())
        RebuildBindings();
    // The speed is copied on every call, also when the bindings already exist, so a changed speed
    // takes effect without a rebuild.
    if (HasOwnController() && ownNode->memory)
        ownNode->memory->weight = speed;
    return IsBound();
}

void Animator::RebuildBindings()
{
    // Bindings are not replaced while a pose is being applied from them. An inactive owner stays
    // as it is too, and a later EnsureBound tries again if nothing is bound by then.
    if ((busyFlags & kBusyApplyingPose) || !OwnerIsActive(*this))
        return;
    Clear();
    BindRig();
    // BuildRigBindings sets bound as its last step, so this test stands for its result. The steps
    // below need the rig part: BindController reads its rig data and transform bindings,
    // BindOwnNode hands the resulting context to the nodes, and the renderer list is read from the
    // finished float outputs.
    if (!main.bound)
        return;
    BindController();
    BindOwnNode();
    CollectPropertyRenderers();
}

void Animator::BindRig()
{
    RigDescription* data = nullptr;
    if (CharacterRig* asset = ResolveRig())
    {
        // A rig whose data failed to read has none: the Animator binds rig-less.
        data = asset->GetData();
        // The rig's change message finds this Animator by the link's owner.
        rigLink.SetOwnerValue(GetInstanceId());
        asset->LinkUser(rigLink);
    }
    BuildRigBindings(data, main, false);
}

bool Animator::BuildRigBindings(RigDescription* rigData, AnimatorBindingSet& set, bool forSampling)
{
    Transform* owner = OwnerTransform(*this);
    if (!owner)
        return false;
    set.rigData = rigData;
    if (!rigData)
    {
        // Without a rig only a kept hierarchy can stand in for one.
        if (!keepsHierarchy)
            return false;
        set.rigData = BuildGenericRigData(*owner, set.allocator);
        if (!set.rigData)
            return false;
        // This tells a description generated here from one borrowed from a rig asset, which stays
        // the property of that asset.
        set.ownsRigData = 1;
    }
    set.blobSize = 0;
    set.frameOutput = RigRootState::Create(set.allocator);
    set.frameInput = new (set.allocator.Allocate(sizeof(AnimatorFrameInput), alignof(AnimatorFrameInput)))
        AnimatorFrameInput();
    set.workspace = HumanoidScratch::Create(*set.rigData, set.allocator);
    // Sampling binds the whole skeleton whatever keepsHierarchy says, because it writes complete
    // skeleton poses. Otherwise only a kept hierarchy gets a binding per node, and the rest bind
    // just the exposed transforms.
    const bool keep = forSampling || keepsHierarchy;
    set.evaluationMemory = RigEvaluationOutput::Create(*set.rigData, keep, set.allocator);
    Transform* root = GetBindingRoot();
    set.transformBindings = keep ? CreateSkeletonTransformBinding(*root, *set.rigData, set.allocator)
                                 : CreateExposedTransformBinding(*root, *set.rigData, set.allocator);
    // One failed block gives up the whole rig part. What was already made goes back through
    // ReleaseRig, and bound is not reached.
    if (!set.frameOutput || !set.frameInput || !set.workspace || !set.evaluationMemory)
    {
        set.ReleaseRig();
        return false;
    }
    Vector3 position;
    Quaternion rotation;
    owner->GetWorldPose(position, rotation);
    const Vector3 scale = owner->GetApproxWorldScale();
    TRSTransform& rootTransform = set.frameOutput->rootTransform;
    rootTransform.translation = Float3{position.x, position.y, position.z, 0.0f};
    rootTransform.rotation = Float4{rotation.x, rotation.y, rotation.z, rotation.w};
    // The root record starts at the owner's current world pose. A world scale has only three
    // components, so the fourth keeps the value it already had in the record.
    rootTransform.scale = Float3{scale.x, scale.y, scale.z, rootTransform.scale.w};
    set.bound = 1;
    return true;
}

bool Animator::WantsRootMotion() const
{
    // Root motion is wanted not only for moving the owner but also when the entity's message mask
    // shows a receiver for it, even with moveByRootMotion off.
    return moveByRootMotion || HasRootMoveReceivers(*this);
}

void Animator::CollectClips()
{
    clips.Free();
    // An output node from a foreign graph takes precedence and lists its own clips. The own node
    // is excluded because its clips are taken from the controller asset below.
    if (AnimationNode* node = GetOutputNode(); node && node != ownNode)
    {
        AnimationClipList list(kAnimatorListCategory);
        node->CollectClips(list);
        for (ClipAsset* clip : list)
            clips.PushBack(clip);
        return;
    }
    // The asset gives ids, not objects; an id that no longer resolves is skipped, so the list can
    // be shorter than the asset's.
    if (AnimationControllerBase* asset = ResolveController())
        for (InstanceId id : asset->GetAnimationClips())
            if (SceneObject* clip = ObjectRef::Get(id))
                clips.PushBack(clip);
}

void Animator::BindController()
{
    AnimationControllerBase* asset = ResolveController();
    CollectClips();
    const ControllerDef* constant = nullptr;
    const ClipBindingSet* set = nullptr;
    bool built = false;
    // The stored id decides the branch, not the resolved asset. An id that doesn't resolve ends
    // the call here and never falls through to the graph's clips.
    if (controller)
    {
        if (!asset)
            return;
        constant = asset->GetControllerDef(true);
        controllerLink.SetOwnerValue(GetInstanceId());
        asset->LinkUser(controllerLink);
        set = asset->GetClipSet();
    }
    else if (GetOutputNode())
    {
        // Without a controller to pass their changes on, the graph's clips tell
        // this Animator themselves: the clip set below points into their data.
        assetLinks.SetOwnerValue(GetInstanceId());
        DynamicArray<InstanceId> ids(kAnimatorListCategory);
        for (SceneObject* clip : clips)
        {
            ids.PushBack(clip->GetInstanceId());
            if (clip->IsDerivedFrom(ClipAssetBase::GetClassTypeInfo()))
                static_cast<ClipAssetBase*>(clip)->LinkDependent(assetLinks);
        }
        set = BuildClipBindingSetWithoutController(ids.data(), ids.size(), main.bindingAllocator);
        built = set != nullptr;
    }
    // Leaving before the release below keeps the earlier controller bindings and context in place
    // when there is no clip set to replace them.
    if (!set)
        return;
    main.ReleaseControllerBindings();
    // The value buffers were laid out for the schema of the old bindings, so they go together with
    // them; BuildControllerBindings makes new ones. The rig part stays, which lets SetController
    // and SetOutput rebind without running BindRig again.
    if (main.evaluationMemory)
        RigEvaluationOutput::ReleaseValues(*main.evaluationMemory, main.allocator);
    BuildControllerBindings(constant, *set, main);
    // A controller's clip set belongs to its asset. Only a set built here from the graph's clips
    // is marked as owned by these bindings.
    main.ownsClipSet = built ? 1 : 0;
    FillEvaluationContext();
}

void Animator::BuildControllerBindings(const ControllerDef* constant, const ClipBindingSet& clipSet,
                                       AnimatorBindingSet& set)
{
    set.clipSet = &clipSet;
    Transform* root = GetBindingRoot();
    if (!root)
        return;
    // The second form dereferences rigData. That holds because BuildRigBindings succeeds only with
    // rig data, either from an asset or generated.
    set.bindings = keepsHierarchy
                       ? CreateBoundOutputs(clipSet, *root, set.rigData, constant, false, set.bindingAllocator)
                       : CreateBoundOutputsForSkeleton(clipSet, *root, *set.rigData, constant, set.transformBindings,
                                                       false, set.bindingAllocator);
    if (!set.bindings)
        return;

    // Each clip's place among the values, as the clip nodes look it up.
    const BoundValueTable* table = clipSet.valueTable;
    const uint32_t targets = table ? table->targetCount : 0;
    if (targets)
    {
        set.clipEntries = static_cast<ClipBindingEntry*>(
            set.bindingAllocator.Allocate(uint32_t(targets * sizeof(ClipBindingEntry)), alignof(ClipBindingEntry)));
        if (set.clipEntries)
        {
            // The count is set only once the array exists, so a failed allocation never leaves a
            // fresh count beside a null array.
            set.clipEntryCount = targets;
            for (uint32_t i = 0; i < targets; ++i)
            {
                const BoundValueTarget& target = table->targets[i];
                ClipBindingEntry& entry = *new (&set.clipEntries[i]) ClipBindingEntry();
                // The entry takes pointers into the clip set's table and copies none of the index
                // arrays, so it is usable only as long as that clip set lives. The stored curve
                // count is the one SampleHumanoidClip later prefers over a computed count.
                entry.clip = static_cast<ClipAsset*>(target.target);
                entry.storedCurveCount = int32_t(target.word);
                auto block = [&target](int b) { return static_cast<const int16_t*>(target.blocks[b]); };
                entry.binding.positionIndices = block(kPositionIndexBlock);
                entry.binding.quaternionIndices = block(kRotationIndexBlock);
                entry.binding.eulerIndices = block(kEulerIndexBlock);
                entry.binding.eulerOrders = block(kEulerOrderBlock);
                entry.binding.scaleIndices = block(kScaleIndexBlock);
                entry.binding.floatIndices = block(kFloatIndexBlock);
                entry.binding.integerIndices = block(kIntegerIndexBlock);
                entry.binding.integerTable = target.objects;
                entry.binding.integerTableCount = target.objectCount;
            }
        }
    }

    // The evaluation's value buffers, with a root motion record when anything moves the root.
    const bool rootMotion = WantsRootMotion() || (set.rigData && set.rigData->humanoid.Get()) ||
                            (set.rigData && set.rigData->rootNode != -1) || HasRootOutputs(*set.bindings, false);
    // Without a schema there is nothing to lay out and no buffers are made. Any one of the four
    // conditions is enough for rootMotion: a rig with no humanoid part and rootNode 4 gets it even
    // when nobody asked for root motion.
    if (set.evaluationMemory && set.bindings->defaults.schema)
        RigEvaluationOutput::InitValues(*set.evaluationMemory, rootMotion, *set.bindings->defaults.schema,
                                        set.allocator);
}

void Animator::FillEvaluationContext()
{
    // An empty context replaces the old one, so that nodes given it afterwards hold no pointers to
    // bindings that are gone.
    if (!main.bindings)
    {
        context = AnimatorEvaluationContext{};
        outputRootMotion = 0;
        return;
    }
    const DefaultValueSet& defaults = main.bindings->defaults;
    // The context holds pointers into the current bindings, so it has to be refilled after every
    // rebuild and then handed to the nodes again with ApplyBindingsRecursive.
    context.valueLayout = defaults.schema;
    context.defaultValues = defaults.values;
    context.rigData = main.rigData;
    context.skeletonBindings = defaults.nodeBindings;
    context.clipBindings = main.clipEntries;
    context.clipBindingCount = main.clipEntryCount;
    const bool humanoid = main.rigData && main.rigData->humanoid.Get();
    context.humanoid = humanoid ? 1 : 0;
    // The two root kinds exclude each other: a humanoid rig gives humanoid 1 and genericRoot 0
    // even if a motion record exists, while another rig gets genericRoot 1 only with such a
    // record.
    context.genericRoot = !humanoid && main.evaluationMemory && main.evaluationMemory->motion ? 1 : 0;
    context.hasTransformPose = main.evaluationMemory && main.evaluationMemory->skeletonPose ? 1 : 0;
    context.outputOption = main.frameInput ? main.frameInput->singleLayerSwitch : 0;
    context.rootMotionOutput = outputRootMotion;
}

void Animator::BindOwnNode()
{
    AnimationControllerBase* asset = ResolveController();
    if (asset)
    {
        // The node is made once and reused by later bindings, until ReleaseOwnNode destroys it.
        // With a controller present it always becomes the output; without one the present output
        // is left alone.
        if (!ownNode)
            ownNode = CreateAnimationNode<ControllerNode>(graphAllocator);
        if (ownNode)
        {
            ownNode->SetController(asset);
            output = WeakHandle{};
            output = MakeWeakHandle(ownNode);
        }
    }
    AnimationNode* node = GetOutputNode();
    if (node)
        hasStateCallbacks = node->PrepareBehaviours(this) ? 1 : 0;
    if (asset && ownNode && IsAttached())
        AttachToScheduler(ownNode);
    // BindController can return before it fills the context, so it is filled here in any case,
    // ahead of the pass that hands it to the nodes.
    FillEvaluationContext();
    if (node)
    {
        node->ApplyBindingsRecursive(context);
        // The list is gathered only when empty. ClearNodes frees it, so a change of nodes has to
        // go through there for the list to be gathered anew.
        if (controllerNodes.empty())
        {
            AnimationNodeList list(kAnimatorGraphCategory);
            node->CollectControllers(list);
            for (AnimationNode* found : list)
                controllerNodes.PushBack(static_cast<ControllerNode*>(found));
        }
    }
}

void Animator::ClearNodes()
{
    if (ownNode)
    {
        ownNode->Release();
        // The node object survives with its controller taken away. It may also be the output node,
        // in which case its bindings are reset just below as well.
        ownNode->SetController(nullptr);
    }
    if (AnimationNode* node = GetOutputNode())
        node->ResetBindings();
    controllerNodes.Free();
}

void Animator::ReleaseOwnNode()
{
    if (!ownNode)
        return;
    // The node leaves the scheduler before it is torn down, so that no tick reaches a
    // half-destroyed node. It goes back to the allocator it was made from, and the null pointer
    // makes BindOwnNode create a new one.
    DetachFromScheduler();
    ownNode->ReleaseRecursive();
    ownNode->DestroyTree(graphAllocator);
    ownNode = nullptr;
}

AnimationNode* Animator::GetOutputNode() const
{
    GraphNode* node = output.Get();
    // The kind is checked before the cast, since the handle can hold any graph node. A handle
    // whose node has gone gives null here as well.
    return node && node->GetKind() == AnimationNode::kAnimationNodeKind ? static_cast<AnimationNode*>(node) : nullptr;
}

int32_t Animator::OwnNodeAnswer() const
{
    // The query the scheduler asks through its hook: whether the node runs state scripts.
    return ResolveController() && ownNode ? (ownNode->GetControllerFlag() ? 1 : 0) : 0;
}

void Animator::CollectPropertyRenderers()
{
    // Renderer properties (binding kind 22) are bound through the registry's
    // handlers on the renderers themselves; the list keeps each target once.
    boundComponents.Free();
    if (!main.bindings)
        return;
    const BoundOutputSet& outputs = *main.bindings;
    void* previous = nullptr;
    for (uint32_t i = 0; i < outputs.floatOutputCount; ++i)
    {
        const BoundValue& value = outputs.floatOutputs[i];
        // Neighbouring outputs on the same renderer share one entry: float outputs on R1, R1, R2
        // give two ids. Ids are stored instead of pointers, so the list itself keeps no address of
        // a renderer.
        if (!value.target || value.target == previous || !value.target->IsDerivedFrom(Renderer::GetClassTypeInfo()))
            continue;
        previous = value.target;
        boundComponents.PushBack(value.target->GetInstanceId());
    }
}

bool Animator::HasBoundTransform(uint32_t id) const
{
    if (!main.bound || !main.transformBindings || !main.rigData)
        return false;
    const Skeleton* skeleton = main.rigData->skeleton.Get();
    const SkeletonTransformBinding& binding = *main.transformBindings;
    // The two branches follow the two ways the main binding is made: a kept hierarchy has one
    // transform slot per skeleton node, anything else only a list of exposed transforms that name
    // their node.
    if (keepsHierarchy)
    {
        const int32_t node = skeleton ? Skeleton::FindNode(*skeleton, id) : -1;
        // The sign is tested first, because a missing node's -1 would turn into 4294967295 as an
        // unsigned index.
        return node >= 0 && uint32_t(node) < binding.nodeCount && binding.nodeTransforms &&
               binding.nodeTransforms[node] != nullptr;
    }
    for (uint32_t i = 0; i < binding.exposedCount; ++i)
    {
        const ExposedTransform& exposed = binding.exposed[i];
        if (exposed.transform && exposed.node >= 0 && skeleton && skeleton->ids[uint32_t(exposed.node)] == id)
            return true;
    }
    return false;
}

bool Animator::HasBoundTransform(const Transform& transform) const
{
    if (!main.bound || !main.transformBindings)
        return false;
    const SkeletonTransformBinding& binding = *main.transformBindings;
    if (keepsHierarchy)
    {
        for (uint32_t n = 0; binding.nodeTransforms && n < binding.nodeCount; ++n)
            if (binding.nodeTransforms[n] == &transform)
                return true;
        return false;
    }
    // An exposed transform counts only when it is tied to a skeleton node; one with a negative
    // node index is passed over.
    for (uint32_t i = 0; i < binding.exposedCount; ++i)
        if (binding.exposed[i].transform == &transform && binding.exposed[i].node >= 0)
            return true;
    return false;
}

// ---- output and assets ---------------------------------------------------------------------------

void Animator::BindToOutput(GraphNode* node, int32_t index)
{
    // The index matters only when the given node is not an animation node itself and one has to be
    // searched for. The search may find none, and the output is then cleared like for a null node.
    if (node && node->GetKind() != AnimationNode::kAnimationNodeKind)
        node = FindAnimationNode(node, uint32_t(index), AnimationNode::kAnimationNodeKind);
    if (node == output.Get())
        return;
    Clear();
    // This test needs output to still name the old node, so it comes before the handle is reset. A
    // null node takes this path too: unbinding the own node also forgets the controller.
    if (ownNode && output.Get() == ownNode)
    {
        // A foreign graph drives this Animator now: its own controller goes.
        controller = 0;
        ReleaseOwnNode();
    }
    output = WeakHandle{};
    if (node)
    {
        output = MakeWeakHandle(node);
        outputRootMotion = static_cast<AnimationNode*>(node)->NeedsUpdate() ? 1 : 0;
    }
}

void Animator::PlayGraphOutput(GraphNode* node)
{
    if (!node)
        return;
    BindToOutput(node, 0);
    // Only the output and its scheduling are set up here; the bindings themselves are made when
    // EnsureBound is next called.
    if (AnimationNode* outputNode = GetOutputNode())
        AttachToScheduler(outputNode);
    UpdateOutputPlayState();
}

void Animator::SetOutput(GraphNode* node, int32_t index)
{
    if ((ownNode && !ownNode->GetController()) || !OwnerIsActive(*this))
        return;
    BindToOutput(node, index);
    AnimationNode* outputNode = GetOutputNode();
    if (!outputNode)
        return;
    // The node can stay the same while its inputs change, and BindToOutput then returns without
    // clearing. The default pose is restored first because it is written through the old bindings,
    // and then only the controller part is rebuilt on the existing rig part.
    if (outputNode->HasInputsChanged() && IsBound())
    {
        RestoreDefaultPose();
        main.ReleaseControllerBindings();
        ClearNodes();
        BindController();
        BindOwnNode();
    }
    if (IsBound())
    {
        FillEvaluationContext();
        outputNode->ApplyBindingsRecursive(context);
    }
    outputRootMotion = outputNode->NeedsUpdate() ? 1 : 0;
}

void Animator::SetController(SceneObject* asset)
{
    const InstanceId id = asset ? asset->GetInstanceId() : 0;
    if (id == controller)
        return;
    // An object of any other type is treated like null, so the Animator ends up with no
    // controller.
    AnimationControllerBase* base = asset && asset->IsDerivedFrom(AnimationControllerBase::GetClassTypeInfo())
                                        ? static_cast<AnimationControllerBase*>(asset)
                                        : nullptr;
    // The refusal comes before any state is changed, so the current controller goes on
    // undisturbed.
    if (base && !base->GetControllerDef(true))
    {
        char text[256];
        std::snprintf(text, sizeof text, "The controller \"%s\" has no state machines to run; the Animator keeps its controller",
                      base->GetName() ? base->GetName() : "");
        LogMessage(text, 0, __FILE__, kControllerWithoutDefinitionLine, kWarningMode, nullptr, GetInstanceId());
        return;
    }
    AnimationControllerBase* current = ResolveController();
    // Two assets may share one definition. Going from A to B with the same definition keeps the
    // own node and the rig part; going to C with its own definition resets everything. The current
    // asset has to be resolved before the id is overwritten.
    const bool sameUnderlying = base && current && base->GetControllerDef(true) == current->GetControllerDef(true);
    const bool fullReset = !(sameUnderlying && main.rigData && ownNode);
    controller = base ? base->GetInstanceId() : 0;
    if (fullReset)
    {
        ResetBindings(true);
        return;
    }
    // The links to the old asset are dropped first, as BindController links to the new one. Its
    // rebuild also replaces the pointers in the context, so the nodes are given the context again
    // at the end.
    assetLinks.Clear();
    controllerLink.Unlink();
    ownNode->SetControllerGraphOnly(base);
    BindController();
    if (AnimationNode* node = GetOutputNode())
        node->ApplyBindingsRecursive(context);
}

void Animator::SetRig(SceneObject* asset)
{
    const InstanceId id = asset ? asset->GetInstanceId() : 0;
    if (id == rig)
        return;
    rig = id;
    // Everything else is built on the rig, so no part can be kept. The restore inside still works
    // on the old rig, because it reads the bindings in main and not the new id.
    ResetBindings(true);
}

void Animator::ResetBindings(bool restoreDefaults)
{
    // The pose is restored while the old bindings still exist. During a pose application it is
    // still restored, but the bindings are then left standing.
    if (restoreDefaults)
        RestoreDefaultPose();
    if (busyFlags & kBusyApplyingPose)
        return;
    Clear();
    // With a controller, BindOwnNode sets the output again during the rebuild; an output from a
    // foreign graph has to be bound anew by its caller.
    output = WeakHandle{};
    RebuildBindings();
    if (OwnerIsActive(*this))
        CollectAndRecomputeVisibility();
}

void Animator::RestoreDefaultPose()
{
    if (!main.bindings || !main.transformBindings)
        return;
    const BoundOutputSet& outputs = *main.bindings;
    if (const ValueArray* defaults = outputs.defaults.values)
    {
        WriteFloatOutputs(outputs, *defaults);
        WriteTransformOutputs(outputs, *defaults, nullptr);
    }
    // The human bones are left out of the bindings: the rig's own rest pose
    // puts them back.
    if (main.rigData && IsHumanoidRig(*main.rigData) && main.transformBindings->nodeCount > 0)
        WriteDefaultHumanoidPose(main);
    if (Transform* owner = OwnerTransform(*this))
        NotifyTransformChanged(*owner);
}

// ---- sampling one clip -------------------------------------------------------------------------------

void Animator::ReleaseSampling()
{
    // The bindings go first because they point into the clip set and the rig data, and the clip
    // set goes last. The pointers are cleared so that a second call doesn't free the same blocks
    // again.
    sampling.ReleaseControllerBindings();
    sampling.ReleaseRig();
    ReleaseSingleClipControllerDef(const_cast<ControllerDef*>(samplingDefinition), sampling.allocator);
    samplingDefinition = nullptr;
    ControllerRunData::Destroy(samplingMemory, sampling.allocator);
    samplingMemory = nullptr;
    FreeClipBindingSet(samplingClipSet, sampling.allocator);
    samplingClipSet = nullptr;
}

bool Animator::SampleClip(ClipAsset& clip, float time)
{
    // A legacy clip is played from its curves, never through an Animator.
    if (clip.IsLegacy())
        return false;
    AnimationControllerBase* asset = ResolveController();
    if (!asset)
        return false;
    // Each call starts from an empty sampling set. The early returns below free nothing
    // themselves; whatever they leave behind is released by the next call of ReleaseSampling.
    ReleaseSampling();
    CharacterRig* rigAsset = ResolveRig();
    if (!BuildRigBindings(rigAsset ? rigAsset->GetData() : nullptr, sampling, true))
        return false;
    const ControllerDef* base = asset->GetControllerDef(true);
    // The controller's parameter table and default values are passed on to the one-clip
    // definition, or null for both when the asset has no definition.
    samplingDefinition =
        BuildSingleClipControllerDef(clip, base ? base->parameterTable.Get() : nullptr,
                                     base ? base->defaultValues.Get() : nullptr, sampling.allocator);
    if (!samplingDefinition)
        return false;
    samplingMemory = ControllerRunData::Create(*samplingDefinition, sampling.allocator);
    const InstanceId id = clip.GetInstanceId();
    samplingClipSet = BuildClipBindingSet(&id, 1, samplingDefinition, sampling.allocator);
    if (!samplingMemory || !samplingClipSet)
        return false;
    BuildControllerBindings(samplingDefinition, *samplingClipSet, sampling);
    const RigDescription* rigData = sampling.rigData;
    if (!rigData || !IsHumanoidRig(*rigData) || !sampling.transformBindings)
        return false;
    if (clip.IsHumanoid())
        return SampleHumanoidClip(clip, time);
    // A clip without a body pose leaves the humanoid at its default pose; the
    // caller then samples the clip's curves itself.
    WriteDefaultHumanoidPose(sampling);
    return false;
}

void Animator::WriteSkeletonFromBodyPose(AnimatorBindingSet& set, const BodyPose& body)
{
    if (!set.rigData || !set.transformBindings || !set.rigData->skeleton.Get())
        return;
    const RigDescription& rigData = *set.rigData;
    PagedBlobAllocator temporary;
    SkeletonPose* pose = CreateSkeletonPose(*rigData.skeleton.Get(), temporary);
    // The skeleton is written only after a successful retarget, so a failure leaves the transforms
    // as they were. The scratch pose lives in a local allocator and is freed on either path.
    if (pose && RetargetBodyPoseToRig(rigData, body, IdentityTransform(), *pose, temporary))
        WriteSkeletonPose(*set.transformBindings, *pose, true);
    FreeSkeletonPose(pose, temporary);
    if (Transform* owner = OwnerTransform(*this))
        NotifyTransformChanged(*owner);
}

void Animator::WriteDefaultHumanoidPose(AnimatorBindingSet& set)
{
    if (!set.rigData || !set.rigData->humanoid.Get())
        return;
    const HumanoidDescription& humanoid = *set.rigData->humanoid.Get();
    const Skeleton* skeleton = humanoid.skeleton.Get();
    const SkeletonPose* rest = humanoid.defaultPose.Get();
    if (!skeleton || !rest)
        return;
    PagedBlobAllocator temporary;
    SkeletonPose* scratch[4] = {};
    for (SkeletonPose*& pose : scratch)
        pose = CreateSkeletonPose(*skeleton, temporary);
    // The retarget needs all four scratch poses, so if one is missing no pose is written. The loop
    // below still runs and frees those that were made.
    if (scratch[0] && scratch[1] && scratch[2] && scratch[3])
    {
        BodyPose body;
        RetargetSkeletonToBodyPose(humanoid, *rest, body, *scratch[0], *scratch[1], *scratch[2], *scratch[3],
                                   nullptr);
        WriteSkeletonFromBodyPose(set, body);
    }
    for (SkeletonPose* pose : scratch)
        FreeSkeletonPose(pose, temporary);
}

bool Animator::SampleHumanoidClip(ClipAsset& clip, float time)
{
    const ClipData* clipData = clip.GetClipData();
    const CurveData* curves = clipData ? clipData->curves.Get() : nullptr;
    RigEvaluationOutput* memory = sampling.evaluationMemory;
    const BoundOutputSet* outputs = sampling.bindings;
    const ValueArray* defaults = outputs ? outputs->defaults.values : nullptr;
    if (!curves || !memory || !memory->values || !memory->mask || !outputs || !defaults ||
        sampling.clipEntryCount == 0 || !sampling.clipEntries || !ClipCurveCountsFitStoredData(*curves, &clip))
        return false;
    // The sampling clip set was built from a single clip id, so the first entry is the one for
    // this clip. A stored count of 12 is used as it is; 0 or less falls back to the count computed
    // from the curves.
    const ClipBindingEntry& entry = sampling.clipEntries[0];
    const uint32_t count = entry.storedCurveCount > 0 ? uint32_t(entry.storedCurveCount)
                                                      : ClipData::CurveValueCount(*curves);
    PagedBlobAllocator temporary;
    StreamCache* cache = StreamCache::CreateForClip(*curves, count, temporary, &clip);
    ClipValueBuffer* samples = ClipValueBuffer::CreateForClip(*curves, temporary);
    const bool sampled = cache && samples;
    if (sampled)
    {
        SampleClipCurves(*curves, time, *cache, *samples);
        // The clip's values over the defaults, then the body pose into the
        // sampling memory and onto the rig.
        ClipSamplesToValues(*defaults, samples->values, entry.binding, AnimatorEvaluationContext{}.sampleWord,
                            *memory->values, *memory->mask, 1);
        BodyPose body;
        ClipData::BodyPoseFromValues(*clipData, samples->values, body);
        // Mirroring comes before the copy, so the sampling memory and the skeleton receive the
        // same mirrored pose.
        if (clipData->flags[ClipData::kMirror])
            BodyPose::Mirror(body);
        if (memory->bodyPose)
            BodyPose::Copy(*memory->bodyPose, body, false);
        WriteFloatOutputs(*outputs, *memory->values);
        WriteTransformOutputs(*outputs, *memory->values, nullptr);
        // The body pose is written after the plain transform outputs, so where both reach the same
        // bone the body pose prevails.
        WriteSkeletonFromBodyPose(sampling, body);
    }
    ClipValueBuffer::Destroy(samples, temporary);
    StreamCache::Destroy(cache, temporary);
    return sampled;
}
