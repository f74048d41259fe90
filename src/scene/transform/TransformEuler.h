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
// x, y, z angles; w becomes the first listed again. Inline: the pose kernels
// call it once per conversion.
inline Vector4 PermuteByRotationOrder(const Vector4& v, int order)
{
    switch (order)
    {
    case 1:
        return {v.x, v.z, v.y, v.x};
    case 2:
        return {v.z, v.x, v.y, v.z};
    case 3:
        return {v.y, v.x, v.z, v.y};
    case 4:
        return {v.y, v.z, v.x, v.y};
    case 5:
        return {v.z, v.y, v.x, v.z};
    default:
        return v;
    }
}

// Angles in radians in x, y, z; the quaternion of the order's product.
Quaternion EulerToQuaternionByOrder(int order, const Vector3& radians);
// The three angles in radians in x, y, z places.
void QuaternionToEulerByOrder(int order, Vector3& out, const Quaternion& q);
// Sine and cosine of four angles at once.
void SinCos4(const float (&angles)[4], float (&sines)[4], float (&cosines)[4]);
// atan2 of a polynomial approximation.
float ApproxAtan2(float y, float x);
