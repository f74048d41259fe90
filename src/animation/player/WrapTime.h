#pragma once

#include <cstdint>

// The clip and script numbering of the wrap modes of a played clip.
enum ClipWrapMode : int32_t
{
    kClipWrapDefault = 0,
    kClipWrapOnce = 1,
    kClipWrapLoop = 2,
    kClipWrapPingPong = 4,
    kClipWrapClampForever = 8,
};

// t brought into [start, stop] by the wrap mode: looped, clamped (once and
// clamp forever) or reflected back and forth; the default mode (and any mode
// not listed) and times inside the range keep t. The differences are taken
// in double precision, so a long-running time keeps its fraction. A range
// that is empty (or not a number) gives start in every mode: there is no
// length to wrap by.
float WrapTime(double t, float start, float stop, int32_t wrapMode);

// start + the remainder of t - start over the period stop - start; start for
// an empty range.
double RepeatTime(double t, double start, double stop);
// RepeatTime for a t below start: a remainder that rounds up to the period
// gives start, so the result stays in [start, stop).
double RepeatTimeBelow(double t, double start, double stop);
// t reflected back and forth over [start, stop]; start for an empty range.
double PingPongTime(double t, double start, double stop);
// The number of whole clip lengths t lies past start (negative before it);
// 0 for an empty range. Odd passes of a ping-pong run backwards.
double WrapPassNumber(double t, float start, float stop);
bool IsOddWrapPass(double pass);
