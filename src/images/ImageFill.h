#pragma once

#include "images/Image.h"

#include <cstdint>

// Which channels FillImage writes.
enum ImageFillFlags : uint32_t
{
    kFillColorChannels = 1,
    kFillAlphaChannel = 2,
};

// How an 8-bit channel taken from a packed word lands in a format's channel:
// ((value >> rightShift) << leftShift) & effectiveMask, so that a narrower
// channel receives the top bits.
struct ChannelMapping
{
    int32_t leftShift;
    int32_t rightShift;
    int32_t bitCount;
    uint32_t effectiveMask;
    uint32_t destinationMask;

    uint32_t Place(uint32_t value) const { return ((value >> rightShift) << leftShift) & effectiveMask; }
};

// All fields 0 when either mask is 0: the channel then receives 0.
ChannelMapping ComputeChannelMapping(uint32_t sourceMask, uint32_t destinationMask);

// Writes the colour (bytes R, G, B, A) into every pixel, only into the
// channels the flags name. Float and half images log an error and keep their
// pixels.
void FillImage(const ImageRef& image, const uint8_t color[4], uint32_t flags);

// Turns the image upside down in place; images without data, or of a pixel
// size the kernels do not know, are left alone.
void FlipImageVertically(const ImageRef& image);

// Rebuilds a packed normal map (x in alpha, y in green) of four-byte pixels as
// a full normal: x, y, z = sqrt(1 - x^2 - y^2) in the colour bytes and alpha
// 255. Other pixel sizes are left alone.
void ExpandNormalMap(const ImageRef& image);
