/*
 * Stores an AnimationController with a native and a byte-swapped writer, reads it back through
 * three kinds of reader and compares the results. MakeFull builds a controller with content, Write
 * and WriteMirrored turn it into bytes, and Read picks the bytes and the reader that belong to a
 * Pass. Further tests cover waking, clearing, data stored without its definition and damaged data.
 * The fixture shares two clips, one user link and the Received() counts; the message sender is set
 * before the clips are made and stays until the base teardown is over.
 */
#include "ControllerBlobFixture.h"
#include "ControllerMessageSupport.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationController.h"

#include "../../object/EntityTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{


// A controller stored without its definition field: the size and the flag only.
class ControllerWithoutDefinition : public AnimationControllerBase
{
    GANNET_CLASS(ControllerWithoutDefinition, AnimationControllerBase)
    GANNET_TRANSFER_ENTRIES()
public:
    using AnimationControllerBase::AnimationControllerBase;
    // The base's fields go first, as in any derived transfer. The layout built from this has the
    // size and the flag but no definition, so the reading class meets data that lacks a field it
    // knows.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.TransferScalar(blobSize, "m_ControllerSize", kUInt32TypeName, 0);
        pass.TransferScalar(flag, "m_HasStateScripts", kBoolTypeName, 1);
        pass.Align();
    }
    // 64 differs from the 4096 of MakeFull; the test looks for it to show that the size came from
    // the stored data.
    uint32_t blobSize = 64;
    bool flag = false;
};
GANNET_DEFINE_TRANSFER_ENTRIES(ControllerWithoutDefinition)

enum class Pass
{
    Binary,
    Swapped,
    LayoutTree
};

class AnimationControllerTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        // The controller base goes in before the controller, whose type info names it as parent.
        RegisterAnimationControllerBaseClass();
        RegisterAnimationControllerClass();
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        SetLinkMessageSender(&SendLinkMessage);
        // The counts live outside the fixture, so those of an earlier test in the same process
        // would otherwise still be there.
        Received().clear();
        for (int i = 0; i < 2; ++i)
            clip[i] = MakeLoose<ClipAsset>();
    }
    void TearDown() override
    {
        // The link is a member of the fixture and may still hang in a controller's list, for
        // instance after a failed ASSERT. It leaves that list before the base teardown runs.
        user.Unlink();
        EntityFixture::TearDown();
        // Cleared last, so that messages sent during the base teardown still find a receiver.
        SetLinkMessageSender(nullptr);
    }

    // A controller with the hand-built blob, its two clips, names and scripts.
    AnimationController* MakeFull()
    {
        AnimationController* controller = MakeLoose<AnimationController>();
        controller->SetName("Locomotion");
        // The blob is built in the controller's own arena, so the definition and its storage stay
        // together. 4096 is simply handed in as the size, not measured; later checks look for this
        // number.
        controller->SetControllerDef(BuildController(controller->GetArena()), 4096);
        // Both clips are needed: the leaves of the blob use clip indices 0 and 1, and a list of
        // one clip makes the read fail.
        for (ClipAsset* c : clip)
            controller->EditClipRefs().PushBack(c->GetInstanceId());
        // 0xABCD is the name id of state 0 in the blob, and 10 appears in the entry of its float
        // parameter.
        controller->EditNameTable().emplace(0xABCD, "Base Layer.Idle");
        controller->EditNameTable().emplace(10, "Speed");
        // The key hashes stand in falling order, 9 before 3, so a reader that sorted them would be
        // noticed. The second entry has a key index of -1 to take a negative value through every
        // pass.
        controller->EditBehaviourLookup().entries = {{9, 0, 0, 1}, {3, -1, 1, 0}};
        controller->EditBehaviourLookup().behaviourIndices.PushBack(0);
        controller->EditBehaviourRefs().PushBack(77);
        // Clear sets the flag to true, so the false stored here can be told from the state of a
        // cleared controller.
        controller->SetControllerFlag(false);
        return controller;
    }

    static std::vector<uint8_t> Write(AnimationController& c) { return WriteWith([&](auto& w) { c.Transfer(w); }); }
    static std::vector<uint8_t> WriteMirrored(AnimationController& c)
    {
        return WriteWith<MirroredWriter>([&](auto& w) { c.Transfer(w); });
    }
    // Swapped takes the mirrored bytes and the other two passes the native ones, so a caller that
    // reads only Binary may pass the same bytes twice.
    void Read(Pass pass, AnimationController& into, const std::vector<uint8_t>& native,
              const std::vector<uint8_t>& mirrored)
    {
        if (pass == Pass::Binary)
            ReadWith(native, [&](auto& r) { into.Transfer(r); });
        else if (pass == Pass::Swapped)
            ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { into.Transfer(r); }, kTransferSwapBytes);
        else
        {
            LayoutTree tree(MemoryCategory::Default);
            // The model only lends its layout; counts and values come from the bytes. The tree
            // therefore describes the current fields, and this path does not cover older layouts.
            AnimationController* model = MakeLoose<AnimationController>();
            BuildLayoutTree(*model, tree, 0);
            const DynamicArray<uint8_t> bytes = ToArray(native);
            ByteArrayBlockSource source(bytes);
            LayoutTreeReader reader;
            // The reader starts at the root node, index 0, and covers the input from 0 to its full
            // size. The tree, the byte array and the source are declared before it, so they
            // outlive it.
            reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
            reader.OpenStream(&source);
            into.TransferLayoutTreeRead(reader);
            reader.End();
        }
    }

    ClipAsset* clip[2] = {};
    LinkMember user;
};

