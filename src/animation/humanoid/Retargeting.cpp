/*
 * Converts between a skeleton pose and a body pose, which holds per-bone values, a root and limb
 * goals with lengths divided by the humanoid's scale. RetargetSkeletonToBodyPose fits the bones to
 * their values step by step, then derives the root from those values shown on the default pose.
 * ApplyBodyPoseToSkeleton starts from the same default pose, writes the values back as rotations,
 * and places hips and root separately. The pose arguments passed for scratch are overwritten, and
 * the order of steps matters, as each reads what earlier ones left in them.
 */
#include "animation/humanoid/Retargeting.h"

#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/PoseConversions.h"

#include <initializer_list>

using namespace humanoidmath;

namespace
{
// t' = t * s on x, y, z.
inline Float3 ScaleTranslation(const Float3& t, float s)
{
    return Float3{t.x * s, t.y * s, t.z * s, 0.0f};
}

// The transform placed by the outer transform: its translation and rotation,
// its scale times the outer scale.
inline TRSTransform PlaceByOuter(const TRSTransform& outer, const TRSTransform& transform)
{
    TRSTransform out;
    // The inner translation is scaled before it is rotated, so the outer scale acts along the
    // outer transform's own axes.
    out.translation =
        ToFloat3(Add(ToFloat4(outer.translation),
                     Rotate(outer.rotation, Mul(ToFloat4(outer.scale), ToFloat4(transform.translation)))));
    out.rotation = Multiply(outer.rotation, transform.rotation);
    out.scale = Float3{outer.scale.x * transform.scale.x, outer.scale.y * transform.scale.y,
                       outer.scale.z * transform.scale.z, transform.scale.w};
    return out;
}

// Both directions measure the body against the hips and the default pose; a
// description without them (which the rig checks refuse) is left alone
// rather than read out of bounds.
bool IsPlaceable(const HumanoidDescription& description)
{
    // The order counts: the skeleton is checked for null before nodeCount is read, and the sign of
    // the index before its conversion to unsigned.
    return !description.skeleton.IsNull() && !description.defaultPose.IsNull() &&
           description.boneNodes[0] >= 0 &&
           uint32_t(description.boneNodes[0]) < description.skeleton->nodeCount;
}

// Writes the rotations, then places the hips so that the body frame of the
// result sits at the skeleton root's origin (the root node takes the frame later).
void PlaceHipsUnderBodyFrame(const HumanoidDescription& description, SkeletonPose& local,
                             SkeletonPose& global)
{
    const Skeleton& skeleton = *description.skeleton.Get();
    // The rotations must already be in local. The global pose is computed here and not refreshed
    // after the hips move.
    ComputeGlobalPose(skeleton, local, global);
    const Float4 body = HumanoidDescription::ComputeBodyRotation(description, global);
    const Float4 centre = HumanoidDescription::ComputeCentreOfMass(description, global);
    const int32_t hips = description.boneNodes[0];
    const TRSTransform& globalHips = global.transforms[uint32_t(hips)];
    TRSTransform& localHips = local.transforms[uint32_t(hips)];
    // Undoing the body's rotation and centre expresses the hips in the body frame. With no
    // rotation, hips at height 1.0 and a centre at 1.1 give a local height of -0.1.
    localHips.translation = ToFloat3(Rotate(Conjugate(body), Sub(ToFloat4(globalHips.translation), centre)));
    localHips.rotation = Multiply(Conjugate(body), globalHips.rotation);
    localHips.scale = globalHips.scale;
}
} // namespace

