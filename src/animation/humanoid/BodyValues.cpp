/*
 * Converts bone rotations to the per-axis values of a body pose and back, and shifts swing or
 * twist between a bone and its parent. Reading takes a local rotation through its limit values
 * into the pose, and writing runs the same way in reverse. The functions that shift rotation note
 * the child's global rotation, change the upper bone, and then derive the child's local rotation
 * again so that it still points as before. Several of them reset a parent in the global pose they
 * are given, so that pose is scratch to them. Unmapped bones, with a negative node index, are
 * skipped.
 */
#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/HumanoidTables.h"
#include "animation/pose/PoseConversions.h"

#include <cmath>
#include <emmintrin.h>

using namespace humanoidmath;

namespace
{
// The skeleton must be set: none of the functions here tests it before this call.
inline const Skeleton& SkeletonOf(const HumanoidDescription& description)
{
    return *description.skeleton.Get();
}
inline int32_t NodeOf(const HumanoidDescription& description, int32_t bone)
{
    return description.boneNodes[bone];
}
inline Float4& RotationOf(SkeletonPose& pose, int32_t node)
{
    return pose.transforms[uint32_t(node)].rotation;
}
inline const Float4& RotationOf(const SkeletonPose& pose, int32_t node)
{
    return pose.transforms[uint32_t(node)].rotation;
}

// Three lanes and 0 written with one vector store, so that the kernel's vector
// load of them is forwarded from it instead of waiting for four scalar stores.
inline Float4 Lanes(const float (&lanes)[3])
{
    Float4 v;
    _mm_store_ps(&v.x, _mm_set_ps(0.0f, lanes[2], lanes[1], lanes[0]));
    return v;
}

// A negative index means that the axis has no value of its own. The writers turn the null result
// into 0, the neutral value.
const float* BlockValue(const float* values, int32_t index)
{
    return index >= 0 ? values + index : nullptr;
}

// Sets the parent of the node to identity in the global pose so that the chain
// from there holds rotations relative to it.
void IsolateParent(const Skeleton& skeleton, SkeletonPose& global, int32_t node)
{
    const int32_t parent = Parent(skeleton, node);
    // A node without a parent needs no reset, as its global rotation already equals its local one.
    if (parent >= 0)
        global.transforms[uint32_t(parent)] = TRSTransform{};
}

// The twist-then-swing split of a local rotation in its axes frame (tangent
// components) and the magnitude in degrees of one of its angles (lane 0 the
// twist, 1 the first swing): the moves watch only that one.
struct SplitAngle
{
    Float4 tangent;
    float degrees;
};
SplitAngle SplitInAxesFrame(const Float4& local, const SkeletonAxes& axes, int32_t lane)
{
    const Float4 q = ToAxesFrame(local, axes);
    // Near a half turn w goes to 0 and the tangents would grow without bound; the guard keeps the
    // divisions finite.
    const float w = std::fabs(q.w) < kMoveWGuard ? kMoveWGuard : q.w;
    const Float4 g{q.x / w, q.y / w, q.z / w, 0.0f};
    const float across = 1.0f + g.x * g.x;
    // Solves the product in JoinFromAxesFrame for the twist x and the swings y and z. For g = (1,
    // 0.5, 0.5) across is 2, so y is (0.5 - 0.5) / 2 = 0 and z is (0.5 + 0.5) / 2 = 0.5; joining
    // (1, 0, 0.5) gives (1, 0.5, 0.5) again.
    const Float4 split{g.x, (g.y - g.x * g.z) / across, (g.z + g.x * g.y) / across, 0.0f};
    const float value = lane == 0 ? split.x : split.y;
    const float sign = lane == 0 ? axes.sign.x : axes.sign.y;
    // The components are tangents of half angles, so a value of 1 stands for 90 degrees.
    const float angle = 2.0f * atanf(sign < 0 ? -value : value);
    return SplitAngle{split, std::fabs(angle) * kRadiansToDegrees};
}
// The inverse split (twist then swing) of tangent components, out of the axes frame.
Float4 JoinFromAxesFrame(const Float4& s, const SkeletonAxes& axes)
{
    // This is the product of the swing (0, y, z, 1) and the twist (x, 0, 0, 1), whose w is 1
    // before normalising.
    const Float4 p{s.x, s.y + s.x * s.z, s.z - s.x * s.y, 1.0f};
    return FromAxesFrame(NormalizeQuaternion(p), axes);
}

// Swing watches and removes the first swing component and leaves twist and second swing in the
// child; Twist watches and removes the twist and leaves both swings.
enum class MoveKind
{
    Swing,
    Twist
};

// Repeatedly takes the watched component out of the child and lets the parent turn to make up for
// it, while the child's global rotation stays fixed. Aligning the parent's axis gives part of that
// turn back to the child, which is why one pass may not be enough. Returns the number of passes
// carried out, 0 when a bone is unmapped or the angle is already below the threshold.
int32_t MoveToParent(const HumanoidDescription& description, SkeletonPose& local, SkeletonPose& global,
                     int32_t parentBone, int32_t bone, float threshold, int32_t iterations, MoveKind kind)
{
    const int32_t a = NodeOf(description, parentBone), b = NodeOf(description, bone);
    if (a < 0 || b < 0)
        return 0;
    const Skeleton& skeleton = SkeletonOf(description);
    const SkeletonAxes axesA = HumanoidDescription::GetBoneAxes(description, parentBone);
    const SkeletonAxes axesB = HumanoidDescription::GetBoneAxes(description, bone);
    // With the grandparent at identity, the parent's global and local rotations are the same,
    // which the update of the parent below relies on.
    IsolateParent(skeleton, global, a);
    ComputeGlobalRotationChain(skeleton, local, global, b, a);
    const Float4 kept = RotationOf(global, b);
    float previous = kMovePreviousAngleStart;
    int32_t iteration = 0;
    for (; iteration < iterations; ++iteration)
    {
        const SplitAngle split =
            SplitInAxesFrame(RotationOf(local, b), axesB, kind == MoveKind::Swing ? 1 : 0);
        const float watched = split.degrees;
        if (watched < threshold)
            break;
        // A growing angle ends the swing only once it is close to the threshold; farther out, a
        // temporary rise is accepted and the passes go on.
        if (kind == MoveKind::Swing && watched < kSwingStopMultiple * threshold && watched > previous)
            break;
        // The first twist pass works differently from the later ones, so a rise is not held
        // against it until the third pass.
        if (kind == MoveKind::Twist && iteration >= 2 && watched > previous)
            break;
        previous = watched;

        const Float4 before = RotationOf(global, a);
        if (kind == MoveKind::Swing)
            RotationOf(local, b) =
                JoinFromAxesFrame(Float4{split.tangent.x, 0.0f, split.tangent.z, 0.0f}, axesB);
        else if (iteration == 0)
        {
            // The rotations at zero values, needed only when the first
            // iteration removes the twist.
            RotationOf(local, a) = LimitValuesToRotation(Float4{}, axesA);
            // Both bones start from neutral here, so a call limited to one pass, as in
            // SetEndBoneFromGoal, does only this step.
            RotationOf(local, b) = LimitValuesToRotation(Float4{}, axesB);
        }
        else
            RotationOf(local, b) =
                JoinFromAxesFrame(Float4{0.0f, split.tangent.y, split.tangent.z, 0.0f}, axesB);

        // The parent turns so that the child's global rotation is what it was,
        // then points its own axis where it pointed before.
        ComputeGlobalRotationChain(skeleton, local, global, b, a);
        // Multiplying the parent by this difference from the left carries through to the child and
        // brings it exactly back to its kept rotation.
        const Float4 difference = Multiply(kept, Conjugate(RotationOf(global, b)));
        RotationOf(local, a) = NormalizeQuaternion(Multiply(difference, RotationOf(local, a)));
        AlignNodeAxis(skeleton, before, RotationOf(local, a), a);
        ComputeGlobalRotationChain(skeleton, local, global, b, a);
        // The axis alignment has turned the parent once more, so the child is put back to its kept
        // rotation and its local one is derived from that. What the parent could not take over
        // shows up as the next pass's angle.
        RotationOf(global, b) = kept;
        ComputeLocalRotationChain(skeleton, global, local, b, b);
    }
    return iteration;
}
} // namespace

