/*
 * Takes the character rig asset through registration, replacement of its data, slot queries and
 * edits, and three ways of reading a stored rig back. The fixture starts the object system afresh
 * for each test, records the users told of a change in one static list, and destroys the rigs it
 * made before shutting the system down. Round trips go through Store, which produces native bytes,
 * mirrored bytes and a layout tree, and then through Load, which picks the reader for one pass.
 * Rig blobs are built in allocators outside the rig, and the rig copies them into its own arena,
 * so a test may go on changing its source.
 */
#include "../../object/serialize/BinaryTestSupport.h"
#include "../humanoid/HumanoidRig.h"
#include "animation/pose/RigDataImage.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/JointLimitMath.h"
#include "files/MemoryWriter.h"
#include "object/ContentObject.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/FieldConverters.h"
#include "object/types/TypeRegistry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// A quarter of pi is 45 degrees in radians, so a limit of 90 degrees is expected at twice this.
constexpr float kPi4()
{
    return 0.785398163397448f;
}

// One list for the whole process, so each test's set-up clears it. The pointers are only compared,
// never followed.
std::vector<const void*>& Notified()
{
    static std::vector<const void*> partners;
    return partners;
}
void RecordLinkMessage(void* partner, bool, int32_t, const void* data)
{
    // The message is recognised by the address of its data, not by its contents; other messages
    // are ignored.
    if (data == &kRigChangedMessage)
        Notified().push_back(partner);
}

// A generic rig of three nodes in a chain.
RigData* MakeGenericRigData(RigAllocator& allocator)
{
    RigData* rig = CreateEmptyRigData(allocator, 16);
    Skeleton* skeleton = CreateSkeleton(3, 0, allocator);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Parents become -1, 0 and 1. The root has none and each other node comes after its
        // parent, the order that ValidateRigData demands.
        skeleton->nodes[i].parent = int32_t(i) - 1;
        skeleton->ids[i] = 7 + i;
    }
    rig->skeleton.Set(skeleton);
    SkeletonPose* pose = CreateSkeletonPose(*skeleton, allocator);
    // A mark that the copy test looks for, to see that the pose was carried over and not just the
    // skeleton.
    pose->transforms[2].translation.y = 2.5f;
    rig->defaultPose.Set(pose);
    return rig;
}

// The fixture's humanoid as a rig blob, the rig skeleton the humanoid's own.
RigData* MakeHumanoidRigData(HumanoidRig& h, bool firstHand = true, bool secondHand = true)
{
    // The blob points at the fixture's own skeleton, pose and description instead of copying them.
    // The fixture must therefore outlive it, and a change made through either one is seen in both.
    RigData* rig = CreateEmptyRigData(h.allocator, 16);
    rig->skeleton.Set(h.skeleton);
    rig->defaultPose.Set(h.defaultPose);
    rig->humanoid.Set(h.description);
    // An offset of 0 makes a relative pointer null. This changes the fixture's own description, so
    // a fixture that has lost a hand can't be used for a rig with both.
    if (!firstHand)
        h.description->firstHand.offset = 0;
    if (!secondHand)
        h.description->secondHand.offset = 0;
    h.description->firstHandMapped = firstHand ? 1 : 0;
    h.description->secondHandMapped = secondHand ? 1 : 0;
    // Rig and human share one skeleton here, so the map between them is the identity.
    RelativeArrayRef<int32_t>(rig->rigToHumanoid, &h.allocator).Resize(h.NodeCount());
    for (uint32_t i = 0; i < h.NodeCount(); ++i)
        rig->rigToHumanoid[i] = int32_t(i);
    return rig;
}

// The blob as its canonical image: equal blobs give equal bytes.
std::vector<uint8_t> ImageOf(const RigData& data)
{
    MemoryWriter writer;
    // A fatal assertion needs a function that returns void, so a failed write is only recorded
    // here and the bytes are returned regardless.
    EXPECT_TRUE(WriteRigDataImage(data, writer));
    return std::vector<uint8_t>(writer.GetData(), writer.GetData() + writer.GetPosition());
}

// -1 when equal; a shorter one differs where it ends.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

// Looks for the address in the usable range of each page. The tests use it to prove that a blob
// was copied into the rig's memory and does not still point at its source.
bool InsideArena(const PagedBlobAllocator& arena, const void* p)
{
    for (const PagedBlobAllocator::PageHeader* page = arena.GetFirstPage(); page; page = page->next)
        if (p >= page->first && p < page->first + page->usable)
            return true;
    return false;
}

// The ways Load can read a rig. Binary and LayoutTree start from the native bytes, Swapped from
// the mirrored ones.
enum class Pass
{
    Binary,
    Swapped,
    LayoutTree
};

// One rig in every form the passes need. The tree describes the fields that the layout tree reader
// finds in the native bytes.
struct Stored
{
    std::vector<uint8_t> native;
    std::vector<uint8_t> mirrored;
    LayoutTree tree{MemoryCategory::Default};
};

class CharacterRigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removes whatever object system an earlier test of the same process may have left
        // running.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        // CharacterRig has Asset as its parent type, so Asset is registered before it, and the id
        // tables are built once all the classes are known.
        RegisterAssetClass();
        RegisterCharacterRig();
        GetTypeRegistry()->BuildIdTables();
        Notified().clear();
        SetLinkMessageSender(&RecordLinkMessage);
    }
    void TearDown() override
    {
        // The rigs must go while the object system that created them is still running.
        for (CharacterRig* rig : m_Rigs)
            DestroySceneObject(rig);
        // Without this, messages sent in later tests would still reach the recorder.
        SetLinkMessageSender(nullptr);
        ShutdownObjectSystem();
    }
    // Tests don't free what they get from here; the list lets the tear-down destroy it even when a
    // test stops at a failed assertion.
    CharacterRig* NewRig()
    {
        auto* rig = static_cast<CharacterRig*>(
            CreateObjectOfType(CharacterRig::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Rigs.push_back(rig);
        return rig;
    }

    static std::unique_ptr<Stored> Store(CharacterRig& rig)
    {
        auto stored = std::make_unique<Stored>();
        // The two byte forms take different routes through the rig: TransferWrite for the native
        // one and the general Transfer for the mirrored one.
        stored->native = WriteWith<BinaryWriter>([&](BinaryWriter& w) { rig.TransferWrite(w); });
        stored->mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { rig.Transfer(w); });
        BuildLayoutTree(rig, stored->tree, 0);
        return stored;
    }
    // The result tells only whether the reader met an error. Whether the rig accepted what was
    // read has to be asked of HasData.
    static bool Load(CharacterRig& rig, const Stored& stored, Pass pass, const std::vector<uint8_t>* patched = nullptr)
    {
        if (pass == Pass::LayoutTree)
        {
            // Patched bytes replace the stored ones but keep the stored tree. The array and its
            // source are locals that the reader works on, so they have to live until the result is
            // taken.
            DynamicArray<uint8_t> bytes = ToArray(patched ? *patched : stored.native);
            ByteArrayBlockSource source(bytes);
            LayoutTreeReader reader;
            reader.Init(LayoutTreeIterator(&stored.tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
            reader.OpenStream(&source);
            rig.TransferLayoutTreeRead(reader);
            return !reader.HasError();
        }
        const bool swapped = pass == Pass::Swapped;
        DynamicArray<uint8_t> bytes = ToArray(patched ? *patched : swapped ? stored.mirrored : stored.native);
        ByteArrayBlockSource source(bytes);
        if (swapped)
        {
            SwappedBinaryReader reader(kTransferSwapBytes);
            reader.Init(&source, 0, bytes.size());
            rig.TransferReadSwapped(reader);
            return !reader.HasError();
        }
        BinaryReader reader(0);
        reader.Init(&source, 0, bytes.size());
        rig.TransferRead(reader);
        return !reader.HasError();
    }

    std::vector<CharacterRig*> m_Rigs;
};

// Binary has to stay first, as one test takes its result as the measure for the other two.
constexpr Pass kPasses[] = {Pass::Binary, Pass::Swapped, Pass::LayoutTree};

TEST_F(CharacterRigTest, RegistrationAndConstruction)
{
    const TypeInfo* type = FindTypeById(kCharacterRigClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, CharacterRig::GetClassTypeInfo());
    EXPECT_EQ(type->parent, Asset::GetClassTypeInfo());
    EXPECT_FALSE(type->isAbstract);

    CharacterRig* rig = NewRig();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rig) % 16, 0u);
    EXPECT_FALSE(rig->HasData());
    EXPECT_EQ(rig->GetData(), nullptr);
    EXPECT_EQ(rig->GetDataSize(), 0u);
    EXPECT_TRUE(rig->GetPathTable().empty());
    // An arena without a page shows that a new rig takes no blob memory until it is given data.
    EXPECT_EQ(rig->GetArena().GetFirstPage(), nullptr);
    EXPECT_EQ(rig->GetArena().GetDefaultPageSize(), 4096u);
    EXPECT_EQ(rig->GetUsers().GetCount(), 0u);
}

