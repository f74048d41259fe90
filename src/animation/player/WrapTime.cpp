/*
 * Maps a running clip time into the range between start and stop. WrapTime chooses by mode and
 * narrows the result to float, while the repeat and reflect functions work in double and guard
 * against an empty range themselves.
 */
#include "animation/player/WrapTime.h"

#include <cmath>

namespace
{
bool HasLength(double start, double stop)
{
    // Also false for a range that is not a number.
    return stop - start > 0.0;
}
} // namespace

double RepeatTime(double t, double start, double stop)
{
    if (!HasLength(start, stop))
        return start;
    const double length = stop - start;
    const double x = t - start;
    return start + (x - std::floor(x / length) * length);
}

double RepeatTimeBelow(double t, double start, double stop)
{
    const double wrapped = RepeatTime(t, start, stop);
    // Compared as floats because WrapTime narrows the result: over [0, 1], t = -1e-12 wraps to
    // just under 1, which as a float is 1.
    return float(wrapped) >= float(stop) ? start : wrapped;
}

double PingPongTime(double t, double start, double stop)
{
    if (!HasLength(start, stop))
        return start;
    const double length = stop - start;
    const double x = t - start;
    // For [0, 2] and t = 3 the period is 4 and r is 3, giving 0 + 2 - |3 - 2| = 1, on the way
    // back.
    const double r = x - std::floor(x / (2.0 * length)) * (2.0 * length);
    return start + length - std::fabs(r - length);
}

double WrapPassNumber(double t, float start, float stop)
{
    if (!HasLength(start, stop))
        return 0.0;
    return std::floor((t - double(start)) / (double(stop) - double(start)));
}

bool IsOddWrapPass(double pass)
{
    // fmod keeps the sign of its first argument, so without fabs pass -1 would give -1 and count
    // as even.
    return std::fmod(std::fabs(pass), 2.0) == 1.0;
}

float WrapTime(double t, float start, float stop, int32_t wrapMode)
{
    if (!HasLength(start, stop))
        return start;
    if (t >= double(start) && t < double(stop))
        return float(t);
    const bool above = t >= double(stop);
    switch (wrapMode)
    {
    case kClipWrapLoop:
        return float(above ? RepeatTime(t, start, stop) : RepeatTimeBelow(t, start, stop));
    case kClipWrapOnce:
    case kClipWrapClampForever:
        return above ? stop : start;
    case kClipWrapPingPong:
        return float(PingPongTime(t, start, stop));
    default:
        return float(t);
    }
}
