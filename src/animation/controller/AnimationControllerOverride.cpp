/*
 * Answers every controller query by forwarding it to another controller, except for the clips,
 * where stored pairs swap single entries of that controller's list. Each query finds the
 * controller anew through ResolvedController, so no pointer to it is kept. The binding set over
 * the swapped clips is cached in m_RuntimeData, dropped by InvalidateRuntimeData and built again
 * when next asked for. A change of the controller or a clip arrives at OnDependencyMessage, which
 * drops the cache and then tells this override's own users, so changes climb through chained
 * overrides.
 */
#include "animation/controller/AnimationControllerOverride.h"

#include "animation/clips/ClipAssetBase.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "core/log/LogMessage.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <string>
#include <vector>

GANNET_DEFINE_TRANSFER_ENTRIES(AnimationControllerOverride)

namespace
{
const DynamicArray<InstanceId> s_NoClips(kControllerLinkCategory);

AnimationControllerOverride* AsOverride(SceneObject* object)
{
    return object && object->IsDerivedFrom(AnimationControllerOverride::GetClassTypeInfo())
               ? static_cast<AnimationControllerOverride*>(object)
               : nullptr;
}

AnimationControllerBase* AsController(SceneObject* object)
{
    return object && object->IsDerivedFrom(AnimationControllerBase::GetClassTypeInfo())
               ? static_cast<AnimationControllerBase*>(object)
               : nullptr;
}

// Id 0 and an id whose object cannot be had both count as gone.
bool Resolves(InstanceId id)
{
    return id != 0 && ObjectRef::Get(id) != nullptr;
}
} // namespace

AnimationControllerOverride::AnimationControllerOverride(MemoryCategory category, int32_t creationMode)
    : AnimationControllerBase(category, creationMode), m_Overrides(kControllerLinkCategory),
      m_EffectiveClips(kControllerLinkCategory)
{
}

AnimationControllerOverride::~AnimationControllerOverride()
{
    InvalidateRuntimeData();
}

// When the controller is itself an override, the whole chain must end in a real controller. With A
// -> B -> A, or with B naming nothing, A has no controller even though B exists.
AnimationControllerBase* AnimationControllerOverride::ResolvedController() const
{
    AnimationControllerBase* controller = m_Controller ? AsController(ObjectRef::Get(m_Controller)) : nullptr;
    // Stored data may chain overrides into a ring (or name the override
    // itself), which the forwarded queries would follow for ever: such a
    // chain counts as no controller.
    if (controller && AsOverride(controller) &&
        !ResolveBaseController(const_cast<AnimationControllerOverride*>(this)))
        return nullptr;
    return controller;
}

void AnimationControllerOverride::LinkToController()
{
    if (AnimationControllerBase* controller = ResolvedController())
    {
        // The controller's messages reach this override through the node's owner.
        m_Link.SetOwnerValue(GetInstanceId());
        controller->LinkUser(m_Link);
    }
}

void AnimationControllerOverride::SetController(InstanceId controller)
{
    // Refusing overrides here means that a chain of them can only come from stored data.
    if (SceneObject* object = ObjectRef::Get(controller); AsOverride(object))
    {
        const std::string text = std::string("The controller override '") + object->GetName() +
                                 "' cannot be the controller of the override '" + GetName() + "'";
        LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, this);
        return;
    }
    if (controller == m_Controller)
        return;
    // The node has to leave the old controller's users before the id changes, and the cache is
    // dropped before the users are told, so a user that asks back at once gets a set built for the
    // new controller.
    m_Link.Unlink();
    m_Controller = controller;
    LinkToController();
    InvalidateRuntimeData();
    NotifyUsers(kControllerModifiedMessage);
}

const DynamicArray<InstanceId>& AnimationControllerOverride::GetBaseClips() const
{
    AnimationControllerBase* controller = ResolvedController();
    // If the controller is an override too, this is its effective list, so the pairs here name
    // clips that its own pairs have already replaced.
    return controller ? controller->GetAnimationClips() : s_NoClips;
}

InstanceId AnimationControllerOverride::FindClipByName(const char* clipName) const
{
    if (!clipName)
        return 0;
    // The first clip of the name wins when several share it, and clips whose object is gone are
    // passed over.
    for (InstanceId clip : GetBaseClips())
    {
        SceneObject* object = ObjectRef::Get(clip);
        if (object && std::strcmp(object->GetName(), clipName) == 0)
            return clip;
    }
    return 0;
}

