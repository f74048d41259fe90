#pragma once

#include <cfloat>
#include <cstdint>

// The fixed constants of the pose kernels (sampling, conversions, Euler angles),
// written once.

// The cached time of a fresh or rewound stream cache: below every key time, and
// still finite so that evaluating the zero entries there gives 0.
constexpr float kStreamTimeBeforeKeys = -FLT_MAX;

// A parent's global scale component of smaller magnitude counts as zero in the
// local conversions and is replaced by 1 before the reciprocal.
constexpr float kScaleZeroThreshold = 1.0e-15f;

// The cap on the hardware reciprocal-square-root estimate: the estimate of 1/sqrt(0)
// stays finite (so a zero quaternion stays zero and the arc sine of ±1 is ±pi/2),
// and its square still fits a float.
constexpr float kRsqrtEstimateCap = 1.0e18f;

// arctan(t) / t on [0, 1] in powers of t^2 (a single-precision minimax fit; the
// error of t times it stays below 3e-7 rad).
inline constexpr float kAtanCoefficients[7] = {9.999961114e-01f,  -3.331736733e-01f, 1.980780910e-01f,
                                               -1.323331855e-01f, 7.962326449e-02f,  -3.360388533e-02f,
                                               6.811688056e-03f};

// The squared sine of the middle angle at or above which the Euler extraction takes
// gimbal lock (the middle angle within about 0.04 degrees of 90).
constexpr float kEulerKernelGimbalThreshold = 0.9999995f;

// Stored Euler curve angles are degrees: this turns one into radians (the shared
// Euler conversion halves it).
constexpr float kEulerCurveToRadians = 0.017453292519943295f;

// The quaternion of Euler half angles, for every rotation order: with
// P = (sx cz, sx sz, cx sz, cx cz) and P' = (cx sz, cx cz, sx cz, sx sz) of the x
// and z half angles, q = cy (P * kEulerCosineSigns) + sy (P' * kEulerSineSigns).
inline constexpr float kEulerCosineSigns[6][4] = {{1, 1, 1, 1}, {1, 1, 1, 1},  {1, -1, 1, 1},
                                                  {1, 1, 1, 1}, {1, -1, 1, 1}, {1, -1, 1, 1}};
inline constexpr float kEulerSineSigns[6][4] = {{-1, 1, -1, 1}, {1, 1, -1, -1}, {-1, 1, 1, 1},
                                                {-1, 1, 1, -1}, {1, 1, -1, 1},  {1, 1, 1, -1}};

// sin(r) and cos(r) for r in [-pi/2, pi/2] as r + r^3 (s3 + r^2 (s5 + ...)) and
// 1 + r^2 (c2 + r^2 (c4 + ...)), the Taylor terms to r^11 and r^12 (errors below
// 6e-8); pi split in two for the range reduction.
inline constexpr float kHalfTurnSineCoefficients[5] = {-1.0f / 6.0f, 1.0f / 120.0f, -1.0f / 5040.0f,
                                                       1.0f / 362880.0f, -1.0f / 39916800.0f};
inline constexpr float kHalfTurnCosineCoefficients[6] = {
    -1.0f / 2.0f, 1.0f / 24.0f, -1.0f / 720.0f, 1.0f / 40320.0f, -1.0f / 3628800.0f, 1.0f / 479001600.0f};
constexpr float kPiHigh = 3.140625f;
constexpr float kPiLow = 9.67653589793e-4f;

// The accumulation start of a scale: x, y, z must be 0 for the weighted sum; the
// fourth float is kept as it was.
inline constexpr float kScaleAccumulationStart[3] = {0.0f, 0.0f, 0.0f};

// The weight an integer starts from in a weighted mix: below every input weight,
// so the first input with any weight (0 included) wins it.
constexpr float kIntegerWeightLowerBound = -3.0e38f;

// A layer's integers replace the values below it only above this weight.
constexpr float kIntegerSwitchThreshold = 0.5f;

// A rotation vector's angle is twice the arc tangent of the half-angle tangent.
constexpr float kHalfAngleToAngle = 2.0f;
constexpr float kHalfPi = 1.57079632679f;

// The clip root motion: the stored orientation offset is in degrees; the half
// angle of its tangent stays below a right angle.
constexpr float kOrientationOffsetToRadians = 0.017453292519943295f;
constexpr float kTanHalfAngleClamp = 1.5707f;
// A scale component of smaller magnitude divides as 1; a delta rotation's w of
// smaller magnitude is replaced by it before the division.
constexpr float kRootScaleGuard = 1.0e-6f;
constexpr float kRootRotationWGuard = 1.0e-6f;
// Up to this many completed cycles are carried over one at a time; more by
// repeated squaring (the same transform in far fewer steps).
constexpr int64_t kPlainCycleRepeatLimit = 16;
// Mirroring reflects across the character's plane of symmetry x = 0: translations
// negate x, rotations negate y and z. A foot goal frame has its x axis down the
// foot and its z axis along the side axis on both sides, so a mirrored frame
// has both pointing the other way: the exchanged goals turn half about their y
// axis to become the other foot's frames.
inline constexpr float kMirrorTranslationSigns[4] = {-1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kMirrorRotationSigns[4] = {1.0f, -1.0f, -1.0f, 1.0f};
inline constexpr float kGoalMirrorRotation[4] = {0.0f, 1.0f, 0.0f, 0.0f};

// Body pose arithmetic. A masked blend or addition at or below this weight does nothing.
constexpr float kBodyPoseBlendThreshold = 1.0e-5f;
// Mirroring the body values across the sagittal plane: the lean and turn values
// of spine and chest (1, 2, 4, 5) change sign, bends stay.
constexpr double kBodyValueMirrorFactor = -1.0;
// Values 6..17: neck and head bend, lean, turn; each eye's pitch and yaw; jaw
// open and shift. Leans, turns, yaws and the shift change sign.
inline constexpr double kHeadValueMirrorFactors[12] = {1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
// A hand goal frame has its x axis along the hand away from the forearm and its
// z axis forward on both sides, so the reflected frame has x and y pointing the
// wrong way: the exchanged hand goals turn half about their z axis.
inline constexpr float kHandGoalMirrorRotation[4] = {0.0f, 0.0f, 1.0f, 0.0f};
