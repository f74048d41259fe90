#pragma once

#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// Channel formats of a layout.
constexpr uint8_t kVertexChannelFormatFloat = 0;

// The channel layout of one kind of vertex, and the device declarations made
// from it for the channels a draw uses.
class VertexFormat
{
public:
    explicit VertexFormat(const VertexChannelLayout& layout) : m_Layout(layout) {}

    const VertexChannelLayout& GetLayout() const { return m_Layout; }
    // Bit n for every channel n the layout holds (dimension above 0).
    uint32_t GetAvailableChannels() const;
    // The layout with every channel outside the mask left out.
    VertexChannelLayout GetMaskedLayout(uint32_t channelMask) const;
    // The device's declaration of the channels of the mask.
    DeviceVertexDeclaration* GetDeviceDeclaration(GraphicsDevice& device, uint32_t channelMask) const;

private:
    VertexChannelLayout m_Layout;
};

// The bytes of one vertex of the warm-up format.
constexpr int32_t kWarmupVertexSize = 60;
// The process-wide format of the triangle that shader warm-up draws: position,
// normal, colour and two texture coordinates, all floats, 60 bytes in stream 0.
const VertexFormat& GetWarmupVertexFormat();
