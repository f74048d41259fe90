#pragma once

#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// The channel layout of one kind of vertex, and the device declarations made
// from it for the channels a draw uses.
class VertexFormat
{
public:
    explicit VertexFormat(const VertexChannelLayout& layout) : m_Layout(layout) {}

    const VertexChannelLayout& GetLayout() const { return m_Layout; }
    // The layout with every channel outside the mask left out.
    VertexChannelLayout GetMaskedLayout(uint32_t channelMask) const;
    // The device's declaration of the channels of the mask.
    DeviceVertexDeclaration* GetDeviceDeclaration(GraphicsDevice& device, uint32_t channelMask) const;

private:
    VertexChannelLayout m_Layout;
};
