#pragma once

// The fixed constants of the blend tree weights, written once.

// The best dot product of the nearest-directions blend starts below every dot
// of two unit vectors.
constexpr float kBestDirectionDotStart = -2.0f;

// Two winning directions whose determinant is smaller than this are taken as
// opposite: their barycentric weights would divide by (almost) zero, so that
// side counts as having no winner.
constexpr float kDirectionDeterminantEpsilon = 1.0e-6f;

// Turns an angle (radians) into a fraction of a half turn in the polar bands.
constexpr float kPolarBandAngleFactor = 0.318309886f;

// What a new state record plays at, and where a new transition's leave time
// stands (normalised), before a builder or reader sets its own values.
constexpr float kDefaultStateSpeed = 1.0f;
constexpr float kDefaultTransitionLeaveTime = 0.75f;

// The evaluation's full weight, also the duration scale of a leaf that plays
// its clip at its own length.
constexpr float kFullWeight = 1.0f;

// A leaf's duration scale of 0 plays at this time scale.
constexpr float kUnitTimeScale = 1.0f;

// The animator's stored data may name its controller field by its former name.
constexpr const char* kAnimatorTypeName = "Animator";
constexpr const char* kAnimatorControllerField = "m_Controller";
constexpr const char* kAnimatorFormerControllerField = "m_AnimatorController";

// A root state is made standing still, with this pivot weight.
constexpr float kRootPivotWeightDefault = 0.5f;

// A character's update settings start with these two floats.
constexpr float kRigInputFirstDefault = 1.0f;
constexpr float kRigInputPivotCorrectionDefault = 1.0f;
// A controller layer's scratch starts with this weight.
constexpr float kLayerScratchWeightDefault = 1.0f;
