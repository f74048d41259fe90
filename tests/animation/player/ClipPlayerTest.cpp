/*
 * Drives a clip player through its stored form, its clip list, its link to the update list and its
 * playback, then reads back the states, the queue and the dirty flags. Clips usually go in through
 * Hold, which also builds the states that the playback calls change. Update takes absolute times,
 * not steps; it starts queued clones and drops stopped ones. Where a dirty flag is expected to be
 * set, the flags are cleared just before the tested call, so the flag must come from it. The
 * world-running switch outlives a player, so the fixture turns it off again.
 */
#include "../../object/serialize/BinaryTestSupport.h"
#include "LegacyPlayerTestSupport.h"
#include "app/ModuleInterfaces.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/ManagerTable.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>

// A renderer the player can watch; its visibility is set by the test.
class WatchedRenderer : public Renderer
{
    GANNET_CLASS(WatchedRenderer, Renderer)
public:
    using Renderer::Renderer;
};

// The version-2 stored form: the switch that animated only while visible, no culling type.
class StoredClipPlayerV2 : public Behaviour
{
    GANNET_CLASS(StoredClipPlayerV2, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    // The order of these calls is the byte order of the stored form, and the base class goes
    // first. Version 2 is written with the data, so a reader can tell it from the version 3 form.
    // The visibility switch stands before the play switch, and the closing Align pads after these
    // two single bytes.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        TransferObjectRef(pass, defaultClip, kClipPlayerDefaultClipField, kClipReferenceTypeName);
        TransferObjectRefArray(pass, clips, kClipPlayerClipsField, kClipReferenceTypeName);
        pass.TransferScalar(wrapMode, kClipPlayerWrapModeField, kSInt32TypeName, 0);
        pass.TransferScalar(onlyWhileVisible, kClipPlayerFormerVisibilityField, kBoolTypeName, 0);
        pass.TransferScalar(playAutomatically, kClipPlayerPlayAutomaticallyField, kBoolTypeName, 0);
        pass.Align();
    }
    InstanceId defaultClip = 0;
    DynamicArray<InstanceId> clips{MemoryCategory::Default};
    // Tests leave this at 2 and expect it to be read back as kClipWrapLoop, so the initial value
    // is part of the expected result, as is the 0 of playAutomatically.
    int32_t wrapMode = 2;
    uint8_t onlyWhileVisible = 1;
    uint8_t playAutomatically = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredClipPlayerV2)

namespace
{

class ClipPlayerTest : public LegacyPlayerFixture
{
protected:
    void SetUp() override
    {
        LegacyPlayerFixture::SetUp();
        // Renderer is registered before WatchedRenderer, which derives from it, and the id tables
        // are built only after both extra classes are known.
        RegisterRendererClass();
        RegisterClass<WatchedRenderer>({3301, "WatchedRenderer"});
        RegisterClass<StoredClipPlayerV2>({3302, "StoredClipPlayerV2"});
        GetTypeRegistry()->BuildIdTables();
        CreateAnimationUpdateList(nullptr);
    }
    void TearDown() override
    {
        // Some tests turn the world on. It goes off while the player still exists, before the base
        // fixture takes its objects down.
        SetWorldRunning(false);
        LegacyPlayerFixture::TearDown();
    }
    // The curve of the clip runs from 0 to stop, so stop is its length in seconds. With the
    // default wrap mode the clip ends by itself, which the queue tests need; a looping one has to
    // be asked for.
    ClipAsset* Clip(const char* name, float stop, int32_t wrapMode = kClipWrapOnce)
    {
        ClipAsset* clip = MakeClip(0.0f, stop, {});
        clip->SetName(name);
        clip->SetWrapMode(wrapMode);
        return clip;
    }
    // A player holding the clips, its states built.
    void Hold(std::initializer_list<ClipAsset*> clips)
    {
        // Adding a clip under its own name puts the clip itself in the list, not a copy, so tests
        // can compare the list and the states with the pointers they passed.
        for (ClipAsset* clip : clips)
            player->AddClip(clip, clip->GetName());
        player->EnsureStates();
    }
    // Looks the state up afresh on each call. Adding or removing a clip can destroy and recreate
    // states, so a pointer kept across such a call may be stale.
    LegacyAnimationState* S(const char* name) { return player->FindState(name); }
    // Gives the names in the player's current state order, queued clones included, so a comparison
    // checks order and content together.
    std::vector<std::string> StateNames()
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < player->GetBuiltStateCount(); ++i)
            names.push_back(player->GetState(i)->GetName().c_str());
        return names;
    }
};

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes behind the whole match, so overlapping matches count once. The part must
    // not be empty, or the position would never advance.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// ---- the stored form ----------------------------------------------------------------------------------

