#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

// value held in low..high.
inline float ClampFloat(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// The angle as a fraction of the full circle, times two pi.
inline float DegreesToRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * std::numbers::pi_v<float>;
}

// The smallest power of two at least value; 0 for 0.
inline uint32_t NextPowerOfTwo(uint32_t value)
{
    if (value == 0)
        return 0;
    --value;
    value |= value >> 1;
    value |= value >> 2;
    value |= value >> 4;
    value |= value >> 8;
    value |= value >> 16;
    return value + 1;
}

// b - a wrapped into (-pi, pi]. The float value of pi is the bound, so that a
// difference of exactly pi (as floats give it) stays positive.
inline float WrapAngleDifference(float a, float b)
{
    constexpr double kFloatPi = double(3.14159265358979f);
    constexpr double kTwoPi = 6.283185307179586;
    double d = double(b) - double(a);
    d = d - std::floor(d / kTwoPi) * kTwoPi;
    if (d > kFloatPi)
        d -= kTwoPi;
    return float(d);
}