InstanceId AnimationControllerOverride::GetOverrideByName(const char* clipName, bool resolve) const
{
    const InstanceId clip = FindClipByName(clipName);
    if (!Resolves(clip))
        return 0;
    for (const ClipOverridePair& pair : m_Overrides)
    {
        if (pair.clip != clip)
            continue;
        // With the pair {10, 20} and clip 20 gone, the raw answer is still 20, while the resolved
        // one falls back to 10.
        if (!resolve)
            return pair.replacement;
        return Resolves(pair.replacement) ? pair.replacement : pair.clip;
    }
    return clip;
}

InstanceId AnimationControllerOverride::GetOverride(InstanceId clip, bool resolve) const
{
    // The lookup goes by the clip's name, not its id: a clip outside the controller's list gets
    // the answer of the listed clip with the same name.
    SceneObject* object = ObjectRef::Get(clip);
    return object ? GetOverrideByName(object->GetName(), resolve) : 0;
}

void AnimationControllerOverride::SetOverrideByName(const char* clipName, InstanceId overrideClip, bool invalidate)
{
    const InstanceId clip = FindClipByName(clipName);
    if (!Resolves(clip))
        return;
    bool replaced = false;
    for (ClipOverridePair& pair : m_Overrides)
    {
        if (pair.clip == clip)
        {
            // A replacement of 0 is stored like any other and the pair stays; resolved queries
            // then give the base clip.
            pair.replacement = overrideClip;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Overrides.PushBack({clip, overrideClip});
    // Without invalidate an already built set stays in use until ApplyOverrides or another change
    // drops it, which lets a caller set many pairs and rebuild once. The users are told either
    // way.
    if (invalidate)
        InvalidateRuntimeData();
    NotifyUsers(kControllerModifiedMessage);
}

void AnimationControllerOverride::SetOverride(InstanceId clip, InstanceId overrideClip, bool invalidate)
{
    if (SceneObject* object = ObjectRef::Get(clip))
        SetOverrideByName(object->GetName(), overrideClip, invalidate);
}

void AnimationControllerOverride::ApplyOverrides()
{
    InvalidateRuntimeData();
    NotifyUsers(kControllerModifiedMessage);
}

DynamicArray<InstanceId> AnimationControllerOverride::GetClipsWithRawOverrides() const
{
    DynamicArray<InstanceId> clips(kControllerLinkCategory);
    const DynamicArray<InstanceId>& base = GetBaseClips();
    clips.Reserve(base.size());
    for (InstanceId clip : base)
    {
        // For base clips {10, 11} and the pair {11, 0} this gives {10, 0}, where RefreshClipList
        // gives {10, 11}.
        InstanceId chosen = clip;
        for (const ClipOverridePair& pair : m_Overrides)
        {
            if (pair.clip == clip)
            {
                chosen = pair.replacement;
                break;
            }
        }
        clips.PushBack(chosen);
    }
    return clips;
}

const DynamicArray<InstanceId>& AnimationControllerOverride::RefreshClipList()
{
    // The list is refilled on each call, so iterators and element pointers from an earlier call
    // are lost. The base list is another object's, as ResolvedController never returns this
    // override, and freeing here cannot empty it.
    m_EffectiveClips.Free();
    const DynamicArray<InstanceId>& base = GetBaseClips();
    m_EffectiveClips.Reserve(base.size());
    for (InstanceId clip : base)
    {
        InstanceId chosen = clip;
        for (const ClipOverridePair& pair : m_Overrides)
        {
            if (pair.clip == clip)
            {
                chosen = Resolves(pair.replacement) ? pair.replacement : pair.clip;
                break;
            }
        }
        // Exactly one entry is added per base clip, so a position means the same slot in both
        // lists.
        m_EffectiveClips.PushBack(chosen);
    }
    return m_EffectiveClips;
}

void AnimationControllerOverride::InvalidateRuntimeData()
{
    // The allocator must be the one BuildRuntimeData used. Pointers handed out by GetRuntimeData
    // end here, and the reset to null makes the next request build again.
    FreeClipBindingSet(m_RuntimeData, GetHeapBlobAllocator());
    m_RuntimeData = nullptr;
}

void AnimationControllerOverride::BuildRuntimeData()
{
    InvalidateRuntimeData();
    AnimationControllerBase* controller = ResolvedController();
    const ControllerDef* definition = controller ? controller->GetControllerDef(true) : nullptr;
    if (!definition)
    {
        m_EffectiveClips.Free();
        return;
    }
    // The virtual call refreshes m_EffectiveClips, so the set is built over the present pairs and
    // not over an earlier list.
    const DynamicArray<InstanceId>& clips = GetAnimationClips();
    m_RuntimeData = BuildClipBindingSet(clips.begin(), clips.size(), definition, GetHeapBlobAllocator());
}

const ClipBindingSet* AnimationControllerOverride::GetRuntimeData()
{
    // Without a definition the result stays null, and each further call tries the build again.
    if (!m_RuntimeData)
        BuildRuntimeData();
    return m_RuntimeData;
}

const ControllerDef* AnimationControllerOverride::GetControllerDef(bool build)
{
    AnimationControllerBase* controller = ResolvedController();
    return controller ? controller->GetControllerDef(build) : nullptr;
}

const DynamicArray<InstanceId>& AnimationControllerOverride::GetBehaviourRefs()
{
    AnimationControllerBase* controller = ResolvedController();
    return controller ? controller->GetBehaviourRefs() : Super::GetBehaviourRefs();
}

const BehaviourLookup& AnimationControllerOverride::GetBehaviourLookup()
{
    AnimationControllerBase* controller = ResolvedController();
    return controller ? controller->GetBehaviourLookup() : Super::GetBehaviourLookup();
}

void AnimationControllerOverride::GetNameForId(int32_t id, String& out)
{
    if (AnimationControllerBase* controller = ResolvedController())
        controller->GetNameForId(id, out);
    else
        out.clear();
}

bool AnimationControllerOverride::GetControllerFlag()
{
    AnimationControllerBase* controller = ResolvedController();
    return controller && controller->GetControllerFlag();
}

void AnimationControllerOverride::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Transfer writes m_Controller without touching the link, so the node may still sit with an
    // earlier controller or with none.
    m_Link.Unlink();
    LinkToController();
    NotifyUsers(kControllerModifiedMessage);
    // A user told just above may already have asked for the set, in which case it is not built
    // twice.
    if (!m_RuntimeData)
        BuildRuntimeData();
}

void AnimationControllerOverride::AboutToDestroy()
{
    // Leaving the controller's users first keeps its messages from reaching an object that is
    // going away; the base then tells this override's users.
    m_Link.Unlink();
    Super::AboutToDestroy();
}

void AnimationControllerOverride::OnDependencyMessage(SceneObject* receiver, int32_t, MessageData*)
{
    if (AnimationControllerOverride* self = AsOverride(receiver))
    {
        // The cache goes before the users hear of it, or one that asks at once would get the
        // outdated set.
        self->InvalidateRuntimeData();
        self->NotifyUsers(kControllerModifiedMessage);
    }
}

AnimationControllerBase* ResolveBaseController(SceneObject* object)
{
    // Stored data may hold a ring of overrides: a revisited one ends the walk.
    std::vector<InstanceId> visited;
    SceneObject* reached = object;
    // For A -> B -> C with C no override, the walk notes A and B and returns C. An object that is
    // no override skips the loop and is returned itself if it is a controller.
    while (AnimationControllerOverride* step = AsOverride(reached))
    {
        for (InstanceId seen : visited)
        {
            if (seen == step->GetInstanceId())
                return nullptr;
        }
        visited.push_back(step->GetInstanceId());
        const InstanceId next = step->GetController();
        reached = next ? ObjectRef::Get(next) : nullptr;
        if (!reached)
            return nullptr;
    }
    return AsController(reached);
}

namespace
{
void InitOverrideClass()
{
    MessageRegistry& registry = GetMessageRegistry();
    const TypeInfo* type = AnimationControllerOverride::GetClassTypeInfo();
    // The override needs its own handler for the clip messages, because the base one only tells
    // the users and would leave the cached set in place.
    for (const MessageDescriptor* message : {&kControllerModifiedMessage, &kClipModifiedMessage, &kClipDestroyedMessage})
        registry.RegisterHandler(type, *message, &AnimationControllerOverride::OnDependencyMessage, nullptr);
}
} // namespace

void RegisterAnimationControllerOverrideClass()
{
    ClassRegistrationInfo info{kAnimationControllerOverrideClassId, "AnimationControllerOverride"};
    info.initHook = &InitOverrideClass;
    RegisterClass<AnimationControllerOverride>(info);
}
