/*
 * Ties an animated component's bindings to its life and to the assets they were made from.
 * Enabling or disabling it runs Clear and then RebuildBindings, while a message about a changed
 * rig, controller or clip runs Clear alone. Clear waits for running evaluation jobs before it
 * frees what they use, and during pose application it only marks itself pending, to be run by
 * EndPoseApplication. The class hooks install the message handlers, the checks on script state
 * methods and the script reload callback.
 */
#include "animation/animator/Animator.h"

#include "animation/animator/AnimatorUpdate.h"
#include "animation/animator/SkeletonHierarchy.h"
#include "animation/binding/BoundOutputs.h"

#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/definitions/StoredPoseBlobs.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigTables.h"
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/hash/Crc32.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptClasses.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptClassRecord.h"
#include "script/manager/ScriptManager.h"

GANNET_DEFINE_TRANSFER_ENTRIES(Animator)

namespace
{

AnimatorScriptClassSource g_ScriptClasses = nullptr;

// Indices in the animation script class block of the state messages' parameter classes.
constexpr uint32_t kAnimatorClassIndex = 2;
constexpr uint32_t kStateInfoClassIndex = 5;
constexpr uint32_t kNodeHandleClassIndex = 12;

// Gives null while no source is set, so the parameter lists built from it can hold null classes.
ScriptClass* ScriptClassAt(uint32_t index)
{
    return g_ScriptClasses ? g_ScriptClasses(index) : nullptr;
}

ScriptClass* ScriptIntegerClass()
{
    ScriptManager* manager = GetScriptManagerObject();
    return manager ? manager->GetCommonClasses().Int32() : nullptr;
}

// A method of another parameter count is kept as found; one of a listed count
// must match its classes.
ScriptMethodRef CheckParameters(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner,
                                ScriptClass* const* shortForm, int32_t shortCount, ScriptClass* const* longForm,
                                int32_t longCount)
{
    if (method.IsNull())
        return method;
    // The count picks the list: with lists of 3 and 4, a method of 3 parameters is checked against
    // the short one, and a mismatch returns an empty reference. A method of 2 parameters matches
    // neither count and comes back unchanged.
    const int32_t count = int32_t(GetScriptMethodParamCount(method.method));
    ScriptManager* manager = GetScriptManagerObject();
    if (count == shortCount)
        return ValidateMethodParameters(method, klass, shortForm, shortCount, owner, manager) ? method
                                                                                              : ScriptMethodRef{};
    if (count == longCount)
        return ValidateMethodParameters(method, klass, longForm, longCount, owner, manager) ? method
                                                                                            : ScriptMethodRef{};
    return method;
}

// The cast is unchecked. It relies on its callers: handlers registered for the Animator type, and
// the reload callback, which collects objects of that class.
Animator* AsAnimator(SceneObject* object)
{
    return static_cast<Animator*>(object);
}

void HandleTransformChanged(SceneObject* receiver, int32_t, MessageData* data)
{
    // Without message data the change bits are 0, and OnTransformChanged then copies nothing.
    AsAnimator(receiver)->OnTransformChanged(data ? uint32_t(data->value) : 0u);
}

void HandleAssetChanged(SceneObject* receiver, int32_t, MessageData*)
{
    AsAnimator(receiver)->Clear();
}

void HandleComponentAdded(SceneObject* receiver, int32_t, MessageData* data)
{
    AsAnimator(receiver)->OnComponentAdded(data ? reinterpret_cast<SceneObject*>(data->value) : nullptr);
}

// Drops the clips and controller bindings of the collected Animators when scripts reload; their
// rig side stays bound.
void OnScriptDomainReload()
{
    DynamicArray<SceneObject*> animators(kAnimatorListCategory);
    CollectObjectsOfClass(Animator::GetClassTypeInfo(), animators, false);
    for (SceneObject* object : animators)
        AsAnimator(object)->DropScriptBindings();
}

} // namespace

// ---- binding sets --------------------------------------------------------------------------------

void AnimatorBindingSet::ReleaseRig()
{
    // Rig data that is not owned belongs to someone else and is only forgotten below.
    if (ownsRigData)
        FreeGenericRigData(rigData, allocator);
    allocator.Deallocate(frameInput);
    RigEvaluationOutput::Destroy(evaluationMemory, allocator);
    allocator.Deallocate(frameOutput);
    HumanoidScratch::Destroy(workspace, allocator);
    DestroySkeletonTransformBinding(transformBindings, allocator);
    // Clear can run more than once, for instance from Deactivate and again from AboutToDestroy, so
    // no freed pointer may stay behind. OnTransformChanged also tests bound and frameOutput before
    // it writes the root.
    rigData = nullptr;
    frameInput = nullptr;
    evaluationMemory = nullptr;
    frameOutput = nullptr;
    workspace = nullptr;
    transformBindings = nullptr;
    blobSize = 0;
    ownsRigData = 0;
    bound = 0;
}

