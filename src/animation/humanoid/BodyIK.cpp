/*
 * Corrects an already computed skeleton pose so that the upper body looks at a target and the
 * limbs reach their goals. The look-at turns run first, from the spine outward to the eyes,
 * because each one moves the bones hanging below it; limb positions and hints follow, and end-bone
 * rotations come last. The local pose is the lasting result. The global pose is brought up to date
 * only along the chain in use, so after Turn changes a node, Refresh has to rebuild the nodes
 * below it before they are read. A negative node index marks an unmapped bone, whose steps are
 * left out.
 */
#include "animation/humanoid/BodyIK.h"

#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/humanoid/LimbIK.h"
#include "animation/pose/PoseConversions.h"

#include <cmath>
#include <initializer_list>

using namespace humanoidmath;

namespace
{

constexpr int32_t kHipsBone = 0, kSpineBone = 7, kChestBone = 8, kNeckBone = 9, kHeadBone = 10;
constexpr int32_t kFirstEyeBone = 21, kSecondEyeBone = 22;
// Tuning floats: arm stretch and leg stretch.
constexpr int32_t kArmStretchTuning = 5, kLegStretchTuning = 6;

float Clamp01(float w)
{
    // A non-number counts as 0.
    return w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
}

Float4 Axis(const float (&a)[3])
{
    return Float4{a[0], a[1], a[2], 0.0f};
}

struct Solver
{
    const HumanoidDescription& description;
    const Skeleton& skeleton;
    SkeletonPose& local;
    SkeletonPose& global;

    int32_t Node(int32_t bone) const { return description.boneNodes[bone]; }
    Float4 PositionOf(int32_t node) const { return Position(global, node); }
    Float4 GoalRotation(int32_t bone) const
    {
        return ToGoalRotation(description, bone, global.transforms[uint32_t(Node(bone))].rotation);
    }
    // Global transforms of node and its ancestors up to stop.
    void Refresh(int32_t node, int32_t stop) { ComputeGlobalPoseChain(skeleton, local, global, node, stop); }
    // Puts the turn on the left of node's global rotation and reads its local one.
    void Turn(int32_t node, const Float4& turn)
    {
        TRSTransform& g = global.transforms[uint32_t(node)];
        // Normalised on each turn so that rounding does not build up over the repeated head turns.
        g.rotation = NormalizeQuaternion(Multiply(turn, g.rotation));
        ComputeLocalPoseChain(skeleton, global, local, node, node);
    }

    // The head's position, or the point between the eyes when both are mapped.
    Float4 EyePoint() const
    {
        // The head index is used unchecked, so the head must be mapped; SolveBodyIK calls this
        // only inside its head test. The eye offsets come from the default pose in the head's
        // frame, so the eyes' own global transforms need not be fresh.
        const int32_t head = Node(kHeadBone);
        const int32_t first = Node(kFirstEyeBone), second = Node(kSecondEyeBone);
        const Float4 position = PositionOf(head);
        if (first < 0 || second < 0 || description.defaultPose.IsNull())
            return position;
        const SkeletonPose& defaults = *description.defaultPose.Get();
        const Float4 mean = Scale(Add(ToFloat4(defaults.transforms[uint32_t(first)].translation),
                                      ToFloat4(defaults.transforms[uint32_t(second)].translation)),
                                  0.5f);
        const TRSTransform& h = global.transforms[uint32_t(head)];
        return Add(position, Rotate(h.rotation, Mul(mean, ToFloat4(h.scale))));
    }

