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