void AnimatorBindingSet::ReleaseControllerBindings()
{
    DestroyBoundOutputs(bindings, bindingAllocator);
    // The const_cast is confined to a set this object owns; a borrowed one is left untouched and
    // just dropped.
    if (ownsClipSet)
        FreeClipBindingSet(const_cast<ClipBindingSet*>(clipSet), bindingAllocator);
    bindingAllocator.Deallocate(clipEntries);
    bindings = nullptr;
    clipSet = nullptr;
    ownsClipSet = 0;
    clipEntries = nullptr;
    clipEntryCount = 0;
}

// ---- life ----------------------------------------------------------------------------------------

Animator::Animator(MemoryCategory category, int32_t creationMode)
    : GraphBehaviour(category, creationMode), recording(category)
{
}

// Does not go through Clear; the rig and controller bindings are given up earlier, in
// AboutToDestroy.
Animator::~Animator()
{
    clips.Free();
    controllerNodes.Free();
    firedEvents.Free();
    boundComponents.Free();
    ClearRenderers();
    ReleaseSampling();
}

void Animator::Reset()
{
    Super::Reset();
    cullPolicy = kRunAlways;
    moveByRootMotion = 0;
    tickMode = kScaledFrameTime;
    keepsHierarchy = 1;
}

void Animator::ReleaseLinks()
{
    assetLinks.Clear();
    controllerLink.Unlink();
    rigLink.Clear();
}

// Returns the Animator to its unbound state and leaves rebuilding to others. The order matters:
// listeners are told first, then running jobs are waited for, then their memory goes, and the
// asset links are cut last.
void Animator::Clear()
{
    if (busyFlags & kBusyApplyingPose)
    {
        // The assets that asked for this may free their data at once; the
        // bindings into it must go before anything reads them again.
        m_ClearPending = 1;
        return;
    }
    m_ClearPending = 0;
    InvokeEventCallbacks(kAnimatorClearedEvent);
    // Evaluation jobs may still be using the rig and clip data released below, so this wait has to
    // come first. A null group means there is nothing to wait for.
    if (evaluationFence.group)
        WaitForJobGroup(evaluationFence);
    ReleaseFrameOutputCopy();
    main.ReleaseRig();
    clips.Free();
    main.ReleaseControllerBindings();
    ClearNodes();
    hasStateCallbacks = 0;
    // The output is a weak handle, so the node may already be gone; the kind test is what makes
    // the downcast valid.
    if (GraphNode* node = output.Get())
        if (node->GetKind() == AnimationNode::kAnimationNodeKind)
            static_cast<AnimationNode*>(node)->ClearState();
    if (!IsAttached())
        DetachFromScheduler();
    ReleaseLinks();
}

void Animator::EndPoseApplication()
{
    // The busy bit must drop before the call, or Clear would see it, mark itself pending again and
    // free nothing.
    busyFlags &= ~uint32_t(kBusyApplyingPose);
    if (m_ClearPending)
        Clear();
}

// A narrower form of Clear: rig data, graph nodes and asset links stay, and no event is raised.
void Animator::DropScriptBindings()
{
    clips.Free();
    main.ReleaseControllerBindings();
}

void Animator::AboutToDestroy()
{
    ReleaseLinks();
    Clear();
    ReleaseOwnNode();
    // The watched renderers outlive it (their entities may go later): their
    // callbacks must not reach a destroyed Animator.
    ClearRenderers();
    Super::AboutToDestroy();
}

void Animator::Deactivate(int32_t mode)
{
    // If the base class detaches from the updater in here, DetachFromUpdater would rebuild the
    // bindings of an Animator that is being switched off. The flag holds that back.
    m_InEnabledUpdate = 1;
    Super::Deactivate(mode);
    m_InEnabledUpdate = 0;
    // The values the bindings wrote into the renderers' material properties
    // would otherwise stay on them with nothing left to animate them.
    for (InstanceId id : boundComponents)
    {
        // Ids are kept rather than pointers, so a component destroyed in the meantime resolves to
        // null and is skipped.
        SceneObject* object = ObjectRef::Get(id);
        if (object && object->IsDerivedFrom(Renderer::GetClassTypeInfo()))
            static_cast<Renderer*>(object)->ReleaseAnimatedProperties();
    }
    boundComponents.Free();
    Clear();
    ClearRenderers();
}

