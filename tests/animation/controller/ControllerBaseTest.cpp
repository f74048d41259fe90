/*
 * Exercises AnimationControllerBase through a small subclass whose clip ids are a public array the
 * tests fill by hand. A clip's message goes through Deliver to the controller that owns the link,
 * whose forwarding sends a controller message to its users; that one passes through Deliver again
 * and is recorded by owner value. Changes to the array have no effect on the links until
 * RebuildClipLinks is called. The recorded values are shared by all tests and emptied in SetUp.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "object/LinkMessageDelivery.h"

#include "../../object/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A controller over a plain clip list, with the base's own entries.
class ClipListController : public AnimationControllerBase
{
    GANNET_CLASS(ClipListController, AnimationControllerBase)
public:
    ClipListController(MemoryCategory category, int32_t mode)
        : AnimationControllerBase(category, mode), clips(kControllerLinkCategory)
    {
    }
    const DynamicArray<InstanceId>& GetAnimationClips() override { return clips; }
    DynamicArray<InstanceId> clips;
};
constexpr int32_t kClipListControllerId = 332;

void InitClipListControllerClass()
{
    // Runs as the init hook of the registration below. The forwarding is set up for this class's
    // own type info; without it a clip's message would end at the controller and the users would
    // hear nothing.
    AnimationControllerBase::ForwardClipMessages(ClipListController::GetClassTypeInfo());
}

// Link messages to a member partner are a user's, whose owner value is
// recorded; the others go to their owner objects as the player delivers them.
std::vector<int32_t>& UserMessages()
{
    static std::vector<int32_t> received;
    return received;
}
void Deliver(void* partner, bool partnerIsMember, int32_t message, const void* data)
{
    // A partner that is not a member is an object such as the controller, and its handler has to
    // run for the message to travel on to the users.
    if (!partnerIsMember)
    {
        DeliverLinkMessageToOwner(partner, partnerIsMember, message, data);
        return;
    }
    // Modified and destroyed clips both reach the users as this one message; other messages to a
    // member are dropped.
    if (message == kControllerModifiedMessage.id)
        UserMessages().push_back(static_cast<LinkMember*>(partner)->GetOwnerValue());
}

class ControllerBaseTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterAnimationControllerBaseClass();
        ClassRegistrationInfo info{kClipListControllerId, "ClipListController"};
        // The hook has to be in the info before RegisterClass is given it.
        info.initHook = &InitClipListControllerClass;
        RegisterClass<ClipListController>(info);
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        SetLinkMessageSender(&Deliver);
        UserMessages().clear();
        controller = MakeLoose<ClipListController>();
        for (int i = 0; i < 2; ++i)
            clip[i] = MakeLoose<ClipAsset>();
    }
    void TearDown() override
    {
        // The users are members of the fixture, so they leave the controller's list before the
        // base teardown runs.
        for (LinkMember& user : users)
            user.Unlink();
        EntityFixture::TearDown();
        SetLinkMessageSender(nullptr);
    }
    void AddUsers()
    {
        for (int i = 0; i < 2; ++i)
        {
            // User 0 gets -1 and user 1 gets -2, so a recorded {-2, -1} means that the user linked
            // last was told first.
            users[i].SetOwnerValue(-(i + 1));
            controller->LinkUser(users[i]);
        }
    }
    // Counts from the clip's side, to show that both ends of a link agree.
    static uint32_t Links(const ClipAsset* of) { return of->GetDependents().GetCount(); }

    ClipListController* controller = nullptr;
    ClipAsset* clip[2] = {};
    LinkMember users[2];
};
} // namespace

TEST_F(ControllerBaseTest, TheClassIsAnAbstractAssetWithEmptyLinks)
{
    const TypeInfo* type = FindTypeById(kAnimationControllerBaseClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->isAbstract);
    EXPECT_EQ(type->parent, Asset::GetClassTypeInfo());
    EXPECT_EQ(type->factory(MemoryCategory::Default, 0), nullptr);
    EXPECT_EQ(controller->GetUsers().GetCount(), 0u);
    EXPECT_EQ(controller->GetClipLinks().GetCount(), 0u);
    EXPECT_EQ(controller->GetControllerDef(true), nullptr);
    EXPECT_EQ(controller->GetClipSet(), nullptr);

    // The layout: one root field of the class's type around the asset's fields.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*controller, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    EXPECT_STREQ(root.Name(), kTransferRootFieldName);
    EXPECT_STREQ(root.TypeName(), "AnimationControllerBase");
    ASSERT_TRUE(root.FirstChild());
    EXPECT_STREQ(root.FirstChild().Name(), "m_Name");
    // The name is the only stored field: the subclass adds no transfer of its own, so its clip
    // list is not part of the layout.
    EXPECT_FALSE(root.FirstChild().NextSibling());
}

TEST_F(ControllerBaseTest, ClipLinksSkipMissingIdsAndFollowTheListOnEveryRebuild)
{
    // An offset far above the ids of the few objects made here, so that the id belongs to none of
    // them.
    const InstanceId missing = clip[1]->GetInstanceId() + 1000;
    // Of the five ids, 0 and the missing one are skipped. The rest give three links, two for clip
    // 0 and one for clip 1.
    for (InstanceId id : {clip[0]->GetInstanceId(), InstanceId(0), missing, clip[1]->GetInstanceId(),
                          clip[0]->GetInstanceId()})
        controller->clips.PushBack(id);
    controller->RebuildClipLinks();
    EXPECT_EQ(controller->GetClipLinks().GetCount(), 3u);
    EXPECT_EQ(Links(clip[0]), 2u) << "a clip listed twice is linked twice";
    EXPECT_EQ(Links(clip[1]), 1u);

    controller->RebuildClipLinks();
    EXPECT_EQ(controller->GetClipLinks().GetCount(), 3u) << "the old links go first";
    EXPECT_EQ(Links(clip[0]), 2u);

    DynamicArray<InstanceId> collected(MemoryCategory::Default);
    controller->CollectClipIds(collected);
    // Collecting copies the list as it stands, with 0 and the missing id among the five, so clip 1
    // keeps its position 3.
    ASSERT_EQ(collected.size(), controller->clips.size());
    EXPECT_EQ(collected.GetLabel(), kControllerLinkCategory) << "the source's category";
    EXPECT_EQ(collected[3], clip[1]->GetInstanceId());
}

TEST_F(ControllerBaseTest, ClipMessagesReachTheUsersAndReleasingTellsEachUserOnce)
{
    controller->clips.PushBack(clip[1]->GetInstanceId());
    controller->RebuildClipLinks();
    AddUsers();

    for (const MessageDescriptor* message : {&kClipModifiedMessage, &kClipDestroyedMessage})
    {
        // Emptied for each message, since the expected list holds the values of a single round.
        UserMessages().clear();
        clip[1]->NotifyDependents(*message);
        EXPECT_EQ(UserMessages(), (std::vector<int32_t>{-2, -1})) << message->name;
    }
    EXPECT_EQ(controller->GetClipLinks().GetCount(), 1u) << "the controller itself is unchanged";

    UserMessages().clear();
    controller->ReleaseLinks();
    EXPECT_EQ(UserMessages(), (std::vector<int32_t>{-2, -1})) << "last to first, once each";
    EXPECT_EQ(Links(clip[1]), 0u);
    EXPECT_EQ(controller->GetUsers().GetCount(), 0u);
    EXPECT_EQ(users[0].GetList(), nullptr);
}
