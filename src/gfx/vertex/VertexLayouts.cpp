/*
 * Packs the vertex channels chosen by a bit mask one after another and reports their offsets and
 * stride. Both layout builders go through PlaceChannels, while ComputeInterleavedOffsets runs the
 * same sum separately and can write plain offsets. The two sums take component sizes from
 * GetVertexComponentSize, so a size changed there moves both together.
 */
#include "gfx/vertex/VertexLayouts.h"

const uint16_t DefaultChannelFormats[kVertexChannelCount] = {
    MakeChannelFormat(kVertexFormatFloat32, 3), MakeChannelFormat(kVertexFormatFloat32, 3),
    MakeChannelFormat(kVertexFormatUNorm8, 4),  MakeChannelFormat(kVertexFormatFloat32, 2),
    MakeChannelFormat(kVertexFormatFloat32, 2), MakeChannelFormat(kVertexFormatFloat32, 2),
    MakeChannelFormat(kVertexFormatFloat32, 2), MakeChannelFormat(kVertexFormatFloat32, 4)};

// Bits 0, 1 and 7 go to stream 0 and bits 2 to 6 to stream 1; the masks share no bit and together
// cover 0xFF.
const uint32_t kDefaultStreamSplit[4] = {0x83, 0x7C, 0, 0};

uint32_t GetVertexComponentSize(uint8_t format)
{
    static const uint8_t kSizes[4] = {4, 2, 1, 1};
    return format < 4 ? kSizes[format] : 0;
}

namespace
{

uint32_t PlaceChannels(uint32_t mask, const uint16_t* mainFormats, uint32_t mainMask, const uint16_t* fallbackFormats,
                       VertexChannelLayout& layout)
{
    uint32_t offset = 0;
    // Stops once the channel's bit exceeds the mask, so mask 0 ends at once. With the default
    // words, mask 0x0D gives offsets 0, 12 and 16 and a stride of 24.
    for (int i = 0; i < kVertexChannelCount && (1u << i) <= mask; ++i)
    {
        if (!(mask & (1u << i)))
            continue;
        const uint16_t word = (mainMask & (1u << i)) ? mainFormats[i] : fallbackFormats[i];
        const uint8_t format = ChannelFormatOf(word);
        const uint8_t dimension = ChannelDimensionOf(word);
        // The offset is stored in 8 bits, so a channel must start at byte 255 or earlier; the
        // returned stride keeps 32 bits.
        layout.channels[i] = {0, uint8_t(offset), format, dimension};
        offset += GetVertexComponentSize(format) * dimension;
    }
    return offset;
}

} // namespace

uint32_t BuildSingleStreamLayout(uint32_t channelMask, const uint16_t channelFormats[kVertexChannelCount],
                                 VertexChannelLayout& layout)
{
    return PlaceChannels(channelMask, channelFormats, channelMask, channelFormats, layout);
}

uint32_t BuildSingleStreamLayoutWithFallback(uint32_t channelMask, const uint16_t channelFormats[kVertexChannelCount],
                                             uint32_t extraMask, const uint16_t fallbackFormats[kVertexChannelCount],
                                             VertexChannelLayout& layout)
{
    return PlaceChannels(channelMask | extraMask, channelFormats, channelMask, fallbackFormats, layout);
}

uint32_t ComputeInterleavedOffsets(uint32_t channelMask, const uint16_t channelFormats[kVertexChannelCount],
                                   uint32_t* offsets)
{
    uint32_t stride = 0;
    for (int i = 0; i < kVertexChannelCount; ++i)
    {
        if (!(channelMask & (1u << i)))
            continue;
        // A null offsets asks for the stride alone.
        if (offsets)
            offsets[i] = stride;
        stride += GetVertexComponentSize(ChannelFormatOf(channelFormats[i])) * ChannelDimensionOf(channelFormats[i]);
    }
    return stride;
}
