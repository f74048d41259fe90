#pragma once

#include <cstdint>

// The constants the graph's evaluation chooses for itself, in one place.

// Lanes (bit n: lane n) of the two motion vectors that the end of an
// evaluation leaves as they are when it turns deltas into velocities: the w
// lane carries no motion.
constexpr uint32_t kEndEvaluationKeptLanes = 0x8u;
// Lanes of the two motion vectors a clip scales by the pose's leading scalar:
// x, y and z.
constexpr uint32_t kClipMotionLanes = 0x7u;
// How far (seconds) the first frame of a clip moves its previous time back, so
// events at the very start time fire.
constexpr float kClipEventStartEpsilon = 1.0e-4f;
// Foreign nodes looked through in a row before the search for an animation
// node gives up (a loop of foreign nodes would never end).
constexpr uint32_t kForeignNodeSearchLimit = 1024u;
// The source line of the clip node's warning for its unsupported operation.
constexpr int kClipNodeUnsupportedLine = 471;
constexpr uint32_t kGraphWarningMode = 512u;
