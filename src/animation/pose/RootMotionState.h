#pragma once

#include "animation/pose/BodyPose.h"
#include "animation/pose/TRSTransform.h"

#include <cstdint>

// How far and how fast the motion transform moved in one evaluated step, where
// the body stands relative to it, and how the two foot goals moved.
struct alignas(16) RootMotionState
{
    // deltaTime 0, velocities, speeds and weights 0, every transform the identity.
    static void Reset(RootMotionState& state);
    // The start of a weighted sum: rotations all zero, scales 1; deltaTime kept.
    static void ClearForAccumulation(RootMotionState& state);

    // The parts a mix takes part in: the motion part with motion, or with body and
    // mask bit 0; the target with body and bit 0; each goal delta with body and its
    // bit (53, 54); the horizontal weight with body. deltaTime never.
    static void CopyFrom(RootMotionState& destination, const RootMotionState& source, bool motion, bool body,
                         const BodyPoseMask& mask);
    static void Accumulate(RootMotionState& accumulator, const RootMotionState& source, float weight, bool motion,
                           bool body, const BodyPoseMask& mask);
    // From the destination toward the source by t (t of 1 or more copies).
    static void Lerp(RootMotionState& destination, const RootMotionState& source, float t, bool motion, bool body,
                     const BodyPoseMask& mask);
    // Finishes a weighted sum whose weights add up to weightSum: the missing
    // share of the identity joins every rotation before it is normalised.
    static void Complete(RootMotionState& state, bool motion, bool body, const BodyPoseMask& mask, float weightSum);

    static void DisplacementFromVelocity(Float4& out, const RootMotionState& state);
    static void VelocityFromDisplacement(RootMotionState& state, const Float3& translation);
    static void VelocitiesFromDelta(RootMotionState& state, const TRSTransform& delta);
    static void DeltaFromVelocities(TRSTransform& out, const RootMotionState& state);

    float deltaTime = 0.0f;
    Float4 velocity{};
    Float4 angularVelocity{};
    TRSTransform bodyTransform{};
    TRSTransform motionTransform{};
    TRSTransform motionStart{};
    TRSTransform motionStop{};
    TRSTransform firstGoalDelta{};
    TRSTransform secondGoalDelta{};
    float firstGoalSpeed = 0.0f;
    float firstGoalAngularSpeed = 0.0f;
    float secondGoalSpeed = 0.0f;
    float secondGoalAngularSpeed = 0.0f;
    float keepHeightWeight = 0.0f;
    float horizontalWeight = 0.0f;
    TRSTransform targetTransform{};
};

// The exponential map over the state's delta time: the rotation of angular velocity × deltaTime.
Float4 RotationFromAngularVelocity(const RootMotionState& state);
// The logarithm map: the rotation vector per second of a rotation over the
// state's delta time; 0 for a delta time of 0 or no rotation.
Float4 AngularVelocityFromRotation(const RootMotionState& state, const Float4& rotation);
// x, y, z: twice the arc tangent of each (a rotation divided by its w gives its
// rotation vector); w 0.
Float4 HalfTangentToAngles(const Float4& v);
// The arc tangent, from the polynomial of the pose kernels.
float ScalarArcTangent(float t);
// sin and cos of an angle, range-reduced to a half turn.
void ScalarSineCosine(float angle, float& sine, float& cosine);
