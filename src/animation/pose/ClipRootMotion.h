#pragma once

#include "animation/pose/ClipData.h"
#include "animation/pose/RootMotionState.h"

#include <cstdint>

// One step of one clip: normalised times (clip time over the clip length).
struct ClipTimeInput
{
    float currentTime = 0.0f;
    float previousTime = 0.0f;
    // The sign is the playing direction, the magnitude the rate.
    float speed = 1.0f;
    uint8_t mirror = 0;
    float cycleOffset = 0.0f;
    uint8_t accumulateCycles = 0;
    uint8_t relativeToStart = 0;
};

// How the clip's motion transform moved between the two sampled moments (the
// curve values at the previous and the current time), into the state. A
// looping clip carries its motion over completed cycles.
void ExtractClipRootMotion(const ClipData& clip, const ClipTimeInput& time, const float* previousValues,
                           const float* currentValues, RootMotionState& state, bool wantBody);

// The clip-local time of normalised time u, with the normalised time within the
// cycle and the completed cycles (looping clips only). A negative speed (the
// sign bit, so -0 too) plays the clip backwards.
float NormalizeClipTime(float u, float start, float stop, float offset, bool loop, float speed, float& outNormalised,
                        int32_t& outCycles, bool negativeTime);

void SelectTransform(TRSTransform& out, bool condition, const TRSTransform& a, const TRSTransform& b);
// identity ∘ delta ∘ ... n times (translation and rotation; scale 1).
void RepeatTransform(TRSTransform& out, const TRSTransform& delta, int64_t n);
// The transform carried over n cycles of the clip's start-to-stop delta.
void UnrollCycles(TRSTransform& out, const TRSTransform& transform, const TRSTransform& start,
                  const TRSTransform& stop, int64_t n, float speed);
// tan(angle / 2), the angle wrapped into one turn and the half angle clamped below a right angle.
float ScalarTanHalfAngle(float angle);

// inverse(a) ∘ b, a's scale components below the guard counting as 1.
TRSTransform InverseCompose(const TRSTransform& a, const TRSTransform& b);
