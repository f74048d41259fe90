#pragma once

// The per-voice resampler: reads frames of interleaved float data at a
// fractional position that advances by a step per output frame. Linear
// interpolation, or cubic (Catmull-Rom over four frames); the frames before
// the first and after the last repeat the edge frame.

#include <cstdint>

enum AudioResamplerType : int32_t
{
    kAudioResamplerNone = 0,
    kAudioResamplerLinear = 1,
    kAudioResamplerCubic = 2,
};

// The two kernels, shared with the mixer's in-place path: t is the fraction
// between b and d; a comes before b and e after d.
inline float Lerp(float b, float d, float t)
{
    return b + (d - b) * t;
}
inline float CatmullRom(float a, float b, float d, float e, float t)
{
    return b + 0.5f * t * (d - a + t * (2.0f * a - 5.0f * b + 4.0f * d - e + t * (3.0f * (b - d) + e - a)));
}

// Writes count output frames of `channels` channels (added to out when add is
// set) and answers the position after the last one. Stops early, answering a
// position at or past frames, when the input ends.
double AudioResample(int32_t type, const float* in, uint64_t frames, int32_t channels, double position, double step,
                     float* out, uint32_t count, bool add);
