/*
 * Converts colour channels between sRGB and linear light and packs them into bytes. Each
 * conversion picks a straight line near black, an offset power curve up to 1 and a plain power
 * beyond.
 */
#include "math/Color.h"

#include <cmath>

float SrgbToLinear(float value)
{
    if (value <= kSrgbLinearLimit)
        return value / kSrgbSlope;
    if (value < 1.0f)
        return std::pow((value + kSrgbOffset) / kSrgbScale, kSrgbGamma);
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, kOverOneGamma);
}

Color ColorSrgbToLinear(const Color& color)
{
    return {SrgbToLinear(color.r), SrgbToLinear(color.g), SrgbToLinear(color.b), color.a};
}

Color ColorLinearToSrgb(const Color& color)
{
    return {LinearToSrgb(color.r), LinearToSrgb(color.g), LinearToSrgb(color.b), color.a};
}

float LinearToSrgb(float value)
{
    // Negative input ends at 0 here, while SrgbToLinear keeps it negative on its straight line, so
    // such values do not survive a round trip.
    if (value <= 0.0f)
        return 0.0f;
    if (static_cast<double>(value) <= kLinearSrgbLimit)
        return value * kSrgbSlope;
    if (value < 1.0f)
        return kSrgbScale * std::pow(value, kSrgbInverseGamma) - kSrgbOffset;
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, kOverOneInverseGamma);
}

int FloatToByte(float value)
{
    // Written so that NaN lands on 0.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return static_cast<int>(clamped * 255.0f + 0.5f);
}

uint32_t ScaleColorChannel(uint32_t pixel, uint32_t factor, uint32_t mask, uint32_t shift)
{
    // Held in 64 bits so that the product cannot overflow. A factor of 510 means unchanged:
    // channel 200 with factor 255 gives 100, and with 765 gives 300, cut to 255.
    const uint64_t channel = (pixel & mask) >> shift;
    uint64_t scaled = channel * factor / 510u;
    if (scaled > 255u)
        scaled = 255u;
    return static_cast<uint32_t>(scaled) << shift;
}
