/*
 * Checks the fixed humanoid lookup tables against each other and against the accessors that read
 * them. Bone and axis pairs are turned into value indices and back, so an entry changed on one
 * side alone shows up as a failed round trip. Out-of-range arguments must give -1 or false rather
 * than read past a table. A second test asks a newly created description for the axes of bones
 * that have no node and expects the defaults.
 */
#include "animation/pose/HumanoidTables.h"
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/RigDescription.h"

#include <gtest/gtest.h>

#include <set>

TEST(HumanoidTables, TheTablesHaveTheirShapesAndTheAccessorsTheirBounds)
{
    // The size in bytes equals the number of entries, which holds only while each entry takes one
    // byte.
    EXPECT_EQ(sizeof(kHumanoidBodyValueIndex), size_t(24 * 3));
    EXPECT_EQ(sizeof(kHumanoidFingerValueIndex), size_t(3 * 3));
    EXPECT_EQ(sizeof(kHumanoidBodyAxesSettings) / sizeof(AxesSlotSettings), 24u);
    EXPECT_EQ(sizeof(kHumanoidHandAxesSettings) / sizeof(AxesSlotSettings), 15u);
    // The totals are the body plus two hands: 24 + 15 + 15 = 54 bones and 52 + 20 + 20 = 92
    // values.
    EXPECT_EQ(kHumanoidExtendedBoneCount, 54);
    EXPECT_EQ(kHumanoidExtendedValueCount, 92);

    EXPECT_EQ(GetBodyValueIndex(24, 0), -1);
    EXPECT_EQ(GetBodyValueIndex(0, 3), -1);
    EXPECT_FALSE(IsHumanoidBoneRequired(24));
    // These nine bones may be absent from a rig; the other fifteen are required.
    const std::set<int32_t> optional = {8, 9, 11, 12, 19, 20, 21, 22, 23};
    for (int32_t bone = 0; bone < 24; ++bone)
        EXPECT_EQ(IsHumanoidBoneRequired(bone), !optional.count(bone)) << bone;

    // Every body value belongs to exactly one (bone, axis), and back.
    std::set<int32_t> values;
    for (int32_t bone = 0; bone < 24; ++bone)
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            const int32_t v = GetBodyValueIndex(bone, axis);
            // A negative entry means that the bone has no value on this axis. That is so for 20 of
            // the 72 pairs, which leaves the 52 counted below.
            if (v < 0)
                continue;
            // The insertion reports false for a value already seen, so two pairs sharing one value
            // fail here.
            EXPECT_TRUE(values.insert(v).second) << v;
            EXPECT_EQ(GetBodyValueBone(v), bone);
        }
    EXPECT_EQ(values.size(), 52u);
    EXPECT_EQ(GetBodyValueBone(52), -1);
    // The kernels' value groups: spine 0..2, head 9..11, legs from 18, arms from 34.
    EXPECT_EQ(GetBodyValueBone(0), 7);
    EXPECT_EQ(GetBodyValueBone(9), 10);
    EXPECT_EQ(GetBodyValueBone(18), 1);
    EXPECT_EQ(GetBodyValueBone(26), 2);
    EXPECT_EQ(GetBodyValueBone(34), 11);
    EXPECT_EQ(GetBodyValueBone(36), 13);
    EXPECT_EQ(GetBodyValueBone(43), 12);

    // Hand bone 7 is finger 2, phalanx 1.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // Hand bones count three to a finger, so 7 = 2 * 3 + 1 reads row 1. Values count four to a
        // finger, so finger 2 starts at 2 * 4 = 8 and the row's entry is added to that.
        const int32_t entry = kHumanoidFingerValueIndex[1][axis];
        EXPECT_EQ(GetFingerValueIndex(7, axis), entry < 0 ? -1 : 8 + entry);
    }
    for (int32_t value = 0; value < 20; ++value)
    {
        const int32_t bone = GetFingerValueBone(value);
        ASSERT_GE(bone, 0);
        bool found = false;
        // A phalanx can hold more than one value, so it is enough that one of its axes leads back
        // to this one.
        for (int32_t axis = 0; axis < 3; ++axis)
            found = found || GetFingerValueIndex(bone, axis) == value;
        EXPECT_TRUE(found) << value;
    }
    EXPECT_EQ(GetTranslationVectorBone(7), -1);
    EXPECT_EQ(GetTranslationVectorBone(0), 7);
    EXPECT_STREQ(GetHumanoidBoneName(0), "Pelvis");
    EXPECT_STREQ(GetBodyValueName(51), "Hand R Yaw");
}

// A newly created description maps no bone to a node, so each lookup has to fall back to default
// axes instead of following a link.
TEST(HumanoidTables, AnUnmappedBoneHasTheDefaultAxes)
{
    HeapBlobAllocator allocator;
    HumanoidDescription* description = CreateHumanoidDescription(allocator);
    ASSERT_NE(description, nullptr);
    const SkeletonAxes axes = GetHumanoidBoneAxes(*description, 3);
    const SkeletonAxes defaults;
    EXPECT_EQ(axes.kind, defaults.kind);
    EXPECT_EQ(axes.length, defaults.length);
    EXPECT_EQ(axes.preRotation.w, 1.0f);
    // Index 30 lies past the 24 body bones, among the hand bones, and takes the same fallback
    // although no hand block exists yet.
    EXPECT_EQ(GetHumanoidBoneAxes(*description, 30).kind, 3);
    allocator.Deallocate(description);
}
