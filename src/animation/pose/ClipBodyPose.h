#pragma once

#include "animation/pose/BodyPose.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/ClipRootMotion.h"
#include "animation/pose/RootMotionState.h"

// The clip's body pose at the step's current time, in the step's motion frame:
// sampled from the values evaluated at that time, loop-corrected, mirrored when
// the clip's flag and the request differ, the root the state's body transform
// (as ExtractClipRootMotion left it for the same step) and the goals placed
// under the root.
void EvaluateClipBodyPose(const ClipData& clip, const ClipTimeInput& time, const float* values,
                          const RootMotionState& state, BodyPose& pose);
