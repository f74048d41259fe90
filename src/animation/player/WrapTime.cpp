#include "animation/player/WrapTime.h"

#include "math/curves/CurveInterpolation.h"

#include <cmath>

namespace
{
// The differences in double precision: a long-running time keeps its fraction.
float RepeatInRange(float t, float start, float stop)
{
    const double length = double(stop) - double(start);
    const double x = double(t) - double(start);
    return float(double(start) + (x - std::floor(x / length) * length));
}
} // namespace

float WrapTime(float t, float start, float stop, int32_t wrapMode)
{
    if (t < stop && t >= start)
        return t;
    const bool above = t >= stop;
    switch (wrapMode)
    {
    case kClipWrapLoop:
        return stop > start ? RepeatInRange(t, start, stop) : start;
    case kClipWrapOnce:
    case kClipWrapClampForever:
        return above ? stop : start;
    case kClipWrapPingPong:
        return stop > start ? PingPongTime(t, start, stop) : start;
    default:
        return t;
    }
}
