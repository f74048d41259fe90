#pragma once

#include <cstdint>

// The nine third-order spherical-harmonic coefficients of one colour channel.
struct SHChannel9
{
    static constexpr int32_t kCount = 9;
    float coefficients[kCount] = {};

    // False for an index above 8.
    bool Set(uint32_t index, float value);
    bool Add(uint32_t index, float value);
    void Clear();
    // coefficient i += source[i] * factor for i below count and below 9;
    // returns the source values visited (0 for a null source).
    int32_t AddScaled(const float* source, int32_t count, float factor);
};
