#include "gfx/device/VertexFormat.h"

#include "gfx/device/GraphicsDevice.h"

VertexChannelLayout VertexFormat::GetMaskedLayout(uint32_t channelMask) const
{
    VertexChannelLayout masked = m_Layout;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (!(channelMask & (1u << channel)))
            masked.channels[channel] = {};
    return masked;
}

DeviceVertexDeclaration* VertexFormat::GetDeviceDeclaration(GraphicsDevice& device, uint32_t channelMask) const
{
    return device.GetVertexDeclaration(GetMaskedLayout(channelMask));
}

uint32_t VertexFormat::GetAvailableChannels() const
{
    uint32_t mask = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (m_Layout.channels[channel].dimension > 0)
            mask |= 1u << channel;
    return mask;
}

namespace
{

VertexChannelLayout WarmupVertexLayout()
{
    VertexChannelLayout layout = {};
    layout.channels[0] = {0, 0, kVertexChannelFormatFloat, 3};
    layout.channels[1] = {0, 12, kVertexChannelFormatFloat, 3};
    layout.channels[2] = {0, 24, kVertexChannelFormatFloat, 4};
    layout.channels[3] = {0, 40, kVertexChannelFormatFloat, 3};
    layout.channels[4] = {0, 52, kVertexChannelFormatFloat, 2};
    return layout;
}

} // namespace

const VertexFormat& GetWarmupVertexFormat()
{
    // Built on first use, before any warm-up can draw; it holds no memory of its own.
    static const VertexFormat s_Format(WarmupVertexLayout());
    return s_Format;
}
