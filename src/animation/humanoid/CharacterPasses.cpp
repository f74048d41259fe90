/*
 * Takes an evaluated humanoid pose from root motion to the final pose of the rig's skeleton.
 * ApplyHumanoidRootMotion predicts the root after the step, and PinGoal uses that to limit how far
 * a foot may travel. BuildHumanoidPose fills the local pose, SolveHumanoidGoals bends it toward
 * the goals and saves the feet for the next pinning, and FinishHumanoidPose spreads the limb twist
 * and writes the rig. The scratch poses carry the result from one step to the next, so the order
 * of these calls matters.
 */
#include "animation/humanoid/CharacterPasses.h"

#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/BodyIK.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/humanoid/HumanoidSetup.h"
#include "animation/humanoid/Retargeting.h"
#include "animation/pose/PoseConversions.h"

#include <cmath>

using namespace humanoidmath;

namespace
{

constexpr int32_t kScaleTuning = 0, kFootSideOffsetTuning = 7;

// Valid only after IsHumanoidRig has returned true, since neither this nor HumanoidSkeleton tests
// for null.
const HumanoidDescription& Humanoid(const RigDescription& rig)
{
    return *rig.humanoid.Get();
}
const Skeleton& HumanoidSkeleton(const RigDescription& rig)
{
    return *Humanoid(rig).skeleton.Get();
}
float HumanoidScale(const RigDescription& rig)
{
    return Humanoid(rig).tuning[kScaleTuning];
}

Float4 Lanes(const float (&lanes)[4])
{
    return Float4{lanes[0], lanes[1], lanes[2], lanes[3]};
}

// t's lanes selected by the mask times s, the others kept.
Float3 ScaleLanes(const Float3& t, const float (&lanes)[4], float s)
{
    // Float3 carries a fourth lane, which goes through the same mask as the other three.
    auto one = [s](float v, float lane) { return lane != 0.0f ? v * s : v; };
    return Float3{one(t.x, lanes[0]), one(t.y, lanes[1]), one(t.z, lanes[2]), one(t.w, lanes[3])};
}

// (translation negated and turned back, rotation conjugated, scale inverted).
TRSTransform Inverse(const TRSTransform& t)
{
    TRSTransform out;
    const Float4 reciprocal = ScaleReciprocal(t.scale);
    out.rotation = Conjugate(t.rotation);
    // The translation is turned back before the scale is divided out, because the forward
    // transform scales first and rotates afterwards.
    out.translation = ToFloat3(Mul(Rotate(out.rotation, Scale(ToFloat4(t.translation), -1.0f)), reciprocal));
    out.scale = Float3{reciprocal.x, reciprocal.y, reciprocal.z, t.scale.w};
    return out;
}

// A rotation's angles: its tangent form through twice the arc tangent.
Float4 RotationAngles(const Float4& q)
{
    // Keeps the tangents finite near a half turn. A quarter turn about x has x and w equal, so its
    // tangent is 1 and its angle about 1.571.
    const float w = std::fabs(q.w) < kPinTangentWThreshold ? kPinTangentWThreshold : q.w;
    return TwiceArcTangent(Float4{q.x / w, q.y / w, q.z / w, 0.0f});
}

// At or below the minimum nothing; above the level widened by the factor.
float Budget(float allowed, float minimum, float level)
{
    if (allowed <= minimum)
        return 0.0f;
    // Between the minimum and the level the speed is passed on as it is.
    return allowed > level ? allowed * kPinSpeedFactor : allowed;
}

// The foot side offset of PinGoal: along the goal's third axis, outward for
// each foot.
Float4 FootSideOffset(const RigDescription& rig, bool firstFoot, const Float4& rotation)
{
    const HumanoidDescription& humanoid = Humanoid(rig);
    // The offset turns with the goal, so it can be taken off again only with the same rotation it
    // was put on with.
    const float offset =
        humanoid.tuning[kFootSideOffsetTuning] * humanoid.tuning[kScaleTuning] * (firstFoot ? -1.0f : 1.0f);
    return Mul(Rotate(rotation, Float4{0.0f, 0.0f, offset, 0.0f}), Lanes(kTranslationLanes));
}

// Targets and hint positions stay; with the weights at 0, SolveHumanoidGoals sees no reason to run
// the IK until a weight is raised again.
void ClearGoalWeights(BodyPose& pose)
{
    for (BodyGoal& goal : pose.goals)
    {
        goal.translationWeight = 0.0f;
        goal.rotationWeight = 0.0f;
        goal.hintWeight = 0.0f;
    }
    pose.lookAtWeights = Float4{};
}

} // namespace

