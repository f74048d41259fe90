/*
 * Checks the two directions of humanoid retargeting on a generated rig: a skeleton pose is read
 * into a body pose, and a body pose is put back on a skeleton. The tests build a HumanoidRig and
 * wrap it in a Retarget, whose ToBody and ToSkeleton run the two functions under test on a shared
 * set of work poses. Those poses are overwritten by later calls, so a result that is needed again
 * has to be copied first. Random poses come from fixed seeds, which makes a failure repeat.
 */
#include "animation/humanoid/Retargeting.h"

#include "HumanoidRig.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/HumanoidMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace humanoidmath;

namespace
{
// The retargeting's work poses on one rig.
struct Retarget
{
    // The poses come from the rig and are not freed here, so the rig has to outlive this object.
    // Inside the initialisers, rig means the parameter.
    explicit Retarget(HumanoidRig& rig)
        : rig(rig), gin(rig.NewPose()), g(rig.NewPose()), l(rig.NewPose()), w(rig.NewPose()),
          out(rig.NewPose()), outGlobal(rig.NewPose())
    {
    }
    // Leaves the input's global pose in gin, which the tests read afterwards as the reference for
    // positions and goals.
    void ToBody(const SkeletonPose& input, BodyPose& body, const Float3* references = nullptr)
    {
        RetargetSkeletonToBodyPose(*rig.description, input, body, *gin, *g, *l, *w, references);
    }
    // Uses g as scratch, so what ToBody left there is lost, while gin survives and can still be
    // compared. The global pose is computed from out in a second step because the retargeting call
    // only gives the local one.
    void ToSkeleton(const BodyPose& a, const BodyPose* b, const TRSTransform& outer, BodyPose& placed)
    {
        ApplyBodyPoseToSkeleton(*rig.description, a, b, outer, placed, *out, *g);
        ComputeGlobalPose(*rig.skeleton, *out, *outGlobal);
    }
    HumanoidRig& rig;
    SkeletonPose *gin, *g, *l, *w, *out, *outGlobal;
};

// The input: values on the default pose, the whole body moved and turned by the root node.
SkeletonPose* PlacedPose(HumanoidRig& rig, const BodyPose& values)
{
    // The values are applied first; the root node's transform is then replaced, so the placement
    // does not depend on them.
    SkeletonPose* pose = rig.PoseFromValues(values);
    pose->transforms[0].translation = Float3{0.4f, 0.0f, -1.2f, 0};
    pose->transforms[0].rotation = AxisAngle(0, 1, 0, 0.7f);
    return pose;
}

// The tolerance holds for each axis by itself and the fourth component is ignored. A failure is
// reported at these lines, not at the caller's.
void ExpectTranslationNear(const Float3& a, const Float3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace

// Runs skeleton to body to skeleton on a default rig and on one with the first four options off,
// where some bones may have no node.
TEST(RetargetingTest, RoundTripReproducesRotationsAndExtremityPositions)
{
    for (const RigOptions& options : {RigOptions{}, RigOptions{false, false, false, false, true, 24}})
    {
        HumanoidRig rig(options);
        Retarget r(rig);
        // Seeded anew for each rig, so both get the same twenty sets of values.
        std::mt19937 random(77);
        for (int trial = 0; trial < 20; ++trial)
        {
            BodyPose values;
            HumanoidRig::RandomValues(values, random, 0.6f);
            SkeletonPose* input = PlacedPose(rig, values);
            BodyPose body, placed;
            r.ToBody(*input, body);
            // With an identity placement and no second pose, the body's own root has to bring the
            // result back to where the input stood.
            r.ToSkeleton(body, nullptr, TRSTransform{}, placed);
            // Starts after the hips (bone 0). The output's root node takes the body root instead
            // of the input's placement, so the hips' local rotation need not match even when the
            // global pose does.
            for (int bone = 1; bone < kHumanoidBoneCount; ++bone)
            {
                const int32_t node = rig.Node(bone);
                // A bone the rig lacks has a negative node, which must not be used as an index.
                if (node < 0)
                    continue;
                EXPECT_LT(
                    RotationDistance(r.out->transforms[node].rotation, input->transforms[node].rotation),
                    2e-5f)
                    << bone;
            }
            // Compared in global space, where small errors along the whole chain add up, hence
            // 1e-3 here against 2e-5 for a single local rotation.
            for (int bone : {5, 6, 17, 18, 10})
                EXPECT_LT(Distance(r.outGlobal->transforms[rig.Node(bone)].translation,
                                   r.gin->transforms[rig.Node(bone)].translation),
                          1e-3f)
                    << bone;
            // This looks at the first half of the trip alone: body is what ToBody found, values is
            // what the pose was built from.
            for (int v = 0; v < kHumanoidHandValueCount; ++v)
                EXPECT_NEAR(body.firstExtremity.values[v], values.firstExtremity.values[v], 1e-3f);
        }
    }
}

// Rebuilds each goal independently from the input's global pose and compares it with the stored
// goal taken through the body root.
TEST(RetargetingTest, GoalsSitAtTheExtremitiesInTheRootFrame)
{
    HumanoidRig rig;
    // The humanoid scale divides root and goal translations. At 1 they stay in the rig's own units
    // and can be compared directly.
    rig.description->tuning[0] = 1.0f;
    Retarget r(rig);
    std::mt19937 random(5);
    BodyPose values;
    HumanoidRig::RandomValues(values, random, 0.5f);
    SkeletonPose* input = PlacedPose(rig, values);
    BodyPose body;
    r.ToBody(*input, body);
    const TRSTransform& root = body.root;
    for (int k = 0; k < 4; ++k)
    {
        const int end = kLimbChainTable[k][0];
        const Float4 rotation =
            ToGoalRotation(*rig.description, end, r.gin->transforms[rig.Node(end)].rotation);
        Float4 expected = Position(*r.gin, rig.Node(end));
        // Goals 0 and 1 belong to the feet: they are pushed from the bone along the x axis of the
        // goal rotation by the foot axes length. The other two sit on the bone itself.
        if (k < 2)
            expected =
                Add(expected,
                    Rotate(rotation, Float4{HumanoidDescription::GetFootAxesLength(*rig.description, k == 0),
                                            0, 0, 0}));
        // Goals are stored relative to the body root, so the root's rotation is applied first and
        // its translation added after.
        const Float4 world = Add(ToFloat4(root.translation),
                                 Rotate(root.rotation, ToFloat4(body.goals[k].target.translation)));
        ExpectTranslationNear(ToFloat3(world), ToFloat3(expected), 1e-5f);
        EXPECT_LT(RotationDistance(Multiply(root.rotation, body.goals[k].target.rotation), rotation), 1e-6f);
    }
    // The foot goals lie on the soles: one foot height below the ankles.
    const Float4 ankle = Position(*r.gin, rig.Node(5));
    const Float4 sole =
        Add(ToFloat4(root.translation), Rotate(root.rotation, ToFloat4(body.goals[0].target.translation)));
    EXPECT_NEAR(Length(Sub(sole, ankle)), 0.09f, 1e-5f);

    // The way back takes the foot offset off again.
    BodyPose placed;
    TRSTransform outer;
    outer.translation = root.translation;
    outer.rotation = root.rotation;
    BodyPose rootless = body;
    // The root moves from the body into the outer placement. The two combine, so the goals must
    // land in the same world positions as before.
    rootless.root = TRSTransform{};
    r.ToSkeleton(rootless, nullptr, outer, placed);
    // The placed goals are expected on the bones themselves, feet included.
    for (int k = 0; k < 4; ++k)
        ExpectTranslationNear(placed.goals[k].target.translation,
                              r.gin->transforms[rig.Node(kLimbChainTable[k][0])].translation, 1e-5f);
}

TEST(RetargetingTest, HumanoidScaleDividesTheOutputAndMultipliesThePlacement)
{
    HumanoidRig rig;
    Retarget r(rig);
    std::mt19937 random(8);
    BodyPose values;
    HumanoidRig::RandomValues(values, random, 0.5f);
    SkeletonPose* input = PlacedPose(rig, values);
    BodyPose once, twice;
    r.ToBody(*input, once);
    // Doubling the scale must halve the lengths: a root at height 1.0 would be read as 0.5. The
    // goals follow the same rule.
    rig.description->tuning[0] *= 2.0f;
    r.ToBody(*input, twice);
    ExpectTranslationNear(twice.root.translation, ToFloat3(Scale(ToFloat4(once.root.translation), 0.5f)),
                          1e-6f);
    for (int k = 0; k < 4; ++k)
        ExpectTranslationNear(twice.goals[k].target.translation,
                              ToFloat3(Scale(ToFloat4(once.goals[k].target.translation), 0.5f)), 1e-6f);

    TRSTransform outer;
    outer.translation = Float3{1.0f, 2.0f, 3.0f, 0};
    outer.rotation = AxisAngle(1, 1, 0, 0.4f);
    BodyPose placedOnce, placedTwice;
    // Back to the first scale before placing, then doubled again, so the two placements differ in
    // nothing but the scale.
    rig.description->tuning[0] *= 0.5f;
    r.ToSkeleton(once, nullptr, outer, placedOnce);
    rig.description->tuning[0] *= 2.0f;
    r.ToSkeleton(once, nullptr, outer, placedTwice);
    const Float4 origin = ToFloat4(outer.translation);
    // Measured from the outer origin because the scale acts on the root before the outer placement
    // is added. If the root ends 0.9 away from (1, 2, 3) at first, it ends 1.8 away at double
    // scale; the origin itself does not move.
    EXPECT_NEAR(Length(Sub(ToFloat4(placedTwice.root.translation), origin)),
                2.0f * Length(Sub(ToFloat4(placedOnce.root.translation), origin)), 1e-5f);
}

TEST(RetargetingTest, IdentityPlacementKeepsTheRootAndTheRootNodeTakesIt)
{
    HumanoidRig rig;
    rig.description->tuning[0] = 1.0f;
    Retarget r(rig);
    BodyPose a;
    a.root.translation = Float3{0.2f, 0.9f, -0.3f, 0};
    a.root.rotation = AxisAngle(0, 1, 0, 0.3f);
    // One bent value takes the pose off its default, so the body frame check below is not made on
    // the default pose alone.
    a.values[21] = 0.4f;
    BodyPose placed;
    r.ToSkeleton(a, nullptr, TRSTransform{}, placed);
    ExpectTranslationNear(placed.root.translation, a.root.translation, 1e-7f);
    EXPECT_LT(RotationDistance(placed.root.rotation, a.root.rotation), 1e-7f);
    ExpectTranslationNear(r.out->transforms[0].translation, a.root.translation, 1e-7f);
    EXPECT_LT(RotationDistance(r.out->transforms[0].rotation, a.root.rotation), 1e-7f);
    // The body frame of the result lies on the root.
    const Float4 centre = HumanoidDescription::ComputeCentreOfMass(*rig.description, *r.outGlobal);
    // For this to hold, the hips must be placed from the posed skeleton's own centre of mass and
    // body rotation.
    ExpectTranslationNear(ToFloat3(centre), a.root.translation, 1e-5f);
    EXPECT_LT(RotationDistance(HumanoidDescription::ComputeBodyRotation(*rig.description, *r.outGlobal),
                               a.root.rotation),
              1e-5f);
}

TEST(RetargetingTest, MissingNeckValuesTurnTheHead)
{
    HumanoidRig rig(RigOptions{false, true, true, true, true, 24});
    Retarget r(rig);
    BodyPose a;
    a.values[6] = 0.2f;
    a.values[9] = 0.1f;
    a.values[7] = -0.3f;
    BodyPose placed;
    r.ToSkeleton(a, nullptr, TRSTransform{}, placed);
    SkeletonPose* expected = rig.NewPose();
    SetNodeRotationFromLimitValues(*rig.skeleton, *expected, Float4{0.0f, -0.3f, 0.3f, 0}, rig.head);
    EXPECT_LT(RotationDistance(r.out->transforms[rig.head].rotation, expected->transforms[rig.head].rotation),
              1e-6f);
    // The placed pose reports the values after the move: the sum is in value 9 and the source is
    // cleared, so the turn is not counted twice.
    EXPECT_NEAR(placed.values[9], 0.3f, 1e-7f);
    EXPECT_EQ(placed.values[6], 0.0f);

    // The shoulders' values go to the upper arms with their shares.
    HumanoidRig noShoulders(RigOptions{true, false, true, true, true, 24});
    BodyPose shoulders;
    shoulders.values[34] = 0.5f;
    shoulders.values[36] = 0.1f;
    HumanoidDescription::RedistributeValues(*noShoulders.description, shoulders);
    // The share is added to what the arm already has; it does not replace it.
    EXPECT_NEAR(shoulders.values[36], 0.1f + 0.5f * kShoulderRaiseShare, 1e-7f);
    EXPECT_EQ(shoulders.values[34], 0.0f);
}

// With two poses, the first decides the root and hips, the second the other bones and the goals.
TEST(RetargetingTest, SecondPoseGivesRotationsAndGoalsWhileTheFirstPlacesTheHips)
{
    HumanoidRig rig;
    Retarget r(rig);
    std::mt19937 random(3);
    BodyPose a, b;
    HumanoidRig::RandomValues(a, random, 0.5f);
    HumanoidRig::RandomValues(b, random, 0.5f);
    a.root.translation = Float3{0.1f, 0.8f, 0.0f, 0};
    // Far from the first pose's root, so that the second root would show at once if it reached the
    // hips.
    b.root.translation = Float3{-5.0f, 0.0f, 0.0f, 0};
    for (int k = 0; k < 4; ++k)
        b.goals[k].target.translation = Float3{float(k), 1.0f, 2.0f, 0};

    BodyPose fromA, fromB, mixed;
    r.ToSkeleton(a, nullptr, TRSTransform{}, fromA);
    SkeletonPose* hipsFromA = rig.NewPose();
    // The next ToSkeleton call writes into the same out pose, so this result is copied before it
    // is lost.
    CopyPose(*r.out, *hipsFromA);
    r.ToSkeleton(b, nullptr, TRSTransform{}, fromB);
    SkeletonPose* rotationsFromB = rig.NewPose();
    CopyPose(*r.out, *rotationsFromB);
    r.ToSkeleton(a, &b, TRSTransform{}, mixed);

    const int32_t hips = rig.Node(0);
    ExpectTranslationNear(r.out->transforms[hips].translation, hipsFromA->transforms[hips].translation,
                          1e-6f);
    EXPECT_LT(RotationDistance(r.out->transforms[hips].rotation, hipsFromA->transforms[hips].rotation),
              1e-7f);
    ExpectTranslationNear(r.out->transforms[0].translation, hipsFromA->transforms[0].translation, 1e-6f);
    for (int bone = 1; bone < kHumanoidBoneCount; ++bone)
        EXPECT_LT(RotationDistance(r.out->transforms[rig.Node(bone)].rotation,
                                   rotationsFromB->transforms[rig.Node(bone)].rotation),
                  1e-6f)
            << bone;
    // The goals must equal those the second pose gives when applied alone, although the root now
    // comes from the first.
    for (int k = 0; k < 4; ++k)
        ExpectTranslationNear(mixed.goals[k].target.translation, fromB.goals[k].target.translation, 1e-6f);
}

TEST(RetargetingTest, RigWithoutShouldersAndTranslationVectorSwitches)
{
    HumanoidRig rig(RigOptions{true, false, true, true, true, 24});
    Retarget r(rig);
    std::mt19937 random(13);
    BodyPose values;
    HumanoidRig::RandomValues(values, random, 0.5f);
    // This rig has no shoulders to carry these four values, so they are cleared to keep the arm
    // values comparable.
    values.values[34] = values.values[35] = values.values[43] = values.values[44] = 0.0f;
    SkeletonPose* input = PlacedPose(rig, values);
    BodyPose body;
    // Nine marks a vector as untouched.
    for (Float3& v : body.vectors)
        v = Float3{9, 9, 9, 0};
    Float3 references[kHumanoidTranslationVectorCount];
    // Flag byte 2 clear: the vectors stay even with references.
    r.ToBody(*input, body, references);
    EXPECT_EQ(body.vectors[0].x, 9.0f);
    // The upper arms are snapped with themselves as stop bones and still come back.
    for (int bone : {13, 14, 15, 16})
        EXPECT_NEAR(body.values[GetBodyValueIndex(bone, 2)], values.values[GetBodyValueIndex(bone, 2)], 1e-3f)
            << bone;
    // Set but without references: still kept.
    rig.description->usesTranslation = 1;
    r.ToBody(*input, body, nullptr);
    EXPECT_EQ(body.vectors[0].x, 9.0f);
    r.ToBody(*input, body, references);
    // The vectors are written when the flag and the references are both there. This shows that a
    // write happened, not which value is right.
    EXPECT_NE(body.vectors[0].x, 9.0f);
}

// Without a hips node both directions must return before writing anything. The markers 0.25 in the
// body and 4.0 on the root node have to survive.
TEST(RetargetingTest, DescriptionWithoutHipsIsLeftAlone)
{
    HumanoidRig rig;
    rig.description->boneNodes[0] = -1;
    Retarget r(rig);
    BodyPose body;
    body.values[3] = 0.25f;
    r.ToBody(*rig.defaultPose, body);
    EXPECT_EQ(body.values[3], 0.25f);
    BodyPose placed;
    r.out->transforms[0].translation.x = 4.0f;
    r.ToSkeleton(body, nullptr, TRSTransform{}, placed);
    EXPECT_EQ(r.out->transforms[0].translation.x, 4.0f);
}
