#include "animation/controller/AnimationControllerBase.h"

#include "object/types/TypeRegistry.h"

MessageDescriptor kControllerModifiedMessage = {"ControllerModified", 0, kNoMessageId, nullptr, 0};

namespace
{
struct ControllerMessagesAtStartup
{
    ControllerMessagesAtStartup() { AddMessageDescriptor(&kControllerModifiedMessage); }
} s_ControllerMessagesAtStartup;

const DynamicArray<InstanceId> s_NoClips(kControllerLinkCategory);
} // namespace

AnimationControllerBase::AnimationControllerBase(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode), m_Users(kControllerLinkCategory), m_ClipLinks(kControllerLinkCategory)
{
}

const DynamicArray<InstanceId>& AnimationControllerBase::GetAnimationClips()
{
    return s_NoClips;
}

void AnimationControllerBase::ReleaseLinks()
{
    NotifyUsers(kControllerModifiedMessage);
    m_ClipLinks.Clear();
    m_Users.Clear();
}

void AnimationControllerBase::AboutToDestroy()
{
    ReleaseLinks();
    Super::AboutToDestroy();
}

void RegisterAnimationControllerBaseClass()
{
    RegisterClass<AnimationControllerBase>({kAnimationControllerBaseClassId, "AnimationControllerBase", "", true});
}