// Entries of an unmapped bone, and axes without a value, are not touched, so the pose keeps
// whatever it held there.
void HumanoidDescription::ReadBoneValues(const HumanoidDescription& description, const SkeletonPose& local,
                                         BodyPose& pose, int32_t bone)
{
    const int32_t node = NodeOf(description, bone);
    if (node < 0)
        return;
    Float4 values;
    GetNodeLimitValues(values, SkeletonOf(description), local, node);
    const float lanes[3] = {values.x, values.y, values.z};
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const int32_t index = GetBodyValueIndex(bone, axis);
        if (index >= 0)
            pose.values[index] = lanes[axis];
    }
}

// handBlock holds one node index for each hand bone, negative where it is unmapped. The offset
// shifts the place written to, and a shifted index outside the extremity's values is dropped.
void HumanoidDescription::ReadFingerValues(const int32_t* handBlock, const Skeleton& skeleton,
                                           const SkeletonPose& local, ExtremityPose& extremity,
                                           int32_t offset)
{
    for (int32_t handBone = 0; handBone < kHumanoidHandBoneCount; ++handBone)
    {
        const int32_t node = handBlock[handBone];
        if (node < 0)
            continue;
        Float4 values;
        GetNodeLimitValues(values, skeleton, local, node);
        const float lanes[3] = {values.x, values.y, values.z};
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            const int32_t index = GetFingerValueIndex(handBone, axis);
            if (index >= 0 && index + offset >= 0 && index + offset < int32_t(ExtremityPose::kValueCount))
                extremity.values[index + offset] = lanes[axis];
        }
    }
}

