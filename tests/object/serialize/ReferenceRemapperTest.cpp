/*
 * Drives a ReferenceRemapper over a small object and checks which references reach its function,
 * in what order, with which flags, and whether the answers are stored. The fixture creates two
 * Parts and links the first to the second. Calling TransferReferences sends the fields of
 * Part::Transfer through the remapper to a Recorder, which logs the call and returns a replacement
 * id. The remapper is given its function before the transfer starts, and its second constructor
 * argument decides whether replacements are written back.
 */
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// Records every call; answers from a table, else the id itself.
class Recorder : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t metaFlags) override
    {
        // Logged before the table is searched, so references without an answer are counted as
        // well.
        calls.push_back({id, metaFlags});
        // The first matching entry wins. An id with no entry comes back unchanged, so write-back
        // leaves that reference as it was. Zero is looked up like other ids.
        for (auto [from, to] : answers)
            if (from == id)
                return to;
        return id;
    }
    std::vector<std::pair<InstanceId, uint32_t>> calls;
    std::vector<std::pair<InstanceId, InstanceId>> answers;
};

// Shaped like a component: an owner pointer left out under 0x4000, a composite
// declared 0x40 holding a reference of its own flags, a scalar, and two arrays of ids.
class Part : public SceneObject
{
    GANNET_CLASS(Part, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The class itself leaves the field out, so under this flag the owner is neither reported
        // nor replaced.
        if (!pass.HasTransferFlag(kTransferKeepOwner))
            TransferObjectPointer(pass, owner, "m_Owner", "PPtr<Part>", 0x41);
        TransferField(pass, plain, "m_Plain");
        // The composite's flags hold until EndComposite and are combined with those of the
        // reference inside: 0x40 | 0x1 arrives as 0x41. EndComposite belongs to a BeginComposite
        // that returned true.
        if (pass.BeginComposite("m_Slot", "Slot", &slot, kMetaDependency))
        {
            TransferObjectRef(pass, slot, "m_Target", "PPtr<Object>", 0x1);
            pass.EndComposite();
        }
        TransferObjectRefArray(pass, list, "m_List", "PPtr<Object>");
        TransferObjectRefArray(pass, vector, "m_Vector", "PPtr<Object>");
    }
    Part* owner = nullptr;
    int32_t plain = 0;
    InstanceId slot = 0;
    DynamicArray<InstanceId> list{MemoryCategory::Default};
    std::vector<InstanceId> vector;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Part)

class ReferenceRemapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a newly built object system, whatever ran before.
        // The id tables are built once Part is registered, ahead of the first object.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<Part>({420, "Part"});
        GetTypeRegistry()->BuildIdTables();
        part =
            static_cast<Part*>(CreateObjectOfType(Part::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        other =
            static_cast<Part*>(CreateObjectOfType(Part::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        part->owner = other;
        part->slot = 30;
        part->list.PushBack(40);
        // An empty reference among the elements, to see that zeros are reported too.
        part->list.PushBack(0);
        part->vector = {50};
    }
    void TearDown() override
    {
        // The objects go before the system that created them.
        DestroySceneObject(part);
        DestroySceneObject(other);
        ShutdownObjectSystem();
    }

    Part* part = nullptr;
    Part* other = nullptr;
};

TEST_F(ReferenceRemapperTest, EveryReferenceArrivesInOrderWithTheFlagsOfTheFieldsAroundIt)
{
    Recorder recorder;
    ReferenceRemapper remapper(0, false);
    remapper.SetFunction(&recorder);
    part->TransferReferences(remapper);
    // The order is that of Part::Transfer: owner, slot, then both arrays. The scalar causes no
    // call, and the array elements carry 0 because the composite has already ended.
    const std::vector<std::pair<InstanceId, uint32_t>> expected = {
        {other->GetInstanceId(), 0x41}, {30, 0x41}, {40, 0}, {0, 0}, {50, 0}};
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);
}

TEST_F(ReferenceRemapperTest, TheKeepOwnerFlagNeverPassesTheOwner)
{
    Recorder recorder;
    ReferenceRemapper remapper(kTransferKeepOwner, true);
    remapper.SetFunction(&recorder);
    part->TransferReferences(remapper);
    // Five references less the owner.
    ASSERT_EQ(recorder.calls.size(), 4u);
    for (auto [id, flags] : recorder.calls)
        EXPECT_NE(id, other->GetInstanceId());
    EXPECT_EQ(part->owner, other);
}

TEST_F(ReferenceRemapperTest, WriteBackDecidesWhetherAnswersReplaceTheReferences)
{
    // Keep false first: list[1] is not reset below, and the round that writes back leaves 7 in it.
    for (bool writeBack : {false, true})
    {
        part->owner = other;
        part->slot = 30;
        part->list[0] = 40;
        part->vector = {50};
        Recorder recorder;
        // The owner is answered with an id as well, and the pointer field ends up at the object of
        // that id, here part itself. The entry {0, 7} fills an empty element, and {50, 0} empties
        // a filled one.
        recorder.answers = {
            {other->GetInstanceId(), part->GetInstanceId()}, {30, 31}, {40, 41}, {0, 7}, {50, 0}};
        ReferenceRemapper remapper(0, writeBack);
        remapper.SetFunction(&recorder);
        part->TransferReferences(remapper);
        EXPECT_EQ(recorder.calls.size(), 5u);
        if (writeBack)
        {
            EXPECT_EQ(part->owner, part);
            EXPECT_EQ(part->slot, 31);
            EXPECT_EQ(part->list[0], 41);
            EXPECT_EQ(part->list[1], 7);
            EXPECT_EQ(part->vector, std::vector<InstanceId>{0});
        }
        else
        {
            EXPECT_EQ(part->owner, other);
            EXPECT_EQ(part->slot, 30);
            EXPECT_EQ(part->list[0], 40);
            EXPECT_EQ(part->list[1], 0);
            EXPECT_EQ(part->vector, std::vector<InstanceId>{50});
        }
        EXPECT_EQ(remapper.GetMetaFlags(), 0u);
    }
}

TEST_F(ReferenceRemapperTest, AnswerZeroClearsAPointerAndTheBaseEntryStays)
{
    Recorder recorder;
    recorder.answers = {{other->GetInstanceId(), 0}};
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&recorder);
    part->TransferReferences(remapper);
    EXPECT_EQ(part->owner, nullptr);

    // Pushed flags add to those below: 0x40, then 0x40 | 0x1 = 0x41. Two pops return to the base
    // value 0, and the third leaves it in place.
    remapper.PushMetaFlags(0x40);
    remapper.PushMetaFlags(0x1);
    EXPECT_EQ(remapper.GetMetaFlags(), 0x41u);
    remapper.PopMetaFlags();
    EXPECT_EQ(remapper.GetMetaFlags(), 0x40u);
    remapper.PopMetaFlags();
    remapper.PopMetaFlags();
    EXPECT_EQ(remapper.GetMetaFlags(), 0u);
}

} // namespace