// Failure messages print the pass as a number: 0 is Binary, 1 Swapped and 2 LayoutTree.
const Pass kPasses[] = {Pass::Binary, Pass::Swapped, Pass::LayoutTree};

TEST_F(AnimationControllerTest, TheClassDerivesFromTheBaseAndForwardsClipMessages)
{
    const TypeInfo* type = FindTypeById(kAnimationControllerClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_FALSE(type->isAbstract);
    EXPECT_EQ(type->parent, AnimationControllerBase::GetClassTypeInfo());
    const int32_t index = type->classIndex;
    EXPECT_TRUE(GetMessageRegistry().HasHandler(index, kClipModifiedMessage.id));
    EXPECT_TRUE(GetMessageRegistry().HasHandler(index, kClipDestroyedMessage.id));

    LayoutTree tree(MemoryCategory::Default);
    AnimationController* controller = MakeLoose<AnimationController>();
    BuildLayoutTree(*controller, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    EXPECT_STREQ(root.TypeName(), "AnimationController");
    EXPECT_EQ(root.GetNode().version, kAnimationControllerVersion);
}

TEST_F(AnimationControllerTest, AnEmptyControllerReadsBackAsAnEmptyRoot)
{
    AnimationController* empty = MakeLoose<AnimationController>();
    empty->SetControllerFlag(false);
    const std::vector<uint8_t> native = Write(*empty);
    const std::vector<uint8_t> mirrored = WriteMirrored(*empty);
    for (Pass pass : kPasses)
    {
        AnimationController* read = MakeLoose<AnimationController>();
        Read(pass, *read, native, mirrored);
        const ControllerDef* root = read->GetControllerDef(true);
        ASSERT_NE(root, nullptr) << int(pass);
        EXPECT_EQ(root->layers.count + root->stateMachines.count, 0u);
        // The definition transfer makes these two records when they are missing, so an empty root
        // comes back with both. Where no definition is stored at all, as in the next test, they
        // stay null.
        EXPECT_FALSE(root->parameterTable.IsNull());
        EXPECT_FALSE(root->defaultValues.IsNull());
        EXPECT_FALSE(read->GetControllerFlag()) << int(pass);
        EXPECT_EQ(read->GetAnimationClips().size() + read->GetBehaviourRefs().size(), 0u);
        // A read controller has a root, so its wake builds a (clipless) set.
        read->WakeAfterLoad(0);
        EXPECT_NE(read->GetClipSet(), nullptr) << int(pass);
    }
    // A controller never read has none and links nothing.
    AnimationController* fresh = MakeLoose<AnimationController>();
    fresh->WakeAfterLoad(0);
    EXPECT_EQ(fresh->GetClipSet(), nullptr);
    EXPECT_EQ(fresh->GetClipLinks().GetCount(), 0u);
}

TEST_F(AnimationControllerTest, StoredDataWithoutTheDefinitionStillGivesAnEmptyRoot)
{
    // Built directly on the stack, as the fixture does not register this class.
    ControllerWithoutDefinition older(MemoryCategory::Default, 0);
    AnimationController* read = MakeLoose<AnimationController>();
    ReadThroughLayoutTree(older, *read);
    ASSERT_NE(read->GetControllerDef(false), nullptr);
    EXPECT_TRUE(read->GetControllerDef(false)->parameterTable.IsNull());
    EXPECT_TRUE(read->GetControllerDef(false)->defaultValues.IsNull());
    EXPECT_EQ(read->GetBlobSize(), 64u);
    EXPECT_FALSE(read->GetControllerFlag());
}

TEST_F(AnimationControllerTest, EveryPassRoundTripsTheContent)
{
    AnimationController* full = MakeFull();
    const std::vector<uint8_t> native = Write(*full);
    const std::vector<uint8_t> mirrored = WriteMirrored(*full);
    for (Pass pass : kPasses)
    {
        AnimationController* read = MakeLoose<AnimationController>();
        Read(pass, *read, native, mirrored);
        ASSERT_NE(read->GetControllerDef(false), nullptr) << int(pass);
        EXPECT_EQ(read->GetBlobSize(), 4096u);
        EXPECT_EQ(read->GetControllerDef(false)->stateMachines[0]->states.count, 2u) << int(pass);
        String name;
        read->GetNameForId(0xABCD, name);
        EXPECT_STREQ(name.c_str(), "Base Layer.Idle") << int(pass);
        // No entry has the id 12345. The string still holds the name found before, so this also
        // shows that a failed lookup empties it.
        read->GetNameForId(12345, name);
        EXPECT_TRUE(name.empty());
        ASSERT_EQ(read->GetBehaviourLookup().entries.size(), 2u) << int(pass);
        // Kept in stored order.
        EXPECT_EQ(read->GetBehaviourLookup().entries[0].keyHash, 9u);
        EXPECT_EQ(read->GetBehaviourLookup().entries[1].keyIndex, -1);
        EXPECT_EQ(read->GetBehaviourLookup().behaviourIndices.size(), 1u);
        EXPECT_EQ(read->GetBehaviourRefs().size(), 1u) << int(pass);
        EXPECT_EQ(read->GetAnimationClips().size(), 2u) << int(pass);
        EXPECT_FALSE(read->GetControllerFlag());
        // Writing the result again compares all the stored bytes at once, including values with no
        // check of their own here, such as the behaviour reference 77.
        EXPECT_EQ(Write(*read), native) << int(pass);
    }
}

TEST_F(AnimationControllerTest, TheFirstWakeBindsTheClipsAndClearEmptiesEverything)
{
    AnimationController* full = MakeFull();
    full->WakeAfterLoad(0);
    const ClipBindingSet* set = full->GetClipSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(full->GetClipLinks().GetCount(), 2u);
    EXPECT_EQ(clip[0]->GetDependents().GetCount(), 1u);
    // Later wakes keep what the first built, whatever the references say now.
    full->EditClipRefs().PushBack(clip[0]->GetInstanceId());
    full->WakeAfterLoad(0);
    EXPECT_EQ(full->GetClipSet(), set);
    EXPECT_EQ(full->GetClipLinks().GetCount(), 2u);

    // Temporary differs from the category expected below, so the label must have been taken over
    // in the call. The count of 3 shows that the ids come from the reference list, not from the
    // two links, and that the repeated clip is kept.
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    full->CollectClipIds(ids);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.GetLabel(), kControllerLinkCategory);

    user.SetOwnerValue(-5);
    full->LinkUser(user);
    full->Clear();
    EXPECT_EQ(Received()[-5], 1);
    EXPECT_EQ(full->GetControllerDef(true), nullptr);
    EXPECT_EQ(full->GetClipSet(), nullptr);
    EXPECT_TRUE(full->GetControllerFlag());
    // The size outlasts Clear, although the definition it was given with is gone.
    EXPECT_EQ(full->GetBlobSize(), 4096u);
    EXPECT_EQ(full->GetAnimationClips().size() + full->GetBehaviourRefs().size(), 0u);
    EXPECT_TRUE(full->GetBehaviourLookup().entries.empty());
    EXPECT_EQ(full->GetClipLinks().GetCount(), 0u);
    EXPECT_EQ(clip[0]->GetDependents().GetCount(), 0u);
    String name;
    full->GetNameForId(10, name);
    EXPECT_TRUE(name.empty());
}

TEST_F(AnimationControllerTest, DamagedDataEmptiesTheControllerWithAnError)
{
    AnimationController* full = MakeFull();
    // A leaf that plays a clip the list does not have.
    full->EditClipRefs().ResizeUninitialized(1);
    const std::vector<uint8_t> badIndex = Write(*full);
    // The second clip goes back in, so that the cut copy is damaged by its length alone.
    full->EditClipRefs().PushBack(clip[1]->GetInstanceId());
    const std::vector<uint8_t> whole = Write(*full);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
    for (const std::vector<uint8_t>* bytes : {&badIndex, &cut})
    {
        LogCapture log;
        AnimationController* read = MakeLoose<AnimationController>();
        // Set before the read, so the name expected in the message does not depend on how far the
        // read gets.
        read->SetName("Locomotion");
        Read(Pass::Binary, *read, *bytes, *bytes);
        EXPECT_EQ(read->GetControllerDef(true), nullptr);
        EXPECT_TRUE(read->GetAnimationClips().size() == 0);
        // The stream reports its own overrun; the controller names itself and what was wrong.
        int named = 0;
        for (const LogCapture::Record& record : LogCapture::Records())
            if (record.message.find("controller 'Locomotion'") != std::string::npos && record.mode == 1)
                ++named;
        EXPECT_EQ(named, 1);
    }
}

} // namespace
