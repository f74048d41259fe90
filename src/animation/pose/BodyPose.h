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
    // The 20 values; nothing reads an extremity's transform, so it stays.
    static void CopyValues(ExtremityPose& destination, const ExtremityPose& source);

    static constexpr uint32_t kValueCount = 20;
    static constexpr uint32_t kFurtherCount = 4;
    TRSTransform transform{};
    float values[kValueCount] = {};
    float further[kFurtherCount] = {};
};

// Parts of a body pose, bit n in word n / 32: 0 the root, 1..52 body value
// n - 1, 53..56 goal n - 53, 57 and 58 the two extremities' values, 59..65
// translation vector n - 59. Higher bits are never set.
struct BodyPoseMask
{
    static constexpr uint32_t kBitCount = 66;
    static constexpr uint32_t kRootBit = 0;
    static constexpr uint32_t kFirstValueBit = 1;
    static constexpr uint32_t kFirstGoalBit = 53;
    static constexpr uint32_t kFirstExtremityBit = 57;
    static constexpr uint32_t kFirstVectorBit = 59;

    static bool Test(const BodyPoseMask& mask, uint32_t bit)
    {
        return bit < kBitCount && ((mask.words[bit >> 5] >> (bit & 31)) & 1u) != 0;
    }
    static void Set(BodyPoseMask& mask, uint32_t bit, bool on)
    {
        if (bit >= kBitCount)
            return;
        const uint32_t b = 1u << (bit & 31);
        mask.words[bit >> 5] = on ? mask.words[bit >> 5] | b : mask.words[bit >> 5] & ~b;
    }
    // All ones, all ones, 3.
    static void SetAll(BodyPoseMask& mask)
    {
        mask.words[0] = 0xFFFFFFFFu;
        mask.words[1] = 0xFFFFFFFFu;
        mask.words[2] = 3u;
    }
    static bool IsFull(const BodyPoseMask& mask)
    {
        return mask.words[0] == 0xFFFFFFFFu && mask.words[1] == 0xFFFFFFFFu && mask.words[2] == 3u;
    }
    static bool HasFootGoal0(const BodyPoseMask& mask) { return Test(mask, kFirstGoalBit); }
    static bool HasFootGoal1(const BodyPoseMask& mask) { return Test(mask, kFirstGoalBit + 1); }

    uint32_t words[3] = {0, 0, 0};
};

// The humanoid pose in body space. New poses hold the neutral values.
struct alignas(16) BodyPose
{
    // Root and goal targets neutral; body values, extremity values and vectors 0.
    static void ResetToIdentity(BodyPose& pose);
    // The start of a weighted sum: as ResetToIdentity, but the root's and the goal
    // targets' rotations all zero.
    static void ClearForAccumulation(BodyPose& pose);
    // Body values, extremity values and vectors; the root and goal targets too
    // unless keepTransforms. Look-at fields, goal weights and hints never.
    static void Copy(BodyPose& destination, const BodyPose& source, bool keepTransforms);
    // The selected parts from the source, the excluded ones neutral.
    static void CopyMasked(BodyPose& destination, const BodyPose& source, const BodyPoseMask& mask);
    // The excluded parts neutral; the selected ones keep their values.
    static void ResetExcluded(BodyPose& pose, const BodyPoseMask& mask);

    // The arithmetic works on the root and goal targets, the body and finger
    // values and the vectors; the look-at fields, goal weights and hints and the
    // extremity transforms are never touched. Results may alias the inputs.
    // accumulator += weight * source (values summed in double precision, rotations
    // flipped onto the accumulated one's side, scales not summed).
    static void AccumulateWeighted(BodyPose& accumulator, const BodyPose& source, float weight);
    // Adds the missing weight 1 - totalWeight (clamped to 0..1) of the identity to
    // every rotation and normalises them.
    static void CompleteAccumulation(BodyPose& pose, float totalWeight);
    // Moves the selected parts toward the source by weight; 0 when the weight is at
    // or below the threshold and nothing was done.
    static int BlendMasked(BodyPose& destination, const BodyPose& source, float weight, const BodyPoseMask& mask);
    // The source scaled by weight on top of the destination's selected parts.
    static void AddMasked(BodyPose& destination, const BodyPose& source, float weight, const BodyPoseMask& mask);
    // a composed with b.
    static void Compose(BodyPose& result, const BodyPose& a, const BodyPose& b);
    // a relative to b (transforms with unit scale).
    static void Relative(BodyPose& result, const BodyPose& a, const BodyPose& b);
    // The source scaled by weight (rotations toward the identity, unit scales).
    static void Scale(BodyPose& result, const BodyPose& source, float weight);
    // Left for right across the body's sagittal plane, in place.
    static void Mirror(BodyPose& pose);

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