TEST_F(CharacterRigTest, SetDataCopiesOneImageReplacesTheTableAndTellsEveryUserLastFirst)
{
    RigAllocator allocator;
    RigData* source = MakeGenericRigData(allocator);
    RigPathTable table;
    InsertPathId(table, "a");
    InsertPathId(table, "a/b");

    CharacterRig* rig = NewRig();
    LinkList first(kRigLinkCategory), second(kRigLinkCategory);
    rig->LinkUser(first);
    rig->LinkUser(second);
    rig->SetData(source, table);

    RigData* copy = rig->GetData();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_TRUE(InsideArena(rig->GetArena(), copy));
    // Checking the skeleton as well as the top record proves a deep copy; a shallow one would
    // still point into the source's allocator.
    EXPECT_TRUE(InsideArena(rig->GetArena(), copy->skeleton.Get()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 40 becomes 48, and
    // 48 stays 48.
    EXPECT_EQ(rig->GetDataSize(), (MeasureRigData(*source) + 15u) & ~15u);
    EXPECT_EQ(ImageOf(*copy), ImageOf(*source));
    EXPECT_EQ(copy->defaultPose->transforms[2].translation.y, 2.5f);
    EXPECT_EQ(rig->GetPathTable(), table);
    ASSERT_EQ(Notified().size(), 2u);
    EXPECT_EQ(Notified()[0], &second);
    EXPECT_EQ(Notified()[1], &first);

    // Its own table is kept (nothing to copy) and the users still hear of it.
    Notified().clear();
    rig->SetData(source, rig->GetPathTable());
    EXPECT_EQ(rig->GetPathTable(), table);
    EXPECT_EQ(Notified().size(), 2u);
}

TEST_F(CharacterRigTest, SetDataWithTheRigsOwnBlobKeepsIt)
{
    // The copy used to be taken after the rig's blocks were freed.
    HumanoidRig h;
    CharacterRig* rig = NewRig();
    rig->SetData(MakeHumanoidRigData(h), RigPathTable());
    const std::vector<uint8_t> before = ImageOf(*rig->GetData());
    const uint32_t size = rig->GetDataSize();

    // The source blob lies in the very arena the call replaces. The new copy has to be complete
    // before the old blocks are released, and the image comparison would show it if it were not.
    rig->SetData(rig->GetData(), rig->GetPathTable());
    ASSERT_NE(rig->GetData(), nullptr);
    EXPECT_EQ(rig->GetDataSize(), size);
    EXPECT_EQ(ImageOf(*rig->GetData()), before);
    EXPECT_TRUE(rig->IsHumanoid());

    // Null data empties the rig and sets its size back to 0.
    rig->SetData(nullptr, RigPathTable());
    EXPECT_FALSE(rig->HasData());
    EXPECT_EQ(rig->GetDataSize(), 0u);
}

TEST_F(CharacterRigTest, QueriesOverTheKindsOfRig)
{
    // Two fixtures are needed because building the rig without a first hand alters the description
    // it was made from.
    HumanoidRig withoutFirst, both;
    RigAllocator allocator;
    struct Kind
    {
        const char* name;
        RigData* data;
        bool humanoid;
        // Slots run through 24 body slots and then 15 for each hand. Slot 30 is 24 + 6, element 6
        // of the first hand, and slot 45 is 24 + 15 + 6, the same element of the second.
        int32_t slot0, slot30, slot45;
    };
    const Kind kinds[] = {
        {"no data", nullptr, false, -1, -1, -1},
        {"generic", MakeGenericRigData(allocator), false, -1, -1, -1},
        {"humanoid without first hand", MakeHumanoidRigData(withoutFirst, false, true), true, withoutFirst.hips, -1,
         withoutFirst.hands[1][6]},
        {"humanoid with both hands", MakeHumanoidRigData(both), true, both.hips, both.hands[0][6], both.hands[1][6]},
    };
    for (const Kind& kind : kinds)
    {
        CharacterRig* rig = NewRig();
        if (kind.data)
            rig->SetData(kind.data, RigPathTable());
        EXPECT_EQ(rig->IsHumanoid(), kind.humanoid) << kind.name;
        EXPECT_EQ(rig->GetSlotSkeletonIndex(0), kind.slot0) << kind.name;
        EXPECT_EQ(rig->GetSlotSkeletonIndex(30), kind.slot30) << kind.name;
        EXPECT_EQ(rig->GetSlotSkeletonIndex(45), kind.slot45) << kind.name;
        // The nearest numbers outside the range on either side, as 24 + 15 + 15 makes 54 slots,
        // numbered 0 to 53.
        for (int32_t slot : {-1, 54})
            EXPECT_EQ(rig->GetSlotSkeletonIndex(slot), -1) << kind.name;
        // Slot 24 is the first hand slot, valid elsewhere but not a body slot. The last number is
        // the smallest 32-bit integer, which a mere upper bound would let through.
        for (int32_t slot : {-1, 24, int32_t(0x80000000u)})
            EXPECT_FALSE(rig->HasBodySlotElement(slot)) << kind.name;
        EXPECT_EQ(rig->HasBodySlotElement(0), kind.humanoid) << kind.name;
        if (kind.humanoid)
        {
            // Written straight into the rig's blob, so the next query also shows that the scale is
            // read from there each time and not kept elsewhere.
            rig->GetData()->humanoid->tuning[0] = 1.75f;
            EXPECT_EQ(rig->GetBodyScale(), 1.75f) << kind.name;
            EXPECT_GT(rig->GetSlot5FrameLength(), 0.0f) << kind.name;
            EXPECT_GT(rig->GetSlot6FrameLength(), 0.0f) << kind.name;
        }
        else
        {
            // Without a humanoid the queries give neutral answers: the default scale, a length of
            // 0 and a rotation whose w is 1.
            EXPECT_EQ(rig->GetBodyScale(), kRigDefaultScale) << kind.name;
            EXPECT_EQ(rig->GetSlot5FrameLength(), 0.0f) << kind.name;
            EXPECT_EQ(rig->GetSlotPreRotation(5).w, 1.0f) << kind.name;
            EXPECT_EQ(rig->GetLimitedRotation(5, Float4{1, 1, 1, 0}).w, 1.0f) << kind.name;
            EXPECT_EQ(rig->GetTwistlessRotation(5, Float4{0, 0, 0, 1}, Float4{0, 1, 0, 0}).w, 1.0f);
        }
        // The null test comes first because the kind without data has no root node to read.
        EXPECT_EQ(rig->HasRootNode(), kind.data && kind.data->rootNode != -1) << kind.name;
    }
}

TEST_F(CharacterRigTest, SlotFrameQueriesAndEdits)
{
    HumanoidRig h;
    CharacterRig* rig = NewRig();
    rig->SetData(MakeHumanoidRigData(h), RigPathTable());
    // These refer to the rig's own copy, so edits made through them show up in its queries. They
    // hold only as long as the rig's data is not replaced, and this test sets it just once.
    HumanoidDescription& humanoid = *rig->GetData()->humanoid.Get();
    Skeleton& human = *humanoid.skeleton.Get();

    // Without a node or without a frame the foot's length is 0.
    const int32_t foot = humanoid.boneNodes[5];
    const float length = human.axes[uint32_t(human.nodes[uint32_t(foot)].axes)].length;
    EXPECT_EQ(rig->GetSlot5FrameLength(), length);
    // A slot leads to its frame in two steps, slot to node and node to frame, and each step may be
    // -1. The two edits below break one step each.
    const int32_t frameIndex = human.nodes[uint32_t(foot)].axes;
    human.nodes[uint32_t(foot)].axes = -1;
    EXPECT_EQ(rig->GetSlot5FrameLength(), 0.0f);
    human.nodes[uint32_t(foot)].axes = frameIndex;
    // Left at -1 for the rest of the test; the limit check further down needs slot 6 to be without
    // a node.
    humanoid.boneNodes[6] = -1;
    EXPECT_EQ(rig->GetSlot6FrameLength(), 0.0f);

    // Limits in degrees land on the degree of freedom's own axis only.
    const int32_t dof = DofOfSlot(13, 1);
    ASSERT_GE(dof, 0);
    JointLimitFrame& frame = human.axes[uint32_t(human.nodes[uint32_t(humanoid.boneNodes[13])].axes)];
    const JointLimitFrame before = frame;
    rig->SetDofLimit(dof, -45.0f, 90.0f);
    EXPECT_NEAR(frame.lowerLimits.y, -kPi4(), 1e-6f);
    EXPECT_NEAR(frame.upperLimits.y, 2 * kPi4(), 1e-6f);
    EXPECT_EQ(frame.lowerLimits.x, before.lowerLimits.x);
    EXPECT_EQ(frame.upperLimits.z, before.upperLimits.z);
    // A slot without a frame (the second foot lost its node) or no slot: nothing changes.
    std::vector<JointLimitFrame> frames(human.axes.Get(), human.axes.Get() + human.axesCount);
    // Not every axis of a slot has a degree of freedom; a negative number means there is none, and
    // such an axis is passed over.
    for (int32_t axis = 0; axis < 3; ++axis)
        if (DofOfSlot(6, axis) >= 0)
            rig->SetDofLimit(DofOfSlot(6, axis), 10, 10);
    // Numbers below and above the range of degrees of freedom.
    for (int32_t bad : {-1, 92})
        rig->SetDofLimit(bad, 1, 1);
    // The snapshot was taken after the valid edit, so the comparison covers only the calls that
    // must do nothing.
    EXPECT_EQ(std::memcmp(frames.data(), human.axes.Get(), frames.size() * sizeof(JointLimitFrame)), 0);

    // The limited rotation of zero values is the identity; any frame type takes the type 1 form.
    const Float4 zero = rig->GetLimitedRotation(13, Float4{0, 0, 0, 0});
    EXPECT_NEAR(zero.w, 1.0f, 1e-6f);
    const Float4 values{0.3f, -0.4f, 0.5f, 0};
    const Float4 asType1 = rig->GetLimitedRotation(13, values);
    frame.kind = 2;
    EXPECT_LT(RotationDistance(rig->GetLimitedRotation(13, values), asType1), 1e-7f);
    frame.kind = before.kind;

    // The twistless rotation keeps the swing and drops the twist.
    const Float4 q1 = AxisAngle(0, 1, 0, 0.3f);
    // Builds a rotation with a known twist of 0.5 in x and the swing in y and z, then turns it by
    // q1 as a parent would.
    JointLimitFrame plain = frame;
    const Float4 swingAndTwist = ComposeJointRotation(Float4{0.5f, 0.2f, -0.3f, 0}, plain);
    const Float4 q2 = MultiplyQuaternions(q1, swingAndTwist);
    const Float4 twistless = rig->GetTwistlessRotation(13, q1, q2);
    // For a unit quaternion the conjugate is the inverse. Multiplying by it on the left takes q1
    // away, and the next step takes the post-rotation off on the right, leaving a rotation that
    // can be split into twist and swing.
    const Float4 relative = MultiplyQuaternions(Float4{-q1.x, -q1.y, -q1.z, q1.w}, twistless);
    const Float4 inverse = MultiplyQuaternions(relative, Float4{-frame.postRotation.x, -frame.postRotation.y,
                                                                -frame.postRotation.z, frame.postRotation.w});
    const Float4 d = DecomposeJointRotation(inverse, frame);
    // The twist is now the fixed constant and no longer the 0.5 that was put in.
    EXPECT_NEAR(d.x, kJointTwistlessTwist, 1e-4f);

    // Tuning by index 0..6 only, after the scale word.
    float tuning[kHumanoidTuningCount];
    std::memcpy(tuning, humanoid.tuning, sizeof(tuning));
    // Valid indices end at 6, so 7 and -1 must leave the whole array as it was.
    rig->SetTuningValue(7, 9.0f);
    rig->SetTuningValue(-1, 9.0f);
    EXPECT_EQ(std::memcmp(tuning, humanoid.tuning, sizeof(tuning)), 0);
    // Index 0 lands in element 1, because element 0 holds the body scale.
    rig->SetTuningValue(0, 9.0f);
    EXPECT_EQ(humanoid.tuning[1], 9.0f);
    EXPECT_EQ(humanoid.tuning[0], tuning[0]);
}

TEST_F(CharacterRigTest, RebuildHumanNodeMap)
{
    HumanoidRig h;
    RigData* source = MakeHumanoidRigData(h);
    // A rig skeleton with the human nodes' ids in another order, and one id missing.
    RigAllocator allocator;
    Skeleton* rigSkeleton = CreateSkeleton(h.NodeCount(), 0, allocator);
    // The ids are reversed, so human node i is found at rig node N - 1 - i. With five nodes, human
    // node 0 would be rig node 4.
    for (uint32_t i = 0; i < h.NodeCount(); ++i)
    {
        rigSkeleton->nodes[i].parent = int32_t(i) - 1;
        rigSkeleton->ids[i] = h.skeleton->ids[h.NodeCount() - 1 - i];
    }
    // Overwrites the id that matched the last human node, so that node has no partner in the rig
    // and must map to -1.
    rigSkeleton->ids[0] = 99;
    source->skeleton.Set(rigSkeleton);
    // The identity map was made for a shared skeleton and would be false for the reversed one, so
    // it is emptied, count and offset together.
    source->rigToHumanoid.count = 0;
    source->rigToHumanoid.data.offset = 0;

    CharacterRig* rig = NewRig();
    rig->SetData(source, RigPathTable());
    // SetData copies what it is given and does not build this map; that takes the separate call
    // below.
    EXPECT_EQ(rig->GetData()->humanoidToRig.count, 0u);
    rig->RebuildHumanNodeMap();
    const RigData& data = *rig->GetData();
    ASSERT_EQ(data.humanoidToRig.count, h.NodeCount());
    EXPECT_EQ(data.humanoidToRig[h.NodeCount() - 1], -1);
    for (uint32_t i = 0; i + 1 < h.NodeCount(); ++i)
        EXPECT_EQ(data.humanoidToRig[i], int32_t(h.NodeCount() - 1 - i)) << i;
    const int32_t* map = data.humanoidToRig.begin();
    // A second rebuild must reuse the array it finds, so the address stays the same.
    rig->RebuildHumanNodeMap();
    EXPECT_EQ(rig->GetData()->humanoidToRig.begin(), map);
}

TEST_F(CharacterRigTest, AnEmptyRigWritesAnEmptyRecordAndReadsBackNotHumanoid)
{
    CharacterRig* empty = NewRig();
    empty->SetName("Empty");
    const std::unique_ptr<Stored> stored = Store(*empty);
    for (Pass pass : kPasses)
    {
        CharacterRig* rig = NewRig();
        LogCapture log;
        EXPECT_TRUE(Load(*rig, *stored, pass)) << int(pass);
        EXPECT_STREQ(rig->GetName(), "Empty");
        ASSERT_TRUE(rig->HasData());
        EXPECT_EQ(rig->GetDataSize(), 0u);
        // The source had no data at all, yet the rig read back has a blob with a skeleton of no
        // nodes. Code that tells an empty rig by HasData alone would treat the two differently.
        ASSERT_NE(rig->GetData()->skeleton.Get(), nullptr);
        EXPECT_EQ(rig->GetData()->skeleton->nodeCount, 0u);
        EXPECT_FALSE(rig->IsHumanoid());
        EXPECT_TRUE(rig->GetPathTable().empty());
        // An empty record is valid input, so no pass may log anything about it.
        EXPECT_TRUE(log.Records().empty());
    }
}

TEST_F(CharacterRigTest, TheThreeReadsOfAWrittenHumanoidGiveOneBlob)
{
    HumanoidRig h;
    CharacterRig* source = NewRig();
    source->SetName("Hero");
    RigPathTable table;
    InsertPathId(table, "Hips");
    InsertPathId(table, "Hips/Spine");
    source->SetData(MakeHumanoidRigData(h), table);
    // Stored before the map is rebuilt, so the maps found after reading were made by the reads and
    // not copied from the source.
    const std::unique_ptr<Stored> stored = Store(*source);
    // Every read ends with the map a builder-made rig has too.
    source->RebuildHumanNodeMap();
    const std::vector<uint8_t> expected = ImageOf(*source->GetData());
    std::vector<uint8_t> firstRead;
    for (Pass pass : kPasses)
    {
        CharacterRig* rig = NewRig();
        LogCapture log;
        ASSERT_TRUE(Load(*rig, *stored, pass)) << int(pass);
        ASSERT_TRUE(rig->HasData());
        // The unstored fourth lanes of three-float vectors read as their defaults, so the
        // reads are compared with each other, and with the source where it is stored.
        const std::vector<uint8_t> image = ImageOf(*rig->GetData());
        // The first pass sets the measure and so compares equal to itself; the other two are held
        // against it.
        if (pass == Pass::Binary)
            firstRead = image;
        EXPECT_EQ(FirstDifference(image, firstRead), -1) << int(pass);
        // Only the length is compared with the source, as its unstored lanes may hold other bytes
        // than the ones read.
        EXPECT_EQ(image.size(), expected.size());
        const RigData& data = *rig->GetData();
        EXPECT_EQ(data.skeleton->nodeCount, h.NodeCount());
        EXPECT_EQ(std::memcmp(data.skeleton->ids.Get(), h.skeleton->ids.Get(), 4 * h.NodeCount()), 0);
        EXPECT_EQ(std::memcmp(data.humanoid->boneNodes, h.description->boneNodes, sizeof(h.description->boneNodes)), 0);
        EXPECT_EQ(data.humanoid->skeleton->axes[3].lowerLimits.y, h.skeleton->axes[3].lowerLimits.y);
        EXPECT_EQ(rig->GetDataSize(), source->GetDataSize());
        EXPECT_EQ(rig->GetPathTable(), table);
        EXPECT_TRUE(rig->IsHumanoid());
        EXPECT_EQ(rig->GetSlotSkeletonIndex(30), h.hands[0][6]);
        EXPECT_TRUE(InsideArena(rig->GetArena(), rig->GetData()->humanoid.Get()));
        EXPECT_TRUE(log.Records().empty());
    }
}

TEST_F(CharacterRigTest, APathTableWithARepeatedKeyKeepsTheFirstPath)
{
    // A list of pairs, because the table itself can't hold the key 5 twice and so could never be
    // written in this form.
    std::vector<std::pair<uint32_t, String>> entries = {{5, String("first")}, {5, String("second")}, {2, String("x")}};
    // Writes the array with the field names the table's own reader looks for. It takes any kind of
    // pass, so the native and mirrored bytes come from one description.
    const auto write = [&entries](auto& pass)
    {
        using P = std::remove_reference_t<decltype(pass)>;
        TransferPairArray(
            pass, entries, kRigPathTableFieldName, 8,
            [](P& p, uint32_t& key) { p.TransferScalar(key, kPairFirstFieldName, kUInt32TypeName, 0); },
            [](P& p, String& path) { TransferString(p, path, kPairSecondFieldName, 1); });
    };
    const std::vector<uint8_t> native = WriteWith<BinaryWriter>(write);
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>(write);
    for (Pass pass : kPasses)
    {
        RigPathTable table;
        // An entry left from before has to disappear: reading replaces the table and does not add
        // to it.
        InsertPathId(table, "stale");
        const auto read = [&table](auto& p) { TransferRigPathTable(p, table, kRigPathTableFieldName); };
        DynamicArray<uint8_t> bytes = ToArray(pass == Pass::Swapped ? mirrored : native);
        ByteArrayBlockSource source(bytes);
        if (pass == Pass::LayoutTree)
        {
            // The bytes hold the bare table, while the tree needs a root. Builder and reader
            // therefore open the same root field around the same lambda, which keeps tree and read
            // in step.
            LayoutTree tree(MemoryCategory::Default);
            TypeLayoutBuilder builder(tree, 0, nullptr, 0);
            builder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
            read(builder);
            builder.EndField();
            LayoutTreeReader reader;
            reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
            reader.OpenStream(&source);
            reader.BeginField(kTransferRootFieldName, "Root", nullptr, true);
            read(reader);
            reader.EndField();
            EXPECT_FALSE(reader.HasError());
        }
        else if (pass == Pass::Swapped)
        {
            SwappedBinaryReader reader(kTransferSwapBytes);
            reader.Init(&source, 0, bytes.size());
            read(reader);
            EXPECT_FALSE(reader.HasError());
        }
        else
        {
            BinaryReader reader(0);
            reader.Init(&source, 0, bytes.size());
            read(reader);
            EXPECT_FALSE(reader.HasError());
        }
        // Three stored pairs make two entries: the second pair with key 5 is dropped, and the
        // stale one is gone.
        ASSERT_EQ(table.size(), 2u) << int(pass);
        EXPECT_STREQ(table.at(5).c_str(), "first") << int(pass);
        EXPECT_STREQ(table.at(2).c_str(), "x");
    }
}

TEST_F(CharacterRigTest, DamagedStoredRigsAreRefusedWithoutHugeAllocations)
{
    RigAllocator allocator;
    CharacterRig* source = NewRig();
    RigData* generic = MakeGenericRigData(allocator);
    generic->rootNode = 1;
    source->SetData(generic, RigPathTable());
    const std::unique_ptr<Stored> stored = Store(*source);
    // The stream: name length 0, dataSize, then the skeleton's node count.
    ASSERT_GE(stored->native.size(), 12u);
    // These checks make sure that the offsets 4 and 8 patched below still hit the size and the
    // node count. A change in the stored form fails here instead of damaging some other field.
    uint32_t word;
    std::memcpy(&word, stored->native.data() + 4, 4);
    ASSERT_EQ(word, source->GetDataSize());
    std::memcpy(&word, stored->native.data() + 8, 4);
    ASSERT_EQ(word, 3u);

    struct Case
    {
        const char* what;
        uint32_t offset, value;
        bool keepsData;
        int line;
    };
    // The stored size is not used to reserve memory, so a huge one does no harm and the rig still
    // loads. A node count of 0x7FFFFFFF can't be backed by the stream, so that read has to give
    // the data up.
    const Case cases[] = {
        {"huge data size", 4, 0xFFFFFFF0u, true, 0},
        {"huge node count", 8, 0x7FFFFFFFu, false, kRigDataUnreadableLine},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> patched = stored->native;
        std::memcpy(patched.data() + c.offset, &c.value, 4);
        CharacterRig* rig = NewRig();
        LogCapture log;
        // The result is ignored, since the cases are judged by the state of the rig, its arena and
        // the log.
        Load(*rig, *stored, Pass::Binary, &patched);
        EXPECT_EQ(rig->HasData(), c.keepsData) << c.what;
        // The arena holds no block anywhere near the stored size.
        uint64_t arenaBytes = 0;
        // Adds up all the pages, so one huge block and many small ones are both caught by the
        // limit of 1 MiB.
        for (const auto* page = rig->GetArena().GetFirstPage(); page; page = page->next)
            arenaBytes += page->usable;
        EXPECT_LT(arenaBytes, 1u << 20) << c.what;
        if (!c.keepsData)
        {
            bool logged = false;
            // One matching record among all is enough: it needs the expected line, the low mode
            // bit, this rig as its context and a quoted name in the text.
            for (const auto& record : log.Records())
                logged |= record.line == c.line && (record.mode & 1) && record.context == rig &&
                          record.message.find("'") != std::string::npos;
            EXPECT_TRUE(logged) << c.what;
            EXPECT_FALSE(rig->IsHumanoid());
        }
    }

    // An index past its array: the root node of a three-node skeleton.
    generic->rootNode = 3;
    CharacterRig* damaged = NewRig();
    damaged->SetName("Broken");
    // SetData takes the index 3 although the nodes are 0 to 2. The check belongs to reading, which
    // lets the test store such a rig in the first place.
    damaged->SetData(generic, RigPathTable());
    const std::unique_ptr<Stored> bad = Store(*damaged);
    for (Pass pass : kPasses)
    {
        CharacterRig* rig = NewRig();
        LogCapture log;
        Load(*rig, *bad, pass);
        EXPECT_FALSE(rig->HasData()) << int(pass);
        EXPECT_EQ(rig->GetDataSize(), 0u);
        // Exactly one message, and it names the rig, so a refused rig can be found from the log.
        ASSERT_EQ(log.Records().size(), 1u) << int(pass);
        EXPECT_EQ(log.Records()[0].line, kRigDataRejectedLine);
        EXPECT_EQ(log.Records()[0].mode, 1u);
        EXPECT_NE(log.Records()[0].message.find("Broken"), std::string::npos);
        EXPECT_EQ(rig->GetSlotSkeletonIndex(0), -1);
    }
}

TEST_F(CharacterRigTest, TheLayoutTreeReadConvertsAStoredDataSizeAndKeepsAMissingOne)
{
    RigAllocator allocator;
    RigData* generic = MakeGenericRigData(allocator);
    RigPathTable table;
    InsertPathId(table, "a");
    struct Case
    {
        const char* what;
        const char* typeName; // null: no dataSize field
        uint32_t expected;
    };
    const Case cases[] = {{"stored as 16 bits", kUInt16TypeName, 48}, {"missing", nullptr, 0}};
    // The conversion from 16 bits needs these converters, so they are registered before the first
    // read and taken away again at the end.
    RegisterBuiltinFieldConverters();
    for (const Case& c : cases)
    {
        // The rig's stored form written by hand, with the size field's own type.
        const auto body = [&](auto& w)
        {
            // The writer and the layout builder both run through this body, so the tree describes
            // exactly the bytes written, including the odd size type or the lack of the field.
            SharedString name;
            name.SetText("Other", MemoryCategory::Default);
            TransferSharedString(w, name, "m_Name", 1);
            if (c.typeName)
            {
                uint16_t size = 48;
                w.TransferScalar(size, kRigDataSizeFieldName, c.typeName, 0);
                // The 16-bit size ends in the middle of a word, so padding is added before the rig
                // data starts.
                w.Align();
            }
            // Set before the rig data is transferred, as on the rig's own route the blob parts
            // depend on an allocator.
            w.SetBlobAllocator(&allocator);
            TransferRigDescription(w, *generic, kRigDataFieldName);
            RigPathTable copy = table;
            TransferRigPathTable(w, copy, kRigPathTableFieldName);
        };
        const std::vector<uint8_t> bytes = WriteWith<BinaryWriter>(body);
        LayoutTree tree(MemoryCategory::Default);
        {
            TypeLayoutBuilder builder(tree, 0, nullptr, 0);
            builder.BeginField(kTransferRootFieldName, "CharacterRig", nullptr, 0);
            body(builder);
            builder.EndField();
        }
        // A rig that has a size already: a missing field leaves it.
        CharacterRig* rig = NewRig();
        rig->SetData(generic, RigPathTable());
        const uint32_t before = rig->GetDataSize();
        DynamicArray<uint8_t> data = ToArray(bytes);
        ByteArrayBlockSource source(data);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, data.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        rig->TransferLayoutTreeRead(reader);
        EXPECT_FALSE(reader.HasError()) << c.what;
        // The stored 48 replaces the size the rig had, whatever its real blob measures. Without
        // the field the reader has nothing to assign, and the old size remains.
        EXPECT_EQ(rig->GetDataSize(), c.typeName ? c.expected : before) << c.what;
        EXPECT_STREQ(rig->GetName(), "Other");
        EXPECT_EQ(rig->GetPathTable(), table) << c.what;
        ASSERT_TRUE(rig->HasData()) << c.what;
        EXPECT_EQ(rig->GetData()->skeleton->nodeCount, 3u) << c.what;
    }
    UnregisterBuiltinFieldConverters();
}

// Needs no object system, as it checks a blob directly and creates no rig; hence no fixture class.
TEST(RigValidation, TableOfDamagedIndices)
{
    HumanoidRig h;
    RigData* data = MakeHumanoidRigData(h);
    // The blob has to pass undamaged, or the refusals below would prove nothing.
    ASSERT_TRUE(ValidateRigData(*data));
    HumanoidDescription& humanoid = *data->humanoid.Get();
    const uint32_t n = h.NodeCount();
    struct Case
    {
        const char* what;
        // Points into the blob itself. Fields reached through the fixture work too, because the
        // blob shares its skeleton and description.
        int32_t* field;
        int32_t bad;
    };
    // Most of the bad numbers equal the count of their array, the first index past its end. The
    // parent 5 comes after node 3, the root is given itself as parent, and -2 lies below the -1
    // that means no node.
    const Case cases[] = {
        {"parent after its node", &h.skeleton->nodes[3].parent, 5},
        {"root with a parent", &h.skeleton->nodes[0].parent, 0},
        {"frame index", &h.skeleton->nodes[2].axes, int32_t(h.skeleton->axesCount)},
        {"body slot node", &humanoid.boneNodes[4], int32_t(n)},
        {"body slot element", &humanoid.boneRecordIndices[4], int32_t(humanoid.boneRecords.count)},
        {"hand slot", &humanoid.secondHand[3], -2},
        {"rig to human", &data->rigToHumanoid[7], int32_t(n)},
        {"root node", &data->rootNode, int32_t(n)},
    };
    for (const Case& c : cases)
    {
        // Each field is put back and the blob checked again, so every refusal is due to one
        // changed number and the cases don't add up.
        const int32_t kept = *c.field;
        *c.field = c.bad;
        EXPECT_FALSE(ValidateRigData(*data)) << c.what;
        *c.field = kept;
        EXPECT_TRUE(ValidateRigData(*data)) << c.what;
    }
}

} // namespace
