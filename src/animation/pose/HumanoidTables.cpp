#include "animation/pose/HumanoidTables.h"

#include "animation/pose/RigDescription.h"

const char kHandSidePrefixBlock[16] = {'H', 'a', 'n', 'd', '.', 'R', '.', 0, 'H', 'a', 'n', 'd', '.', 'L', '.', 0};

namespace
{
constexpr const char* kBoneNames[kHumanoidBoneCount] = {
    "Pelvis",   "Thigh.L",    "Thigh.R",    "Shin.L",    "Shin.R",    "Foot.L",  "Foot.R", "Spine",
    "Chest",    "Neck",       "Head",       "Collar.L",  "Collar.R",  "UpperArm.L", "UpperArm.R", "Forearm.L",
    "Forearm.R", "Hand.L",    "Hand.R",     "Toes.L",    "Toes.R",    "Eye.L",   "Eye.R",  "Jaw"};

constexpr bool kRequired[kHumanoidBoneCount] = {true,  true,  true,  true,  true,  true,  true,  true,
                                                false, false, true,  false, false, true,  true,  true,
                                                true,  true,  true,  false, false, false, false, false};

constexpr const char* kValueNames[kHumanoidBodyValueCount] = {
    "Spine Bend", "Spine Lean", "Spine Turn", "Chest Bend", "Chest Lean", "Chest Turn", "Neck Bend",
    "Neck Lean", "Neck Turn", "Head Bend", "Head Lean", "Head Turn", "Eye L Pitch", "Eye L Yaw", "Eye R Pitch",
    "Eye R Yaw", "Jaw Open", "Jaw Shift", "Thigh L Swing", "Thigh L Spread", "Thigh L Roll", "Shin L Bend",
    "Shin L Roll", "Foot L Pitch", "Foot L Roll", "Toes L Pitch", "Thigh R Swing", "Thigh R Spread",
    "Thigh R Roll", "Shin R Bend", "Shin R Roll", "Foot R Pitch", "Foot R Roll", "Toes R Pitch",
    "Collar L Raise", "Collar L Reach", "UpperArm L Raise", "UpperArm L Swing", "UpperArm L Roll",
    "Forearm L Bend", "Forearm L Roll", "Hand L Pitch", "Hand L Yaw", "Collar R Raise", "Collar R Reach",
    "UpperArm R Raise", "UpperArm R Swing", "UpperArm R Roll", "Forearm R Bend", "Forearm R Roll",
    "Hand R Pitch", "Hand R Yaw"};

constexpr const char* kFingerNames[kHumanoidFingerCount] = {"Thumb", "Index", "Middle", "Ring", "Little"};
constexpr const char* kPhalanxNames[kHumanoidPhalanxCount] = {"Base", "Middle", "Tip"};
constexpr const char* kFingerValueNames[kHumanoidFingerValuesPerFinger] = {"Curl1", "Splay", "Curl2", "Curl3"};

// The middle bones first, then the two pairs of sides: mirroring a body pose
// exchanges vectors 3 and 4 and vectors 5 and 6, so each pair must sit there.
constexpr int8_t kVectorBones[kHumanoidTranslationVectorCount] = {7, 8, 9, 1, 2, 13, 14};
constexpr int8_t kVectorReferenceBones[kHumanoidTranslationVectorCount] = {0, 7, 8, 0, 0, 11, 12};
constexpr const char* kVectorNames[kHumanoidTranslationVectorCount] = {
    "Spine", "Chest", "Neck", "Thigh.L", "Thigh.R", "UpperArm.L", "UpperArm.R"};

// The bone of each body value: the inverse of the value-index table.
struct ValueBones
{
    int8_t bone[kHumanoidBodyValueCount];
    constexpr ValueBones() : bone()
    {
        for (int32_t v = 0; v < kHumanoidBodyValueCount; ++v)
            bone[v] = -1;
        for (int32_t b = 0; b < kHumanoidBoneCount; ++b)
            for (int32_t a = 0; a < 3; ++a)
                if (kHumanoidBodyValueIndex[b][a] >= 0)
                    bone[kHumanoidBodyValueIndex[b][a]] = int8_t(b);
    }
};

// Limits in degrees: twist (x), then the two bending axes (y, z). The
// reference direction fixes the joint frame's third axis (the frame's z is the
// part of it across the bone): the side axis for the legs, feet, toes and the
// spine chain, so that they bend forward and back about z; the forward axis for
// the shoulders, upper arms, hands and fingers, so that they raise about z; the
// up axis for the forearms, so that the elbows bend forward about z. The second
// side's signs mirror the first side's (the twist and every axis that a mirror
// reverses), so that a value means the same motion on both sides.
constexpr float kSideAxis[3] = {1, 0, 0};
constexpr float kUpAxis[3] = {0, 1, 0};
constexpr float kForwardAxis[3] = {0, 0, 1};
constexpr float kPlain[3] = {1, 1, 1};
constexpr float kSecondLeg[3] = {-1, -1, 1};
constexpr float kFirstArm[3] = {1, 1, -1};
constexpr float kSecondArm[3] = {-1, 1, 1};
constexpr float kSecondLimb[3] = {-1, 1, -1};
constexpr float kSecondEye[3] = {1, -1, -1};

constexpr AxesSlotSettings Settings(const float (&reference)[3], float lx, float ly, float lz, float ux, float uy,
                                    float uz, const float (&sign)[3] = kPlain, int32_t kind = 1, int32_t hint = 0)
{
    return AxesSlotSettings{{0, 0, 0, 1},         {reference[0], reference[1], reference[2]},
                            {lx, ly, lz},         {ux, uy, uz},
                            {sign[0], sign[1], sign[2]}, kind, hint};
}
} // namespace