void RetargetSkeletonToBodyPose(const HumanoidDescription& description, const SkeletonPose& input,
                                BodyPose& output, SkeletonPose& gin, SkeletonPose& g, SkeletonPose& l,
                                SkeletonPose& w, const Float3* referenceVectors)
{
    // On refusal the output keeps whatever it held.
    if (!IsPlaceable(description))
        return;
    const Skeleton& skeleton = *description.skeleton.Get();
    const SkeletonPose& defaults = *description.defaultPose.Get();
    const int32_t* bones = description.boneNodes;
    const float scale = description.tuning[0];

    // gin stays the untouched global input that later steps compare with, while g and l are the
    // working global and local poses that get altered.
    ComputeGlobalPose(skeleton, input, gin);
    CopyPose(gin, g);
    CopyPose(input, l);

    // Nodes outside the humanoid take their default local rotations; every
    // humanoid node keeps its global orientation.
    for (uint32_t i = 1; i < skeleton.nodeCount; ++i)
        if (skeleton.nodes[i].axes < 0)
            g.transforms[i].rotation = Multiply(g.transforms[uint32_t(skeleton.nodes[i].parent)].rotation,
                                                defaults.transforms[i].rotation);
    // Rederiving the locals from g makes a humanoid node below a reset one absorb the change. The
    // loop reads the parent's rotation after its own reset, so parents must come before children
    // in the node order.
    ComputeLocalRotations(skeleton, g, l);

    if (description.usesTranslation && referenceVectors)
    {
        // With the root at identity, the hips' global transform can stand in as the local one, so
        // the translations are read with the body where the input has it.
        l.transforms[0] = TRSTransform{};
        l.transforms[uint32_t(bones[0])] = gin.transforms[uint32_t(bones[0])];
        HumanoidDescription::ReadTranslationVectors(description, gin, referenceVectors, output, l, w);
    }

    // Without a shoulder node, the upper bone is paired with itself, as the chains' first bones
    // are. The table goes from upper to lower bones because the calls share g and l, and a lower
    // bone has to see its parent's result.
    const bool firstShoulder = bones[11] >= 0, secondShoulder = bones[12] >= 0;
    const int32_t snaps[][2] = {{11, 11},
                                {12, 12},
                                {13, firstShoulder ? 11 : 13},
                                {14, secondShoulder ? 12 : 14},
                                {1, 1},
                                {2, 2},
                                {15, 13},
                                {16, 14},
                                {3, 1},
                                {4, 2}};
    for (const auto& snap : snaps)
        HumanoidDescription::SnapBoneToValues(description, gin, output, g, l, snap[0], snap[1]);

    const int32_t swings[][2] = {{13, 15}, {14, 16}, {1, 3}, {2, 4}};
    for (const auto& pair : swings)
        HumanoidDescription::MoveSwingToParent(description, l, w, pair[0], pair[1], kRetargetMoveThreshold,
                                               kRetargetSwingIterations);

    // Reading the values and writing them straight back leaves in l the rotations that the values
    // describe. g is then recomputed, since the re-aiming works from it and must see that result.
    HumanoidDescription::ReadAllValues(description, l, output);
    HumanoidDescription::WriteAllRotations(description, output, l);
    ComputeGlobalPose(skeleton, l, g);

    const int32_t aims[][2] = {{5, 1}, {6, 2}, {17, 13}, {18, 14}};
    for (const auto& aim : aims)
        HumanoidDescription::ReaimBone(description, gin, g, l, aim[0], aim[1]);

    // These bones take over the input's global orientation. The bones above them have changed, so
    // the local rotation is derived anew against the present parent; copying the input's local one
    // would turn the bone away.
    for (int32_t bone : {17, 18, 5, 6, 10})
    {
        const int32_t node = bones[bone];
        if (node < 0)
            continue;
        g.transforms[uint32_t(node)].rotation = gin.transforms[uint32_t(node)].rotation;
        ComputeLocalRotationChain(skeleton, g, l, node, node);
    }

    // This has to follow the orientation step above, which gives the end bones new local rotations
    // and with them new twist to hand up.
    const int32_t twists[][2] = {{15, 17}, {16, 18}, {3, 5}, {4, 6}};
    for (const auto& pair : twists)
        HumanoidDescription::MoveTwistToParent(description, l, w, pair[0], pair[1], kRetargetMoveThreshold,
                                               kRetargetTwistIterations);

    // The final values, shown on the default proportions.
    HumanoidDescription::ReadAllValues(description, l, output);
    // The values must be read before this copy overwrites l. ApplyBodyPoseToSkeleton also builds
    // on the default pose, so measuring the body frame on it here keeps both directions
    // consistent.
    CopyPose(defaults, l);
    HumanoidDescription::WriteAllRotations(description, output, l);
    ComputeGlobalPose(skeleton, l, g);

    // The body frame relative to the hips, carried onto the input's hips.
    const Float4 centre = HumanoidDescription::ComputeCentreOfMass(description, g);
    const Float4 body = HumanoidDescription::ComputeBodyRotation(description, g);
    const TRSTransform& hips = g.transforms[uint32_t(bones[0])];
    // The centre is taken into the hips' own space, free of their rotation and scale, so that it
    // can be reapplied to the input's hips. Unrotated and unscaled, default hips at 1.0 with a
    // centre at 1.1 give 0.1, and input hips at 2.0 put the root at 2.1.
    const Float4 offset = Mul(Rotate(Conjugate(hips.rotation), Sub(centre, ToFloat4(hips.translation))),
                              ScaleReciprocal(hips.scale));
    const Float4 turn = Multiply(Conjugate(hips.rotation), body);
    const TRSTransform& inputHips = gin.transforms[uint32_t(bones[0])];
    TRSTransform root;
    root.translation = ToFloat3(Add(ToFloat4(inputHips.translation),
                                    Rotate(inputHips.rotation, Mul(ToFloat4(inputHips.scale), offset))));
    root.rotation = Multiply(inputHips.rotation, turn);
    root.scale = kIdentityScale;

    for (int32_t k = 0; k < 4; ++k)
    {
        const int32_t end = kLimbChainTable[k][0];
        const int32_t node = bones[end];
        if (node < 0)
            continue;
        TRSTransform& target = output.goals[k].target;
        Float4 t = Position(gin, node);
        const Float4 q = ToGoalRotation(description, end, gin.transforms[uint32_t(node)].rotation);
        // For the first two limbs the goal moves from the node along the goal frame's x axis by
        // the foot length, which ApplyBodyPoseToSkeleton takes off again.
        if (k < 2)
            t = Add(t, Rotate(q, Float4{HumanoidDescription::GetFootAxesLength(description, k == 0), 0.0f,
                                        0.0f, 0.0f}));
        // The goal is stored relative to the root and divided by the scale, which must not be
        // zero: at scale 2, a goal 1 unit away is stored as 0.5.
        target.translation = ToFloat3(
            Scale(Rotate(Conjugate(root.rotation), Sub(t, ToFloat4(root.translation))), 1.0f / scale));
        target.rotation = Multiply(Conjugate(root.rotation), q);
        target.scale = kIdentityScale;
    }

    // Scaled only now, because the goals above are measured against the root in the input's own
    // units.
    root.translation = ScaleTranslation(root.translation, 1.0f / scale);
    output.root = root;
}