void HumanoidDescription::ReadAllValues(const HumanoidDescription& description, const SkeletonPose& local,
                                        BodyPose& pose)
{
    // Bone 0, the hips, has no part in the values; its rotation is left to other code.
    for (int32_t bone = 1; bone < kHumanoidBoneCount; ++bone)
        ReadBoneValues(description, local, pose, bone);
    const Skeleton& skeleton = SkeletonOf(description);
    // A hand is read only if it is both flagged as mapped and has a node table; otherwise its
    // extremity values stay as they were.
    if (description.firstHandMapped && !description.firstHand.IsNull())
        ReadFingerValues(description.firstHand.Get(), skeleton, local, pose.firstExtremity, 0);
    if (description.secondHandMapped && !description.secondHand.IsNull())
        ReadFingerValues(description.secondHand.Get(), skeleton, local, pose.secondExtremity, 0);
}

// Replaces the node's whole rotation. An axis without a value counts as 0, so whatever the old
// rotation held there is lost, an effect SnapBoneToValues makes use of.
void HumanoidDescription::WriteBoneRotation(const HumanoidDescription& description, const BodyPose& pose,
                                            SkeletonPose& local, int32_t bone)
{
    const int32_t node = NodeOf(description, bone);
    if (node < 0)
        return;
    float lanes[3];
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const float* value = BlockValue(pose.values, GetBodyValueIndex(bone, axis));
        lanes[axis] = value ? *value : 0.0f;
    }
    SetNodeRotationFromLimitValues(SkeletonOf(description), local, Lanes(lanes), node);
}