bool IsHumanoidRig(const RigDescription& rig)
{
    if (rig.humanoid.IsNull())
        return false;
    const HumanoidDescription& humanoid = *rig.humanoid.Get();
    // At least one node is required, which makes it valid to write node 0 of a humanoid pose.
    return !humanoid.skeleton.IsNull() && humanoid.skeleton.Get()->nodeCount > 0;
}

// The step is composed on the right, so it is taken in the root's own frame. Only its translation
// is multiplied by the humanoid's scale.
void ApplyRootMotion(const RigDescription& rig, const RigEvaluationOutput& output, RigRootState& root)
{
    if (!output.motion)
        return;
    TRSTransform delta;
    RootMotionState::DeltaFromVelocities(delta, *output.motion);
    if (IsHumanoidRig(rig))
        delta.translation = ScaleLanes(delta.translation, kTranslationLanes, HumanoidScale(rig));
    root.rootTransform = ComposeTransforms(root.rootTransform, delta);
}

// Corrects the step so that the pivot between the feet stays in place, and leaves the predicted
// root in scratch. The root transform itself is not changed here; the correction reaches
// ApplyRootMotion through the velocity in motion.
void ApplyHumanoidRootMotion(const HumanoidRigHolder& holder, const RigEvaluationInput& input, RigRootState& root,
                             HumanoidScratch& scratch, RigEvaluationOutput& output)
{
    const RigDescription* rig = holder.GetRigDescription();
    if (!rig || !IsHumanoidRig(*rig) || !output.motion || !output.secondBodyPose)
        return;
    RootMotionState& motion = *output.motion;
    const BodyPose& pose = *output.secondBodyPose;

    TRSTransform delta;
    RootMotionState::DeltaFromVelocities(delta, motion);
    const Float4 g0 = ToFloat4(pose.goals[0].target.translation), g1 = ToFloat4(pose.goals[1].target.translation);
    // The foot goal carried along by the root's step, with the goal's own step taken out. For a
    // foot that stands still the two should cancel.
    const Float4 a = ToFloat4(
        ComposeTransforms(ComposeTransforms(delta, pose.goals[0].target), Inverse(motion.firstGoalDelta)).translation);
    const Float4 b = ToFloat4(
        ComposeTransforms(ComposeTransforms(delta, pose.goals[1].target), Inverse(motion.secondGoalDelta)).translation);

    float s0 = 0.0f, s1 = 0.0f;
    // With no time passed both speeds stay 0, which avoids the division and leads to the default
    // pivot weight below.
    if (motion.deltaTime != 0.0f)
    {
        s0 = Length(ToFloat4(motion.firstGoalDelta.translation)) / motion.deltaTime;
        s1 = Length(ToFloat4(motion.secondGoalDelta.translation)) / motion.deltaTime;
    }

    // With bit 0 set the stored pivot is not used for a correction, but a new one is still stored
    // below.
    if ((root.restFlag & 1) == 0)
    {
        // Where the pivot stood against where the feet put it now, horizontally.
        Float4 c = Sub(root.footPivot, Add(a, Scale(Sub(b, a), root.pivotWeight)));
        c = Mul(Scale(c, input.pivotCorrection * motion.horizontalWeight), Lanes(kHorizontalLanes));
        delta.translation =
            ToFloat3(Add(ToFloat4(delta.translation), Rotate(delta.rotation, Mul(ToFloat4(delta.scale), c))));
        // Written back before the humanoid scale is applied, because ApplyRootMotion scales the
        // step it derives from these velocities; a scaled velocity would count the scale twice.
        RootMotionState::VelocityFromDisplacement(motion, delta.translation);
    }

    float w = kPivotWeightDefault;
    // The pivot leans toward the slower foot: speeds 3 and 1 give 0.75, three quarters of the way
    // from the first foot to the second.
    if (s0 + s1 > 0.0f)
        w = std::fmin(std::fmax(s0 / (s0 + s1), 0.0f), 1.0f);
    // A horizontal weight of 0 puts the pivot weight at its centre value, and 1 takes w in full.
    root.pivotWeight = float(kPivotWeightCentre + double(motion.horizontalWeight) * (double(w) - kPivotWeightCentre));
    // Pivot and weight are replaced only after the correction has used the old pair; the next step
    // measures against these.
    root.footPivot = Add(g0, Scale(Sub(g1, g0), root.pivotWeight));

    const float scale = holder.IsHumanoid() ? HumanoidScale(*rig) : 1.0f;
    delta.translation = ScaleLanes(delta.translation, kTranslationLanes, scale);
    scratch.rootAfterStep = ComposeTransforms(root.rootTransform, delta);
}

