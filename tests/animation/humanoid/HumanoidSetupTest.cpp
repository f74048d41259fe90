/*
 * Checks how a humanoid description is created and set up, from the empty records to the axes, the
 * mass weights, the twist sharing and the bone records. Most tests let the generated rig run the
 * whole setup in its constructor and then compare the result with values worked out from the rig's
 * known node positions. Others build a tiny skeleton by hand, or switch the rig's setup off, to
 * call one step directly. Bones are addressed by number throughout, and a bone that is not mapped
 * shows up as -1 in the index tables.
 */
#include "animation/humanoid/HumanoidSetup.h"

#include "HumanoidRig.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace humanoidmath;

// Create takes the count of transform records before that of bone records, here 2 and 3. The
// checks look at the last element of each array, which shows that the initial values reach the end
// and not just the first record.
TEST(HumanoidSetupTest, CreateLinksTheRecordsAndStartsEmpty)
{
    RigAllocator allocator;
    Skeleton* skeleton = CreateSkeleton(3, 0, allocator);
    SkeletonPose* pose = CreateSkeletonPose(*skeleton, allocator);
    HumanoidDescription* h = HumanoidDescription::Create(skeleton, pose, 2, 3, allocator);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 16, 0u);
    EXPECT_EQ(h->skeleton.Get(), skeleton);
    EXPECT_EQ(h->defaultPose.Get(), pose);
    ASSERT_EQ(h->transformRecords.count, 2u);
    ASSERT_EQ(h->boneRecords.count, 3u);
    EXPECT_EQ(h->transformRecords[1].first, -1);
    EXPECT_EQ(h->transformRecords[1].second, -1);
    EXPECT_EQ(h->boneRecords[2].kind, 1);
    for (int i = 0; i < kHumanoidBoneCount; ++i)
        EXPECT_TRUE(h->boneNodes[i] == -1 && h->boneRecordIndices[i] == -1);
    EXPECT_EQ(h->tuning[0], kDefaultAxesLength);
    EXPECT_TRUE(h->firstHandMapped == 0 && h->secondHandMapped == 0 && h->usesTranslation == 0);

    // Null links and zero counts are valid input: the description still exists, with null arrays
    // in place of zero-sized ones.
    HumanoidDescription* empty = HumanoidDescription::Create(nullptr, nullptr, 0, 0, allocator);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->skeleton.IsNull() && empty->defaultPose.IsNull());
    EXPECT_TRUE(empty->transformRecords.data.IsNull() && empty->boneRecords.data.IsNull());
    EXPECT_EQ(empty->transformRecords.count + empty->boneRecords.count, 0u);

    int32_t* block = HandNodeBlock::Create(allocator);
    // Makes one entry differ from -1, so that Reset has something to undo.
    block[4] = 7;
    HandNodeBlock::Reset(block);
    for (int i = 0; i < kHumanoidHandBoneCount; ++i)
        EXPECT_EQ(block[i], -1);
}

// Only node 1 owns an axes record. The three calls cover a node without a record, a reference that
// coincides with the node, and no reference at all with the signs mirrored.
TEST(HumanoidSetupTest, NodeAxesSkipNodesWithoutRecordsAndKeepTheUnitBasisWithoutDirection)
{
    RigAllocator allocator;
    Skeleton* skeleton = CreateSkeleton(2, 1, allocator);
    skeleton->nodes[1].parent = 0;
    skeleton->nodes[1].axes = 0;
    SkeletonPose* global = CreateSkeletonPose(*skeleton, allocator);
    global->transforms[0].rotation = AxisAngle(0, 1, 0, 0.4f);
    global->transforms[1].rotation = AxisAngle(1, 0, 0, 0.3f);
    const AxesSlotSettings& settings = GetSlotAxesSettings(13);

    // Copied by value, because the setup writes into the skeleton in place. Node 0 has no record,
    // so the call must leave the single record, which is node 1's, unchanged to the byte.
    const SkeletonAxes before = skeleton->axes[0];
    SetUpNodeAxes(*skeleton, *global, settings, 0, 1, true, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &skeleton->axes[0], sizeof(SkeletonAxes)), 0);

    // The reference at the node's own position gives no direction.
    SetUpNodeAxes(*skeleton, *global, settings, 1, 1, true, -2.5f);
    // A reference and not a copy: the sign checks at the end of the test read through it what the
    // last call has written.
    const SkeletonAxes& axes = skeleton->axes[0];
    // The factor -2.5 comes back as 2.5, since a length is stored without its sign.
    EXPECT_FLOAT_EQ(axes.length, 2.5f);
    // With the unit basis each stored rotation just cancels a global one: the post rotation undoes
    // the node's 0.3 about x, and the pre rotation undoes the parent's 0.4 about y.
    EXPECT_LT(RotationDistance(axes.postRotation, Conjugate(global->transforms[1].rotation)), 1e-6f);
    EXPECT_LT(RotationDistance(axes.preRotation, Conjugate(global->transforms[0].rotation)), 1e-6f);
    EXPECT_NEAR(axes.lowerLimits.z, settings.lowerLimits[2] * kAxesDegreesToRadians, 1e-6f);
    EXPECT_EQ(axes.lowerLimits.w, 0.0f);
    EXPECT_EQ(axes.kind, settings.kind);
    EXPECT_EQ(axes.sign.z, settings.sign[2]);
    // Without keep-sides the signs mirror.
    SetUpNodeAxes(*skeleton, *global, settings, 1, -1, false, 1.0f);
    EXPECT_EQ(axes.sign.x, settings.sign[0] * kAxesSignMirror[0]);
    EXPECT_EQ(axes.sign.z, settings.sign[2] * kAxesSignMirror[2]);
}

