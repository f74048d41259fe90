#pragma once

#include <cstdint>

// The fixed constants of the humanoid kernels, written once; the sample-project
// generator's rig is set up with the same ones. The per-bone settings (limits,
// signs, reference directions) are the slot tables beside the bone numbering in
// animation/pose/HumanoidTables.

// Limit space.
// The slot tables give angles in degrees.
constexpr float kAxesDegreesToRadians = 0.017453292519943295f;
// A rotation's w of smaller magnitude divides as this instead (a half turn then
// reads as finite values).
constexpr float kLimitRotationWGuard = 1.0e-6f;
// Angles are reduced around zero by a whole turn before halving; the half angle
// stays short of a right angle so that its tangent stays finite.
constexpr float kAngleReductionOffset = 3.14159265358979f;
constexpr float kAngleReductionPeriod = 6.28318530717959f;
constexpr float kHalfAngleLowerBound = -1.5707f;
constexpr float kHalfAngleUpperBound = 1.5707f;
// sin(2 pi f) for f in [-1/4, 1/4] turns as f (s1 + f^2 (s3 + f^2 (s5 + ...))): the
// Taylor terms of the sine to the eleventh power (error below 6e-8).
inline constexpr float kTurnSineCoefficients[6] = {6.28318530717959f, -41.3417022403997f,
                                                   81.6052492760750f, -76.7058597530613f,
                                                   42.0587655165106f, -15.0946425768549f};

// Axes set-up.
// The sides of the second hand mirror the first's: the twist and the raise
// change sign, and so do the pre-rotation offset's y and z.
inline constexpr float kAxesSignMirror[3] = {-1.0f, 1.0f, -1.0f};
inline constexpr float kAxesOffsetMirror[4] = {1.0f, -1.0f, -1.0f, 1.0f};
// The further hint axes: -1 down, -2 the first side, any other value backward.
inline constexpr float kAxisHintDown[3] = {0.0f, -1.0f, 0.0f};
inline constexpr float kAxisHintFirstSide[3] = {-1.0f, 0.0f, 0.0f};
inline constexpr float kAxisHintBackward[3] = {0.0f, 0.0f, -1.0f};
// A reference offset or cross product at or below this length is too short to
// give a direction.
constexpr float kAxesDirectionThreshold = 1.0e-5f;
// Reference factors: the head looks away from the neck (F1), the chest (F2) or
// the spine (F3); the hands away from the forearms (F2); the toes back at the
// feet with the mirror cycle offset of the state machine's mirrored states (F4);
// the eyes and the jaw have no reference and take their length from F5.
constexpr float kHeadFromNeckFactor = -1.0f;
constexpr float kAwayFromParentFactor = -0.5f;
constexpr float kHeadFromSpineFactor = -0.25f;
constexpr float kToeReferenceFactor = 0.5f;
constexpr float kUnreferencedLengthFactor = 0.05f;
// A phalanx aims at the next one with the standard factor, or away from the
// previous one with the second.
constexpr float kPhalanxNextFactor = 1.0f;
constexpr float kPhalanxPreviousFactor = -1.0f;

// Body frame.
// Lengths of vectors that may be zero are taken with this in the fourth lane.
constexpr float kLengthGuard = 1.0e-10f;
// Without a chest the spine's segment point lies between the arms' centre and
// the spine node.
constexpr float kSpineSegmentArmsWeight = 0.35f;
constexpr float kSpineSegmentSpineWeight = 0.65f;
// A knee hint is pushed this many humanoid scales along the foot goal frame's
// y axis, which points back: the hint lands in front of the knee.
constexpr float kKneeHintOffset = 0.3f;
inline constexpr float kKneeHintAxis[3] = {0.0f, 1.0f, 0.0f};
// The turns the animator puts on goal rotations (feet, first hand, second
// hand): our goal frames already have the bone along x, so none.
inline constexpr float kGoalFrameCorrections[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};

