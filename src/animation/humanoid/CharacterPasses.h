#pragma once

#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/RigDescription.h"

// The animator's record of a character as the root-motion pass sees it.
class HumanoidRigHolder
{
public:
    virtual const RigDescription* GetRigDescription() const = 0;
    virtual bool IsHumanoid() const = 0;

protected:
    ~HumanoidRigHolder() = default;
};

// A rig with a humanoid description whose skeleton has nodes.
bool IsHumanoidRig(const RigDescription& rig);

// The passes of one character's evaluation, in the animator's order: the root
// passes, the body pose (in a job per character), the goals, the write-back.
// Every humanoid pass does nothing for other rigs.

// The root transform moved by the step's root motion (for a humanoid, scaled by
// its scale).
void ApplyRootMotion(const RigDescription& rig, const RigEvaluationOutput& output, RigRootState& root);
// The root after the step into the scratch record, the motion corrected so
// that the feet do not slide, and the pivot between the feet updated.
void ApplyHumanoidRootMotion(const HumanoidRigHolder& holder, const RigEvaluationInput& input, RigRootState& root,
                             HumanoidScratch& scratch, RigEvaluationOutput& output);
// The humanoid's local pose (the scratch's first pose) from the output's body
// poses, the goals placed in world space and, with pinning, pinned. Touches only
// the character's own records: it may run on a job thread.
void BuildHumanoidPose(const RigDescription& rig, const RigEvaluationInput& input, RigEvaluationOutput& output,
                       RigRootState& root, HumanoidScratch& scratch, bool replaceFirst);
// One foot goal kept near where it was planted, within its speed budget.
void PinGoal(bool firstFoot, const RigDescription& rig, const RigEvaluationInput& input, RigRootState& root,
             HumanoidScratch& scratch, RigEvaluationOutput& output);
// The hints (when asked) and the inverse kinematics of the output's second body
// pose on the scratch's poses; the foot goals saved for the next pinning.
void SolveHumanoidGoals(const RigDescription& rig, RigEvaluationOutput& output, RigRootState& root,
                        HumanoidScratch& scratch, bool recomputeHints);
// The twist shared out and the humanoid pose written into the rig's pose.
void FinishHumanoidPose(const RigDescription& rig, RigEvaluationOutput& output, const TRSTransform& rootTransform,
                        HumanoidScratch& scratch);
// out: the rig's default pose, node 0 the root transform, the humanoid's nodes
// scattered in under the rig node that carries the humanoid.
void WriteHumanoidPoseToRig(const RigDescription& rig, const TRSTransform& rootTransform, HumanoidScratch& scratch,
                            SkeletonPose& out);
// A body pose retargeted onto the rig outside the frame's passes: laid on the
// humanoid, its twist shared out, and written into out as WriteHumanoidPoseToRig
// does. Scratch comes from allocator and is freed before returning; false (out
// untouched) for a rig without a humanoid or when the scratch cannot be made.
bool RetargetBodyPoseToRig(const RigDescription& rig, const BodyPose& body, const TRSTransform& rootTransform,
                           SkeletonPose& out, BlobAllocator& allocator);
