/*
 * Exercises an override controller that sits in front of a base controller and swaps chosen clips
 * for others. The fixture gives each test a controller with three named clips, an override that
 * starts with no controller, and a linked user whose received messages show how often the override
 * reported a change. The first tests drive the setters, messages and destruction directly. The
 * later ones write the override out, read it back through three readers, and edit the stored bytes
 * to create controller links the setter refuses, so that lookups through chains and rings can be
 * checked.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerOverride.h"
#include "ControllerMessageSupport.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/AnimatorBlobAllocators.h"

#include "../../object/EntityTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// Adds nothing to Asset, because the tests identify clips by name and instance id alone.
class NamedClip : public Asset
{
    GANNET_CLASS(NamedClip, Asset)
public:
    using Asset::Asset;
};

// A controller with a fixed clip list and, when asked, a definition.
class ListController : public AnimationControllerBase
{
    GANNET_CLASS(ListController, AnimationControllerBase)
public:
    // The definition has one layer and no state machines, enough to be non-null and to build a
    // binding set from. The layer pointer is kept as well, because the destructor releases the
    // layer in a call of its own.
    ListController(MemoryCategory category, int32_t mode) : AnimationControllerBase(category, mode), clips(kControllerLinkCategory)
    {
        const LayerDef* layers[1] = {LayerDef::Create(0, 0, GetHeapBlobAllocator())};
        definition = ControllerDef::Create(1, layers, 0, nullptr, nullptr, nullptr, GetHeapBlobAllocator());
        layer = layers[0];
    }
    ~ListController() override
    {
        // Uses the member and not GetControllerDef(), which returns null while hasDefinition is
        // off and would leave the definition unreleased.
        ControllerDef::Destroy(definition, GetHeapBlobAllocator());
        GetHeapBlobAllocator().Deallocate(const_cast<LayerDef*>(layer));
    }
    // Turning hasDefinition off makes a live controller answer null without touching the
    // definition it owns.
    const ControllerDef* GetControllerDef(bool) override { return hasDefinition ? definition : nullptr; }
    ControllerDef* definition = nullptr;
    const LayerDef* layer = nullptr;
    const DynamicArray<InstanceId>& GetAnimationClips() override { return clips; }
    // Only id 7 has a name. Other ids write an empty string, so the caller's old text never
    // survives the call.
    void GetNameForId(int32_t id, String& out) override { out = id == 7 ? "Seven" : ""; }
    // True, so that a forwarded answer can be told from the false an override gives when it has no
    // controller.
    bool GetControllerFlag() override { return true; }
    DynamicArray<InstanceId> clips;
    bool hasDefinition = true;
};

constexpr int32_t kNamedClipId = 330;
constexpr int32_t kListControllerId = 331;


class ControllerOverrideTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<NamedClip>({kNamedClipId, "NamedClip"});
        // Registered, so that no class keeps the numbers another test's registry gave it.
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterAnimationControllerBaseClass();
        RegisterAnimationControllerOverrideClass();
        RegisterClass<ListController>({kListControllerId, "ListController"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The sender is in place and the old counts are gone before the first link is made, so
        // each test counts from zero.
        SetLinkMessageSender(&SendLinkMessage);
        Received().clear();
        controller = MakeLoose<ListController>();
        for (const char* name : {"Walk", "Run", "Jump"})
        {
            NamedClip* clip = MakeLoose<NamedClip>();
            clip->SetName(name);
            // The id goes into the fixture's list and the controller's list in the same order, so
            // clips[1] is "Run" in both.
            clips.push_back(clip->GetInstanceId());
            controller->clips.PushBack(clip->GetInstanceId());
        }
        override_ = MakeLoose<AnimationControllerOverride>();
        override_->SetName("Override");
        // Notified() looks up its count under this same value, so the two must change together.
        user.SetOwnerValue(-500);
        // Linked before a controller is set, so the first SetController in a test already counts
        // as one message.
        override_->LinkUser(user);
    }
    void TearDown() override
    {
        // The link is dropped while the override still exists. The sender is removed last, after
        // the base teardown, so messages sent during that teardown still find it.
        user.Unlink();
        EntityFixture::TearDown();
        SetLinkMessageSender(nullptr);
    }
    int Notified() { return Received()[-500]; }
    // The new clip is not added to the controller, so it can serve as a replacement but cannot be
    // found by name as a base clip.
    InstanceId NewClip(const char* name)
    {
        NamedClip* clip = MakeLoose<NamedClip>();
        clip->SetName(name);
        return clip->GetInstanceId();
    }

    ListController* controller = nullptr;
    AnimationControllerOverride* override_ = nullptr;
    // Ids of Walk, Run and Jump at indices 0, 1 and 2.
    std::vector<InstanceId> clips;
    LinkMember user;
};
} // namespace

TEST_F(ControllerOverrideTest, ClassAndControllerLink)
{
    const TypeInfo* type = FindTypeById(kAnimationControllerOverrideClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->parent->persistentClassId, kAnimationControllerBaseClassId);
    EXPECT_TRUE(FindTypeById(kAnimationControllerBaseClassId)->isAbstract);

    override_->SetController(controller->GetInstanceId());
    override_->SetController(controller->GetInstanceId());
    EXPECT_EQ(Notified(), 1) << "the same controller twice tells the users once";
    // The repeated call must not add a second link either, or one change in the controller would
    // reach the override twice.
    EXPECT_EQ(controller->GetUsers().GetCount(), 1u);

    // Forwarded queries; the controller's own change reaches the override's users.
    String name;
    override_->GetNameForId(7, name);
    EXPECT_STREQ(name.c_str(), "Seven");
    EXPECT_TRUE(override_->GetControllerFlag());
    EXPECT_NE(override_->GetControllerDef(true), nullptr);
    // The controller tells its users, the override is one of them and passes the message on, so
    // the count goes from 1 to 2.
    controller->NotifyUsers(kControllerModifiedMessage);
    EXPECT_EQ(Notified(), 2);

    // Without a controller every query answers empty.
    override_->SetController(0);
    // Clearing the controller also removes the override from its user list, and counts as a change
    // of its own.
    EXPECT_EQ(controller->GetUsers().GetCount(), 0u);
    EXPECT_EQ(Notified(), 3);
    // The string still holds "Seven" from the earlier query, so an empty result shows that the
    // override clears it instead of leaving it alone.
    override_->GetNameForId(7, name);
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(override_->GetControllerFlag());
    EXPECT_EQ(override_->GetControllerDef(true), nullptr);
    EXPECT_EQ(override_->GetBaseClips().size(), 0u);
}

TEST_F(ControllerOverrideTest, AnOverrideAsTheControllerIsRefused)
{
    override_->SetController(controller->GetInstanceId());
    AnimationControllerOverride* other = MakeLoose<AnimationControllerOverride>();
    other->SetName("Other");
    const int before = Notified();
    LogCapture log;
    // A refusal must have no side effects: the earlier controller stays, the users hear nothing,
    // and a single record names both objects.
    override_->SetController(other->GetInstanceId());
    EXPECT_EQ(override_->GetController(), controller->GetInstanceId());
    EXPECT_EQ(Notified(), before);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& record = LogCapture::Records()[0];
    EXPECT_NE(record.message.find("Other"), std::string::npos);
    EXPECT_NE(record.message.find("Override"), std::string::npos);
    // Tests one bit only, so other mode bits may be set as well.
    EXPECT_TRUE(record.mode & 1u);
    // The record points at the override that refused the link, not at the one that was offered.
    EXPECT_EQ(record.context, override_);
}

TEST_F(ControllerOverrideTest, PairsPerBaseClipAndTheirResolution)
{
    override_->SetController(controller->GetInstanceId());
    const int before = Notified();
    const InstanceId sprint = NewClip("Sprint");
    const InstanceId dash = NewClip("Dash");
    override_->SetOverrideByName("Run", sprint, true);
    // clips[1] is "Run", so this call by id meets the pair just made by name. It swaps sprint for
    // dash in that pair, and both calls notify, which gives before + 2.
    override_->SetOverride(clips[1], dash, false);
    ASSERT_EQ(override_->GetOverrides().size(), 1u) << "setting again replaces";
    EXPECT_EQ(override_->GetOverrides()[0].replacement, dash);
    EXPECT_EQ(Notified(), before + 2);

    override_->SetOverrideByName("Swim", sprint, true);
    EXPECT_EQ(override_->GetOverrides().size(), 1u) << "a name the controller lacks changes nothing";
    EXPECT_EQ(Notified(), before + 2);

    EXPECT_EQ(override_->GetOverrideByName("Walk", true), clips[0]) << "no pair: the clip itself";
    EXPECT_EQ(override_->GetOverride(clips[1], true), dash);
    // An unknown name gives 0, unlike a known clip without a pair, which gives the clip itself.
    EXPECT_EQ(override_->GetOverrideByName("Swim", true), 0);
    const DynamicArray<InstanceId>& list = override_->RefreshClipList();
    const std::vector<InstanceId> effective(list.begin(), list.end());
    // Only the middle entry changes, and the controller's order is kept: Walk, dash, Jump.
    EXPECT_EQ(effective, (std::vector<InstanceId>{clips[0], dash, clips[2]}));

    // A destroyed override clip: resolving reads give the base clip, the raw read the stale id.
    SceneObject* dashObject = FindLiveObject(dash);
    // Taken off the fixture's list first, because the pointer is dead after the next call and must
    // not be left there.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), dashObject));
    DestroySceneObject(dashObject);
    // The pair outlives its replacement. With true the dead id falls back to "Run", with false the
    // stored id comes back as it is.
    EXPECT_EQ(override_->GetOverrideByName("Run", true), clips[1]);
    EXPECT_EQ(override_->GetOverrideByName("Run", false), dash);
    const DynamicArray<InstanceId>& refreshed = override_->RefreshClipList();
    EXPECT_EQ(refreshed[1], clips[1]);
    DynamicArray<InstanceId> raw = override_->GetClipsWithRawOverrides();
    EXPECT_EQ(raw[1], dash);
    EXPECT_EQ(raw[0], clips[0]);
}

TEST_F(ControllerOverrideTest, MessagesAndWakeAfterLoad)
{
    // Stored with a controller but not linked: the wake links it and tells the users.
    override_->SetController(controller->GetInstanceId());
    override_->SetOverrideByName("Jump", NewClip("Leap"), true);
    const int before = Notified();
    // SetController has already linked the override here, so the wake must cope with an existing
    // link: still one user, and one message.
    override_->WakeAfterLoad(0);
    EXPECT_EQ(controller->GetUsers().GetCount(), 1u) << "linked once";
    EXPECT_EQ(Notified(), before + 1);
    EXPECT_EQ(override_->RefreshClipList().size(), 3u);
    const ClipBindingSet* built = override_->GetRuntimeData();
    ASSERT_NE(built, nullptr) << "the wake built the binding set";
    // Walk, Run and Leap in place of Jump make three effective clips.
    EXPECT_EQ(built->valueTable->targetCount, 3u) << "one target per effective clip";
    EXPECT_EQ(built->valueTable->maskCount, 1u);

    for (const MessageDescriptor* message : {&kControllerModifiedMessage, &kClipModifiedMessage, &kClipDestroyedMessage})
    {
        const int count = Notified();
        MessageData data;
        // Checked at the top of every pass, so the second and third passes also show that the
        // binding set is available after the message before them.
        ASSERT_NE(override_->GetRuntimeData(), nullptr);
        // Calls the handler directly, which proves its effect but not that it is registered. The
        // registry check below covers that.
        AnimationControllerOverride::OnDependencyMessage(override_, message->id, &data);
        EXPECT_EQ(Notified(), count + 1) << message->name;
        EXPECT_TRUE(GetMessageRegistry().HasHandler(override_->GetTypeInfo()->classIndex, message->id))
            << message->name;
    }

    // A controller without a definition (or none at all): the pairs stay.
    controller->hasDefinition = false;
    // Without a definition there is nothing to build from, so the earlier binding set must be gone
    // and not left in place.
    override_->BuildRuntimeData();
    EXPECT_EQ(override_->GetRuntimeData(), nullptr);
    EXPECT_EQ(override_->GetOverrides().size(), 1u);
    override_->SetController(0);
    override_->WakeAfterLoad(0);
    EXPECT_EQ(override_->GetOverrides().size(), 1u);
}

TEST_F(ControllerOverrideTest, DestroyingTheControllerTellsTheOverridesUsers)
{
    override_->SetController(controller->GetInstanceId());
    const int before = Notified();
    // The cast gives std::find the element type of the list. As with the clip above, the entry
    // goes before the object does.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), static_cast<SceneObject*>(controller)));
    DestroySceneObject(controller);
    EXPECT_EQ(Notified(), before + 1);
    // The override itself lives on, but its controller can no longer be resolved, so the answer is
    // null and not a dangling pointer.
    EXPECT_EQ(ResolveBaseController(override_), nullptr);
}

namespace
{
// One override in its stored forms. The tree goes with the native bytes, and the mirrored bytes
// are for the swapping reader.
struct OverrideImage
{
    std::vector<uint8_t> native;
    std::vector<uint8_t> mirrored;
    LayoutTree tree{MemoryCategory::Default};
};

void Store(AnimationControllerOverride& source, OverrideImage& image)
{
    image.native = WriteWith<BinaryWriter>([&](BinaryWriter& w) { source.TransferWrite(w); });
    image.mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { source.Transfer(w); });
    BuildLayoutTree(source, image.tree, 0);
}

// Pass 0 reads the native bytes directly, pass 1 the mirrored bytes with swapping, and any other
// pass the native bytes guided by the layout tree. False means that the reader reported an error.
bool Load(AnimationControllerOverride& into, const OverrideImage& image, int pass)
{
    DynamicArray<uint8_t> bytes = ToArray(pass == 1 ? image.mirrored : image.native);
    ByteArrayBlockSource source(bytes);
    if (pass == 0)
    {
        BinaryReader reader(0);
        reader.Init(&source, 0, bytes.size());
        into.TransferRead(reader);
        return !reader.HasError();
    }
    if (pass == 1)
    {
        SwappedBinaryReader reader(kTransferSwapBytes);
        reader.Init(&source, 0, bytes.size());
        into.TransferReadSwapped(reader);
        return !reader.HasError();
    }
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&image.tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    into.TransferLayoutTreeRead(reader);
    return !reader.HasError();
}

// Gives an override a controller link the setter would refuse, as damaged
// stored data could: the donor's stored form with its controller id replaced.
void LoadControllerLink(AnimationControllerOverride& into, InstanceId donorController, InstanceId link)
{
    // Built on the stack and not through MakeLoose, so the fixture does not track it, and
    // AboutToDestroy is called by hand at the end.
    AnimationControllerOverride donor(MemoryCategory::Default, 0);
    donor.SetController(donorController);
    OverrideImage image;
    Store(donor, image);
    // Tries every byte offset, since the place of the id is not known here. The bound keeps the
    // four-byte read inside the data: with 20 bytes the last offset is 16. Only the first match is
    // replaced.
    for (size_t i = 0; i + 4 <= image.native.size(); ++i)
    {
        InstanceId at;
        // Copied with memcpy because an arbitrary offset need not be aligned for an InstanceId.
        std::memcpy(&at, &image.native[i], 4);
        if (at == donorController)
        {
            std::memcpy(&image.native[i], &link, 4);
            break;
        }
    }
    // Pass 0 reads only the native bytes, so the mirrored bytes and the tree may keep the old id.
    ASSERT_TRUE(Load(into, image, 0));
    // Confirms that the replaced bytes were the controller link, and not an equal value elsewhere
    // in the data.
    ASSERT_EQ(into.GetController(), link);
    donor.AboutToDestroy();
}

// Notes each id in the order it is visited, then shifts it by 1000. An id of 0 is noted too but
// stays 0, so an empty reference does not turn into an object id.
class RecordingRemap final : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id == 0 ? 0 : id + 1000;
    }
    std::vector<InstanceId> seen;
};
} // namespace

TEST_F(ControllerOverrideTest, StoredFormInEveryPassAndTheRemapper)
{
    override_->SetController(controller->GetInstanceId());
    const InstanceId sprint = NewClip("Sprint");
    override_->SetOverrideByName("Run", sprint, true);
    // A replacement of 0 still makes a pair, so two pairs are stored, in the order they were set:
    // Run, then Walk.
    override_->SetOverrideByName("Walk", 0, true);
    OverrideImage image;
    Store(*override_, image);
    EXPECT_TRUE(LayoutTree::FindByPath(LayoutTreeIterator(&image.tree, 0), "m_Clips"));
    EXPECT_TRUE(LayoutTree::FindByPath(LayoutTreeIterator(&image.tree, 0), "m_Controller"));
    for (int pass : {0, 1, 2})
    {
        // A fresh object for each pass, so values read by one pass cannot hide a failure in the
        // next.
        AnimationControllerOverride* read = MakeLoose<AnimationControllerOverride>();
        ASSERT_TRUE(Load(*read, image, pass)) << pass;
        EXPECT_STREQ(read->GetName(), "Override") << pass;
        EXPECT_EQ(read->GetController(), controller->GetInstanceId()) << pass;
        ASSERT_EQ(read->GetOverrides().size(), 2u) << pass;
        EXPECT_EQ(read->GetOverrides()[0].clip, clips[1]) << pass;
        EXPECT_EQ(read->GetOverrides()[0].replacement, sprint) << pass;
        EXPECT_EQ(read->GetOverrides()[1].clip, clips[0]) << pass;
        EXPECT_EQ(read->GetOverrides()[1].replacement, 0) << pass;
    }

    RecordingRemap remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    override_->TransferReferences(remapper);
    // The controller is visited first, then each pair as clip and replacement. The 0 at the end is
    // the replacement of Walk.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{controller->GetInstanceId(), clips[1], sprint, clips[0], 0}));
    // The remapped ids are written back into the override, not just reported to the function.
    EXPECT_EQ(override_->GetController(), controller->GetInstanceId() + 1000);
    EXPECT_EQ(override_->GetOverrides()[0].replacement, sprint + 1000);
}

TEST_F(ControllerOverrideTest, ResolveBaseControllerFollowsOverridesAndStopsAtARing)
{
    AnimationControllerOverride* outer = MakeLoose<AnimationControllerOverride>();
    AnimationControllerOverride* second = MakeLoose<AnimationControllerOverride>();
    override_->SetController(controller->GetInstanceId());
    outer->SetController(override_->GetInstanceId());
    EXPECT_EQ(outer->GetController(), 0) << "the setter refuses an override";
    EXPECT_EQ(ResolveBaseController(nullptr), nullptr);
    EXPECT_EQ(ResolveBaseController(controller), controller);
    EXPECT_EQ(ResolveBaseController(override_), controller);
    EXPECT_EQ(ResolveBaseController(outer), nullptr) << "a link of 0";

    // Together with the next line this makes the chain outer, second, override_, controller. The
    // last step is the ordinary link set above.
    LoadControllerLink(*outer, controller->GetInstanceId(), second->GetInstanceId());
    LoadControllerLink(*second, controller->GetInstanceId(), override_->GetInstanceId());
    EXPECT_EQ(ResolveBaseController(outer), controller) << "through two overrides";

    // A ring of overrides ends with null instead of looping.
    LoadControllerLink(*second, controller->GetInstanceId(), outer->GetInstanceId());
    // outer still names second from before, so the new link from second back to outer closes the
    // ring.
    EXPECT_EQ(ResolveBaseController(outer), nullptr);
    EXPECT_EQ(ResolveBaseController(second), nullptr);
    // The shortest ring: an override that names itself.
    LoadControllerLink(*second, controller->GetInstanceId(), second->GetInstanceId());
    EXPECT_EQ(ResolveBaseController(second), nullptr);
}

TEST_F(ControllerOverrideTest, ARingOfStoredOverridesAnswersAsNoController)
{
    AnimationControllerOverride* second = MakeLoose<AnimationControllerOverride>();
    override_->SetController(controller->GetInstanceId());
    override_->SetOverrideByName("Run", NewClip("Sprint"), true);
    // Through a chain the queries reach the controller.
    LoadControllerLink(*second, controller->GetInstanceId(), override_->GetInstanceId());
    // second has no clips of its own. The three come from the controller, by way of override_.
    EXPECT_EQ(second->GetBaseClips().size(), 3u);
    EXPECT_TRUE(second->GetControllerFlag());
    // Naming itself, or a ring of two: no controller, and no endless forwarding.
    for (AnimationControllerOverride* target : {second, override_})
    {
        LoadControllerLink(*second, controller->GetInstanceId(), target->GetInstanceId());
        if (target == override_)
            LoadControllerLink(*override_, controller->GetInstanceId(), second->GetInstanceId());
        EXPECT_EQ(second->GetBaseClips().size(), 0u);
        EXPECT_EQ(second->RefreshClipList().size(), 0u);
        EXPECT_FALSE(second->GetControllerFlag());
        EXPECT_EQ(second->GetControllerDef(true), nullptr);
        // With no base clips the name "Run" matches nothing, so the answer is 0, as for an unknown
        // name.
        EXPECT_EQ(second->GetOverrideByName("Run", true), 0);
        String name;
        second->GetNameForId(7, name);
        EXPECT_TRUE(name.empty());
        // Nothing is checked afterwards: the wake only has to return, although the ring is still
        // in place.
        second->WakeAfterLoad(0);
    }
}
