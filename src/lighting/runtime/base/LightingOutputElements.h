#pragma once

#include <cstdint>

// Bytes of one output element: 16 for format 0 (four floats), 8 for format 1
// (four halves), 0 for every other format.
int32_t OutputElementSize(int32_t format);

// Colour elements of four bytes: R, G and B stored as square roots, A linear.
struct LightingColourFloats
{
    float r, g, b, a;
};
LightingColourFloats DecodeColourElement(const uint8_t bytes[4]);
void EncodeColourElement(const LightingColourFloats& colour, uint8_t bytes[4]);