// The axes are measured from the default pose, so that pose has to read as zero on all three axes
// of each node with a record. It runs once with all optional bones and once without any of them.
TEST(HumanoidSetupTest, DefaultPoseReadsAsZeroOnEverySetUpNode)
{
    for (const RigOptions& options :
         {RigOptions{}, RigOptions{false, false, false, false, true, kHumanoidBoneCount}})
    {
        HumanoidRig rig(options);
        uint32_t checked = 0;
        for (uint32_t node = 0; node < rig.NodeCount(); ++node)
        {
            if (rig.skeleton->nodes[node].axes < 0)
                continue;
            Float4 values;
            GetNodeLimitValues(values, *rig.skeleton, *rig.defaultPose, int32_t(node));
            EXPECT_NEAR(values.x, 0, 1e-5f) << node;
            EXPECT_NEAR(values.y, 0, 1e-5f) << node;
            EXPECT_NEAR(values.z, 0, 1e-5f) << node;
            ++checked;
        }
        // Keeps the test from passing because nothing was looked at. The full rig has 54 nodes
        // with axes; without neck, chest, shoulders and toes there are 48.
        EXPECT_GE(checked, 45u);
    }
}

// Compares axes lengths with distances between the rig's nodes, then covers the body frame, the
// scale and the choice of the head's reference bone.
TEST(HumanoidSetupTest, HumanoidAxesLengthsReferencesAndScale)
{
    HumanoidRig rig;
    const HumanoidDescription& h = *rig.description;
    // The foot's length is the absolute height of its node.
    EXPECT_FLOAT_EQ(HumanoidDescription::GetBoneAxes(h, 5).length, 0.09f);
    EXPECT_FLOAT_EQ(HumanoidDescription::GetFootAxesLength(h, false), 0.09f);
    // The upper arm reaches the forearm.
    EXPECT_NEAR(HumanoidDescription::GetBoneAxes(h, 13).length,
                Distance(rig.globalDefault->transforms[rig.Node(13)].translation,
                         rig.globalDefault->transforms[rig.Node(15)].translation),
                1e-6f);
    EXPECT_FLOAT_EQ(HumanoidDescription::GetBoneAxes(h, 21).length, kUnreferencedLengthFactor);
    // The root is the body frame of the default pose and its height the scale.
    const Float4 centre = HumanoidDescription::ComputeCentreOfMass(h, *rig.globalDefault);
    // Create starts this entry at kDefaultAxesLength, so the check also shows that the setup has
    // replaced it.
    EXPECT_FLOAT_EQ(h.tuning[0], centre.y);
    EXPECT_FLOAT_EQ(h.rootTransform.translation.y, centre.y);
    EXPECT_LT(RotationDistance(h.rootTransform.rotation, kIdentityRotation), 1e-6f);
    // The local default pose.
    EXPECT_NEAR(rig.defaultPose->transforms[rig.Node(15)].translation.x, -0.28f, 1e-6f);

    // Head: the neck's node with F1, else the chest's with F2, else the spine's with F3.
    const Float3 headPosition = rig.globalDefault->transforms[rig.head].translation;
    HumanoidRig noNeck(RigOptions{false, true, true, true, true, kHumanoidBoneCount});
    const float chestDistance =
        Distance(headPosition, noNeck.globalDefault->transforms[noNeck.Node(8)].translation);
    // The head is 0.32 above the chest and 0.01 in front of it, a distance of about 0.3202. The
    // factor enters squared here because the chest is one step further away than the missing neck.
    EXPECT_NEAR(HumanoidDescription::GetBoneAxes(*noNeck.description, 10).length,
                kAwayFromParentFactor * kAwayFromParentFactor * chestDistance, 1e-6f);
    const float neckDistance = Distance(headPosition, rig.globalDefault->transforms[rig.Node(9)].translation);
    EXPECT_NEAR(HumanoidDescription::GetBoneAxes(h, 10).length, neckDistance, 1e-6f);
    // Either way the head's axis points away from its reference: up.
    const SkeletonAxes headAxes = HumanoidDescription::GetBoneAxes(*noNeck.description, 10);
    // The product takes the axes' own frame to global space, so its x axis is the bone's
    // direction. From chest to head this is (0, 0.32, 0.01) scaled to unit length, with y about
    // 0.9995.
    const Float4 up =
        Rotate(Multiply(noNeck.globalDefault->transforms[noNeck.head].rotation, headAxes.postRotation),
               Float4{1, 0, 0, 0});
    EXPECT_GT(up.y, 0.99f);
}

