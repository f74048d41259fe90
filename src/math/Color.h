#pragma once

#include <cstdint>

// Linear or gamma colour, nominally 0..1 per channel.
struct Color
{
    float r, g, b, a;

    constexpr Color() : r(0), g(0), b(0), a(0) {}
    constexpr Color(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    constexpr bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Four 8-bit channels r, g, b, a in this byte order in memory.
struct PackedColor
{
    uint8_t r, g, b, a;

    constexpr PackedColor() : r(0), g(0), b(0), a(0) {}
    constexpr PackedColor(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}

    constexpr bool operator==(const PackedColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const PackedColor& o) const { return !(*this == o); }
};
static_assert(sizeof(PackedColor) == 4);

// The sRGB transfer function (IEC 61966-2-1), extended above 1 by a plain power.
constexpr float kSrgbLinearLimit = 0.04045f;
constexpr double kLinearSrgbLimit = 0.0031308;
constexpr float kSrgbSlope = 12.92f;
constexpr float kSrgbOffset = 0.055f;
constexpr float kSrgbScale = 1.055f;
constexpr float kSrgbGamma = 2.4f;
constexpr float kSrgbInverseGamma = 1.0f / 2.4f;
constexpr float kOverOneGamma = 2.2f;
constexpr float kOverOneInverseGamma = 1.0f / 2.2f;

float SrgbToLinear(float value);
float LinearToSrgb(float value);
// r, g and b converted, alpha kept.
Color ColorSrgbToLinear(const Color& color);
Color ColorLinearToSrgb(const Color& color);
// Clamped to 0..1, times 255, rounded: 0..255.
int FloatToByte(float value);
inline float Saturate(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
// Truncates value + 0.5 (toward zero, so halves below zero round up).
inline int RoundHalfUp(float value)
{
    return static_cast<int>(value + 0.5f);
}
// ((pixel & mask) >> shift) * factor / 510, at most 255, shifted back.
uint32_t ScaleColorChannel(uint32_t pixel, uint32_t factor, uint32_t mask, uint32_t shift);