// Lets a foot goal move from its saved place toward the animated one only as fast as the foot's
// and the root's speeds allow, then adds the side offset.
void PinGoal(bool firstFoot, const RigDescription& rig, const RigEvaluationInput& input, RigRootState& root,
             HumanoidScratch& scratch, RigEvaluationOutput& output)
{
    if (!IsHumanoidRig(rig) || !output.secondBodyPose)
        return;
    BodyGoal& goal = output.secondBodyPose->goals[firstFoot ? 0 : 1];
    // Full weights make SolveHumanoidGoals reach for this foot even when no pinning takes place.
    goal.translationWeight = 1.0f;
    goal.rotationWeight = 1.0f;

    // A paused animator (time step 0) keeps the pinned transform: with no time
    // the foot may not move at all.
    if (input.footPinning && (root.restFlag & 1) == 0 && output.motion)
    {
        const RootMotionState& motion = *output.motion;
        TRSTransform& saved = firstFoot ? root.firstFootGoal : root.secondFootGoal;
        // The goal pass saved the foot with the side offset that the last pass
        // put on it; pinning from there would move a planted foot sideways by
        // the offset every step, so the offset comes off first.
        TRSTransform pinned = saved;
        pinned.translation =
            ToFloat3(Sub(ToFloat4(pinned.translation), FootSideOffset(rig, firstFoot, pinned.rotation)));
        const TRSTransform& animated = goal.target;
        TRSTransform result = pinned;
        const float dt = input.timeStep;
        if (dt != 0.0f && std::isfinite(dt))
        {
            const TRSTransform& before = root.rootTransform;
            const TRSTransform& after = scratch.rootAfterStep;
            // The root's own step counts toward the budget, since a moving root must take the foot
            // along. It is expressed in the frame of the root before the step.
            const Float4 moved =
                Rotate(Conjugate(before.rotation), Sub(ToFloat4(after.translation), ToFloat4(before.translation)));
            const Float4 turned = RotationAngles(Multiply(Conjugate(before.rotation), after.rotation));
            const float rootSpeed = Length(moved) / dt, rootAngularSpeed = Length(turned) / dt;
            const float goalSpeed = firstFoot ? motion.firstGoalSpeed : motion.secondGoalSpeed;
            const float goalAngularSpeed = firstFoot ? motion.firstGoalAngularSpeed : motion.secondGoalAngularSpeed;
            const float allowed = Budget(goalSpeed + rootSpeed, kPinSpeedMinimum, kPinSpeedLevel);
            const float allowedAngular =
                Budget(goalAngularSpeed + rootAngularSpeed, kPinAngularSpeedMinimum, kPinAngularSpeedLevel);

            const Float4 d = Sub(ToFloat4(animated.translation), ToFloat4(pinned.translation));
            const float distance = Length(d);
            if (distance > 0.0f)
            {
                // The share covered is the allowed speed over the needed one. A distance of 0.1 in
                // 0.05 seconds needs 2; with 0.5 allowed the foot covers a quarter, 0.025. An
                // allowance of 0 leaves it where it was.
                const float needed = distance / dt;
                result.translation =
                    ToFloat3(Add(ToFloat4(pinned.translation), Scale(d, std::fmin(allowed, needed) / needed)));
            }
            const Float4 angles = RotationAngles(Multiply(Conjugate(pinned.rotation), animated.rotation));
            const float neededAngular = Length(angles) / dt;
            if (neededAngular > 0.0f)
            {
                // The same share is applied to the rotation, on its angles; TanHalfAngle then
                // undoes the arc tangent of RotationAngles to make a quaternion again.
                const Float4 scaled = Scale(angles, std::fmin(allowedAngular, neededAngular) / neededAngular);
                const Float4 t = TanHalfAngle(scaled);
                const Float4 step = NormalizeQuaternion(Float4{t.x, t.y, t.z, 1.0f});
                result.rotation = NormalizeQuaternion(Multiply(pinned.rotation, step));
            }
            result.scale = animated.scale;
        }
        // Stored without the side offset. SolveHumanoidGoals later replaces it with the goal that
        // includes the offset, which the next pinning expects to take off.
        saved = result;
        goal.target = result;
    }

    // The offset is added to a goal that was not pinned as well.
    goal.target.translation =
        ToFloat3(Add(ToFloat4(goal.target.translation), FootSideOffset(rig, firstFoot, goal.target.rotation)));
}

