/*
 * Keeps a controller linked on two sides: it joins the user lists of its clips, and it holds a
 * list of its own users. A clip's message arrives at OnClipMessage, which tells the users that the
 * controller changed. RebuildClipLinks makes the clip side from what CollectClipIds gives, and
 * ReleaseLinks takes both sides down, also on destruction. The query methods give shared empty
 * answers that subclasses replace.
 */
#include "animation/controller/AnimationControllerBase.h"

#include "animation/clips/ClipAssetBase.h"
#include "object/types/TypeRegistry.h"

// NotifyUsers reads the id from this object at each send and passes its address as the data. It is
// defined above the startup object so that it is initialised before it is registered.
MessageDescriptor kControllerModifiedMessage = {"ControllerModified", 0, kNoMessageId, nullptr, 0};

GANNET_DEFINE_TRANSFER_ENTRIES(AnimationControllerBase)

namespace
{
struct ControllerMessagesAtStartup
{
    ControllerMessagesAtStartup() { AddMessageDescriptor(&kControllerModifiedMessage); }
} s_ControllerMessagesAtStartup;

// The getters return references, so their empty answers must outlive the call.
const DynamicArray<InstanceId> s_NoClips(kControllerLinkCategory);
const BehaviourLookup s_NoBehaviourLookup;

ClipAssetBase* AsClip(SceneObject* object)
{
    return object && object->IsDerivedFrom(ClipAssetBase::GetClassTypeInfo()) ? static_cast<ClipAssetBase*>(object)
                                                                              : nullptr;
}
} // namespace

AnimationControllerBase::AnimationControllerBase(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_Users(kControllerLinkCategory), m_ClipLinks(kControllerLinkCategory)
{
}

const DynamicArray<InstanceId>& AnimationControllerBase::GetAnimationClips()
{
    return s_NoClips;
}

const DynamicArray<InstanceId>& AnimationControllerBase::GetBehaviourRefs()
{
    return s_NoClips;
}

const BehaviourLookup& AnimationControllerBase::GetBehaviourLookup()
{
    return s_NoBehaviourLookup;
}

void AnimationControllerBase::CollectClipIds(DynamicArray<InstanceId>& out)
{
    const DynamicArray<InstanceId>& clips = GetAnimationClips();
    // out must not be the list GetAnimationClips returned, since it is freed before the copy.
    out.Free();
    out.SetLabel(clips.GetLabel());
    out.Reserve(clips.size());
    for (InstanceId id : clips)
        out.PushBack(id);
}

void AnimationControllerBase::RebuildClipLinks()
{
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    CollectClipIds(ids);
    // Without this a clip no longer in the list would still reach the controller.
    m_ClipLinks.Clear();
    // A clip's messages reach this controller through the list's owner.
    m_ClipLinks.SetOwnerValue(GetInstanceId());
    for (InstanceId id : ids)
    {
        if (id == 0)
            continue;
        if (ClipAssetBase* clip = AsClip(ObjectRef::Get(id)))
            clip->LinkDependent(m_ClipLinks);
    }
}

void AnimationControllerBase::ReleaseLinks()
{
    // Telling comes first: once m_Users is cleared nobody is left to reach.
    NotifyUsers(kControllerModifiedMessage);
    m_ClipLinks.Clear();
    m_Users.Clear();
}

void AnimationControllerBase::AboutToDestroy()
{
    ReleaseLinks();
    Super::AboutToDestroy();
}

void AnimationControllerBase::OnClipMessage(SceneObject* receiver, int32_t, MessageData*)
{
    // A receiver that is null or no controller is ignored.
    if (receiver && receiver->IsDerivedFrom(AnimationControllerBase::GetClassTypeInfo()))
        static_cast<AnimationControllerBase*>(receiver)->NotifyUsers(kControllerModifiedMessage);
}

void AnimationControllerBase::ForwardClipMessages(const TypeInfo* type)
{
    MessageRegistry& registry = GetMessageRegistry();
    for (const MessageDescriptor* message : {&kClipModifiedMessage, &kClipDestroyedMessage})
        registry.RegisterHandler(type, *message, &AnimationControllerBase::OnClipMessage, nullptr);
}

void RegisterAnimationControllerBaseClass()
{
    RegisterClass<AnimationControllerBase>({kAnimationControllerBaseClassId, "AnimationControllerBase", "", true});
}