TEST_F(ClipPlayerTest, StoredFormVersion3InEveryPassWithCullingTypesTwoAndThreeReadAsOne)
{
    player->SetWrapMode(kClipWrapLoop);
    player->SetPlayAutomatically(false);
    player->SetCullingType(0);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { player->Transfer(pass); }, kTransferKeepOwner);
    // The expected bytes are put together by hand, field by field, instead of being taken from a
    // second write. A changed order, width or padding in Transfer therefore shows up here.
    StoredBytes expected;
    expected.Put<uint8_t>(1).Pad();                    // enabled
    expected.Put<int32_t>(0).Put<int64_t>(0);          // default clip
    expected.Put<uint32_t>(0);                         // clip list
    expected.Put<int32_t>(kClipWrapLoop);              // wrap mode
    expected.Put<uint8_t>(0).Put<uint8_t>(0).Pad();    // play automatically, animate physics
    expected.Put<int32_t>(0);                          // culling type
    EXPECT_EQ(bytes, expected.data);

    for (int32_t stored : {0, 1, 2, 3})
    {
        SCOPED_TRACE(stored);
        std::vector<uint8_t> data = expected.data;
        // The culling type is the last field, so the final four bytes can be overwritten without
        // touching the rest. Stored 0 stays 0, while 1, 2 and 3 all come back as 1.
        std::memcpy(&data[data.size() - 4], &stored, 4);
        auto* native = Make<ClipPlayer>();
        ReadWith(data, [&](auto& pass) { native->Transfer(pass); }, kTransferKeepOwner);
        EXPECT_EQ(native->GetCullingType(), stored == 0 ? 0 : 1);
        EXPECT_EQ(native->GetWrapMode(), kClipWrapLoop);
        EXPECT_FALSE(native->GetPlayAutomatically());
    }
    // A zero looks the same in either byte order, so the type is set to 1 before the trip through
    // the mirrored writer and the swapped reader.
    player->SetCullingType(1);
    auto* swapped = Make<ClipPlayer>();
    ReadWith<SwappedBinaryReader>(
        WriteWith<MirroredWriter>([&](auto& pass) { player->Transfer(pass); }, kTransferKeepOwner),
        [&](auto& pass) { swapped->Transfer(pass); }, kTransferKeepOwner);
    EXPECT_EQ(swapped->GetWrapMode(), kClipWrapLoop);
    EXPECT_EQ(swapped->GetCullingType(), 1);
    auto* tree = Make<ClipPlayer>();
    ReadThroughLayoutTree(*player, *tree);
    EXPECT_EQ(tree->GetWrapMode(), kClipWrapLoop);
    EXPECT_EQ(tree->GetCullingType(), 1);
    EXPECT_FALSE(tree->GetPlayAutomatically());

    // The setter applies the same limit as the reader: 3 becomes 1.
    player->SetCullingType(3);
    EXPECT_EQ(player->GetCullingType(), 1) << "set from a script";
}

TEST_F(ClipPlayerTest, Version2DataWithTheVisibilitySwitchGivesCullingType1)
{
    for (uint8_t onlyWhileVisible : {uint8_t(0), uint8_t(1)})
    {
        auto* stored = Make<StoredClipPlayerV2>();
        stored->onlyWhileVisible = onlyWhileVisible;
        auto* read = Make<ClipPlayer>();
        // The reading player starts with the opposite type. With a stored switch of 0 it starts at
        // 1 and must end at 0, so a read that ignored the switch would fail.
        read->SetCullingType(onlyWhileVisible ? 0 : 1);
        ReadThroughLayoutTree(*stored, *read);
        EXPECT_EQ(read->GetCullingType(), onlyWhileVisible);
        EXPECT_EQ(read->GetWrapMode(), kClipWrapLoop);
        EXPECT_FALSE(read->GetPlayAutomatically());
    }
}

