#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

// Euler angles of six rotation orders and their quaternions, on four-float
// vectors with polynomial sines, cosines and arc tangents (no library calls).
// Codes above 5 are taken as code 0, so that no per-order table is read out of
// its bounds whatever a script passes.

// Squared axis lengths at or below this make an axis rotation do nothing.
constexpr float kRotationAxisTolerance = 1.0e-12f;
// The squared sine of the middle angle at or above which the extraction takes
// gimbal lock (the middle angle within about 0.04 degrees of 90).
constexpr float kEulerGimbalThreshold = 0.9999995f;
constexpr float kDegreesToRadians = 0.017453292519943295f;
constexpr float kRadiansToDegrees = 57.29577951308232f;

// The three angles, listed in the order in which their axes are applied, as
// x, y, z angles; w becomes the first listed again.
Vector4 PermuteByRotationOrder(const Vector4& angles, int order);
// Angles in radians in x, y, z; the quaternion of the order's product.
Quaternion EulerToQuaternionByOrder(int order, const Vector3& radians);
// The three angles in radians in x, y, z places.
void QuaternionToEulerByOrder(int order, Vector3& out, const Quaternion& q);
// Sine and cosine of four angles at once.
void SinCos4(const float (&angles)[4], float (&sines)[4], float (&cosines)[4]);
// atan2 of a polynomial approximation.
float ApproxAtan2(float y, float x);