void Animator::WakeAfterLoad(int32_t mode)
{
    // Calls Component's version directly, then settles the enabled state itself, which also does
    // the first binding.
    Component::WakeAfterLoad(mode);
    UpdateEnabledState(mode);
}

void Animator::UpdateEnabledState(int32_t mode)
{
    // Attaching or detaching inside the base call would rebind once there and again below; with
    // the flag set, only the rebind below runs.
    m_InEnabledUpdate = 1;
    Behaviour::UpdateEnabledState(mode);
    m_InEnabledUpdate = 0;
    RebindAfterEnabledChange();
}

// Enabling or disabling through the switch reaches the Animator here.
void Animator::AttachToUpdater()
{
    Super::AttachToUpdater();
    if (!m_InEnabledUpdate)
        RebindAfterEnabledChange();
}

void Animator::DetachFromUpdater()
{
    Super::DetachFromUpdater();
    if (!m_InEnabledUpdate)
        RebindAfterEnabledChange();
}

void Animator::RebindAfterEnabledChange()
{
    // While a pose is applied Clear would merely postpone itself, and RebuildBindings would then
    // work over bindings still in use.
    if (busyFlags & kBusyApplyingPose)
        return;
    Clear();
    // Reset only after Clear, which reaches the output node through this handle to clear its
    // state.
    output = WeakHandle{};
    RebuildBindings();
    Entity* entity = GetEntity();
    if (entity && entity->IsEffectivelyActive())
        CollectAndRecomputeVisibility();
}

// Copies just the parts of the world transform named by the bits into the bound root. With only
// the position bit set, x, y and z of the translation change, its w is kept, and rotation and
// scale stay as they were.
void Animator::OnTransformChanged(uint32_t bits)
{
    // Only a bound Animator keeps a root to follow the entity with.
    if (!main.bound || !main.frameOutput)
        return;
    Entity* entity = GetEntity();
    Transform* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    if (!transform)
        return;
    TRSTransform& root = main.frameOutput->rootTransform;
    const bool moved = (bits & kTransformPositionChanged) != 0;
    const bool turned = (bits & kTransformRotationChanged) != 0;
    if (moved || turned)
    {
        Vector3 position;
        Quaternion rotation;
        if (moved && turned)
            transform->GetWorldPose(position, rotation);
        else if (moved)
            position = transform->GetWorldPosition();
        else
            rotation = transform->GetWorldRotation();
        if (moved)
            root.translation = Float3{position.x, position.y, position.z, root.translation.w};
        if (turned)
            root.rotation = Float4{rotation.x, rotation.y, rotation.z, rotation.w};
    }
    if (bits & kTransformScaleChanged)
    {
        const Vector3 scale = transform->GetApproxWorldScale();
        root.scale = Float3{scale.x, scale.y, scale.z, root.scale.w};
    }
}

namespace
{
// An id of zero, an object that is gone and an object of another class all give null, so callers
// need a single test.
template <class T> T* ResolveOfClass(InstanceId id)
{
    SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}
} // namespace

CharacterRig* Animator::ResolveRig() const
{
    return ResolveOfClass<CharacterRig>(rig);
}

AnimationControllerBase* Animator::ResolveController() const
{
    return ResolveOfClass<AnimationControllerBase>(controller);
}

// Falls back to the entity's own transform when there is no rig, no skeleton, an empty skeleton or
// no match below it. The result is null only if the entity or its transform is missing.
Transform* Animator::GetBindingRoot() const
{
    Entity* entity = GetEntity();
    Transform* own = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    const CharacterRig* asset = ResolveRig();
    const RigData* data = asset ? asset->GetData() : nullptr;
    const Skeleton* skeleton = data ? data->skeleton.Get() : nullptr;
    if (!own || !skeleton || skeleton->nodeCount == 0)
        return own;
    DynamicArray<uint32_t> nameIds(kAnimatorListCategory);
    // The name ids are built only when the hierarchy is not kept; otherwise the search receives
    // the empty array's data.
    if (!keepsHierarchy)
        BuildSkeletonNameIds(*asset, nameIds);
    Transform* found = FindSkeletonRootTransform(*skeleton, nameIds.data(), *own, keepsHierarchy != 0);
    return found ? found : own;
}

void Animator::SetMoveByRootMotion(bool on)
{
    moveByRootMotion = on ? 1 : 0;
}

void Animator::SetRootMotionOption(bool on)
{
    rootMotionOption = on ? 1 : 0;
}

