#pragma once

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
};

// One key of a three-component curve.
struct VectorKeyframe
{
    float time = 0.0f;
    Vector3 value{};
    Vector3 inSlope{};
    Vector3 outSlope{};
};