// Per bone the body values of its axes x (twist), y and z.
const int8_t kHumanoidBodyValueIndex[kHumanoidBoneCount][3] = {
    {-1, -1, -1}, {20, 19, 18}, {28, 27, 26}, {22, -1, 21}, {30, -1, 29}, {24, -1, 23}, {32, -1, 31},
    {2, 1, 0},    {5, 4, 3},    {8, 7, 6},    {11, 10, 9},  {-1, 35, 34}, {-1, 44, 43}, {38, 37, 36},
    {47, 46, 45}, {40, -1, 39}, {49, -1, 48}, {-1, 42, 41}, {-1, 51, 50}, {-1, -1, 25}, {-1, -1, 33},
    {-1, 13, 12}, {-1, 15, 14}, {-1, 17, 16}};

// Per phalanx the finger value (from the finger's first) of axes x, y and z.
const int8_t kHumanoidFingerValueIndex[kHumanoidPhalanxCount][3] = {{-1, 1, 0}, {-1, -1, 2}, {-1, -1, 3}};

// The feet take the down axis (hint -1) as their bone axis, so that a foot
// goal one foot length along it sits on the sole.
const AxesSlotSettings kHumanoidBodyAxesSettings[kHumanoidBoneCount] = {
    Settings(kSideAxis, 0, 0, 0, 0, 0, 0, kPlain, 3),
    Settings(kSideAxis, -60, -60, -90, 60, 60, 50),
    Settings(kSideAxis, -60, -60, -90, 60, 60, 50, kSecondLeg),
    Settings(kSideAxis, -90, 0, -10, 90, 0, 150),
    Settings(kSideAxis, -90, 0, -10, 90, 0, 150, kSecondLeg),
    Settings(kSideAxis, -30, 0, -50, 30, 0, 50, kPlain, 1, -1),
    Settings(kSideAxis, -30, 0, -50, 30, 0, 50, kSecondLeg, 1, -1),
    Settings(kSideAxis, -40, -40, -40, 40, 40, 40),
    Settings(kSideAxis, -40, -40, -40, 40, 40, 40),
    Settings(kSideAxis, -40, -40, -40, 40, 40, 40),
    Settings(kSideAxis, -40, -40, -40, 40, 40, 40),
    Settings(kForwardAxis, 0, -15, -15, 0, 15, 30, kFirstArm),
    Settings(kForwardAxis, 0, -15, -15, 0, 15, 30, kSecondArm),
    Settings(kForwardAxis, -90, -100, -60, 90, 100, 100, kFirstArm),
    Settings(kForwardAxis, -90, -100, -60, 90, 100, 100, kSecondArm),
    Settings(kUpAxis, -90, 0, -10, 90, 0, 150),
    Settings(kUpAxis, -90, 0, -10, 90, 0, 150, kSecondLimb),
    Settings(kForwardAxis, 0, -40, -80, 0, 40, 80),
    Settings(kForwardAxis, 0, -40, -80, 0, 40, 80, kSecondLimb),
    Settings(kSideAxis, 0, 0, -50, 0, 0, 50),
    Settings(kSideAxis, 0, 0, -50, 0, 0, 50, kSecondLeg),
    Settings(kSideAxis, 0, -20, -10, 0, 20, 15, kPlain, 2),
    Settings(kSideAxis, 0, -20, -10, 0, 20, 15, kSecondEye, 2),
    Settings(kSideAxis, 0, -10, -10, 0, 10, 10, kPlain, 2)};

// One record per phalanx, shared by the two hands: the hand set-up mirrors the
// signs of the second hand.
const AxesSlotSettings kHumanoidHandAxesSettings[kHumanoidHandBoneCount] = {
    Settings(kForwardAxis, 0, -25, -20, 0, 25, 20), Settings(kForwardAxis, 0, 0, -40, 0, 0, 35),
    Settings(kForwardAxis, 0, 0, -40, 0, 0, 35),    Settings(kForwardAxis, 0, -20, -50, 0, 20, 50),
    Settings(kForwardAxis, 0, 0, -45, 0, 0, 45),    Settings(kForwardAxis, 0, 0, -45, 0, 0, 45),
    Settings(kForwardAxis, 0, -7.5f, -50, 0, 7.5f, 50), Settings(kForwardAxis, 0, 0, -45, 0, 0, 45),
    Settings(kForwardAxis, 0, 0, -45, 0, 0, 45),    Settings(kForwardAxis, 0, -7.5f, -50, 0, 7.5f, 50),
    Settings(kForwardAxis, 0, 0, -45, 0, 0, 45),    Settings(kForwardAxis, 0, 0, -45, 0, 0, 45),
    Settings(kForwardAxis, 0, -20, -50, 0, 20, 50), Settings(kForwardAxis, 0, 0, -45, 0, 0, 45),
    Settings(kForwardAxis, 0, 0, -45, 0, 0, 45)};

