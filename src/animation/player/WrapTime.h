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
// clamp forever) or reflected back and forth; the default mode and times
// inside the range keep t.
float WrapTime(float t, float start, float stop, int32_t wrapMode);