void BuildHumanoidPose(const RigDescription& rig, const RigEvaluationInput& input, RigEvaluationOutput& output,
                       RigRootState& root, HumanoidScratch& scratch, bool replaceFirst)
{
    if (!IsHumanoidRig(rig) || !output.bodyPose || !output.secondBodyPose || !scratch.localPose ||
        !scratch.workingPose)
        return;
    // A copy, so the placement does not depend on later changes to root.
    const TRSTransform outer = root.rootTransform;
    BodyPose copy;
    const BodyPose* second = nullptr;
    if (replaceFirst)
        BodyPose::Copy(*output.bodyPose, *output.secondBodyPose, false);
    else
    {
        // The second body pose also receives the result of the call below, so its input has to be
        // copied first. When it replaces the first pose there is no second input.
        BodyPose::Copy(copy, *output.secondBodyPose, false);
        second = &copy;
    }
    ApplyBodyPoseToSkeleton(Humanoid(rig), *output.bodyPose, second, outer, *output.secondBodyPose,
                            *scratch.localPose, *scratch.workingPose);
    // Clearing comes before pinning, which sets the feet's weights to 1 again; the other way round
    // the pins would be lost.
    ClearGoalWeights(*output.secondBodyPose);
    if (input.pinningPass)
    {
        // Pinning reads scratch.rootAfterStep, so ApplyHumanoidRootMotion has to run before this
        // pass.
        PinGoal(true, rig, input, root, scratch, output);
        PinGoal(false, rig, input, root, scratch, output);
    }
}

void SolveHumanoidGoals(const RigDescription& rig, RigEvaluationOutput& output, RigRootState& root,
                        HumanoidScratch& scratch, bool recomputeHints)
{
    if (!IsHumanoidRig(rig) || !output.secondBodyPose || !scratch.localPose || !scratch.workingPose ||
        !scratch.scratchPose)
        return;
    BodyPose& pose = *output.secondBodyPose;
    bool ikNeeded = pose.lookAtWeights.x > 0.0f || pose.lookAtWeights.y > 0.0f || pose.lookAtWeights.z > 0.0f ||
                    pose.lookAtWeights.w > 0.0f;
    for (uint32_t k = 0; k < BodyPose::kGoalCount && !ikNeeded; ++k)
        ikNeeded = pose.goals[k].translationWeight > 0.0f || pose.goals[k].rotationWeight > 0.0f ||
                   pose.goals[k].hintWeight > 0.0f;

    const HumanoidDescription& humanoid = Humanoid(rig);
    // Done even when no IK is needed, because the later steps take the body's placement from node
    // 0.
    scratch.localPose->transforms[0] = pose.root;
    if (recomputeHints || ikNeeded)
    {
        ComputeGlobalPose(HumanoidSkeleton(rig), *scratch.localPose, *scratch.workingPose);
        // The hints are measured before the IK moves the limbs, so they describe the bend of the
        // incoming pose.
        if (recomputeHints)
            for (int32_t k = 0; k < int32_t(BodyPose::kGoalCount); ++k)
                pose.goals[k].hintPosition =
                    ToFloat3(HumanoidDescription::ComputeHintPosition(humanoid, *scratch.workingPose, k));
        if (ikNeeded)
            SolveBodyIK(humanoid, pose, *scratch.localPose, *scratch.workingPose, *scratch.scratchPose);
    }
    // Saved whether or not the IK ran, as the starting point for the next PinGoal. Clearing the
    // weights then keeps a further solve from applying the same goals again.
    root.firstFootGoal = pose.goals[0].target;
    root.secondFootGoal = pose.goals[1].target;
    ClearGoalWeights(pose);
}