namespace
{
const ValueBones s_ValueBones;
}

const char* GetHumanoidBoneName(int32_t bone)
{
    return bone >= 0 && bone < kHumanoidBoneCount ? kBoneNames[bone] : nullptr;
}
const char* GetBodyValueName(int32_t value)
{
    return value >= 0 && value < kHumanoidBodyValueCount ? kValueNames[value] : nullptr;
}
const char* GetFingerName(int32_t finger)
{
    return finger >= 0 && finger < kHumanoidFingerCount ? kFingerNames[finger] : nullptr;
}
const char* GetPhalanxName(int32_t phalanx)
{
    return phalanx >= 0 && phalanx < kHumanoidPhalanxCount ? kPhalanxNames[phalanx] : nullptr;
}
const char* GetFingerValueName(int32_t fingerValue)
{
    return fingerValue >= 0 && fingerValue < kHumanoidFingerValuesPerFinger ? kFingerValueNames[fingerValue] : nullptr;
}
const char* GetTranslationVectorName(int32_t vector)
{
    return vector >= 0 && vector < kHumanoidTranslationVectorCount ? kVectorNames[vector] : nullptr;
}

bool IsHumanoidBoneRequired(int32_t bone)
{
    return bone >= 0 && bone < kHumanoidBoneCount && kRequired[bone];
}
int32_t GetBodyValueIndex(int32_t bone, int32_t axis)
{
    if (bone < 0 || bone >= kHumanoidBoneCount || axis < 0 || axis > 2)
        return -1;
    return kHumanoidBodyValueIndex[bone][axis];
}
int32_t GetBodyValueBone(int32_t value)
{
    return value >= 0 && value < kHumanoidBodyValueCount ? s_ValueBones.bone[value] : -1;
}
int32_t GetTranslationVectorBone(int32_t vector)
{
    return vector >= 0 && vector < kHumanoidTranslationVectorCount ? kVectorBones[vector] : -1;
}
int32_t GetTranslationVectorReferenceBone(int32_t vector)
{
    return vector >= 0 && vector < kHumanoidTranslationVectorCount ? kVectorReferenceBones[vector] : -1;
}
int32_t GetFingerValueIndex(int32_t handBone, int32_t axis)
{
    if (handBone < 0 || handBone >= kHumanoidHandBoneCount || axis < 0 || axis > 2)
        return -1;
    const int32_t entry = kHumanoidFingerValueIndex[handBone % kHumanoidPhalanxCount][axis];
    return entry < 0 ? -1 : kHumanoidFingerValuesPerFinger * (handBone / kHumanoidPhalanxCount) + entry;
}
int32_t GetFingerValueBone(int32_t fingerValue)
{
    if (fingerValue < 0 || fingerValue >= kHumanoidHandValueCount)
        return -1;
    const int32_t finger = fingerValue / kHumanoidFingerValuesPerFinger;
    const int32_t within = fingerValue % kHumanoidFingerValuesPerFinger;
    for (int32_t phalanx = 0; phalanx < kHumanoidPhalanxCount; ++phalanx)
        for (int32_t axis = 0; axis < 3; ++axis)
            if (kHumanoidFingerValueIndex[phalanx][axis] == within)
                return kHumanoidPhalanxCount * finger + phalanx;
    return -1;
}
const AxesSlotSettings& GetSlotAxesSettings(int32_t bone)
{
    return kHumanoidBodyAxesSettings[bone >= 0 && bone < kHumanoidBoneCount ? bone : 0];
}
const AxesSlotSettings& GetHandSlotAxesSettings(int32_t handBone)
{
    return kHumanoidHandAxesSettings[handBone >= 0 && handBone < kHumanoidHandBoneCount ? handBone : 0];
}

SkeletonAxes GetHumanoidBoneAxes(const HumanoidDescription& description, int32_t bone)
{
    if (bone < 0 || bone >= kHumanoidBoneCount || description.skeleton.IsNull())
        return SkeletonAxes();
    const int32_t node = description.boneNodes[bone];
    const Skeleton& skeleton = *description.skeleton.Get();
    if (node < 0 || uint32_t(node) >= skeleton.nodeCount || skeleton.nodes.IsNull())
        return SkeletonAxes();
    const int32_t axes = skeleton.nodes[uint32_t(node)].axes;
    if (axes < 0 || uint32_t(axes) >= skeleton.axesCount || skeleton.axes.IsNull())
        return SkeletonAxes();
    return skeleton.axes[uint32_t(axes)];
}

float GetHumanoidFootAxesLength(const HumanoidDescription& description, bool first)
{
    return GetHumanoidBoneAxes(description, first ? 5 : 6).length;
}