// The counterpart of ReadFingerValues, but without an offset: values are taken from the start of
// the extremity.
void HumanoidDescription::WriteFingerRotations(const int32_t* handBlock, const Skeleton& skeleton,
                                               const ExtremityPose& extremity, SkeletonPose& local)
{
    for (int32_t handBone = 0; handBone < kHumanoidHandBoneCount; ++handBone)
    {
        const int32_t node = handBlock[handBone];
        if (node < 0)
            continue;
        float lanes[3];
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            const float* value = BlockValue(extremity.values, GetFingerValueIndex(handBone, axis));
            lanes[axis] = value ? *value : 0.0f;
        }
        SetNodeRotationFromLimitValues(skeleton, local, Lanes(lanes), node);
    }
}

void HumanoidDescription::WriteAllRotations(const HumanoidDescription& description, const BodyPose& pose,
                                            SkeletonPose& local)
{
    for (int32_t bone = 1; bone < kHumanoidBoneCount; ++bone)
        WriteBoneRotation(description, pose, local, bone);
    const Skeleton& skeleton = SkeletonOf(description);
    if (description.firstHandMapped && !description.firstHand.IsNull())
        WriteFingerRotations(description.firstHand.Get(), skeleton, pose.firstExtremity, local);
    if (description.secondHandMapped && !description.secondHand.IsNull())
        WriteFingerRotations(description.secondHand.Get(), skeleton, pose.secondExtremity, local);
}

// Reading the values and writing them straight back leaves only the rotation that values can
// express. The bone's axis is then turned to where it points in source, and the local rotations
// from the bone up to the stop bone are renewed. The values left in pose are those read before
// that alignment.
void HumanoidDescription::SnapBoneToValues(const HumanoidDescription& description, const SkeletonPose& source,
                                           BodyPose& pose, SkeletonPose& global, SkeletonPose& local,
                                           int32_t bone, int32_t stopBone)
{
    const int32_t node = NodeOf(description, bone), stop = NodeOf(description, stopBone);
    if (node < 0 || stop < 0)
        return;
    const Skeleton& skeleton = SkeletonOf(description);
    ReadBoneValues(description, local, pose, bone);
    WriteBoneRotation(description, pose, local, bone);
    ComputeGlobalRotationChain(skeleton, local, global, node, stop);
    AlignNodeAxisInPoses(skeleton, source, global, node);
    ComputeLocalRotationChain(skeleton, global, local, node, stop);
}

// Leaves the given share of the bone's twist in the bone and lets the child take the rest, with
// the child's global rotation unchanged.
void HumanoidDescription::ShareTwist(const HumanoidDescription& description, SkeletonPose& local,
                                     SkeletonPose& global, int32_t bone, int32_t childBone, float share)
{
    const int32_t a = NodeOf(description, bone), c = NodeOf(description, childBone);
    if (a < 0 || c < 0)
        return;
    const Skeleton& skeleton = SkeletonOf(description);
    const SkeletonAxes axes = GetBoneAxes(description, bone);
    IsolateParent(skeleton, global, a);
    ComputeGlobalRotationChain(skeleton, local, global, c, a);
    const Float4 kept = RotationOf(global, c);
    const Float4 before = RotationOf(global, a);

    Float4 values = RotationToLimitValues(RotationOf(local, a), axes);
    // The first value is the twist: 0.8 with a share of 0.5 becomes 0.4.
    values.x *= share;
    Float4 turned = LimitValuesToRotation(values, axes);
    // A changed twist can tilt the bone's axis, so it is turned back to where it pointed before.
    // The parent is at identity, so before and turned are in the same frame.
    AlignNodeAxis(skeleton, before, turned, a);
    RotationOf(local, a) = turned;

    ComputeGlobalRotationChain(skeleton, local, global, c, a);
    // The child gets its old global rotation back, and its new local rotation thereby absorbs the
    // twist that the bone gave up.
    RotationOf(global, c) = kept;
    ComputeLocalRotationChain(skeleton, global, local, c, c);
}

