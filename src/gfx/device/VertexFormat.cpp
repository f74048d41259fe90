#include "gfx/device/VertexFormat.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"

#include <cstring>
#include <shared_mutex>

namespace
{

// Default streams: slot 1 serves normal and tangent, slot 0 every other channel.
int DefaultStreamSlot(int channel)
{
    return channel == kVertexChannelNormal || channel == kVertexChannelTangent ? 1 : 0;
}

// 1 + the largest stream of the present channels; 1 when none is present.
uint32_t StreamCount(const VertexChannelLayout& layout, uint32_t channelMask)
{
    uint32_t count = 1;
    for (int i = 0; i < kVertexChannelCount && (1u << i) <= channelMask; ++i)
        if (layout.channels[i].dimension != 0 && layout.channels[i].stream + 1u > count)
            count = layout.channels[i].stream + 1u;
    return count;
}

} // namespace

uint32_t ComputeLayoutChannelMask(const VertexChannelLayout& layout)
{
    uint32_t mask = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (layout.channels[channel].dimension > 0)
            mask |= 1u << channel;
    return mask;
}

VertexFormat::VertexFormat(const VertexChannelLayout& layout, uint32_t id)
    : m_Id(id), m_ChannelMask(ComputeLayoutChannelMask(layout)), m_Layout(layout)
{
}

VertexFormat::VertexFormat(const VertexFormat& other)
    : m_Id(other.m_Id), m_ChannelMask(other.m_ChannelMask), m_Layout(other.m_Layout),
      m_UsesActiveDevice(other.m_UsesActiveDevice)
{
    std::shared_lock<SpinReadWriteLock> lock(other.m_Lock);
    if (other.m_DeclarationCount == 0)
        return;
    const uint32_t bytes = other.m_DeclarationCount * uint32_t(sizeof(DeclarationEntry));
    m_Declarations =
        static_cast<DeclarationEntry*>(AllocateTagged(bytes, kVertexFormatCategory, 8, __FILE__, __LINE__));
    if (!m_Declarations)
        return;
    std::memcpy(m_Declarations, other.m_Declarations, bytes);
    m_DeclarationCount = m_DeclarationCapacity = other.m_DeclarationCount;
}

VertexFormat::~VertexFormat()
{
    FreeTagged(m_Declarations, kVertexFormatCategory);
}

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

uint32_t VertexFormat::GetEffectiveMask(uint32_t channelMask) const
{
    return channelMask & (GetGraphicsCaps().requiredVertexChannels | m_ChannelMask | kVertexTexCoordChannels);
}

uint32_t VertexFormat::LowerBound(uint64_t key) const
{
    uint32_t first = 0;
    uint32_t count = m_DeclarationCount;
    while (count > 0)
    {
        const uint32_t half = count / 2;
        if (m_Declarations[first + half].key < key)
        {
            first += half + 1;
            count -= half + 1;
        }
        else
            count = half;
    }
    return first;
}

void VertexFormat::InsertDeclaration(uint32_t at, uint64_t key, DeviceVertexDeclaration* declaration) const
{
    if (m_DeclarationCount == m_DeclarationCapacity)
    {
        const uint32_t capacity = m_DeclarationCapacity ? m_DeclarationCapacity * 2 : 4;
        auto* grown = static_cast<DeclarationEntry*>(ReallocateTagged(
            m_Declarations, capacity * uint32_t(sizeof(DeclarationEntry)), 8, kVertexFormatCategory,
            kAllocateNullOnFailure, __FILE__, __LINE__));
        // Without room the declaration is still answered, only not kept.
        if (!grown)
            return;
        m_Declarations = grown;
        m_DeclarationCapacity = capacity;
    }
    std::memmove(m_Declarations + at + 1, m_Declarations + at, (m_DeclarationCount - at) * sizeof(DeclarationEntry));
    m_Declarations[at] = {key, declaration};
    ++m_DeclarationCount;
}

DeviceVertexDeclaration* VertexFormat::GetDeviceDeclaration(uint32_t channelMask, const VertexFormat* extra) const
{
    const uint32_t effective = GetEffectiveMask(channelMask);
    const uint64_t key = (uint64_t(extra ? extra->m_Id : 0) << 32) | effective;

    m_Lock.LockShared();
    const uint32_t at = LowerBound(key);
    if (at < m_DeclarationCount && m_Declarations[at].key == key)
    {
        DeviceVertexDeclaration* found = m_Declarations[at].declaration;
        m_Lock.UnlockShared();
        return found;
    }
    m_Lock.UnlockShared();

    // The device is asked with no lock held: two threads may both create one
    // for the key, and the first insert wins.
    DeviceVertexDeclaration* created = CreateDeviceDeclaration(effective, extra);

    m_Lock.LockExclusive();
    const uint32_t place = LowerBound(key);
    if (place == m_DeclarationCount || m_Declarations[place].key != key)
        InsertDeclaration(place, key, created);
    m_Lock.UnlockExclusive();
    return created;
}

VertexChannelLayout VertexFormat::BuildDeclarationLayout(uint32_t effectiveMask, const VertexFormat* extra) const
{
    uint32_t streamCount = StreamCount(m_Layout, m_ChannelMask);
    VertexChannelLayout extraLayout = {};
    uint32_t extraMask = 0;
    if (extra)
    {
        extraLayout = extra->m_Layout;
        extraMask = extra->m_ChannelMask;
        for (auto& entry : extraLayout.channels)
            if (entry.dimension != 0)
                entry.stream = uint8_t(entry.stream + streamCount);
        streamCount += StreamCount(extra->m_Layout, extraMask);
    }

    const uint32_t required = GetGraphicsCaps().requiredVertexChannels;
    VertexChannelLayout out = {};
    const VertexChannelLayout::Channel* lastTexCoord = nullptr;
    int defaultStream[2] = {-1, -1};
    for (int i = 0; i < kVertexChannelCount && (1u << i) <= effectiveMask; ++i)
    {
        const VertexChannelLayout::Channel* entry =
            extraLayout.channels[i].dimension != 0 ? &extraLayout.channels[i] : &m_Layout.channels[i];
        const bool texCoord = ((1u << i) & kVertexTexCoordChannels) != 0;
        if (texCoord && entry->dimension != 0)
            lastTexCoord = entry;
        if (!(effectiveMask & (1u << i)))
            continue;
        if (entry->dimension != 0)
            out.channels[i] = *entry;
        else if (texCoord && lastTexCoord)
            out.channels[i] = *lastTexCoord;
        else if (required & (1u << i))
        {
            int& stream = defaultStream[DefaultStreamSlot(i)];
            if (stream < 0)
                stream = int(streamCount++);
            const uint8_t offset = i == kVertexChannelNormal || i == kVertexChannelColor ? 0 : 4;
            out.channels[i] = {uint8_t(stream), offset, kVertexFormatUNorm8, 4};
        }
    }
    return out;
}

DeviceVertexDeclaration* VertexFormat::CreateDeviceDeclaration(uint32_t effectiveMask, const VertexFormat* extra) const
{
    const VertexChannelLayout layout = BuildDeclarationLayout(effectiveMask, extra);
    GraphicsDevice* device = m_UsesActiveDevice ? GetActiveGraphicsDevice() : GetGraphicsDevice();
    return device ? device->GetVertexDeclaration(layout) : nullptr;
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
