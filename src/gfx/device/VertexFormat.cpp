/*
 * Turns a channel layout and a requested channel mask into a device vertex declaration and caches
 * the result per format. A lookup narrows the mask, joins it with the extra format's id into one
 * key and searches a sorted table without a lock; a miss builds the layout, asks the device and
 * publishes a grown copy of the table. Required channels that the formats lack go on default
 * streams, to which AddDefaultChannelStreams binds buffers. Both sides must agree on slots,
 * offsets and stream numbers, or a draw would read the wrong stream.
 */
#include "gfx/device/VertexFormat.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
    // Counts by the highest stream number, so a gap counts too: channels in streams 0 and 2 give
    // 3. The shift test ends the walk after the highest mask bit.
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

int32_t AddDefaultChannelStreams(GraphicsDevice& device, VertexChannelLayout& layout, DeviceBuffer** buffers,
                                 DeviceVertexStream* streams, int32_t streamCount, int32_t maxStreams,
                                 int32_t vertexEnd, uint32_t channelMask)
{
    const uint32_t required = GetGraphicsCaps().requiredVertexChannels & channelMask;
    // The stream each slot stands on, -1 before it is needed.
    int32_t slotStream[2] = {-1, -1};
    int32_t next = streamCount;
    // This pass ends before any channel is placed, because a later channel can fix the stream of
    // an earlier one: with one own stream and a tangent (7) already laid on stream 1, a missing
    // normal (1) must join stream 1 too.
    for (int i = 0; i < kVertexChannelCount; ++i)
    {
        VertexChannelLayout::Channel& channel = layout.channels[i];
        const int slot = DefaultStreamSlot(i);
        if (channel.dimension != 0 && int32_t(channel.stream) >= streamCount)
        {
            // Laid by the declaration past the draw's own streams.
            if (slotStream[slot] < 0)
                slotStream[slot] = channel.stream;
            next = std::max(next, int32_t(channel.stream) + 1);
        }
    }
    for (int i = 0; i < kVertexChannelCount; ++i)
    {
        VertexChannelLayout::Channel& channel = layout.channels[i];
        if (!(required & (1u << i)) || channel.dimension != 0)
            continue;
        int32_t& stream = slotStream[DefaultStreamSlot(i)];
        if (stream < 0)
            stream = next++;
        // Two four-byte values lie side by side in a default stream: normal then tangent in slot
        // 1, colour then the value the remaining channels share in slot 0.
        const uint8_t offset = i == kVertexChannelNormal || i == kVertexChannelColor ? 0 : 4;
        channel = {uint8_t(stream), offset, kVertexFormatUNorm8, 4};
    }
    int32_t count = streamCount;
    for (int32_t stream = streamCount; stream < next && stream < maxStreams; ++stream)
    {
        const int slot = slotStream[1] == stream ? 1 : 0;
        const VertexBufferStream found = device.GetDefaultStream(slot, std::max(vertexEnd, 1));
        buffers[stream] = found.buffer;
        streams[stream] = {0, found.stride};
        count = stream + 1;
    }
    return count;
}

VertexFormat::VertexFormat(const VertexChannelLayout& layout, uint32_t id)
    : m_Id(id), m_ChannelMask(ComputeLayoutChannelMask(layout)), m_Layout(layout)
{
}

VertexFormat::VertexFormat(const VertexFormat& other)
    : m_Id(other.m_Id), m_ChannelMask(other.m_ChannelMask), m_Layout(other.m_Layout),
      m_UsesActiveDevice(other.m_UsesActiveDevice)
{
    // Only the current table is copied, not the chain behind it, since no reader of the new object
    // can hold an older one. If memory runs out, the copy starts with an empty cache and refills
    // it on demand.
    const DeclarationTable* source = other.m_Table.load(std::memory_order_acquire);
    if (!source)
        return;
    DeclarationTable* copy = MakeTable(source->count);
    if (!copy)
        return;
    std::memcpy(copy->entries, source->entries, source->count * sizeof(DeclarationEntry));
    m_Table.store(copy, std::memory_order_relaxed);
}

VertexFormat::~VertexFormat()
{
    // Frees the current table, then each older one it replaced. The link is read before the free,
    // and no thread may still be searching any of them.
    DeclarationTable* table = m_Table.load(std::memory_order_acquire);
    while (table)
    {
        DeclarationTable* replaced = table->replaced;
        FreeTagged(table, kVertexFormatCategory);
        table = replaced;
    }
}