// Body values.
// The swing and twist moves compare angles in degrees.
constexpr float kRadiansToDegrees = 57.2957795130823f;
constexpr float kMoveWGuard = 1.0e-6f;
// The swing move also stops once the angle is within this many thresholds and
// grows again; the first comparison is against the large start value.
constexpr float kSwingStopMultiple = 10.0f;
constexpr float kMovePreviousAngleStart = 1.0e10f;
// The threshold of the twist move that follows a goal, and of the retargeting
// moves (degrees).
constexpr float kEndBoneTwistThreshold = 1.0f;
constexpr float kRetargetMoveThreshold = 0.5f;
constexpr int32_t kRetargetSwingIterations = 10;
constexpr int32_t kRetargetTwistIterations = 5;
// Reciprocals of scale components of smaller magnitude take 1.
constexpr float kHumanoidScaleGuard = 1.0e-6f;
// The shares of a missing shoulder's raise and reach that its upper arm takes.
constexpr float kShoulderRaiseShare = 0.3f;
constexpr float kShoulderReachShare = 0.15f;

// Bone records: the translation factor of the axes length, and the small
// constant under the width square roots.
constexpr float kBoneRecordTranslationFactor = 0.5f;
constexpr float kBoneRecordWidthGuard = 1.0e-10f;

// Limb inverse kinematics.
// The cosine of the middle joint's angle stays above this: a limb is never bent
// quite straight, so its bending plane stays defined.
constexpr float kLimbCosineLowerBound = -0.9999f;
// The hint swing ramps in between the activation length and this many times it.
constexpr double kLimbHintRampRatio = 2.0;
// The middle joint's reset before the solve: twist and bend kept, the swing out
// of the bending plane dropped (its tangent form's fourth float kept too).
inline constexpr float kMiddleResetFactors[4] = {1.0f, 0.0f, 1.0f, 1.0f};
// The top joint's blend goes as (1 - w)^P: the aim takes over faster than the weight.
constexpr float kTopBlendExponent = 2.0f;
// The fast power's product of exponent and logarithm stays above this (2^-126).
constexpr float kTopBlendLog2Floor = -126.0f;
// Two directions count as exactly opposite when their cross product's squared
// length is at most this share of the product of their squared lengths.
constexpr float kOppositeDirectionShare = 1.0e-12f;

// Look-at and limb goals.
// The look-at cone's full angle at a clamp weight near 0 (radians); half of it
// stays below a right angle so that the pull-back's cosine stays above 0.
constexpr float kLookAtMaxConeAngle = 2.6f;
// The head goal frame has its y axis forward and the eyes' frames their z axis:
// the aim axes point back from the reference, the forward axis ahead.
inline constexpr float kHeadAimAxis[3] = {0.0f, -1.0f, 0.0f};
inline constexpr float kEyeAimAxis[3] = {0.0f, 0.0f, -1.0f};
inline constexpr float kHeadForwardAxis[3] = {0.0f, 1.0f, 0.0f};
// The small constant in the fourth lane of the look-at vectors' lengths.
constexpr float kLookAtLengthGuard = 1.0e-10f;
// The share of a limb's length the middle must stand off the top-end axis
// before its hint swings the limb.
constexpr float kLimbHintActivationShare = 0.05f;

// Character passes.
// Root motion lanes: y is up; x and z are horizontal.
inline constexpr float kHorizontalLanes[4] = {1.0f, 0.0f, 1.0f, 0.0f};
inline constexpr float kTranslationLanes[4] = {1.0f, 1.0f, 1.0f, 0.0f};
// The pivot weight between the feet when neither moves, and the weight that a
// horizontal weight of 0 leaves (both halfway).
constexpr float kPivotWeightDefault = 0.5f;
constexpr double kPivotWeightCentre = 0.5;
// Foot pinning: allowed speeds at or below the minimum stop the foot; above the
// level the budget widens by the factor so that a lifting foot keeps up with
// its animation (units per second, radians per second).
constexpr float kPinSpeedMinimum = 0.001f;
constexpr float kPinSpeedLevel = 0.01f;
constexpr float kPinAngularSpeedMinimum = 0.01f;
constexpr float kPinAngularSpeedLevel = 0.1f;
constexpr float kPinSpeedFactor = 1.5f;
// A rotation's w of smaller magnitude divides as this in the tangent form.
constexpr float kPinTangentWThreshold = 1.0e-6f;