// Rebuilds the result of DistributeLimbTwist from single ShareTwist calls in a fixed order and
// expects the same bits, so any change of order or tuning entry shows up.
TEST(HumanoidSetupTest, DistributeLimbTwistSharesForearmsBeforeUpperArmsAndLegsAfterArms)
{
    HumanoidRig rig;
    std::mt19937 random(21);
    BodyPose values;
    HumanoidRig::RandomValues(values, random, 0.6f);
    SkeletonPose* a = rig.PoseFromValues(values);
    SkeletonPose* b = rig.NewPose();
    SkeletonPose* expected = rig.NewPose();
    SkeletonPose* expectedWork = rig.NewPose();
    // Taken before DistributeLimbTwist runs, because that call changes its pose in place.
    CopyPose(*a, *expected);
    const HumanoidDescription& h = *rig.description;
    // Each row holds the two bones that share and the index of the tuning value for the share.
    // Bone 15 is in the first two rows, so the second share starts from what the first one left.
    const int pairs[8][3] = {{15, 17, 2}, {13, 15, 1}, {16, 18, 2}, {14, 16, 1},
                             {3, 5, 4},   {1, 3, 3},   {4, 6, 4},   {2, 4, 3}};
    for (const auto& pair : pairs)
        HumanoidDescription::ShareTwist(h, *expected, *expectedWork, pair[0], pair[1], h.tuning[pair[2]]);
    DistributeLimbTwist(h, *a, *b);
    for (uint32_t i = 0; i < rig.NodeCount(); ++i)
        EXPECT_EQ(std::memcmp(&a->transforms[i].rotation, &expected->transforms[i].rotation, sizeof(Float4)),
                  0)
            << i;
    // The order matters: the upper arm first gives another pose.
    SkeletonPose* reordered = rig.PoseFromValues(values);
    HumanoidDescription::ShareTwist(h, *reordered, *expectedWork, 13, 15, h.tuning[1]);
    HumanoidDescription::ShareTwist(h, *reordered, *expectedWork, 15, 17, h.tuning[2]);
    // Just below one, floats are about 6e-8 apart, so this bound asks for more than a single
    // rounding step.
    EXPECT_GT(
        RotationDistance(reordered->transforms[rig.Node(15)].rotation, a->transforms[rig.Node(15)].rotation),
        1e-7f);
}