void ApplyBodyPoseToSkeleton(const HumanoidDescription& description, const BodyPose& a, const BodyPose* b,
                             const TRSTransform& outer, BodyPose& p, SkeletonPose& l, SkeletonPose& g)
{
    if (!IsPlaceable(description))
        return;
    const float scale = description.tuning[0];
    BodyPose::Copy(p, a, false);
    TRSTransform root = a.root;
    // The scale is restored before the outer transform applies, so the outer translation is not
    // scaled: a stored height of 0.5 at scale 2 is 1, and an outer offset of 3 makes it 4.
    root.translation = ScaleTranslation(root.translation, scale);
    p.root = PlaceByOuter(outer, root);

    // When b is given, the limb goals come from it alone, while the root above is taken from a.
    const BodyPose& goals = b ? *b : a;
    for (int32_t k = 0; k < 4; ++k)
    {
        TRSTransform target = goals.goals[k].target;
        target.translation = ScaleTranslation(target.translation, scale);
        target = PlaceByOuter(outer, target);
        if (k < 2)
        {
            // The retargeting put the foot goal on the sole; the foot node is one
            // foot length back along the goal frame's x axis.
            const float length = HumanoidDescription::GetFootAxesLength(description, k == 0);
            // The rotation and scale already include the outer transform, so the step back grows
            // with an enlarged character.
            const Float4 back =
                Rotate(target.rotation, Mul(Float4{length, 0.0f, 0.0f, 0.0f}, ToFloat4(target.scale)));
            target.translation = ToFloat3(Sub(ToFloat4(target.translation), back));
        }
        p.goals[k].target = target;
    }

    // The rotations are written over the default pose, so a node that receives none keeps its
    // default.
    CopyPose(*description.defaultPose.Get(), l);
    HumanoidDescription::RedistributeValues(description, p);
    HumanoidDescription::WriteAllRotations(description, p, l);
    PlaceHipsUnderBodyFrame(description, l, g);

    if (b)
    {
        // b's values replace the rotations after the hips were placed, and that placement is not
        // repeated: the hips' offset from the body frame still comes from a.
        BodyPose::Copy(p, *b, true);
        HumanoidDescription::RedistributeValues(description, p);
        HumanoidDescription::WriteAllRotations(description, p, l);
    }
    if (description.usesTranslation)
        HumanoidDescription::WriteTranslationVectors(description, p, l, g);
    // g is not recomputed after this, so a caller that needs global transforms must derive them
    // from l.
    l.transforms[0] = p.root;
}
