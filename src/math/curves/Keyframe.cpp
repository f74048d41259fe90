/*
 * Replaces samples that the cubic cannot supply across a stepped segment, where an infinite slope
 * turns its sums infinite or not-a-number; the caller computes the sample first, then passes it
 * here.
 */
#include "math/curves/Keyframe.h"

void StepFloatValue(const Keyframe& left, const Keyframe& right, float& value)
{
    if (IsSteppedSegment(left.outSlope, right.inSlope))
        value = left.value;
}

void StepFloatSlope(const Keyframe& left, const Keyframe& right, float& slope)
{
    if (IsSteppedSegment(left.outSlope, right.inSlope))
        slope = kStepMarker;
}

void StepVectorValue(const VectorKeyframe& left, const VectorKeyframe& right, Vector3& value)
{
    // With only left.outSlope[1] infinite, left.value (1, 2, 3) turns a computed (5, 6, 7) into
    // (5, 2, 7).
    for (int c = 0; c < 3; ++c)
        if (IsSteppedSegment(left.outSlope[c], right.inSlope[c]))
            value[c] = left.value[c];
}

void StepVectorSlope(const VectorKeyframe& left, const VectorKeyframe& right, Vector3& slope)
{
    for (int c = 0; c < 3; ++c)
        if (IsSteppedSegment(left.outSlope[c], right.inSlope[c]))
            slope[c] = kStepMarker;
}

void StepQuaternionValue(const QuaternionKeyframe& left, const QuaternionKeyframe& right, Quaternion& value)
{
    for (int c = 0; c < 4; ++c)
    {
        if (IsSteppedSegment(left.outSlope[c], right.inSlope[c]))
        {
            // Mixing held and interpolated components would give a rotation belonging to neither
            // key.
            value = left.value;
            return;
        }
    }
}

void StepQuaternionSlope(const QuaternionKeyframe& left, const QuaternionKeyframe& right, Quaternion& slope)
{
    // No early return: unstepped components keep the slopes already in the output.
    for (int c = 0; c < 4; ++c)
        if (IsSteppedSegment(left.outSlope[c], right.inSlope[c]))
            slope[c] = kStepMarker;
}
