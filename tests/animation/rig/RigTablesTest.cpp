/*
 * Pins the rig records' memory layout and default values, and checks that the index, limit and
 * name tables agree with one another. Slots run from 0 to 53: 24 body slots, then 15 for each
 * hand, starting at 24 and 39. Degrees of freedom run from 0 to 91: 52 for the body, then 20 for
 * each hand, starting at 52 and 72. Most table checks go from one numbering to the other and back,
 * or compare a combined table with the body and hand functions beneath it. The name lists are
 * shared state, which their test builds and destroys itself.
 */
#include "../humanoid/HumanoidRig.h"
#include "animation/pose/HumanoidTables.h"
#include "animation/rig/RigTables.h"
#include "core/hash/Crc32.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

namespace
{

TEST(RigDataLayout, RecordSizesAndOffsets)
{
    struct Case
    {
        // Label printed when a row fails. Several labels differ from the name of the member whose
        // offset is measured.
        const char* what;
        size_t actual, expected;
    };
    // The numbers are literals, so a field that is added, removed or reordered shows up here. They
    // also chain: in HumanoidData the three per-slot arrays start at 80, 176 and 272, each 24 * 4
    // = 96 bytes after the one before, and tuning follows at 368.
    const Case cases[] = {
        {"RigData", sizeof(RigData), 112},
        {"RigData align", alignof(RigData), 16},
        {"rootNodeIndex", offsetof(RigData, rootNode), 40},
        {"rootTransform", offsetof(RigData, rootTransform), 48},
        {"rootChain", offsetof(RigData, rootSkeleton), 96},
        {"rootChainToRigNode", offsetof(RigData, rootToRig), 104},
        {"SkeletonData", sizeof(SkeletonData), 20},
        {"SkeletonNode", sizeof(SkeletonNode), 8},
        {"SkeletonPose", sizeof(SkeletonPose), 8},
        {"NodeTransform", sizeof(NodeTransform), 48},
        {"JointLimitFrame", sizeof(JointLimitFrame), 96},
        {"JointLimitFrame align", alignof(JointLimitFrame), 16},
        {"frame length", offsetof(JointLimitFrame, length), 80},
        {"frame type", offsetof(JointLimitFrame, kind), 84},
        {"HumanoidData", sizeof(HumanoidData), 416},
        {"HumanoidData align", alignof(HumanoidData), 16},
        {"bodySlotNode", offsetof(HumanoidData, boneNodes), 80},
        {"bodySlotWeight", offsetof(HumanoidData, massWeights), 176},
        {"bodySlotElement", offsetof(HumanoidData, boneRecordIndices), 272},
        {"scale", offsetof(HumanoidData, tuning), 368},
        {"hasFirstHand", offsetof(HumanoidData, firstHandMapped), 400},
        {"HandData", sizeof(HandData), 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(RigDataLayout, NewRecordsHoldTheirDefaults)
{
    RigAllocator allocator;
    RigData* empty = CreateEmptyRigData(allocator, 16);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty) % 16, 0u);
    EXPECT_EQ(empty->rootNode, -1);
    EXPECT_EQ(empty->rootTransform.rotation.w, 1.0f);
    EXPECT_EQ(empty->rootTransform.scale.x, 1.0f);
    EXPECT_EQ(empty->rootTransform.translation.x, 0.0f);
    EXPECT_TRUE(empty->skeleton.IsNull() && empty->humanoid.IsNull() && empty->rootSkeleton.IsNull());
    EXPECT_EQ(empty->transformIds.count + empty->humanoidToRig.count + empty->rigToHumanoid.count, 0u);

    // In place: whatever was there before.
    std::memset(static_cast<void*>(empty), 0x5A, sizeof(RigData));
    // The fill pattern leaves no byte zero, so a null or zero checked below must have been written
    // by this call.
    InitEmptyRigData(*empty);
    EXPECT_EQ(empty->rootNode, -1);
    EXPECT_TRUE(empty->skeleton.IsNull() && empty->rootToRig.data.IsNull());
    EXPECT_EQ(empty->rootToRig.count, 0u);
    EXPECT_EQ(empty->rootTransform.rotation.w, 1.0f);

    // Two nodes and one axes record, so nodes[1] and axes[0] are the last valid entries. In a new
    // node -1 stands for both no parent and no axes.
    Skeleton* skeleton = CreateSkeleton(2, 1, allocator);
    EXPECT_EQ(skeleton->nodes[1].parent, -1);
    EXPECT_EQ(skeleton->nodes[1].axes, -1);
    const JointLimitFrame& frame = skeleton->axes[0];
    EXPECT_EQ(frame.kind, 3);
    EXPECT_EQ(frame.length, kRigDefaultScale);
    EXPECT_EQ(frame.preRotation.w, 1.0f);
    // Compares two fields with each other, so it holds for whatever common value the two start
    // with.
    EXPECT_EQ(frame.sign.x, frame.lowerLimits.x);

    int32_t* hand = CreateHandBlock(allocator);
    for (int32_t i = 0; i < kRigHandSlotCount; ++i)
        EXPECT_EQ(hand[i], -1);
    // A count of zero yields null instead of an empty block, so a caller has to look at the count
    // before it reads through the pointer.
    EXPECT_EQ(AllocateFilledInts(allocator, 0, 7, 4), nullptr);
    int32_t* filled = AllocateFilledInts(allocator, 3, 7, 4);
    EXPECT_EQ(filled[0] + filled[1] + filled[2], 21);

    HumanoidDescription* humanoid = CreateHumanoidDescription(allocator);
    EXPECT_EQ(humanoid->tuning[0], kRigDefaultScale);
    float weights = 0;
    for (float w : humanoid->massWeights)
        weights += w;
    // The default mass weights are shares of a whole. The tolerance allows for rounding over the
    // float additions.
    EXPECT_NEAR(weights, 1.0f, 1e-5f);
}

TEST(RigTables, IndexSpaces)
{
    EXPECT_EQ(GetBodySlotCount(), 24);
    EXPECT_EQ(GetHandSlotCount(), 15);
    struct Case
    {
        int32_t slot, axis, dof;
    };
    // Every dof's slot has that dof on one axis, and back.
    for (int32_t dof = 0; dof < kRigDofCount; ++dof)
    {
        const int32_t slot = SlotOfDof(dof);
        ASSERT_GE(slot, 0) << dof;
        // Counts matches instead of stopping at the first one, so a degree of freedom found on two
        // axes of its slot fails as well as one found on none.
        int32_t matches = 0;
        for (int32_t axis = 0; axis < 3; ++axis)
            matches += DofOfSlot(slot, axis) == dof ? 1 : 0;
        EXPECT_EQ(matches, 1) << dof;
    }
    // A hand axis without a degree of freedom stays -1 whatever hand (not 51 or 71).
    int32_t handAxisWithoutDof = -1;
    // Searches for an axis of finger bone 1 that has no value, so the cases below don't depend on
    // which axis the table leaves out. Adding the hand's base to that -1 would give 52 - 1 = 51 or
    // 72 - 1 = 71, both valid numbers of something else.
    for (int32_t axis = 0; axis < 3 && handAxisWithoutDof < 0; ++axis)
        if (GetFingerValueIndex(1, axis) < 0)
            handAxisWithoutDof = axis;
    ASSERT_GE(handAxisWithoutDof, 0);
    // The rows sit just past the limits: slots -1 and 54 on either side of 0 to 53, and axis 3
    // after the last axis, 2.
    const Case cases[] = {
        {-1, 0, -1},
        {54, 0, -1},
        {kRigFirstHandSlot + 1, handAxisWithoutDof, -1},
        {kRigSecondHandSlot + 1, handAxisWithoutDof, -1},
        {0, 3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DofOfSlot(c.slot, c.axis), c.dof) << c.slot << "/" << c.axis;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const int32_t hand = GetFingerValueIndex(4, axis);
        EXPECT_EQ(DofOfSlot(kRigFirstHandSlot + 4, axis), hand < 0 ? -1 : hand + 52) << axis;
        EXPECT_EQ(DofOfSlot(kRigSecondHandSlot + 4, axis), hand < 0 ? -1 : hand + 72) << axis;
    }
    for (int32_t dof : {-1, 92, 1000})
        EXPECT_EQ(SlotOfDof(dof), -1) << dof;
    // Value 0 of either hand lies on the same finger bone, offset by 24 for the first hand and by
    // 24 + 15 = 39 for the second.
    EXPECT_EQ(SlotOfDof(52), GetFingerValueBone(0) + 24);
    EXPECT_EQ(SlotOfDof(72), GetFingerValueBone(0) + 39);
}

TEST(RigTables, ParentsRequiredAndDefaultLimits)
{
    for (int32_t slot : {-1, -100, 54, 100})
        EXPECT_EQ(GetParentSlot(slot), -1) << slot;
    EXPECT_EQ(GetParentSlot(0), -1);
    // Slot 0 is the only root: each later slot must have a real parent other than itself.
    for (int32_t slot = 1; slot < kRigSlotCount; ++slot)
    {
        const int32_t parent = GetParentSlot(slot);
        EXPECT_GE(parent, 0) << slot;
        EXPECT_NE(parent, slot);
    }
    // The hands hang from body slots 17 and 18, so a parent walk that starts in a finger crosses
    // from hand slots into body slots.
    EXPECT_EQ(GetParentSlot(kRigFirstHandSlot), 17);
    EXPECT_EQ(GetParentSlot(kRigFirstHandSlot + 1), kRigFirstHandSlot);
    EXPECT_EQ(GetParentSlot(kRigSecondHandSlot), 18);

    // 24 and 53 are the first and last hand slots. They are answered with false, just like the
    // invalid slot -1.
    for (int32_t slot : {-1, 24, 53})
        EXPECT_FALSE(IsRequiredBodySlot(slot)) << slot;
    int32_t required = 0;
    for (int32_t slot = 0; slot < 24; ++slot)
    {
        EXPECT_EQ(IsRequiredBodySlot(slot), IsHumanoidBoneRequired(slot));
        required += IsRequiredBodySlot(slot) ? 1 : 0;
    }
    EXPECT_EQ(CountRequiredBodySlots(), required);

    for (int32_t dof : {-1, 92})
    {
        EXPECT_EQ(GetDofDefaultMinimum(dof), 0.0f);
        EXPECT_EQ(GetDofDefaultMaximum(dof), 0.0f);
    }
    // A body and a hand degree of freedom read their own slot's axis.
    for (int32_t dof : {0, 30, 52, 75})
    {
        const int32_t slot = SlotOfDof(dof);
        int32_t axis = 0;
        // The loop has no bound of its own. It ends because the slot returned by SlotOfDof carries
        // that degree of freedom on one of its three axes, as the IndexSpaces test checks.
        while (DofOfSlot(slot, axis) != dof)
            ++axis;
        // Both hands read one table of settings by hand-local slot: slots 24 and 39 both become 0.
        const AxesSlotSettings& settings = slot < 24 ? GetSlotAxesSettings(slot)
                                           : slot < 39 ? GetHandSlotAxesSettings(slot - 24)
                                                       : GetHandSlotAxesSettings(slot - 39);
        EXPECT_EQ(GetDofDefaultMinimum(dof), settings.lowerLimits[axis]) << dof;
        EXPECT_EQ(GetDofDefaultMaximum(dof), settings.upperLimits[axis]) << dof;
    }
}

TEST(RigTables, NameLists)
{
    // Starts from empty lists, whatever ran earlier in the same process.
    DestroyRigNameLists();
    EXPECT_TRUE(GetRigDofNames().empty());
    BuildRigNameLists();
    const std::vector<String> dofs = GetRigDofNames();
    const std::vector<String> slots = GetRigSlotNames();
    ASSERT_EQ(dofs.size(), 92u);
    ASSERT_EQ(slots.size(), 54u);
    std::set<std::string> unique;
    for (const String& name : slots)
        unique.insert(name.c_str());
    // The set drops duplicates, so 54 entries mean that no two slots share a name.
    EXPECT_EQ(unique.size(), 54u);
    EXPECT_STREQ(slots[0].c_str(), GetHumanoidBoneName(0));
    EXPECT_STREQ(dofs[5].c_str(), GetBodyValueName(5));

    // Side prefix (the first hand takes the second string), finger, one separator, phalanx or axis.
    const std::string first = GetHandSidePrefix(true), second = GetHandSidePrefix(false);
    // Both prefixes live in one character block, 8 bytes apart, so a prefix may have at most 7
    // characters before its terminator.
    EXPECT_EQ(first, std::string(kHandSidePrefixBlock + 8));
    EXPECT_EQ(second, std::string(kHandSidePrefixBlock));
    EXPECT_LE(first.size(), 7u);
    // Hand slots count three phalanges per finger: 4 = 1 * 3 + 1, which is finger 1, phalanx 1.
    // Hand values count four per finger: 6 = 1 * 4 + 2, and for the last one 91 - 72 = 19 = 4 * 4
    // + 3.
    EXPECT_EQ(std::string(slots[24 + 4].c_str()), first + GetFingerName(1) + "." + GetPhalanxName(1));
    EXPECT_EQ(std::string(slots[39].c_str()), second + GetFingerName(0) + "." + GetPhalanxName(0));
    EXPECT_EQ(std::string(dofs[52 + 6].c_str()), first + GetFingerName(1) + "." + GetFingerValueName(2));
    EXPECT_EQ(std::string(dofs[91].c_str()), second + GetFingerName(4) + "." + GetFingerValueName(3));
    // An index outside the hand's 15 slots still returns a string, the bare side prefix, so a
    // caller can't detect the error by testing for an empty name.
    for (int32_t outOfRange : {-1, 15, 20})
        EXPECT_EQ(std::string(GetHandSlotName(outOfRange, true).c_str()), first) << outOfRange;
    EXPECT_EQ(std::string(GetHandDofName(20, false).c_str()), second);
    EXPECT_EQ(std::string(GetHandDofName(19, false).c_str()), std::string(dofs[91].c_str()));
    DestroyRigNameLists();
    EXPECT_TRUE(GetRigSlotNames().empty());
}

TEST(RigTables, InsertPathIdKeepsTheFirstEntry)
{
    RigPathTable table;
    // The id is the CRC-32 of the path, so inserting the same path again finds its own key and the
    // table stays at one entry.
    const uint32_t a = InsertPathId(table, "Hips/Spine");
    const uint32_t b = InsertPathId(table, "Hips/Spine");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, CRC32OfString("Hips/Spine"));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(InsertPathId(table, ""), 0u);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_STREQ(table.at(a).c_str(), "Hips/Spine");
}

} // namespace