VertexFormat::DeclarationTable* VertexFormat::MakeTable(uint32_t count)
{
    // The struct declares one entry, so the size is taken from where the array starts plus the
    // entries wanted. A count of 0 still gets room for one.
    const size_t bytes = offsetof(DeclarationTable, entries) + size_t(std::max(count, 1u)) * sizeof(DeclarationEntry);
    auto* table = static_cast<DeclarationTable*>(AllocateTaggedWithFlags(
        uint32_t(bytes), 8, kVertexFormatCategory, kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!table)
        return nullptr;
    table->replaced = nullptr;
    table->count = count;
    return table;
}

uint32_t VertexFormat::GetDeclarationCount() const
{
    const DeclarationTable* table = m_Table.load(std::memory_order_acquire);
    return table ? table->count : 0;
}

uint64_t VertexFormat::GetDeclarationKey(uint32_t index) const
{
    return m_Table.load(std::memory_order_acquire)->entries[index].key;
}

DeviceVertexDeclaration* VertexFormat::GetCachedDeclaration(uint32_t index) const
{
    return m_Table.load(std::memory_order_acquire)->entries[index].declaration;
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
    // Dropping channels that cannot matter lets requests share one cache entry. With a layout of
    // 0x03 and no required channels, requests 0xFF and 0x7B both become 0x7B.
    return channelMask & (GetGraphicsCaps().requiredVertexChannels | m_ChannelMask | kVertexTexCoordChannels);
}

uint32_t VertexFormat::LowerBound(const DeclarationTable* table, uint64_t key)
{
    // Every entry before first stays below the key. For keys 3, 7, 9 and key 7, half 1 finds 7,
    // not below, so count becomes 1; then 3 is below and first becomes 1. A null table gives 0.
    uint32_t first = 0;
    uint32_t count = table ? table->count : 0;
    while (count > 0)
    {
        const uint32_t half = count / 2;
        if (table->entries[first + half].key < key)
        {
            first += half + 1;
            count -= half + 1;
        }
        else
            count = half;
    }
    return first;
}

void VertexFormat::InsertDeclaration(uint64_t key, DeviceVertexDeclaration* declaration) const
{
    // Writers are serialised by the lock, so a relaxed load already sees the newest table.
    DeclarationTable* current = m_Table.load(std::memory_order_relaxed);
    const uint32_t at = LowerBound(current, key);
    const uint32_t count = current ? current->count : 0;
    // Another thread's insert of the key came first: its entry stays.
    if (at < count && current->entries[at].key == key)
        return;
    // Without room the declaration is still answered, only not kept.
    DeclarationTable* grown = MakeTable(count + 1);
    if (!grown)
        return;
    if (current)
    {
        std::memcpy(grown->entries, current->entries, at * sizeof(DeclarationEntry));
        std::memcpy(grown->entries + at + 1, current->entries + at, (count - at) * sizeof(DeclarationEntry));
    }
    grown->entries[at] = {key, declaration};
    // The destructor reaches older tables only through this link, so it is set before publishing.
    // Memory grows with each distinct key: four inserts leave tables of 1, 2, 3 and 4 entries.
    grown->replaced = current;
    // Readers that still search the old table find what it held.
    m_Table.store(grown, std::memory_order_release);
}

DeviceVertexDeclaration* VertexFormat::GetDeviceDeclaration(uint32_t channelMask, const VertexFormat* extra) const
{
    const uint32_t effective = GetEffectiveMask(channelMask);
    // Extra format id in the high half, mask in the low: id 5 with mask 0x0B gives 0x50000000B.
    const uint64_t key = (uint64_t(extra ? extra->m_Id : 0) << 32) | effective;

    // Every draw asks: a hit takes no lock and writes nothing.
    const DeclarationTable* table = m_Table.load(std::memory_order_acquire);
    const uint32_t at = LowerBound(table, key);
    if (table && at < table->count && table->entries[at].key == key)
        return table->entries[at].declaration;

    // The device is asked with no lock held: two threads may both create one
    // for the key, and the first insert wins.
    DeviceVertexDeclaration* created = CreateDeviceDeclaration(effective, extra);

    m_Lock.LockExclusive();
    InsertDeclaration(key, created);
    m_Lock.UnlockExclusive();
    return created;
}

VertexChannelLayout VertexFormat::BuildDeclarationLayout(uint32_t effectiveMask, const VertexFormat* extra) const
{
    // The extra format's streams follow this one's. If this format uses streams 0 and 1, the
    // extra's stream 0 becomes 2, and default streams start after both.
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
        // Remembered before the mask test, so a texture coordinate that was not requested can
        // still stand in. The walk goes upwards, so it serves higher channels only: TexCoord0 can
        // fill TexCoord2, not the reverse.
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
            // The first channel of a slot claims the next free stream and later ones reuse it.
            // With one own stream and normal, colour and tangent required but missing, normal and
            // tangent share stream 1 and colour takes stream 2.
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
    // Tightly packed: 12 + 12 + 16 + 12 + 8 bytes put the last channel at 52 and end the vertex at
    // 60, which must stay equal to kWarmupVertexSize.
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