// Turns the bone so that the end bone lies in the direction it has in source, seen from the bone's
// present position. Only the direction is matched; the distance between the two bones stays as it
// is.
void HumanoidDescription::ReaimBone(const HumanoidDescription& description, const SkeletonPose& source,
                                    SkeletonPose& global, SkeletonPose& local, int32_t endBone, int32_t bone)
{
    const int32_t a = NodeOf(description, bone), e = NodeOf(description, endBone);
    if (a < 0 || e < 0)
        return;
    const Skeleton& skeleton = SkeletonOf(description);
    const Float4 origin = Position(global, a);
    Float4 d = Sub(Position(global, e), origin);
    Float4 t = Sub(Position(source, e), origin);
    // The square root is taken because w is squared below, which adds kLengthGuard to each squared
    // length and not to the dot product.
    d.w = t.w = std::sqrt(kLengthGuard);
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
    const float tt = t.x * t.x + t.y * t.y + t.z * t.z + t.w * t.w;
    const Float4 axis = Cross(d, t);
    // An unnormalised shortest arc: d = (1, 0, 0) and t = (0, 2, 0) give about (0, 0, 2, 2), a
    // quarter turn about z. It is normalised after the multiplication.
    const Float4 r{axis.x, axis.y, axis.z, std::sqrt(dd * tt) + Dot3(d, t)};
    RotationOf(global, a) = NormalizeQuaternion(Multiply(r, RotationOf(global, a)));
    // The order matters: the new global rotation first becomes a local one, from which the chain
    // down to the end bone is then rebuilt.
    ComputeLocalPoseChain(skeleton, global, local, a, a);
    ComputeGlobalPoseChain(skeleton, local, global, e, a);
}

int32_t HumanoidDescription::MoveSwingToParent(const HumanoidDescription& description, SkeletonPose& local,
                                               SkeletonPose& global, int32_t parentBone, int32_t bone,
                                               float threshold, int32_t iterations)
{
    return MoveToParent(description, local, global, parentBone, bone, threshold, iterations, MoveKind::Swing);
}

int32_t HumanoidDescription::MoveTwistToParent(const HumanoidDescription& description, SkeletonPose& local,
                                               SkeletonPose& global, int32_t parentBone, int32_t bone,
                                               float threshold, int32_t iterations)
{
    return MoveToParent(description, local, global, parentBone, bone, threshold, iterations, MoveKind::Twist);
}

// Takes a global rotation for the end bone and stores it relative to its parent, so the parent's
// entry in global must be up to date on entry.
void HumanoidDescription::SetEndBoneFromGoal(const HumanoidDescription& description, const Float4& rotation,
                                             int32_t goal, SkeletonPose& local, SkeletonPose& global,
                                             SkeletonPose& work)
{
    if (goal < 0 || goal > 3)
        return;
    const int32_t endBone = kLimbChainTable[goal][3], middleBone = kLimbChainTable[goal][2];
    const int32_t end = NodeOf(description, endBone);
    if (end < 0)
        return;
    const int32_t parent = Parent(SkeletonOf(description), end);
    const Float4 parentRotation = parent >= 0 ? RotationOf(global, parent) : kIdentityRotation;
    RotationOf(local, end) = NormalizeQuaternion(Multiply(Conjugate(parentRotation), rotation));
    // Hands the end bone's excess twist to the middle bone in one pass. The pass uses work for its
    // global rotations, so global still shows the state before this call.
    MoveTwistToParent(description, local, work, middleBone, endBone, kEndBoneTwistThreshold, 1);
}

