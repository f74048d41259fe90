#pragma once

#include "particles/modules/ParticleCurve.h"

#include <limits>

// The one pair of limits that the modules' validate steps share for values
// without a range of their own; the upper one is also the longest cycle.
constexpr float kParticleValueLowerLimit = -100000.0f;
constexpr float kParticleValueUpperLimit = 100000.0f;
// The least width of a speed range: its low end stays this far below the high one.
constexpr float kParticleSpeedRangeEpsilon = 0.001f;
constexpr float kParticleNoUpperLimit = std::numeric_limits<float>::infinity();

// The value inside [low, high]. Written so that a NaN, which loaded data may
// hold, takes the low end.
inline float ClampParticleValue(float value, float low, float high)
{
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

// The scalar inside [low, high], and the curve's fast forms rebuilt for it.
inline void ClampCurveScalar(ParticleCurve& curve, float low, float high)
{
    curve.SetScalar(ClampParticleValue(curve.scalar, low, high));
}
