#pragma once

#include "math/curves/CurveConstants.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cmath>

// The cubic Hermite segment over u in [0, 1], slopes already scaled by the
// segment length; one form for every value type with + and scalar *.
template <class T> inline T HermiteInterpolate(float u, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    return p0 * (2.0f * u3 - 3.0f * u2 + 1.0f) + m0 * (u3 - 2.0f * u2 + u) + m1 * (u3 - u2) +
           p1 * (3.0f * u2 - 2.0f * u3);
}

// Derivative per unit of u.
template <class T> inline T HermiteDerivative(float u, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float u2 = u * u;
    return p0 * (6.0f * u2 - 6.0f * u) + m0 * (3.0f * u2 - 4.0f * u + 1.0f) + m1 * (3.0f * u2 - 2.0f * u) +
           p1 * (6.0f * u - 6.0f * u2);
}

inline Quaternion HermiteInterpolate4(float u, const Quaternion& p0, const Quaternion& m0, const Quaternion& m1,
                                      const Quaternion& p1)
{
    return HermiteInterpolate(u, p0, m0, m1, p1);
}

inline Quaternion HermiteDerivative4(float u, const Quaternion& p0, const Quaternion& m0, const Quaternion& m1,
                                     const Quaternion& p1)
{
    return HermiteDerivative(u, p0, m0, m1, p1);
}

// t wrapped into [begin, end) with period end - begin.
inline float RepeatTime(float t, float begin, float end)
{
    const float length = end - begin;
    const float x = t - begin;
    return begin + (x - std::floor(x / length) * length);
}

// t reflected back and forth over [begin, end].
inline float PingPongTime(float t, float begin, float end)
{
    const float length = end - begin;
    const float x = t - begin;
    const float r = x - std::floor(x / (2.0f * length)) * (2.0f * length);
    return begin + length - std::fabs(r - length);
}

// The slope between two keys. A time difference within the key tolerance gives
// 0, so keys at one time get flat tangents instead of infinite ones.
inline float CurveSecant(float valueDifference, float timeDifference)
{
    return std::fabs(timeDifference) > kCurveKeyTolerance ? valueDifference / timeDifference : 0.0f;
}