void HumanoidDescription::ReadTranslationVectors(const HumanoidDescription& description,
                                                 const SkeletonPose& global, const Float3* referenceVectors,
                                                 BodyPose& pose, SkeletonPose&, SkeletonPose&)
{
    const float scale = description.tuning[0];
    for (int32_t i = 0; i < kHumanoidTranslationVectorCount; ++i)
    {
        const int32_t cBone = GetTranslationVectorBone(i), rBone = GetTranslationVectorReferenceBone(i);
        const int32_t c = NodeOf(description, cBone), r = NodeOf(description, rBone);
        if (c < 0 || r < 0)
            continue;
        const TRSTransform& reference = global.transforms[uint32_t(r)];
        const Float4 frame = ToGoalRotation(description, rBone, reference.rotation);
        const Float4 offset =
            Mul(Rotate(Conjugate(frame), Sub(Position(global, c), ToFloat4(reference.translation))),
                ScaleReciprocal(reference.scale));
        // The vector is the offset beyond the reference, in units of the scale, which must not be
        // 0: an offset of 0.5 with reference 0.3 and scale 2 gives 0.1.
        const Float4 v = Scale(Sub(offset, ToFloat4(referenceVectors[i])), 1.0f / scale);
        pose.vectors[i] = ToFloat3(v);
    }
}

// Undoes the scaling of ReadTranslationVectors but does not add the reference vector. The move
// starts from where the bone stands in local, so that pose must hold the reference offsets on
// entry, and a second call would move the bone again.
void HumanoidDescription::WriteTranslationVectors(const HumanoidDescription& description,
                                                  const BodyPose& pose, SkeletonPose& local,
                                                  SkeletonPose& work)
{
    const Skeleton& skeleton = SkeletonOf(description);
    const float scale = description.tuning[0];
    for (int32_t i = 0; i < kHumanoidTranslationVectorCount; ++i)
    {
        const int32_t cBone = GetTranslationVectorBone(i), rBone = GetTranslationVectorReferenceBone(i);
        const int32_t c = NodeOf(description, cBone), r = NodeOf(description, rBone);
        if (c < 0 || r < 0)
            continue;
        // Only the placement of c relative to r matters, so the chain is built as if r had no
        // parent.
        IsolateParent(skeleton, work, r);
        ComputeGlobalPoseChain(skeleton, local, work, c, r);
        const TRSTransform& reference = work.transforms[uint32_t(r)];
        const Float4 frame = ToGoalRotation(description, rBone, reference.rotation);
        const Float4 move =
            Rotate(frame, Mul(ToFloat4(reference.scale), Scale(ToFloat4(pose.vectors[i]), scale)));
        Float3& position = work.transforms[uint32_t(c)].translation;
        position = ToFloat3(Add(ToFloat4(position), move));
        ComputeLocalPoseChain(skeleton, work, local, c, c);
    }
}

// Gives the values of missing bones to a neighbour so that their motion is not lost. Each source
// is set to 0 after it is added, so a second call changes nothing; the sums are not clamped.
void HumanoidDescription::RedistributeValues(const HumanoidDescription& description, BodyPose& pose)
{
    float* v = pose.values;
    auto fold = [v](int32_t into, int32_t from, double share)
    {
        v[into] = float(double(v[into]) + double(v[from]) * share);
        v[from] = 0.0f;
    };
    // Without bone 9, values 6 to 8 go to 9 to 11: 0.2 at 9 and 0.3 at 6 become 0.5 and 0.
    if (description.boneNodes[9] < 0)
        for (int32_t i = 0; i < 3; ++i)
            fold(9 + i, 6 + i, 1.0);
    if (description.boneNodes[8] < 0)
        for (int32_t i = 0; i < 3; ++i)
            fold(0 + i, 3 + i, 1.0);
    // Without a shoulder only a share of its two values is passed on to the arm.
    if (description.boneNodes[11] < 0)
    {
        fold(36, 34, kShoulderRaiseShare);
        fold(37, 35, kShoulderReachShare);
    }
    if (description.boneNodes[12] < 0)
    {
        fold(45, 43, kShoulderRaiseShare);
        fold(46, 44, kShoulderReachShare);
    }
}
