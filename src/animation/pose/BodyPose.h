#pragma once

#include "animation/pose/PoseConstants.h"
#include "animation/pose/TRSTransform.h"

#include <cstdint>

// A limb goal: target, translation and rotation weights, hint position and weight.
struct alignas(16) BodyGoal
{
    TRSTransform target{};
    float translationWeight = 0.0f;
    float rotationWeight = 0.0f;
    Float3 hintPosition{kDefaultGoalHintPosition[0], kDefaultGoalHintPosition[1], kDefaultGoalHintPosition[2], 0.0f};
    float hintWeight = 0.0f;
};

// A hand: transform, 20 finger values, four further floats.
struct alignas(16) ExtremityPose
{
    static constexpr uint32_t kValueCount = 20;
    static constexpr uint32_t kFurtherCount = 4;
    TRSTransform transform{};
    float values[kValueCount] = {};
    float further[kFurtherCount] = {};
};

// The humanoid pose in body space. New poses hold the neutral values.
struct alignas(16) BodyPose
{
    static constexpr uint32_t kGoalCount = 4;
    static constexpr uint32_t kValueCount = 52;
    static constexpr uint32_t kVectorCount = 7;

    TRSTransform root{};
    Float3 lookAtTarget{};
    Float4 lookAtWeights{};
    // First foot, second foot, first hand, second hand.
    BodyGoal goals[kGoalCount];
    ExtremityPose firstExtremity;
    ExtremityPose secondExtremity;
    float values[kValueCount] = {};
    Float3 vectors[kVectorCount];
};
