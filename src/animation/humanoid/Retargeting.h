#pragma once

#include "animation/pose/BodyPose.h"
#include "animation/pose/RigDescription.h"

// A local skeleton pose of the humanoid as a body pose: values in every bone's
// limit space, the root at the body frame, the limb goals relative to it and,
// when the description uses them and references are given, the translation
// vectors. global receives the input's global form; work, local and second are
// scratch.
void RetargetSkeletonToBodyPose(const HumanoidDescription& description, const SkeletonPose& input,
                                BodyPose& output, SkeletonPose& global, SkeletonPose& work,
                                SkeletonPose& local, SkeletonPose& second, const Float3* referenceVectors);
// The inverse: the body pose a (rotations from b when given) as a local pose
// whose body frame lies on a's root placed by the outer transform. placed
// receives the pose with its root and goals in the outer space; global is scratch.
void ApplyBodyPoseToSkeleton(const HumanoidDescription& description, const BodyPose& a, const BodyPose* b,
                             const TRSTransform& outer, BodyPose& placed, SkeletonPose& local,
                             SkeletonPose& global);
