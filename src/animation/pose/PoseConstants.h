#pragma once

#include <cstdint>

// The default constants of the pose records, written once; the sample-project
// generator takes them from here too.

// The fourth float of the identity scale vector (carried along, never read as a scale).
constexpr float kIdentityScaleW = 1.0f;

// A new joint-axes record: upper limits per axis (radians; the fourth lane is
// carried along) and its length.
constexpr float kDefaultAxesUpperLimit = 3.14159265f;
constexpr float kDefaultAxesLength = 1.0f;

// The 24 humanoid bones' share of the body mass, by bone number (hips, upper
// legs, lower legs, feet, spine, chest, neck, head, shoulders, upper arms,
// forearms, hands, toes, eyes, jaw); a new humanoid description divides each
// by their sum.
constexpr int kHumanoidBoneCount = 24;
constexpr int kHumanoidHandBoneCount = 15;
constexpr int kHumanoidTuningCount = 8;
inline constexpr float kHumanoidMassTable[kHumanoidBoneCount] = {
    12.0f, 10.0f, 10.0f, 4.65f, 4.65f, 1.45f, 1.45f, 13.0f, 13.0f, 1.0f, 7.0f, 1.5f,
    1.5f,  2.8f,  2.8f,  1.6f,  1.6f,  0.6f,  0.6f,  0.2f,  0.2f,  0.05f, 0.05f, 0.2f};

// The first seven tuning floats of a new humanoid description: its scale (the
// default axes length), the four twist shares, the two stretch values; the
// eighth (the foot side offset) is 0.
constexpr float kDefaultHumanoidTwistShare = 0.5f;
constexpr float kDefaultHumanoidStretch = 0.05f;
inline constexpr float kDefaultHumanoidTuning[kHumanoidTuningCount] = {
    kDefaultAxesLength,      kDefaultHumanoidTwistShare, kDefaultHumanoidTwistShare, kDefaultHumanoidTwistShare,
    kDefaultHumanoidTwistShare, kDefaultHumanoidStretch, kDefaultHumanoidStretch,    0.0f};

// A new limb goal's hint position.
inline constexpr float kDefaultGoalHintPosition[3] = {0.0f, 0.0f, 0.0f};

// The stop time of a new clip record (seconds), also the length of an empty clip.
constexpr float kDefaultClipLength = 1.0f;
