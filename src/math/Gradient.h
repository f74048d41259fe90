#pragma once

#include "math/Color.h"

#include <cstdint>

// How a gradient goes from one key to the next.
enum class GradientMode : int32_t
{
    // Interpolate between the keys.
    Blend = 0,
    // Take the next key's value.
    Stepped = 1,
};

// One colour key as the setters take it; the alpha of the colour is not used.
struct GradientColourStop
{
    Color color;
    float time;
};

struct GradientAlphaStop
{
    float alpha;
    float time;
};

// What the particle update interpolates from without touching the gradient: the
// merged key times in ascending order (padded with 1.0), the gradient's colour
// at each and the inverse length of the segment ending at each, in aligned
// groups of four.
struct alignas(16) GradientSampleTable
{
    static constexpr int kMaxEntries = 16;

    PackedColor colors[kMaxEntries];
    float times[kMaxEntries];
    // Entry j (j >= 1) is 1 / (times[j] - times[j - 1]); entry 0 is not written. A
    // closing segment of zero length (the last key at 1, then the closing 1.0)
    // has +inf here: consumers must not interpolate across it.
    float inverseLengths[kMaxEntries];
    // Valid times, the closing 1.0 included, the padding not.
    int32_t count;
};

// Colour keys and alpha keys over a normalised time: a plain value without heap
// memory, embedded and copied freely. Colour key i uses the red, green and blue
// of keys[i], alpha key i the alpha of keys[i]; the two sequences share only that
// storage. Times are 0..65535 for 0..1, ascending; after any setter each
// sequence holds 2..8 keys.
struct Gradient
{
    static constexpr int kMaxKeys = 8;

    PackedColor keys[kMaxKeys];
    uint16_t colorTimes[kMaxKeys];
    uint16_t alphaTimes[kMaxKeys];
    uint8_t colorKeyCount;
    uint8_t alphaKeyCount;
    int32_t mode;

    // White at every time: two opaque white keys of each kind at 0 and 1, Blend.
    Gradient();
    // Colours, all sixteen times, both counts and the mode.
    void Assign(const Gradient& source);

    // At most eight keys, clamped into 0..1, sorted by time (equal times keep
    // their order), then completed to two. Colour keys write only red, green and
    // blue, alpha keys only alpha.
    void SetColorKeys(const GradientColourStop* stops, int count);
    void SetAlphaKeys(const GradientAlphaStop* stops, int count);
    void SetKeys(const GradientColourStop* colorStops, int colorCount, const GradientAlphaStop* alphaStops,
                 int alphaCount);
    // Fewer than two keys become two: the first key at time 0 and a copy at 1.
    // The readers of the stored form call these too.
    void EnsureTwoColorKeys();
    void EnsureTwoAlphaKeys();

    // The table the particle update interpolates from.
    void BuildSampleTable(GradientSampleTable& table) const;

    // Blended evaluation of four times at once. A pass with fewer than two keys
    // gives kGradientDefault, whatever a single key holds; times outside the keys
    // clamp to the first or last key.
    static void Sample(const Gradient& gradient, const float times[4], PackedColor out[4]);
    // Per lane the colour of the first colour key at or after the time and the alpha
    // of the first alpha key at or after it (the last key past the end).
    static void SampleStepped(const Gradient& gradient, const float times[4], PackedColor out[4]);
};

// Four blends of two packed colours, one per 32-bit weight of 0..256 (256
// gives b): per channel a + (((b - a) * weight + kBlendRounding) >> 8).
void LerpPackedColors(PackedColor a, PackedColor b, const int32_t weights[4], PackedColor out[4]);

// A time of 0..1 (clamped; not a number is 0) as a 16-bit fraction, rounded.
uint16_t FloatToUnorm16(float value);

// What a gradient pass starts from: opaque white.
constexpr PackedColor kGradientDefault{255, 255, 255, 255};
// Smallest span between two key times, so equal times never divide by zero.
constexpr float kGradientMinSpan = 1.0f;
// Added before the weighted difference is shifted down by 8 bits.
constexpr int kBlendRounding = 128;
