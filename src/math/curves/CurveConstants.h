#pragma once

#include "core/memory/Allocation.h"

// Every fixed number of the keyframe curves and their editing. One name is one
// value: no routine of the curves writes a tolerance of its own.

// Key arrays, and the temporary key lists of range cutting.
constexpr MemoryCategory kKeyframeCategory = MemoryCategory(68);

// A clamped evaluation before the first key caches the constant first value over
// [t - margin, first), so playback that creeps backwards there keeps hitting it.
constexpr float kCurvePreClampMargin = 1000.0f;
// Segments shorter than this compute their cubic over the replacement length
// (begin and end keep the true times), so equal key times never divide by zero.
constexpr float kCurveMinSegmentLength = 1.0e-5f;
constexpr float kCurveSegmentLengthReplacement = 1.0e-5f;

// Two key times closer than this are one time when keys are moved and when
// tangents are smoothed: a secant over such a gap counts as 0.
constexpr float kCurveKeyTolerance = 1.0e-5f;
// Range cutting: a cut this close to a key takes the key itself, and a range
// this short is empty.
constexpr float kCurveCutTolerance = 1.0e-5f;
// Building a curve from component curves: a key time this close to an existing
// one adds no key.
constexpr float kCurveMergeTolerance = 1.0e-5f;

// A key taken at segment fraction u is a copy of the left key below the lower
// limit and of the right key above the upper one.
constexpr float kKeyFractionLower = 1.0e-4f;
constexpr float kKeyFractionUpper = 1.0f - 1.0e-4f;
// A segment at or below this length has no usable derivative: a key taken in it
// gets the fixed slope.
constexpr float kCurveTinySegmentLength = 1.0e-6f;
constexpr float kCurveDegenerateSlope = 0.0f;