TEST(HumanoidSetupTest, MissingBonesHandTheirWeightOnWithoutChangingTheSum)
{
    RigOptions options;
    options.setUp = false;
    options.neck = options.shoulders = false;
    HumanoidRig rig(options);
    HumanoidDescription& h = *rig.description;
    // A description straight from its constructor, which supplies the weights as they are before
    // any are moved.
    const HumanoidDescription fresh;
    double before = 0.0;
    // Added up in double, so that rounding in the sum does not hide or imitate a lost weight.
    for (float w : h.massWeights)
        before += w;
    HumanoidDescription::RedistributeWeights(h);
    EXPECT_FLOAT_EQ(h.massWeights[8], fresh.massWeights[8] + fresh.massWeights[9] + fresh.massWeights[11] +
                                          fresh.massWeights[12]);
    EXPECT_EQ(h.massWeights[9] + h.massWeights[11] + h.massWeights[12], 0.0f);

    // With the chest gone too, the weights of neck and shoulders have to travel on to the spine,
    // bone 7. The toes' weights go to the feet, 19 to 5 for the first side.
    options.chest = false;
    options.toes = false;
    HumanoidRig bare(options);
    HumanoidDescription::RedistributeWeights(*bare.description);
    const float* w = bare.description->massWeights;
    EXPECT_FLOAT_EQ(w[7], fresh.massWeights[7] + fresh.massWeights[8] + fresh.massWeights[9] +
                              fresh.massWeights[11] + fresh.massWeights[12]);
    EXPECT_FLOAT_EQ(w[5], fresh.massWeights[5] + fresh.massWeights[19]);
    EXPECT_EQ(w[8] + w[19] + w[20], 0.0f);
    double after = 0.0;
    for (float v : bare.description->massWeights)
        after += v;
    // The two sums come from different rigs. They can be compared because both start from the same
    // weights, and moving weight between bones must keep the total.
    EXPECT_NEAR(after, before, 1e-6);
}

// Bones 8 and 9 are missing, so they get no record and bone 10 takes index 8: the indices count
// records, not bones.
TEST(HumanoidSetupTest, BoneRecordsAreDenseAndFilledByGroup)
{
    RigOptions options;
    options.neck = options.chest = false;
    HumanoidRig rig(options);
    const HumanoidDescription& h = *rig.description;
    for (int bone = 0; bone < 8; ++bone)
        EXPECT_EQ(h.boneRecordIndices[bone], bone);
    EXPECT_EQ(h.boneRecordIndices[8], -1);
    EXPECT_EQ(h.boneRecordIndices[9], -1);
    EXPECT_EQ(h.boneRecordIndices[10], 8);

    const struct
    {
        int bone, kind, modes[3];
    } cases[] = {{0, 1, {0, 0, 0}},  {1, 4, {2, 2, 2}},  {3, 4, {2, 1, 2}},  {5, 1, {2, 2, 2}},
                 {7, 2, {2, 2, 2}},  {10, 2, {2, 2, 2}}, {11, 0, {0, 0, 0}}, {15, 4, {2, 1, 2}},
                 {17, 1, {2, 2, 2}}, {19, 0, {0, 0, 0}}, {23, 0, {0, 0, 0}}};
    for (const auto& c : cases)
    {
        // The table leaves out the missing bones on purpose, since an index of -1 would become
        // 4294967295 in this cast.
        const HumanoidBoneRecord& record = h.boneRecords[uint32_t(h.boneRecordIndices[c.bone])];
        EXPECT_EQ(record.kind, c.kind) << c.bone;
        EXPECT_EQ(record.modes[0], c.modes[0]) << c.bone;
        EXPECT_EQ(record.modes[1], c.modes[1]) << c.bone;
        EXPECT_EQ(record.modes[2], c.modes[2]) << c.bone;
        const float length = HumanoidDescription::GetBoneAxes(h, c.bone).length;
        EXPECT_FLOAT_EQ(record.transform.scale.x, length) << c.bone;
        EXPECT_FLOAT_EQ(record.transform.translation.x, kBoneRecordTranslationFactor * length) << c.bone;
    }
    EXPECT_EQ(h.boneRecords[uint32_t(h.boneRecordIndices[15])].values[1], 0.0f);
    EXPECT_EQ(h.boneRecords[uint32_t(h.boneRecordIndices[16])].values[0], 0.0f);
}

// Room for five records means that bones 0 to 4 get one and the other 19 stay at -1, while the log
// gets a single line and not one for each bone.
TEST(HumanoidSetupTest, BoneRecordsStopAtTheArrayCountWithOneLogLine)
{
    // Has to exist before the rig, because the rig's constructor runs the setup that writes the
    // line.
    LogCapture capture;
    RigOptions options;
    options.boneRecordCount = 5;
    HumanoidRig rig(options);
    const HumanoidDescription& h = *rig.description;
    for (int bone = 0; bone < 5; ++bone)
        EXPECT_EQ(h.boneRecordIndices[bone], bone);
    for (int bone = 5; bone < kHumanoidBoneCount; ++bone)
        EXPECT_EQ(h.boneRecordIndices[bone], -1) << bone;
    // Fatal on purpose: the next checks read entry 0, which must exist.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kBoneRecordsExhaustedLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}
