#pragma once

#include "math/Color.h"

#include <cstdint>

// Colour keys and alpha keys over a normalised time. Colour key i uses the red,
// green and blue of keys[i], alpha key i the alpha of keys[i]; the two sequences
// share only that storage. Times are 0..65535 for 0..1, ascending.
struct Gradient
{
    static constexpr int kMaxKeys = 8;

    PackedColor keys[kMaxKeys];
    uint16_t colorTimes[kMaxKeys];
    uint16_t alphaTimes[kMaxKeys];
    uint8_t colorKeyCount;
    uint8_t alphaKeyCount;

    // Blended evaluation of four times at once. A pass with fewer than two keys
    // gives kGradientDefault, whatever a single key holds; times outside the keys
    // clamp to the first or last key.
    static void Sample(const Gradient& gradient, const float times[4], PackedColor out[4]);
    // Per lane the colour of the first colour key at or after the time and the alpha
    // of the first alpha key at or after it (the last key past the end).
    static void SampleStepped(const Gradient& gradient, const float times[4], PackedColor out[4]);
};
static_assert(sizeof(Gradient) == 66);

// What a gradient pass starts from: opaque white.
constexpr PackedColor kGradientDefault{255, 255, 255, 255};
// Smallest span between two key times, so equal times never divide by zero.
constexpr float kGradientMinSpan = 1.0f;
// Added before the weighted difference is shifted down by 8 bits.
constexpr int kBlendRounding = 128;