void FinishHumanoidPose(const RigDescription& rig, RigEvaluationOutput& output, const TRSTransform& rootTransform,
                        HumanoidScratch& scratch)
{
    if (!IsHumanoidRig(rig) || !output.skeletonPose || !scratch.localPose || !scratch.workingPose ||
        !scratch.scratchPose)
        return;
    // The twist is spread in a copy, so the local pose stays as the IK left it.
    CopyPose(*scratch.localPose, *scratch.workingPose);
    DistributeLimbTwist(Humanoid(rig), *scratch.workingPose, *scratch.scratchPose);
    WriteHumanoidPoseToRig(rig, rootTransform, scratch, *output.skeletonPose);
}

// Expects the finished pose, with local transforms, in scratch.workingPose and changes its first
// two nodes on the way. Rig nodes outside the map keep their default transforms, apart from node
// 0, which takes the root transform.
void WriteHumanoidPoseToRig(const RigDescription& rig, const TRSTransform& rootTransform, HumanoidScratch& scratch,
                            SkeletonPose& out)
{
    if (!IsHumanoidRig(rig) || rig.skeleton.IsNull() || rig.defaultPose.IsNull() || !scratch.workingPose)
        return;
    const Skeleton& rigSkeleton = *rig.skeleton.Get();
    const Skeleton& humanoidSkeleton = HumanoidSkeleton(rig);
    SkeletonPose& humanoidPose = *scratch.workingPose;
    CopyPose(*rig.defaultPose.Get(), out);
    if (rigSkeleton.nodeCount == 0)
        return;
    out.transforms[0] = rootTransform;

    // The rig node carrying the humanoid; a damaged rig may not map it, and then
    // the humanoid is scattered without being placed under it.
    const int32_t carrier = rig.humanoidToRig.count > 0 ? rig.humanoidToRig[0] : -1;
    if (carrier >= 0 && uint32_t(carrier) < rigSkeleton.nodeCount && humanoidSkeleton.nodeCount > 1)
    {
        // Node 1 is made global while node 0 still holds the body's placement. Node 0 then takes
        // the carrier's global transform, and converting node 1 back expresses the same place
        // relative to the carrier.
        ComputeGlobalPoseChain(humanoidSkeleton, humanoidPose, humanoidPose, 1, 1);
        ComputeGlobalPoseChain(rigSkeleton, out, out, carrier, 0);
        humanoidPose.transforms[0] = out.transforms[uint32_t(carrier)];
        // Back to local transforms, since out has to end as a local pose.
        ComputeLocalPoseChain(rigSkeleton, out, out, carrier, 0);
        ComputeLocalPoseChain(humanoidSkeleton, humanoidPose, humanoidPose, 1, 1);
        // The scatter below also writes node 0 to the carrier, so it must hold the carrier's local
        // transform by then; otherwise the global one would end up in a local pose.
        humanoidPose.transforms[0] = out.transforms[uint32_t(carrier)];
    }
    CopyPoseByIndexMap(humanoidPose, out, rig.humanoidToRig.count, rig.humanoidToRig.begin());
}

// The short way for a single pose, without root motion, pinning or IK. It returns false when the
// rig is unsuitable or the scratch poses could not be made.
bool RetargetBodyPoseToRig(const RigDescription& rig, const BodyPose& body, const TRSTransform& rootTransform,
                           SkeletonPose& out, BlobAllocator& allocator)
{
    if (!IsHumanoidRig(rig) || rig.defaultPose.IsNull())
        return false;
    HumanoidScratch* scratch = HumanoidScratch::Create(rig, allocator);
    const bool made = scratch && scratch->localPose && scratch->workingPose && scratch->scratchPose;
    if (made)
    {
        // Receives the placed body pose, which is not needed afterwards.
        BodyPose placed;
        ApplyBodyPoseToSkeleton(Humanoid(rig), body, nullptr, rootTransform, placed, *scratch->localPose,
                                *scratch->workingPose);
        CopyPose(*scratch->localPose, *scratch->workingPose);
        DistributeLimbTwist(Humanoid(rig), *scratch->workingPose, *scratch->scratchPose);
        WriteHumanoidPoseToRig(rig, rootTransform, *scratch, out);
    }
    // Also reached when only some of the scratch poses were made, so whatever was allocated is
    // handed back.
    HumanoidScratch::Destroy(scratch, allocator);
    return made;
}