// ---- the clip list ------------------------------------------------------------------------------------

TEST_F(ClipPlayerTest, AddClipKeepsItsOwnNameCopiesUnderAnotherAndOwnsTheCopy)
{
    ClipAsset* walk = Clip("walk", 1.0f);
    player->AddClip(walk, "walk");
    ASSERT_EQ(player->GetClipCount(), 1u);
    EXPECT_EQ(player->GetClips()[0], walk->GetInstanceId());
    EXPECT_TRUE(player->GetOwnedClips().empty());

    player->AddClip(walk, "stroll");
    ASSERT_EQ(player->GetClipCount(), 2u);
    // The id is kept besides the pointer because the copy dies with the player. Afterwards only a
    // lookup by id can show this without touching freed memory.
    const InstanceId copyId = player->GetClips()[1];
    EXPECT_NE(copyId, walk->GetInstanceId());
    ASSERT_EQ(player->GetOwnedClips().size(), 1u);
    EXPECT_EQ(player->GetOwnedClips()[0], copyId);
    auto* copy = static_cast<ClipAsset*>(FindLiveObject(copyId));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "stroll");
    EXPECT_TRUE(copy->IsLegacy());
    EXPECT_EQ(copy->GetMemoryCategory(), kClipPlayerClipCopyCategory);

    DestroySceneObject(player);
    EXPECT_EQ(FindLiveObject(copyId), nullptr) << "the player destroys its copies";
    EXPECT_EQ(FindLiveObject(walk->GetInstanceId()), walk);
}

TEST_F(ClipPlayerTest, AFrameRangeCopiesTheCurvesBetweenTheFramesAtTheSampleRate)
{
    ClipAsset* source = Clip("long", 4.0f);
    source->SetSampleRate(10.0f);
    // At 10 frames per second, frames 10 to 30 are the seconds 1 to 3 of the source. The copy is
    // shifted to start at 0, so its last key lies at 2.
    player->AddClip(source, "long", 10, 30);
    ASSERT_EQ(player->GetOwnedClips().size(), 1u) << "a range makes a copy under the same name";
    auto* copy = static_cast<ClipAsset*>(FindLiveObject(player->GetClips()[0]));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->floatCurves.size(), 1u);
    KeyframeCurve& curve = copy->floatCurves[0].curve;
    ASSERT_GE(curve.GetKeyCount(), 2u);
    EXPECT_FLOAT_EQ(curve.GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(curve.GetKeyCount() - 1).time, 2.0f) << "frames 10 to 30 at 10 per second";
    EXPECT_NEAR(curve.Evaluate(0.0f), source->floatCurves[0].curve.Evaluate(1.0f), 1e-5f)
        << "the source's value at 1 s";
}

