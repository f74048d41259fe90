#pragma once

#include "animation/pose/PoseConstants.h"
#include "animation/pose/Skeleton.h"

#include <cstdint>

struct HumanoidDescription;

// The fixed humanoid numbering the kernels address: 24 body bones (0 hips, 1/2
// upper legs, 3/4 lower legs, 5/6 feet, 7 spine, 8 chest, 9 neck, 10 head, 11/12
// shoulders, 13/14 upper arms, 15/16 forearms, 17/18 hands, 19/20 toes, 21/22
// eyes, 23 jaw), 15 bones per hand (finger f, phalanx k is 3f + k), 52 body
// values and 20 finger values per hand, seven translation vectors.
constexpr int32_t kHumanoidBodyValueCount = 52;
constexpr int32_t kHumanoidFingerCount = 5;
constexpr int32_t kHumanoidPhalanxCount = 3;
constexpr int32_t kHumanoidFingerValuesPerFinger = 4;
constexpr int32_t kHumanoidHandValueCount = 20;
constexpr int32_t kHumanoidTranslationVectorCount = 7;
// Extended spaces: body, first hand, second hand.
constexpr int32_t kHumanoidExtendedBoneCount = kHumanoidBoneCount + 2 * kHumanoidHandBoneCount;
constexpr int32_t kHumanoidExtendedValueCount = kHumanoidBodyValueCount + 2 * kHumanoidHandValueCount;

// What a node's axes are built from.
struct AxesSlotSettings
{
    float preRotation[4];
    float referenceDirection[3];
    float lowerLimits[3];
    float upperLimits[3];
    float sign[3];
    int32_t kind;
    int32_t axisHint;
};

const char* GetHumanoidBoneName(int32_t bone);
const char* GetBodyValueName(int32_t value);
const char* GetFingerName(int32_t finger);
const char* GetPhalanxName(int32_t phalanx);
const char* GetFingerValueName(int32_t fingerValue);
// The two hand-side prefixes of hand channel and slot names, in one block of
// two 8-byte strings: the first hand takes the second, the second hand the first.
extern const char kHandSidePrefixBlock[16];
inline const char* GetHandSidePrefix(bool firstHand)
{
    return kHandSidePrefixBlock + (firstHand ? 8 : 0);
}
// The body part of translation vector i, as its channel names start.
const char* GetTranslationVectorName(int32_t vector);

bool IsHumanoidBoneRequired(int32_t bone);
// -1 for a bone above 23, an axis above 2, or an axis without a value.
int32_t GetBodyValueIndex(int32_t bone, int32_t axis);
// -1 for 52 or more.
int32_t GetBodyValueBone(int32_t value);
int32_t GetTranslationVectorBone(int32_t vector);
int32_t GetTranslationVectorReferenceBone(int32_t vector);
// 4 x finger + the entry of (phalanx, axis), or -1.
int32_t GetFingerValueIndex(int32_t handBone, int32_t axis);
int32_t GetFingerValueBone(int32_t fingerValue);
const AxesSlotSettings& GetSlotAxesSettings(int32_t bone);
const AxesSlotSettings& GetHandSlotAxesSettings(int32_t handBone);

// The raw tables, for their shapes.
extern const int8_t kHumanoidBodyValueIndex[kHumanoidBoneCount][3];
extern const int8_t kHumanoidFingerValueIndex[kHumanoidPhalanxCount][3];
extern const AxesSlotSettings kHumanoidBodyAxesSettings[kHumanoidBoneCount];
extern const AxesSlotSettings kHumanoidHandAxesSettings[kHumanoidHandBoneCount];

// A copy of the axes of the bone's node; the default axes when the bone has no
// node or the node none.
SkeletonAxes GetHumanoidBoneAxes(const HumanoidDescription& description, int32_t bone);
// The length word of a mapped foot's axes (bone 5 for first, else 6).
float GetHumanoidFootAxesLength(const HumanoidDescription& description, bool first);
