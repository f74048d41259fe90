#pragma once

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/VertexFormat.h"

#include <cstdint>

// A channel's format word: low byte the component format, high byte the dimension.
constexpr uint16_t MakeChannelFormat(uint8_t format, uint8_t dimension)
{
    return uint16_t(format | (dimension << 8));
}
constexpr uint8_t ChannelFormatOf(uint16_t word)
{
    return uint8_t(word & 0xFF);
}
constexpr uint8_t ChannelDimensionOf(uint16_t word)
{
    return uint8_t(word >> 8);
}

// What a channel becomes when it is added without a format of its own:
// position and normal Float32 x 3, colour UNorm8 x 4, texture coordinates
// Float32 x 2, tangent Float32 x 4.
extern const uint16_t DefaultChannelFormats[kVertexChannelCount];

// The fixed split of the channels into four streams for meshes whose stream 0
// is replaced by skinning or blend-shape output (position, normal and tangent),
// with everything else after it; also the split of the oldest stored vertex
// data, which named no streams.
extern const uint32_t kDefaultStreamSplit[4];

// Bytes of one component: 4, 2, 1, 1 for the formats 0 to 3; 0 for any other code.
uint32_t GetVertexComponentSize(uint8_t format);

// The channels of the mask (bits 0..7) one after another in stream 0, from a
// zeroed layout; answers the stride. Mask 0 answers 0 and writes nothing.
uint32_t BuildSingleStreamLayout(uint32_t channelMask, const uint16_t channelFormats[kVertexChannelCount],
                                 VertexChannelLayout& layout);
// The same over both masks: a channel of channelMask takes its word from
// channelFormats, one only in extraMask from fallbackFormats.
uint32_t BuildSingleStreamLayoutWithFallback(uint32_t channelMask, const uint16_t channelFormats[kVertexChannelCount],
                                             uint32_t extraMask, const uint16_t fallbackFormats[kVertexChannelCount],
                                             VertexChannelLayout& layout);
// The stride of one interleaved vertex of the mask's channels; with offsets,
// entry n receives the offset of each present channel n (others untouched).
uint32_t ComputeInterleavedOffsets(uint32_t channelMask, const uint16_t channelFormats[kVertexChannelCount],
                                   uint32_t* offsets);