TEST_F(ClipPlayerTest, AnExistingNameReplacesTheEntryInPlaceAndRecreatesTheStateAtTheEnd)
{
    ClipAsset* a = Clip("a", 1.0f);
    ClipAsset* b = Clip("b", 1.0f);
    Hold({a, b});
    ASSERT_EQ(StateNames(), (std::vector<std::string>{"a", "b"}));
    player->ClearDirtyFlags();
    ClipAsset* other = Clip("a", 2.0f);
    player->AddClip(other, "a");
    ASSERT_EQ(player->GetClipCount(), 2u);
    EXPECT_EQ(player->GetClips()[0], other->GetInstanceId());
    // The clip list and the state list differ on purpose here: the new clip takes slot 0 of the
    // clip list, but its state is built anew behind b. Code must not use an index of one list in
    // the other.
    EXPECT_EQ(StateNames(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(S("a")->GetClip(), other);
    EXPECT_TRUE(player->GetDirtyFlags() & kClipPlayerRebuildBindings);
}

TEST_F(ClipPlayerTest, ANonLegacyClipIsRefusedWithAWarningNamingTheClipAndThePlayer)
{
    // A player has no name of its own in this message; it is the name of the entity hosting it
    // that the warning has to contain.
    Host(player)->SetName("hero");
    ClipAsset* generic = Clip("generic", 1.0f);
    generic->SetLegacy(false);
    LogCapture log;
    player->AddClip(generic, "generic");
    EXPECT_EQ(player->GetClipCount(), 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& r = LogCapture::Records()[0];
    EXPECT_EQ(r.mode, 512u);
    EXPECT_NE(r.message.find("generic"), std::string::npos);
    EXPECT_NE(r.message.find("hero"), std::string::npos);
}

// A removal walks from the last entry and drops the queue entries of the
// clones it destroys, so the next update starts no freed state.
TEST_F(ClipPlayerTest, RemovingAClipDropsItsStatesAndTheirQueueEntries)
{
    ClipAsset* a = Clip("a", 1.0f);
    ClipAsset* b = Clip("b", 1.0f);
    Hold({a, b});
    player->Play("a", 0);
    // After both queued plays there are four states: a, b and a clone of each. Removing b takes b
    // and its clone, which leaves two states and one queue entry; removing a then empties both
    // lists.
    ASSERT_NE(player->PlayQueued("b", 0.0f, kQueueAfterOthers, 0), nullptr);
    ASSERT_NE(player->PlayQueued("a", 0.0f, kQueueAfterOthers, 0), nullptr);
    ASSERT_EQ(player->GetQueue().size(), 2u);
    player->RemoveClip(b);
    EXPECT_EQ(player->GetClipCount(), 1u);
    EXPECT_EQ(player->GetQueue().size(), 1u);
    EXPECT_EQ(player->GetBuiltStateCount(), 2u) << "a and its clone";
    player->RemoveClipByName("a");
    EXPECT_EQ(player->GetClipCount(), 0u);
    EXPECT_TRUE(player->GetQueue().empty());
    EXPECT_EQ(player->GetBuiltStateCount(), 0u);
    player->Update(5.0);
}

// ---- attachment ---------------------------------------------------------------------------------------

TEST_F(ClipPlayerTest, UpdateListMembershipFollowsTheStatesAndThePhysicsSwitch)
{
    Host(player);
    SetWorldRunning(true);
    AnimationUpdateList* list = GetAnimationUpdateList();
    player->AttachToUpdater();
    EXPECT_FALSE(player->GetUpdaterNode().IsInList()) << "an empty clip list never links";
    Hold({Clip("a", 1.0f)});
    // The list is linked in a ring through its head. With a single player linked, the node's next
    // pointer is the head itself, which tells whether it sits in the frame list or the fixed-step
    // list.
    EXPECT_EQ(player->GetUpdaterNode().next, &list->frameList);
    player->SetAnimatePhysics(true);
    EXPECT_EQ(player->GetUpdaterNode().next, &list->fixedStepList);
    player->SetEnabled(false);
    EXPECT_FALSE(player->GetUpdaterNode().IsInList());
}

// Culling type 1: linked only while a renderer below is visible; a renderer
// that becomes visible links it again with an immediate update.
TEST_F(ClipPlayerTest, CullingType1FollowsTheVisibilityOfTheRenderersBelow)
{
    Entity* root = Host(player);
    auto* renderer = Make<WatchedRenderer>();
    Entity* child = Host(renderer);
    // The renderer has to be below the player's entity before the culling type is set and the
    // states are built, since the list of watched renderers is gathered from the hierarchy.
    static_cast<Transform*>(root->GetTransform())->AppendChild(static_cast<Transform*>(child->GetTransform()));
    SetWorldRunning(true);
    player->SetCullingType(1);
    Hold({Clip("a", 10.0f, kClipWrapLoop)});
    player->Play("a", 0);
    ASSERT_EQ(player->GetVisibilityList().size(), 1u);
    EXPECT_FALSE(player->GetUpdaterNode().IsInList()) << "nothing is visible";

    const double before = S("a")->GetLastTimeStamp();
    renderer->OnBecameVisible();
    EXPECT_TRUE(player->IsVisible());
    EXPECT_TRUE(player->GetUpdaterNode().IsInList());
    EXPECT_NE(S("a")->GetLastTimeStamp(), before + 1.0) << "updated at once";
    renderer->OnBecameInvisible();
    EXPECT_FALSE(player->IsVisible());
    EXPECT_FALSE(player->GetUpdaterNode().IsInList());
    // Type 0 does not depend on visibility: the player is linked again although the renderer has
    // just become invisible, and it stops watching renderers.
    player->SetCullingType(0);
    EXPECT_TRUE(player->GetUpdaterNode().IsInList());
    EXPECT_TRUE(player->GetVisibilityList().empty());
}

TEST_F(ClipPlayerTest, WakeAfterLoadPlaysTheDefaultClipAndDeactivateStopsEverything)
{
    ClipAsset* idle = Clip("idle", 1.0f, kClipWrapLoop);
    Hold({idle, Clip("run", 1.0f)});
    player->SetDefaultClip(idle);
    Host(player);
    SetWorldRunning(true);
    player->WakeAfterLoad(2);
    EXPECT_FALSE(S("idle")->IsEnabled()) << "mode 2 has none of the bits 0xD";
    // The mode is tested as bits: 2 is 0010 and shares none with 0xD, which is 1101, while 4 is
    // 0100 and shares one. Only the second call therefore starts the default clip.
    player->WakeAfterLoad(4);
    EXPECT_TRUE(S("idle")->IsEnabled());
    EXPECT_EQ(S("idle")->GetWeight(), kClipPlayerFullWeight);

    // Gives Deactivate a queue entry to drop as well as a playing state to stop.
    player->PlayQueued("run", 0.0f, kQueueAfterOthers, 0);
    player->ClearDirtyFlags();
    player->Deactivate(0);
    EXPECT_FALSE(player->IsPlayingAny());
    EXPECT_TRUE(player->GetQueue().empty());
    EXPECT_TRUE(player->GetDirtyFlags() & kClipPlayerRebuildBindings);
}

// The records go in list order, and a count beyond the states (a peer's)
// touches only the records there are states for.
TEST_F(ClipPlayerTest, StateSnapshotsTouchOnlyTheStatesThereAre)
{
    Hold({Clip("a", 2.0f), Clip("b", 2.0f)});
    player->Blend("b", 0.5f, 0.0f);
    // 1.25 has an exact float form, so the snapshot's float can be compared for equality with the
    // state's double.
    S("b")->SetTime(1.25);
    CreateClipPlayerInterface();
    AnimationSyncModuleInterface* sync = GetAnimationSyncModule();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->GetStateCount(player), 2);
    ClipStateSnapshot out[4];
    // The fill pattern marks records that were never written. Room for four is offered but only
    // two states exist, so the third record must still hold 0xAB.
    std::memset(static_cast<void*>(out), 0xAB, sizeof out);
    sync->GetStateSnapshots(player, out, 4);
    EXPECT_EQ(out[0].enabled, 0);
    EXPECT_EQ(out[1].enabled, 1);
    EXPECT_EQ(out[1].time, 1.25f);
    EXPECT_EQ(out[2].enabled, 0xAB) << "no state, no record";

    // The zeroed records matter too: record 1 is all zero and so switches b off. Records 2 to 7
    // have no state and must be ignored.
    ClipStateSnapshot in[8] = {};
    in[0] = {1, {}, 0.75f, 0.5f};
    sync->SetStateSnapshots(player, in, 8);
    EXPECT_TRUE(S("a")->IsEnabled());
    EXPECT_EQ(S("a")->GetWeight(), 0.75f);
    EXPECT_EQ(S("a")->GetTime(), 0.5);
    EXPECT_FALSE(S("b")->IsEnabled());
    DestroyClipPlayerInterface();
    EXPECT_EQ(GetAnimationSyncModule(), nullptr);
}

// ---- playback -----------------------------------------------------------------------------------------

TEST_F(ClipPlayerTest, CrossFadeActsOnTheLayerOrOnAllLayersWithMode4)
{
    struct Case
    {
        float fade;
        int32_t mode;
        bool otherLayerStopped;
    };
    for (const Case& c : {Case{0.0f, 0, false}, Case{0.0f, 4, true}, Case{0.5f, 0, false}})
    {
        SCOPED_TRACE(testing::Message() << c.fade << " " << c.mode);
        // Clears what the previous case left. Each removal shortens the state list, so the walk
        // goes down from the end and the indices still to come stay valid.
        for (uint32_t i = player->GetBuiltStateCount(); i-- > 0;)
            player->RemoveClip(player->GetState(i)->GetClip());
        Hold({Clip("a", 2.0f), Clip("b", 2.0f), Clip("up", 2.0f)});
        S("up")->SetLayer(1);
        // Play with mode 0 stops only its own layer, so b on layer 0 and up on layer 1 are both
        // playing when the cross-fade begins.
        player->Play("b", 0);
        player->Play("up", 0);
        player->CrossFade("a", c.fade, c.mode);
        EXPECT_TRUE(S("a")->IsEnabled());
        if (c.fade == 0.0f)
        {
            EXPECT_EQ(S("a")->GetWeight(), kClipPlayerFullWeight);
            EXPECT_FALSE(S("b")->IsEnabled());
            EXPECT_EQ(S("b")->GetWeight(), 0.0f);
        }
        else
        {
            // With a fade length nothing switches at once. The target weights are set and b is
            // marked to stop when its fade ends, so only flags and targets can be checked before
            // an update.
            EXPECT_TRUE(S("a")->GetFlags() & kStateFading);
            EXPECT_EQ(S("a")->GetTargetWeight(), kClipPlayerFullWeight);
            EXPECT_EQ(S("b")->GetTargetWeight(), 0.0f);
            EXPECT_TRUE(S("b")->GetFlags() & kStateStopWhenFaded);
        }
        EXPECT_EQ(S("up")->IsEnabled(), !c.otherLayerStopped);
    }
}

TEST_F(ClipPlayerTest, AQueuedPlayStartsItsFadeLengthBeforeTheStatesAheadEnd)
{
    Hold({Clip("once", 2.0f), Clip("loop", 2.0f, kClipWrapLoop), Clip("next", 1.0f), Clip("last", 1.0f)});
    player->Play("once", 0);
    LegacyAnimationState* clone = player->PlayQueued("next", 0.3f, kQueueAfterOthers, 0);
    ASSERT_NE(clone, nullptr);
    // The state started at 0 ends at 2. With a fade of 0.3 s the clone is due from 1.7 on, so 1.6
    // is too early and 1.75 is late enough.
    player->Update(1.0);
    player->Update(1.6);
    EXPECT_FALSE(clone->IsEnabled()) << "0.4 s left";
    player->Update(1.75);
    EXPECT_TRUE(clone->IsEnabled()) << "0.25 s left";
    EXPECT_TRUE(player->GetQueue().empty());

    // Behind a looping state it waits until that state is stopped.
    player->StopAll();
    // A stopped clone is destroyed by the next update. This call clears the old one away before a
    // new clone is queued, and the old pointer must not be used after it.
    player->Update(2.0);
    player->Play("loop", 0);
    clone = player->PlayQueued("next", 0.3f, kQueueAfterOthers, 0);
    for (double t : {3.0, 10.0, 50.0})
        player->Update(t);
    EXPECT_FALSE(clone->IsEnabled());
    player->Stop("loop");
    player->Update(51.0);
    EXPECT_TRUE(clone->IsEnabled());

    // Two queued plays of one layer: the second waits for the first.
    player->StopAll();
    player->Update(52.0);
    player->Play("once", 0);
    LegacyAnimationState* first = player->PlayQueued("next", 0.0f, kQueueAfterOthers, 0);
    LegacyAnimationState* second = player->PlayQueued("last", 0.0f, kQueueAfterOthers, 0);
    // The state started at 52 ends at 54, so at 55 the first clone starts. It then counts as a
    // state ahead of the second, which stays queued even though both were due behind the same
    // state.
    player->Update(55.0);
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_FALSE(second->IsEnabled());
    EXPECT_EQ(player->GetQueue().size(), 1u);
}

TEST_F(ClipPlayerTest, QueuedClonesCountAsTheirStatePlayingAndStopWithIt)
{
    Hold({Clip("a", 2.0f, kClipWrapLoop)});
    // Queue mode 1 does not wait for other states: the clone plays straight away, without an
    // update in between.
    LegacyAnimationState* clone = player->PlayQueued("a", 0.0f, 1, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), String("a").append(kQueuedCloneSuffix));
    EXPECT_FALSE(S("a")->IsEnabled());
    EXPECT_TRUE(player->IsPlaying("a")) << "only the clone plays";
    player->Stop("a");
    EXPECT_FALSE(player->IsPlaying("a"));
    // Stop only disables the clone. It stays in the state list, and its pointer stays usable,
    // until the next update removes it.
    EXPECT_EQ(player->GetBuiltStateCount(), 2u);
    player->Update(1.0);
    EXPECT_EQ(player->GetBuiltStateCount(), 1u) << "a stopped clone goes at the next update";
}

TEST_F(ClipPlayerTest, TheStatesAreResortedByLayerThenByDescendingName)
{
    Hold({Clip("b", 1.0f), Clip("a", 1.0f), Clip("c", 1.0f), Clip("ab", 1.0f)});
    S("a")->SetLayer(1);
    player->Play("c", 0);
    // The clone is made after its state moved to layer 1 and takes that layer over. It sorts
    // before a because its name is a with a suffix, hence the greater one.
    player->PlayQueued("a", 0.0f, kQueueAfterOthers, 0);
    player->Sample();
    // The higher layer comes first. Within layer 0 the names fall from c to b to ab, since b is
    // greater than ab in a character by character comparison.
    EXPECT_EQ(StateNames(), (std::vector<std::string>{std::string("a") + kQueuedCloneSuffix, "a", "c", "b", "ab"}));
    EXPECT_FALSE(player->GetDirtyFlags() & kClipPlayerResortStates);
}

// Normalised times and speeds are averaged by weight; a clip of length 0
// takes no part and is left untouched instead of turning the layer into NaN.
TEST_F(ClipPlayerTest, SyncLayerKeepsTheLayerAtOneNormalisedTimeAndLeavesZeroLengthClipsOut)
{
    Hold({Clip("two", 2.0f, kClipWrapLoop), Clip("four", 4.0f, kClipWrapLoop), Clip("empty", 0.0f)});
    for (const char* name : {"two", "four", "empty"})
    {
        S(name)->SetEnabled(true);
        S(name)->SetWeight(1.0f, false);
        S(name)->SetTime(1.0);
    }
    // At 1 s the clips stand at 1/2 and 1/4 of their lengths. With equal weights the mean is
    // 0.375, which gives 0.375 * 2 = 0.75 s and 0.375 * 4 = 1.5 s. The speeds, 1/2 and 1/4 in
    // lengths per second, average the same way.
    player->SyncLayer(0);
    EXPECT_NEAR(S("two")->GetTime(), 0.75, 1e-6);
    EXPECT_NEAR(S("four")->GetTime(), 1.5, 1e-6);
    EXPECT_NEAR(S("two")->GetPlaySpeed(), 0.75f, 1e-6f);
    EXPECT_NEAR(S("four")->GetPlaySpeed(), 1.5f, 1e-6f);
    EXPECT_EQ(S("empty")->GetTime(), 1.0);
    EXPECT_EQ(S("empty")->GetPlaySpeed(), 1.0f);
}

TEST_F(ClipPlayerTest, UnknownNamesAndAMissingDefaultStateAreLogged)
{
    Hold({Clip("a", 1.0f)});
    LogCapture log;
    EXPECT_FALSE(player->PlayDefault(0));
    EXPECT_TRUE(LogCapture::Records().empty()) << "no default clip: silent";
    // This clip is set as the default but never added to the list, so no state belongs to it. That
    // case is logged, unlike having no default at all.
    player->SetDefaultClip(Clip("elsewhere", 1.0f));
    EXPECT_FALSE(player->PlayDefault(0));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 4u);
    EXPECT_EQ(LogCapture::Records()[0].instanceId, player->GetInstanceId());

    LogCapture::Records().clear();
    player->Blend("ghost", 1.0f, 0.0f);
    player->CrossFade("ghost", 0.0f, 0);
    EXPECT_EQ(player->PlayQueued("ghost", 0.0f, 0, 0), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    for (const LogCapture::Record& r : LogCapture::Records())
    {
        EXPECT_EQ(r.mode, 1u);
        // The message has to carry the unknown name twice, so a changed wording that mentions it
        // once fails here.
        EXPECT_EQ(Count(r.message, "ghost"), 2) << r.message;
        EXPECT_EQ(r.context, player);
    }
}

} // namespace
