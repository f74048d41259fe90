#pragma once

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
