#pragma once

#include "animation/pose/BodyPose.h"
#include "animation/pose/RigDescription.h"

// The rotation that turns a bone at P whose aim is given by the reference point
// R, the reference rotation Q and the aim axis a toward the target T, its
// vector part scaled by the weight vector's x, y and z. Put on the left of the
// bone's global rotation.
Float4 LookAtRotation(const Float4& bone, const Float4& reference, const Float4& referenceRotation,
                      const Float4& aimAxis, const Float4& target, const Float4& weights);

// Turns the spine, chest, neck, head and eyes toward the pose's look-at target
// and reaches each limb goal (stretch, bend and aim, hint, end-bone rotation),
// each by its weight clamped to 0..1. local and global (its global form on
// entry) are corrected in place; work is scratch.
void SolveBodyIK(const HumanoidDescription& description, const BodyPose& pose, SkeletonPose& local,
                 SkeletonPose& global, SkeletonPose& work);