    // The target pulled back into the cone about the head's forward direction.
    Float4 ClampTarget(const Float4& target, float clampWeight) const
    {
        const Float4 eye = EyePoint();
        const Float4 d = Sub(target, eye);
        // Forward is made as long as d, so the returned target keeps its distance from the eye
        // point and only its direction changes.
        const Float4 forward = Scale(Rotate(GoalRotation(kHeadBone), Axis(kHeadForwardAxis)), Length(d));
        Float4 arc = NormalizeQuaternion(ShortestArcUnnormalised(forward, d));
        // Both signs stand for the same rotation; a positive w makes the comparison with the limit
        // and the blend toward identity take the short way.
        if (arc.w < 0.0f)
            arc = Scale(arc, -1.0f);
        // The w of a unit arc is the cosine of half its angle, hence the 0.5. A clamp weight of 1
        // closes the cone to the forward direction, where the limit is 1.
        const float limit = std::cos(0.5f * (1.0f - clampWeight) * kLookAtMaxConeAngle);
        if (!(arc.w < limit))
            return target;
        // The pull grows from 0 at the limit to 1 at a half turn. With limit 0.8 and w 0.4 it is
        // 0.5, which lifts w to 0.7 and, after normalising, to about 0.84.
        const float pull = (limit - arc.w) / limit;
        arc = NormalizeQuaternion(Add(arc, Scale(Sub(kIdentityRotation, arc), pull)));
        return Add(eye, Rotate(arc, forward));
    }
};

} // namespace

Float4 LookAtRotation(const Float4& bone, const Float4& reference, const Float4& referenceRotation,
                      const Float4& aimAxis, const Float4& target, const Float4& weights)
{
    const float reach = Length(Sub(target, reference));
    // The aim axis is subtracted, so it points away from the view. e leads from the bone to the
    // point now looked at, taken at the target's distance from the reference, and d leads to the
    // target.
    Float4 e = Sub(Sub(reference, Rotate(referenceRotation, Scale(aimAxis, reach))), bone);
    Float4 d = Sub(target, bone);
    // The guard enters the squared lengths but not the dot product, so two zero vectors still
    // leave a positive w and give the identity.
    e.w = d.w = kLookAtLengthGuard;
    const float ee = Dot3(e, e) + e.w * e.w, dd = Dot3(d, d) + d.w * d.w;
    const Float4 axis = Cross(e, d);
    Float4 r = NormalizeQuaternion(Float4{axis.x, axis.y, axis.z, std::sqrt(ee * dd) + Dot3(e, d)});
    // Scaling the vector part scales the tangent of the half angle, not the angle itself: a 90
    // degree turn at weight 0.5 becomes about 53 degrees. The weight vector's w is not read.
    r = Float4{r.x * weights.x, r.y * weights.y, r.z * weights.z, r.w};
    return NormalizeQuaternion(r);
}