void Animator::SetBindingSwitch(bool on)
{
    bindingSwitch = on ? 1 : 0;
}

void Animator::SetKeepsHierarchy(bool on)
{
    const uint8_t value = on ? 1 : 0;
    // Setting the same value again must not cost the bindings. A real change clears them, because
    // GetBindingRoot searches differently in each mode.
    if (value == keepsHierarchy)
        return;
    keepsHierarchy = value;
    Clear();
}

// ---- class ---------------------------------------------------------------------------------------

void SetAnimatorScriptClassSource(AnimatorScriptClassSource source)
{
    g_ScriptClasses = source;
}

ScriptMethodRef CheckStateMessageMethod(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    ScriptClass* const three[3] = {ScriptClassAt(kAnimatorClassIndex), ScriptClassAt(kStateInfoClassIndex),
                                   ScriptIntegerClass()};
    // Both forms share their first three classes; the longer one adds the node handle as fourth.
    ScriptClass* const four[4] = {three[0], three[1], three[2], ScriptClassAt(kNodeHandleClassIndex)};
    return CheckParameters(method, klass, owner, three, 3, four, 4);
}

ScriptMethodRef CheckStateMachineMessageMethod(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner)
{
    ScriptClass* const two[2] = {ScriptClassAt(kAnimatorClassIndex), ScriptIntegerClass()};
    ScriptClass* const three[3] = {two[0], two[1], ScriptClassAt(kNodeHandleClassIndex)};
    return CheckParameters(method, klass, owner, two, 2, three, 3);
}

void Animator::InitClass()
{
    MessageRegistry& messages = GetMessageRegistry();
    const TypeInfo* type = GetClassTypeInfo();
    messages.RegisterHandler(type, kTransformChangedMessage, &HandleTransformChanged, nullptr);
    messages.RegisterHandler(type, kRigChangedMessage, &HandleAssetChanged, nullptr);
    messages.RegisterHandler(type, kControllerModifiedMessage, &HandleAssetChanged, nullptr);
    messages.RegisterHandler(type, kClipModifiedMessage, &HandleAssetChanged, nullptr);
    messages.RegisterHandler(type, kClipDestroyedMessage, &HandleAssetChanged, nullptr);
    messages.RegisterHandler(type, kComponentAddedMessage, &HandleComponentAdded, nullptr);

    // The parameter, layer and state ids are CRC-32 hashes.
    BuildCrc32Table();
    // Stored animators that name their controller under the field's former name
    // still find it, and older rigs that stored their skeleton and default pose
    // under the humanoid's field names still read them.
    RegisterAnimatorFieldAlias();
    RegisterRigFormerFieldNames();

    // The first five entries take the state check and the rest the state machine check: first + 4
    // is the last of the former, first + 5 the first of the latter.
    for (int32_t entry = kScriptEntryFirstAnimation; entry <= kScriptEntryLastAnimation; ++entry)
        SetScriptEntryValidator(entry,
                                entry < kScriptEntryFirstAnimation + 5 ? &CheckStateMessageMethod
                                                                       : &CheckStateMachineMessageMethod,
                                nullptr);

    CallbackList& reload = GetEventCallbackLists().lists[kScriptDomainReloadEventList];
    // Unregistering first keeps a repeated InitClass from leaving the callback in the list twice.
    reload.Unregister(&OnScriptDomainReload);
    reload.Register(&OnScriptDomainReload, nullptr);
}

void Animator::CleanupClass()
{
    // Takes back the validators and the reload callback that InitClass installed, so neither is
    // called after the class is cleaned up.
    DestroyRigNameLists();
    GetEventCallbackLists().lists[kScriptDomainReloadEventList].Unregister(&OnScriptDomainReload);
    for (int32_t entry = kScriptEntryFirstAnimation; entry <= kScriptEntryLastAnimation; ++entry)
        SetScriptEntryValidator(entry, nullptr, nullptr);
}

Animator* CreateAnimator(MemoryCategory category, int32_t creationMode)
{
    return static_cast<Animator*>(ProduceObject<Animator>(category, creationMode));
}

void RegisterAnimatorClass()
{
    // A second call finds the class id taken and leaves the existing registration alone.
    if (FindTypeById(kAnimatorClassId))
        return;
    ClassRegistrationInfo info{kAnimatorClassId, "Animator", "Engine"};
    info.extraFlag = true;
    info.initHook = &Animator::InitClass;
    info.cleanupHook = &Animator::CleanupClass;
    RegisterClass<Animator>(info);
}
