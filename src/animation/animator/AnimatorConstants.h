#pragma once

#include "animation/controller/FrameCaptureRing.h"

#include <cstdint>

// The fixed values and texts of the Animator, kept in one place.

// The time an Animator answers when it has none to give (no recording, no
// graph, no active alignment); the recording ring answers the same.
constexpr float kAnimatorNoTime = FrameCaptureRing::kNoTime;
// Below this squared length a quaternion has no direction to normalise to.
constexpr float kAnimatorTinySquaredLength = 1e-12f;
// The upper limit of the reciprocal-square-root estimate that normalises the
// IK goal rotations (a length below 1/kGoalRsqrtCap is not blown up further).
constexpr float kGoalRsqrtCap = 1e6f;

// The statistics text of an Animator that cannot bind (15 characters).
inline constexpr const char kAnimatorStatisticsUnbound[] = "No bound graph.";
// The three lines of the statistics text; the ratios are per cent.
inline constexpr const char kAnimatorStatisticsClipsLine[] = "Clips: %u\n";
inline constexpr const char kAnimatorStatisticsChannelsLine[] =
    "Positions: %d, rotations: %d, Euler rotations: %d, scales: %d, body keys: %d, floats: %d, references: "
    "%d\n";
inline constexpr const char kAnimatorStatisticsCurvesLine[] =
    "Curves: %d, constant: %d (%.1f%%), dense: %d (%.1f%%), streamed: %d (%.1f%%)\n";
constexpr double kAnimatorStatisticsRatioScale = 100.0;

// The errors of the skinning support, with the name used when the Animator has no rig.
constexpr int kBoneHashMissingLine = 45;
constexpr int kSkinPoseMissingLine = 76;
inline constexpr const char kBoneHashMissingText[] =
    "A bone of the skinned mesh is not in the skeleton of the rig '%s': the mesh is not skinned by it.";
inline constexpr const char kSkinPoseMissingText[] =
    "The Animator has no evaluated pose to skin with: the bones keep their bind pose.";
inline constexpr const char kNoRigName[] = "(no rig)";
