#pragma once

// Below this a divisor counts as zero.
constexpr float kSafeReciprocalThreshold = 1e-5f;

// 1 / x for x above the threshold, else 1: a time step of zero (or a negative
// one) divides nothing by it.
inline float SafeReciprocal(float x)
{
    return x > kSafeReciprocalThreshold ? 1.0f / x : 1.0f;
}
