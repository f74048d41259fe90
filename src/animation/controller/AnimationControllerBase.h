#pragma once

#include "core/containers/LinkList.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/Asset.h"
#include "object/MessageRegistry.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <vector>

struct ControllerDef;
struct ClipBindingSet;

constexpr int32_t kAnimationControllerBaseClassId = 93;
// The controllers' link storage and clip lists.
constexpr MemoryCategory kControllerLinkCategory = MemoryCategory(68);

// Sent to a controller's users (its descriptor as the data) when it changes.
extern MessageDescriptor kControllerModifiedMessage;

// Which state scripts a state (by key) runs: entries stay in their stored order.
struct BehaviourLookupEntry
{
    uint32_t keyHash = 0;
    int32_t keyIndex = -1;
    uint32_t first = 0;
    uint32_t count = 0;
};
static_assert(sizeof(BehaviourLookupEntry) == 16);

struct BehaviourLookup
{
    std::vector<BehaviourLookupEntry> entries;
    DynamicArray<uint32_t> behaviourIndices{kControllerLinkCategory};
};

// The abstract base of controllers: an asset whose users (animators, other
// controllers) are told when it changes, and which joins the users of the
// clips it plays. It stores only the asset's own fields.
class AnimationControllerBase : public Asset
{
    GANNET_CLASS(AnimationControllerBase, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    AnimationControllerBase(MemoryCategory category, int32_t creationMode);

    // ---- the operations every controller answers ----------------------------------------------
    // The controller's definition, built on request when build is set; null
    // when it has none.
    virtual const ControllerDef* GetControllerDef(bool build)
    {
        (void)build;
        return nullptr;
    }
    // The binding of the controller's clips to its definition; null while not built.
    virtual const ClipBindingSet* GetClipSet() { return nullptr; }
    // The clips the controller plays, in its order.
    virtual const DynamicArray<InstanceId>& GetAnimationClips();
    // The state scripts' references and the lookup of the scripts per state.
    virtual const DynamicArray<InstanceId>& GetBehaviourRefs();
    virtual const BehaviourLookup& GetBehaviourLookup();
    // The name of one of its hashed ids (state, parameter), empty when unknown.
    virtual void GetNameForId(int32_t id, String& out)
    {
        (void)id;
        out.clear();
    }
    virtual bool GetControllerFlag() { return false; }
    // Drops the controller's content; the users are told and every link goes.
    virtual void Clear() { ReleaseLinks(); }
    // Links this controller into the users of every clip CollectClipIds gives
    // (found, else loaded; ids of nothing are skipped), the old links first removed.
    virtual void RebuildClipLinks();
    // The clips whose changes reach this controller, into out (passed empty).
    virtual void CollectClipIds(DynamicArray<InstanceId>& out);

    // A user's node joins the users; either side's end removes it.
    void LinkUser(LinkMember& node) { node.LinkTo(m_Users); }
    // Every user, last first, is sent the message.
    void NotifyUsers(const MessageDescriptor& message) { m_Users.SendMessage(message.id, &message); }
    // The users are told, then every clip and user link goes.
    void ReleaseLinks();
    void AboutToDestroy() override;

    const LinkList& GetUsers() const { return m_Users; }
    LinkList& GetClipLinks() { return m_ClipLinks; }

    // The handler of the clip messages (changed, destroyed) for controllers:
    // they reach the users as controller changes; the controller is unchanged.
    static void OnClipMessage(SceneObject* receiver, int32_t messageId, MessageData* data);
    // Registers OnClipMessage for the class's clip messages (a controller
    // class's init hook).
    static void ForwardClipMessages(const TypeInfo* type);

    // Only the asset's fields, under the class's own root type.
    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }

private:
    LinkList m_Users;
    LinkList m_ClipLinks;
};

void RegisterAnimationControllerBaseClass();
