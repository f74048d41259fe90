#pragma once

#include "core/containers/LinkList.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/Asset.h"
#include "object/MessageRegistry.h"

#include <cstdint>

struct ControllerDef;

constexpr int32_t kAnimationControllerBaseClassId = 93;
// The controllers' link storage and clip lists.
constexpr MemoryCategory kControllerLinkCategory = MemoryCategory(68);

// Sent to a controller's users (its descriptor as the data) when it changes.
extern MessageDescriptor kControllerModifiedMessage;

// The abstract base of controllers: an asset whose users (animators, other
// controllers) are told when it changes, and which joins the users of the
// clips it plays.
class AnimationControllerBase : public Asset
{
    GANNET_CLASS(AnimationControllerBase, Asset)
public:
    AnimationControllerBase(MemoryCategory category, int32_t creationMode);

    // The controller's definition, built on request when build is set; null
    // when it has none.
    virtual const ControllerDef* GetControllerDef(bool build)
    {
        (void)build;
        return nullptr;
    }
    // The clips the controller plays, in its order.
    virtual const DynamicArray<InstanceId>& GetAnimationClips();
    // The name of one of its hashed ids (state, parameter), empty when unknown.
    virtual void GetNameForId(int32_t id, String& out)
    {
        (void)id;
        out.clear();
    }
    virtual bool GetControllerFlag() { return false; }

    // A user's node joins the users; either side's end removes it.
    void LinkUser(LinkMember& node) { node.LinkTo(m_Users); }
    // Every user, last first, is sent the message.
    void NotifyUsers(const MessageDescriptor& message) { m_Users.SendMessage(message.id, &message); }
    // The users are told, then every clip and user link goes.
    void ReleaseLinks();
    void AboutToDestroy() override;

    const LinkList& GetUsers() const { return m_Users; }
    LinkList& GetClipLinks() { return m_ClipLinks; }

private:
    LinkList m_Users;
    LinkList m_ClipLinks;
};

void RegisterAnimationControllerBaseClass();
