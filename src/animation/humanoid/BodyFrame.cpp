/*
 * Derives a humanoid's body frame from a global pose: a mass-weighted centre, a body rotation, and
 * the rotations and hint positions for limb goals. The functions reach the pose through boneNodes,
 * where a negative entry marks an unmapped bone, and fall back to other bones where some are
 * missing. The centre is built from one representative point per bone segment, while the rotation
 * uses only the positions of bones 1, 2, 13 and 14.
 */
#include "animation/humanoid/BodyFrame.h"

#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/HumanoidTables.h"
#include "animation/pose/PoseConversions.h"

using namespace humanoidmath;

namespace
{
inline bool Mapped(const HumanoidDescription& description, int32_t bone)
{
    return description.boneNodes[bone] >= 0;
}
// An unmapped bone's position reads as the origin; no caller weighs it.
inline Float4 BonePosition(const HumanoidDescription& description, const SkeletonPose& global, int32_t bone)
{
    const int32_t node = description.boneNodes[bone];
    return node < 0 ? Float4{} : Position(global, node);
}
inline Float4 Mid(const Float4& a, const Float4& b)
{
    return Scale(Add(a, b), 0.5f);
}
} // namespace

Float4 HumanoidDescription::GetSegmentPoint(const HumanoidDescription& description,
                                            const SkeletonPose& global, int32_t bone)
{
    auto p = [&](int32_t b) { return BonePosition(description, global, b); };
    switch (bone)
    {
    case 0:
        return Scale(Add(Add(p(1), p(2)), p(7)), 1.0f / 3.0f);
    case 1:
    case 2:
    case 3:
    case 4:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        // These segments run from the bone to the one two indices on: bone 1 gives the midpoint of
        // 1 and 3, bone 16 that of 16 and 18.
        return Mid(p(bone), p(bone + 2));
    case 7:
        if (Mapped(description, 8))
            return Mid(p(7), p(8));
        return Add(Scale(Mid(p(13), p(14)), kSpineSegmentArmsWeight), Scale(p(7), kSpineSegmentSpineWeight));
    case 8:
        // All three neighbours must be mapped, because a missing one would read as the origin and
        // drag the average towards it.
        if (Mapped(description, 9) && Mapped(description, 11) && Mapped(description, 12))
            return Scale(Add(Add(p(8), p(9)), Add(p(11), p(12))), 0.25f);
        return Scale(Add(Add(p(13), p(8)), p(14)), 1.0f / 3.0f);
    case 9:
        return Mid(p(9), p(10));
    default:
        return bone >= 0 && bone < kHumanoidBoneCount ? p(bone) : Float4{};
    }
}

Float4 HumanoidDescription::ComputeCentreOfMass(const HumanoidDescription& description,
                                                const SkeletonPose& global)
{
    double weightSum = 0.0;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int32_t bone = 0; bone < kHumanoidBoneCount; ++bone)
    {
        // Skipping the bone leaves its weight out of weightSum too, so the result stays a true
        // average: weights 1 and 3 at x = 0 and x = 4 give 12 / 4 = 3.
        if (!Mapped(description, bone))
            continue;
        const double w = description.massWeights[bone];
        const Float4 point = GetSegmentPoint(description, global, bone);
        weightSum += w;
        sum[0] += w * point.x;
        sum[1] += w * point.y;
        sum[2] += w * point.z;
    }
    // A damaged rig whose mapped bones weigh nothing would divide by zero and
    // spread the resulting NaN into every pose: the hips stand in.
    if (!(weightSum > 0.0))
        return GetSegmentPoint(description, global, 0);
    return Float4{float(sum[0] / weightSum), float(sum[1] / weightSum), float(sum[2] / weightSum), 0.0f};
}

Float4 HumanoidDescription::ComputeBodyRotation(const HumanoidDescription& description,
                                                const SkeletonPose& global)
{
    auto p = [&](int32_t b) { return BonePosition(description, global, b); };
    const Float4 up = NormalizeVector(Sub(Mid(p(13), p(14)), Mid(p(1), p(2))));
    const Float4 side = NormalizeVector(Add(Sub(p(2), p(1)), Sub(p(14), p(13))));
    // The two cross products make the basis orthonormal, as QuaternionFromBasis requires. Up is
    // kept and side gives way: with up (0, 1, 0) and side along (1, 0.5, 0), z is (0, 0, 1) and x
    // comes out as (1, 0, 0).
    const Float4 z = NormalizeVector(Cross(side, up));
    const Float4 x = NormalizeVector(Cross(up, z));
    const Float4 basis = QuaternionFromBasis(x, up, z);
    // Taking out the root rotation makes the result relative to it: a basis equal to that rotation
    // gives the identity.
    return NormalizeQuaternion(Multiply(basis, Conjugate(description.rootTransform.rotation)));
}

Float4 ToGoalRotation(const HumanoidDescription& description, int32_t bone, const Float4& rotation)
{
    const SkeletonAxes axes = HumanoidDescription::GetBoneAxes(description, bone);
    return NormalizeQuaternion(Multiply(rotation, axes.postRotation));
}

Float4 FromGoalRotation(const HumanoidDescription& description, int32_t bone, const Float4& goalRotation)
{
    const SkeletonAxes axes = HumanoidDescription::GetBoneAxes(description, bone);
    // Undoes ToGoalRotation for the same bone, as a unit postRotation times its conjugate is the
    // identity.
    return NormalizeQuaternion(Multiply(goalRotation, Conjugate(axes.postRotation)));
}

Float4 HumanoidDescription::ComputeHintPosition(const HumanoidDescription& description,
                                                const SkeletonPose& global, int32_t goal)
{
    // Keeps the goal within the rows 0 to 3 used here before it indexes the chain table.
    if (goal < 0 || goal > 3)
        return Float4{};
    const int32_t end = kLimbChainTable[goal][0];
    const int32_t middle = kLimbChainTable[goal][2];
    const Float4 knee = BonePosition(description, global, middle);
    if (goal >= 2)
        return knee;
    const int32_t endNode = description.boneNodes[end];
    // A negative node must not reach the transforms lookup below, where the cast would turn it
    // into a huge index.
    if (endNode < 0)
        return knee;
    const Float4 frame = ToGoalRotation(description, end, global.transforms[uint32_t(endNode)].rotation);
    const Float4 axis = Rotate(frame, Float4{kKneeHintAxis[0], kKneeHintAxis[1], kKneeHintAxis[2], 0.0f});
    // For goals 0 and 1 the hint is moved off the middle joint, against an axis that turns with
    // the end bone, by a distance proportional to tuning[0].
    return Sub(knee, Scale(axis, description.tuning[0] * kKneeHintOffset));
}

Float4 GetGoalFrameCorrection(int32_t goal)
{
    // Any goal maps to one of three rows: up to 1 takes row 0, 2 takes row 1, and the rest take
    // row 2.
    const int32_t row = goal <= 1 ? 0 : goal == 2 ? 1 : 2;
    const float* q = kGoalFrameCorrections[row];
    return Float4{q[0], q[1], q[2], q[3]};
}