void SolveBodyIK(const HumanoidDescription& description, const BodyPose& pose, SkeletonPose& local,
                 SkeletonPose& global, SkeletonPose& work)
{
    if (description.skeleton.IsNull())
        return;
    Solver s{description, *description.skeleton.Get(), local, global};
    const float clampWeight = Clamp01(pose.lookAtWeights.x);
    const float bodyWeight = Clamp01(pose.lookAtWeights.y);
    const float headWeight = Clamp01(pose.lookAtWeights.z);
    const float eyesWeight = Clamp01(pose.lookAtWeights.w);
    const int32_t head = s.Node(kHeadBone), hips = s.Node(kHipsBone);
    Float4 target = ToFloat4(pose.lookAtTarget);

    if (head >= 0)
    {
        if (clampWeight > 0.0f)
            target = s.ClampTarget(target, clampWeight);
        const Float4 headAim = Axis(kHeadAimAxis);

        const int32_t spine = s.Node(kSpineBone), chest = s.Node(kChestBone), neck = s.Node(kNeckBone);
        if (bodyWeight > 0.0f && spine >= 0)
        {
            // With a chest the turn is split over two bones, each given half the weight; the chest
            // then aims afresh from where the spine has left the head.
            const float w = chest >= 0 ? 0.5f * bodyWeight : bodyWeight;
            const Float4 weights{w, w, w, w};
            s.Turn(spine, LookAtRotation(s.PositionOf(spine), s.PositionOf(head), s.GoalRotation(kHeadBone), headAim,
                                         target, weights));
            s.Refresh(head, chest >= 0 ? chest : spine);
            if (chest >= 0)
            {
                s.Turn(chest, LookAtRotation(s.PositionOf(chest), s.PositionOf(head), s.GoalRotation(kHeadBone),
                                             headAim, target, weights));
                s.Refresh(head, chest);
            }
        }
        if (headWeight > 0.0f)
        {
            if (neck >= 0)
            {
                const float w = 0.5f * headWeight;
                s.Turn(neck, LookAtRotation(s.PositionOf(neck), s.EyePoint(), s.GoalRotation(kHeadBone), headAim,
                                            target, Float4{w, w, w, w}));
                s.Refresh(head, neck);
            }
            // Turning the head also moves the eye point, so the aim is measured again for each of
            // three turns. The squared weight keeps their sum moderate: at 0.5 each turn takes a
            // share of 0.25 of the rest.
            const float w = headWeight * headWeight;
            for (int turn = 0; turn < 3; ++turn)
            {
                s.Turn(head, LookAtRotation(s.PositionOf(head), s.EyePoint(), s.GoalRotation(kHeadBone), headAim,
                                            target, Float4{w, w, w, w}));
                s.Refresh(head, head);
            }
        }
        if (eyesWeight > 0.0f)
            for (int32_t eyeBone : {kFirstEyeBone, kSecondEyeBone})
            {
                const int32_t eye = s.Node(eyeBone);
                if (eye < 0)
                    continue;
                // The head has turned since the eye's global transform was computed.
                s.Refresh(eye, eye);
                // Bone and reference are the same point here, so only the eye's direction counts.
                s.Turn(eye, LookAtRotation(s.PositionOf(eye), s.PositionOf(eye), s.GoalRotation(eyeBone),
                                           Axis(kEyeAimAxis), target,
                                           Float4{eyesWeight, eyesWeight, eyesWeight, eyesWeight}));
            }
    }

    if (hips < 0)
        return;
    for (int32_t k = 0; k < 4; ++k)
    {
        const BodyGoal& goal = pose.goals[k];
        const int32_t top = s.Node(kLimbChainTable[k][1]), middle = s.Node(kLimbChainTable[k][2]);
        const int32_t end = s.Node(kLimbChainTable[k][3]);
        if (top < 0 || middle < 0 || end < 0)
            continue;
        const float t = Clamp01(goal.translationWeight);
        if (t > 0.0f)
        {
            // The look-at turns may have moved the shoulders, so the whole chain from the hips is
            // rebuilt before the end bone is measured.
            s.Refresh(end, hips);
            const Float4 from = s.PositionOf(end);
            // The aim lies t of the way to the goal: from 0 toward 2 at weight 0.25 it is 0.5.
            const Float4 aim = Add(from, Scale(Sub(ToFloat4(goal.target.translation), from), t));
            const float stretch = description.tuning[k < 2 ? kLegStretchTuning : kArmStretchTuning];
            StretchLimb(s.skeleton, top, middle, end, aim, _mm_set1_ps(t * stretch), local, global);
            // Stretching changes the limb, so the middle and end positions are renewed before the
            // bend is solved.
            s.Refresh(end, middle);
            SolveTwoBoneLimb(s.skeleton, top, middle, end, aim, t, local, global);
        }
        const float h = Clamp01(goal.hintWeight);
        if (h > 0.0f)
        {
            s.Refresh(end, top);
            ApplyLimbHint(s.skeleton, top, middle, end, ToFloat4(goal.hintPosition), h, local, global,
                          kLimbHintActivationShare);
        }
    }
    // End rotations wait until the limbs are placed, since each is stored relative to a parent
    // that the solves above turn.
    for (int32_t k = 0; k < 4; ++k)
    {
        const BodyGoal& goal = pose.goals[k];
        const int32_t endBone = kLimbChainTable[k][3];
        const int32_t end = s.Node(endBone);
        const float r = Clamp01(goal.rotationWeight);
        if (end < 0 || !(r > 0.0f))
            continue;
        s.Refresh(end, hips);
        const Float4 current = ToGoalRotation(description, endBone, global.transforms[uint32_t(end)].rotation);
        Float4 wanted = goal.target.rotation;
        // Flipping the sign where the dot product is negative makes the blend below take the
        // shorter way round.
        if (wanted.x * current.x + wanted.y * current.y + wanted.z * current.z + wanted.w * current.w < 0.0f)
            wanted = Scale(wanted, -1.0f);
        const Float4 blended = NormalizeQuaternion(Add(current, Scale(Sub(wanted, current), r)));
        HumanoidDescription::SetEndBoneFromGoal(description, FromGoalRotation(description, endBone, blended), k,
                                                local, global, work);
    }
}
