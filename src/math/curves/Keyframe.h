#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <limits>

// A slope equal to this marks a stepped tangent (the segment holds its left
// key's value); it is also the begin time of an empty evaluation cache. Stored
// curve data uses the same value, and it compares equal to itself.
inline constexpr float kStepMarker = std::numeric_limits<float>::infinity();

// One key of a float curve: 16 bytes in memory and in storage.
struct Keyframe
{
    float time = 0.0f;
    float value = 0.0f;
    float inSlope = 0.0f;
    float outSlope = 0.0f;

    Keyframe() = default;
    // Both slopes 0.
    constexpr Keyframe(float inTime, float inValue) : time(inTime), value(inValue) {}
    constexpr Keyframe(float inTime, float inValue, float inIn, float inOut)
        : time(inTime), value(inValue), inSlope(inIn), outSlope(inOut)
    {
    }
};

// One key of a three-component curve.
struct VectorKeyframe
{
    float time = 0.0f;
    Vector3 value{};
    Vector3 inSlope{};
    Vector3 outSlope{};
};

// One key of a rotation curve. The slopes start at zero, not at the identity.
struct QuaternionKeyframe
{
    float time = 0.0f;
    Quaternion value{};
    Quaternion inSlope{0, 0, 0, 0};
    Quaternion outSlope{0, 0, 0, 0};
};

// The stored forms are the fields in order, floats only.
static_assert(sizeof(Keyframe) == 16);
static_assert(sizeof(VectorKeyframe) == 40);
static_assert(sizeof(QuaternionKeyframe) == 52);

inline bool IsSteppedSegment(float leftOutSlope, float rightInSlope)
{
    return leftOutSlope == kStepMarker || rightInSlope == kStepMarker;
}

// Splitting a stepped segment keeps its step: when the left key's outSlope or
// the right key's inSlope is the marker, a value taken inside the segment is the
// left key's value and its slope the marker. Otherwise the output is left as it
// was. The vector forms decide per component.
void StepFloatValue(const Keyframe& left, const Keyframe& right, float& value);
void StepFloatSlope(const Keyframe& left, const Keyframe& right, float& slope);
void StepVectorValue(const VectorKeyframe& left, const VectorKeyframe& right, Vector3& value);
void StepVectorSlope(const VectorKeyframe& left, const VectorKeyframe& right, Vector3& slope);
// A rotation is stepped as a whole: any stepped component makes the value the
// left key's; each stepped component's slope becomes the marker.
void StepQuaternionValue(const QuaternionKeyframe& left, const QuaternionKeyframe& right, Quaternion& value);
void StepQuaternionSlope(const QuaternionKeyframe& left, const QuaternionKeyframe& right, Quaternion& slope);
