/*
 * Sizes output elements and converts colours between floats and four bytes: decoding squares R, G
 * and B, encoding takes their square roots, and A is only scaled.
 */
#include "lighting/runtime/base/LightingOutputElements.h"

#include <cmath>

namespace
{

constexpr float kColourByteScale = 255.0f;
constexpr float kColourRounding = 0.5f;

uint8_t EncodeColourByte(float unit)
{
    // Adding half a step makes the truncating cast round: 0.5 gives 128.0 and so 128, while 1.0
    // gives 255.5 and is cut to 255. The caller has already turned negatives and NaN into 0.
    float scaled = unit * kColourByteScale + kColourRounding;
    if (scaled > kColourByteScale)
        scaled = kColourByteScale;
    return uint8_t(scaled);
}

} // namespace

int32_t OutputElementSize(int32_t format)
{
    return format == 0 ? 16 : format == 1 ? 8 : 0;
}

LightingColourFloats DecodeColourElement(const uint8_t bytes[4])
{
    const float r = bytes[0] / kColourByteScale, g = bytes[1] / kColourByteScale, b = bytes[2] / kColourByteScale;
    return {r * r, g * g, b * b, bytes[3] / kColourByteScale};
}

void EncodeColourElement(const LightingColourFloats& colour, uint8_t bytes[4])
{
    // Clamped at 0 before the square root; NaN compares false and so goes to 0 too.
    const float r = colour.r > 0.0f ? colour.r : 0.0f;
    const float g = colour.g > 0.0f ? colour.g : 0.0f;
    const float b = colour.b > 0.0f ? colour.b : 0.0f;
    const float a = colour.a > 0.0f ? colour.a : 0.0f;
    bytes[0] = EncodeColourByte(std::sqrt(r));
    bytes[1] = EncodeColourByte(std::sqrt(g));
    bytes[2] = EncodeColourByte(std::sqrt(b));
    bytes[3] = EncodeColourByte(a);
}
