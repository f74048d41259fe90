/*
 * Manages one block of vertex memory divided into streams, each interleaving some of the channels.
 * ComputeLayout works out strides, offsets and total size without touching the bytes; the methods
 * that change or copy a layout call it first, then allocate and move the data with
 * ConvertVertexChannels. Reading stored data goes in steps: the stored channel table is adopted,
 * the vertices the stored bytes can hold are counted, a buffer is allocated for reading, and the
 * layout is then cut to the vertices held. The block is either owned or borrowed, and a flag that
 * travels with the pointer decides whether it is freed.
 */
#include "gfx/vertex/VertexData.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

uint32_t ChannelSize(const VertexChannelLayout::Channel& channel)
{
    // An absent channel has dimension 0 and so takes no bytes.
    return GetVertexComponentSize(channel.format) * channel.dimension;
}

uint64_t RoundUp16(uint64_t value)
{
    // In 64 bits, so that a size near 4 GB does not wrap to a small one before the limit is
    // checked. 120 gives 128, and 128 stays 128.
    return (value + 15) & ~uint64_t(15);
}

} // namespace

VertexData::StridedPointer VertexData::GetChannelPointer(int channel, uint32_t vertex) const
{
    const Channel& entry = m_Channels.channels[channel];
    // An absent channel or missing data gives a null pointer with stride 1, so callers must test
    // the pointer. The vertex index is not checked against the count.
    if (!m_Data || entry.dimension == 0)
        return {nullptr, 1};
    const VertexStreamInfo& stream = m_Streams[entry.stream];
    return {m_Data + stream.offset + entry.offset + size_t(vertex) * stream.stride, stream.stride};
}

// The flag is 1 only when position, normal and tangent, where present, are 32-bit floats and the
// first four texture coordinate channels together take a multiple of 4 bytes. Two channels of two
// halves make 8 bytes and pass; a single one of three halves makes 6 and does not.
void VertexData::RecomputeAlignedFlag()
{
    for (int channel : {kVertexChannelPosition, kVertexChannelNormal, kVertexChannelTangent})
        if (HasChannel(channel) && m_Channels.channels[channel].format != kVertexFormatFloat32)
        {
            m_AlignedTexCoords = 0;
            return;
        }
    uint32_t texCoordBytes = 0;
    for (int channel = kVertexChannelTexCoord0; channel <= kVertexChannelTexCoord3; ++channel)
        texCoordBytes += ChannelSize(m_Channels.channels[channel]);
    m_AlignedTexCoords = texCoordBytes % 4 == 0 ? 1 : 0;
}

bool VertexData::ComputeLayout(uint32_t vertexCount, uint32_t add, uint32_t remove, const uint32_t streamMasks[4],
                               const uint16_t formats[kVertexChannelCount])
{
    // An added channel wins over a removed one. Channels kept from before retain their format and
    // dimension and only get a new stream and offset; one that no stream mask names is dropped.
    const uint32_t channels = add | (m_ChannelMask & ~remove);
    // From here on the old layout is overwritten, so a caller that still has data in it must have
    // saved the streams and channels.
    m_VertexCount = vertexCount;
    m_ChannelMask = 0;
    m_TotalStride = 0;
    uint64_t runningOffset = 0;
    bool fits = true;
    for (int s = 0; s < kVertexStreamCount; ++s)
    {
        VertexStreamInfo& stream = m_Streams[s];
        stream = {};
        const uint32_t mask = streamMasks[s] & channels & 0xFF;
        if (mask == 0)
            continue;
        stream.channelMask = mask;
        m_ChannelMask |= mask;
        uint32_t stride = 0;
        // Channels are packed in index order without gaps: two 12-byte channels get offsets 0 and
        // 12 and a stride of 24.
        for (int i = 0; i < kVertexChannelCount && (1u << i) <= mask; ++i)
        {
            if (!(mask & (1u << i)))
                continue;
            Channel& entry = m_Channels.channels[i];
            if (add & (1u << i))
            {
                entry.format = ChannelFormatOf(formats[i]);
                entry.dimension = ChannelDimensionOf(formats[i]);
            }
            entry.stream = uint8_t(s);
            entry.offset = uint8_t(stride);
            stride += ChannelSize(entry);
        }
        // Offsets and strides are bytes: a stream holds at most 255 bytes a vertex.
        if (stride > 255)
            fits = false;
        // A stride or offset too large for its byte is cut here, but it does not survive: the
        // failed fit wipes all streams below.
        stream.stride = uint8_t(stride);
        // Each stream starts on a 16-byte boundary. With stride 24 and 5 vertices the first stream
        // ends at 120 and the next starts at 128. The end of the last stream is not rounded, so
        // the data size is exact.
        const uint64_t offset = RoundUp16(runningOffset);
        stream.offset = uint32_t(std::min<uint64_t>(offset, UINT32_MAX));
        m_TotalStride += stride;
        runningOffset = offset + uint64_t(stride) * vertexCount;
    }
    if (runningOffset > kMaxVertexDataSize)
        fits = false;
    // A layout that does not fit becomes an empty one with no channels and size 0, though the
    // vertex count stays as asked.
    if (!fits)
    {
        std::memset(m_Streams, 0, sizeof m_Streams);
        m_ChannelMask = 0;
        m_TotalStride = 0;
        runningOffset = 0;
    }
    // Clearing absent entries keeps dimension 0 as the sign of a missing channel, which the
    // pointer, conversion and byte-order code rely on, and keeps stale values out of the layout
    // comparison in ChangeLayout.
    for (int i = 0; i < kVertexChannelCount; ++i)
        if (!(m_ChannelMask & (1u << i)))
            m_Channels.channels[i] = {};
    m_DataSize = uint32_t(runningOffset);
    RecomputeAlignedFlag();
    return fits;
}

bool VertexData::AllocateZeroed(uint64_t size, bool zeroData)
{
    // The old pointer is overwritten, not freed, so callers free or save it first. The padding
    // past the size is allocated and zeroed in both cases, even for size 0.
    m_Data = static_cast<uint8_t*>(AllocateTaggedWithFlags(uint32_t(size + kVertexDataPadding), kVertexDataAlignment,
                                                           kVertexDataCategory, kAllocateNullOnFailure, __FILE__,
                                                           __LINE__));
    m_OwnsData = true;
    if (!m_Data)
        return false;
    if (zeroData)
        std::memset(m_Data, 0, size_t(size + kVertexDataPadding));
    else
        std::memset(m_Data + size, 0, kVertexDataPadding);
    return true;
}

void VertexData::Free()
{
    // Borrowed memory is only forgotten. The layout is left alone, and ownership goes back to
    // true, ready for the next allocation.
    if (m_Data && m_OwnsData)
        FreeTagged(m_Data, kVertexDataCategory);
    m_Data = nullptr;
    m_OwnsData = true;
}

void VertexData::ChangeLayout(uint32_t vertexCount, uint32_t add, uint32_t remove, const uint32_t streamMasks[4],
                              const uint16_t formats[kVertexChannelCount])
{
    // The conversion at the end reads the old bytes through the old layout, so all of it is saved
    // before ComputeLayout replaces it.
    const VertexChannelLayout oldChannels = m_Channels;
    VertexStreamInfo oldStreams[kVertexStreamCount];
    std::memcpy(oldStreams, m_Streams, sizeof oldStreams);
    uint8_t* oldData = m_Data;
    const bool ownedOld = m_OwnsData;
    const uint32_t oldMask = m_ChannelMask;
    const uint32_t oldCount = m_VertexCount;
    const uint32_t oldSize = m_DataSize;

    ComputeLayout(vertexCount, add, remove, streamMasks, formats);
    if (vertexCount == 0)
    {
        // The data pointer still holds the old block here, so this releases it. The channels of
        // the new layout remain, with no data.
        Free();
        return;
    }
    // Equal offsets and strides mean each existing vertex stays where it is, as when only the
    // count changes in a single stream. With several streams a new count usually moves the later
    // ones. Borrowed memory must not be reallocated.
    if (oldData && ownedOld && std::memcmp(&oldChannels, &m_Channels, sizeof oldChannels) == 0 &&
        std::memcmp(oldStreams, m_Streams, sizeof oldStreams) == 0)
    {
        auto* grown = static_cast<uint8_t*>(ReallocateTagged(oldData, m_DataSize + kVertexDataPadding,
                                                             kVertexDataAlignment, kVertexDataCategory,
                                                             kAllocateNullOnFailure, __FILE__, __LINE__));
        if (grown)
        {
            m_Data = grown;
            if (m_DataSize + kVertexDataPadding > oldSize)
            {
                // Zeroing starts where valid old data ends, which covers both the added vertices
                // and the old padding. Growing from 240 to 480 bytes clears from 240 to the end of
                // the new padding.
                const uint32_t from = std::min(oldSize, m_DataSize);
                std::memset(m_Data + from, 0, m_DataSize + kVertexDataPadding - from);
            }
            else
                std::memset(m_Data + m_DataSize, 0, kVertexDataPadding);
            return;
        }
        // Without room to grow in place, convert into a new buffer below.
    }
    m_Data = nullptr;
    // Only channels present in both layouts and vertices within both counts are carried over;
    // everything else stays zero. If the allocation fails, the old block is still released below
    // and the object has a layout but no data.
    if (AllocateZeroed(m_DataSize) && oldData)
        ConvertVertexChannels(m_Channels, std::min(oldCount, vertexCount), oldMask & m_ChannelMask, oldStreams,
                              oldChannels, oldData, m_Streams, m_Data);
    if (oldData && ownedOld)
        FreeTagged(oldData, kVertexDataCategory);
}

void VertexData::CopyConstruct(const VertexData& other, uint32_t channelMask)
{
    // The own block goes first, so the other object must not be this one.
    Free();
    m_Channels = {};
    m_ChannelMask = 0;
    uint32_t streamMasks[4];
    uint16_t formats[kVertexChannelCount];
    other.GetStreamMasks(streamMasks);
    other.GetChannelFormats(formats);
    // The stream masks come from the other object, so asking for channels it lacks adds nothing.
    ComputeLayout(other.m_VertexCount, channelMask, 0, streamMasks, formats);
    // The same size is the same layout: every byte is copied, none need zeroing first.
    const bool sameLayout = other.m_Data && m_DataSize == other.m_DataSize;
    // A source without data still gives this object a zeroed buffer, because sameLayout is then
    // false.
    if (!AllocateZeroed(m_DataSize, !sameLayout) || !other.m_Data)
        return;
    if (sameLayout)
        std::memcpy(m_Data, other.m_Data, m_DataSize);
    else
        ConvertVertexChannels(m_Channels, other.m_VertexCount, channelMask & other.m_ChannelMask, other.m_Streams,
                              other.m_Channels, other.m_Data, m_Streams, m_Data);
}

void VertexData::CopyChannelsFrom(uint32_t vertexCount, uint32_t channelMask, const VertexData& source,
                                  VertexData& destination)
{
    if (!source.m_Data || !destination.m_Data)
        return;
    // The copy is limited to the vertices and channels both sides have. The destination's layout
    // does not change, its formats are converted to, and whatever lies outside the shared part
    // keeps its bytes.
    const uint32_t count = std::min({vertexCount, source.m_VertexCount, destination.m_VertexCount});
    ConvertVertexChannels(destination.m_Channels, count, channelMask & source.m_ChannelMask & destination.m_ChannelMask,
                          source.m_Streams, source.m_Channels, source.m_Data, destination.m_Streams,
                          destination.m_Data);
}

// Wraps the caller's memory as a single tightly packed channel in stream 0. Nothing is copied, so
// the memory must hold stride x vertexCount bytes and outlive its use here.
void VertexData::InitSingleChannel(void* memory, uint32_t vertexCount, int channel, uint16_t formatWord)
{
    Free();
    m_Channels = {};
    std::memset(m_Streams, 0, sizeof m_Streams);
    const uint8_t format = ChannelFormatOf(formatWord);
    const uint8_t dimension = ChannelDimensionOf(formatWord);
    const uint32_t stride = GetVertexComponentSize(format) * dimension;
    m_Data = static_cast<uint8_t*>(memory);
    m_OwnsData = false;
    m_VertexCount = vertexCount;
    m_TotalStride = stride;
    m_DataSize = stride * vertexCount;
    m_ChannelMask = 1u << channel;
    m_Streams[0].channelMask = m_ChannelMask;
    m_Streams[0].stride = uint8_t(stride);
    m_Channels.channels[channel] = {0, 0, format, dimension};
    RecomputeAlignedFlag();
}

void VertexData::GetChannelFormats(uint16_t out[kVertexChannelCount]) const
{
    for (int i = 0; i < kVertexChannelCount; ++i)
        out[i] = MakeChannelFormat(m_Channels.channels[i].format, m_Channels.channels[i].dimension);
}

void VertexData::GetStreamMasks(uint32_t out[4]) const
{
    for (int s = 0; s < kVertexStreamCount; ++s)
        out[s] = m_Streams[s].channelMask;
}

void VertexData::ClearChannels(uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask)
{
    if (!m_Data)
        return;
    // The sum is taken in 64 bits before clamping, so a count of UINT32_MAX means up to the last
    // vertex and does not wrap. A first vertex past the end clears nothing.
    const uint32_t end = std::min<uint64_t>(uint64_t(firstVertex) + vertexCount, m_VertexCount);
    for (int i = 0; i < kVertexChannelCount; ++i)
    {
        if (!(channelMask & (1u << i)) || !HasChannel(i))
            continue;
        const uint32_t size = ChannelSize(m_Channels.channels[i]);
        // Bytes of 0xFF make an 8-bit normalised colour read as 1.0 in each component, so cleared
        // vertices are opaque white and not transparent black.
        const int value = i == kVertexChannelColor ? 0xFF : 0;
        for (uint32_t v = firstVertex; v < end; ++v)
            std::memset(GetChannelPointer(i, v).pointer, value, size);
    }
}

// Reverses the bytes of each float and half in place; a second call restores them. One-byte
// formats have no byte order and are skipped.
void VertexData::SwapByteOrder()
{
    if (!m_Data)
        return;
    for (int s = 0; s < kVertexStreamCount; ++s)
    {
        const VertexStreamInfo& stream = m_Streams[s];
        if (stream.stride == 0)
            continue;
        for (int i = 0; i < kVertexChannelCount; ++i)
        {
            const Channel& entry = m_Channels.channels[i];
            if (entry.dimension == 0 || entry.stream != s)
                continue;
            if (entry.format != kVertexFormatFloat32 && entry.format != kVertexFormatFloat16)
                continue;
            uint8_t* row = m_Data + stream.offset + entry.offset;
            for (uint32_t v = 0; v < m_VertexCount; ++v, row += stream.stride)
            {
                if (entry.format == kVertexFormatFloat32)
                    for (uint32_t c = 0; c < entry.dimension; ++c)
                    {
                        uint32_t word;
                        // Goes through memcpy because channels are packed by bytes, so a float
                        // need not lie on a 4-byte boundary.
                        std::memcpy(&word, row + c * 4, 4);
                        word = __builtin_bswap32(word);
                        std::memcpy(row + c * 4, &word, 4);
                    }
                else
                    for (uint32_t c = 0; c < entry.dimension; ++c)
                        std::swap(row[c * 2], row[c * 2 + 1]);
            }
        }
    }
}

void VertexData::Swap(VertexData& other)
{
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_TotalStride, other.m_TotalStride);
    std::swap(m_Data, other.m_Data);
    std::swap(m_ChannelMask, other.m_ChannelMask);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_AlignedTexCoords, other.m_AlignedTexCoords);
    // Must move with the data pointer, or borrowed memory would be freed and owned memory leaked.
    std::swap(m_OwnsData, other.m_OwnsData);
}

// Turns a stored channel table into a layout. Three forms are accepted, told apart by entry count:
// none (the mask alone), six, or one entry for each channel. It allocates nothing; it must run
// before the stored vertices are counted.
void VertexData::AdoptStoredChannels(uint32_t storedMask, uint32_t vertexCount, const Channel* entries,
                                     uint32_t entryCount)
{
    Channel table[kVertexChannelCount] = {};
    bool valid = true;
    if (entryCount == 0)
    {
        // The oldest form: old bit 5 was the tangent, higher bits meant nothing.
        storedMask = (storedMask & 0x1F) | ((storedMask & 0x20) ? 0x80u : 0u);
    }
    else if (entryCount == 6)
    {
        // The first five entries keep their index and the sixth is the tangent, so the channels in
        // between stay absent.
        for (int i = 0; i < 5; ++i)
            table[i] = entries[i];
        table[kVertexChannelTangent] = entries[5];
        if (table[kVertexChannelColor].format == kVertexFormatUNorm8 && table[kVertexChannelColor].dimension != 0)
            table[kVertexChannelColor].dimension = 4;
    }
    else if (entryCount == kVertexChannelCount)
        std::memcpy(table, entries, sizeof table);
    else
        valid = false;

    // Entries index the four streams and the size table, and their sizes must
    // fit the byte-wide offsets and strides.
    uint32_t present = 0;
    uint32_t streamMasks[4] = {};
    uint32_t streamBytes[4] = {};
    uint16_t formats[kVertexChannelCount] = {};
    for (int i = 0; valid && i < kVertexChannelCount; ++i)
    {
        const Channel& entry = table[i];
        if (entry.dimension == 0)
            continue;
        if (entry.stream >= kVertexStreamCount || entry.format > kVertexFormatSNorm8 || entry.dimension > 4)
        {
            valid = false;
            break;
        }
        present |= 1u << i;
        streamMasks[entry.stream] |= 1u << i;
        // Summed in 32 bits here, since the layout's own offsets and strides are only a byte wide.
        streamBytes[entry.stream] += ChannelSize(entry);
        formats[i] = MakeChannelFormat(entry.format, entry.dimension);
    }
    for (uint32_t bytes : streamBytes)
        if (bytes > 255)
            valid = false;

    // With the mask cleared, no channel of an earlier layout can slip into the new one as a kept
    // channel.
    m_Channels = {};
    m_ChannelMask = 0;
    bool fits = true;
    // A bad table gives an empty layout. A table with any present channel decides alone, and the
    // stored mask is ignored; only when the table names none does the mask count, with the default
    // formats and stream split.
    if (!valid)
        ComputeLayout(vertexCount, 0, ~0u, streamMasks, formats);
    else if (present != 0)
        fits = ComputeLayout(vertexCount, present, ~present, streamMasks, formats);
    else
        fits = ComputeLayout(vertexCount, storedMask & 0xFF, ~storedMask, kDefaultStreamSplit, DefaultChannelFormats);
    if (!valid || !fits)
        LogMessage("The vertex data holds a channel table that cannot be read; the mesh has no vertex channels.", 0,
                   __FILE__, kVertexDataBadChannelTableLine, 1);
}

uint32_t VertexData::CountStoredVertices(uint32_t storedBytes) const
{
    if (m_ChannelMask == 0)
        return 0;
    // The stream that runs out first sets the answer. For 10 vertices with stride 24 at offset 0
    // and stride 8 at offset 240, 280 stored bytes hold all 10 in the first stream but 40 / 8 = 5
    // in the second, so 5 are whole.
    uint32_t held = m_VertexCount;
    for (const VertexStreamInfo& stream : m_Streams)
    {
        if (stream.stride == 0)
            continue;
        held = stream.offset >= storedBytes ? 0 : std::min(held, (storedBytes - stream.offset) / stream.stride);
    }
    return held;
}

bool VertexData::AllocateForRead(uint32_t storedBytes)
{
    // The held vertices lie inside the stored bytes, so they are all the buffer needs.
    return AllocateZeroed(storedBytes);
}

// Cuts the layout to the held vertices after the stored bytes have been read. The count must not
// exceed the layout's, and the buffer must be an owned one, as it is freed here without looking at
// the ownership flag.
void VertexData::KeepStoredVertices(uint32_t held)
{
    if (held == m_VertexCount)
    {
        // Stored bytes past the layout are not data: the spare bytes after it stay zero.
        if (m_Data)
            std::memset(m_Data + m_DataSize, 0, kVertexDataPadding);
        return;
    }
    // An empty layout has no channels that could fall short, so it gives no message.
    if (m_ChannelMask != 0)
        LogMessage("The vertex data holds fewer bytes than its layout needs; only the vertices the bytes hold are "
                   "kept.",
                   0, __FILE__, kVertexDataShortDataLine, 0x200);
    VertexStreamInfo stored[kVertexStreamCount];
    std::memcpy(stored, m_Streams, sizeof stored);
    uint32_t streamMasks[4];
    GetStreamMasks(streamMasks);
    uint16_t formats[kVertexChannelCount];
    GetChannelFormats(formats);
    // Nothing is added or removed, so strides and formats stay and only the offsets of later
    // streams move. In the example of 5 held out of 10, the second stream goes from 240 to 128.
    ComputeLayout(held, 0, 0, streamMasks, formats);
    uint8_t* storedData = m_Data;
    m_Data = nullptr;
    if (held != 0 && storedData && AllocateZeroed(m_DataSize))
        for (int s = 0; s < kVertexStreamCount; ++s)
            std::memcpy(m_Data + m_Streams[s].offset, storedData + stored[s].offset, size_t(held) * stored[s].stride);
    if (storedData)
        FreeTagged(storedData, kVertexDataCategory);
    // With no vertices held, or no memory for them, the layout must not claim vertices that have
    // no bytes.
    if (!m_Data)
        ComputeLayout(0, 0, 0, streamMasks, formats);
}

// ---- conversions ------------------------------------------------------------------------------------

void ConvertVertexChannels(const VertexChannelLayout& destinationChannels, uint32_t vertexCount, uint32_t channelMask,
                           const VertexStreamInfo* sourceStreams, const VertexChannelLayout& sourceChannels,
                           const uint8_t* sourceData, const VertexStreamInfo* destinationStreams,
                           uint8_t* destinationData)
{
    // Source and destination must not overlap, since the bytes are moved with memcpy. The mask may
    // name channels that one side lacks; those are skipped and the destination bytes stay as they
    // were.
    for (int i = 0; i < kVertexChannelCount && (1u << i) <= channelMask; ++i)
    {
        if (!(channelMask & (1u << i)))
            continue;
        const VertexChannelLayout::Channel& from = sourceChannels.channels[i];
        const VertexChannelLayout::Channel& to = destinationChannels.channels[i];
        if (from.dimension == 0 || to.dimension == 0)
            continue;
        const VertexStreamInfo& fromStream = sourceStreams[from.stream];
        const VertexStreamInfo& toStream = destinationStreams[to.stream];
        const uint8_t* source = sourceData + fromStream.offset + from.offset;
        uint8_t* destination = destinationData + toStream.offset + to.offset;
        // Equal formats need no arithmetic: bytes are copied, a narrower destination drops the
        // last components and a wider one gets zeros. Other pairs are converted component by
        // component, where a position's missing fourth component becomes 1.
        if (from.format == to.format)
        {
            const uint32_t sourceSize = ChannelSize(from);
            const uint32_t destinationSize = ChannelSize(to);
            const uint32_t copySize = std::min(sourceSize, destinationSize);
            if (destinationSize == copySize)
                CopyStridedComponents(source, fromStream.stride, destination, toStream.stride, copySize, vertexCount);
            else
                CopyStridedPadded(source, fromStream.stride, destination, toStream.stride, copySize, destinationSize,
                                  vertexCount);
        }
        else
            ConvertComponents(source, from.format, from.dimension, fromStream.stride, destination, to.format,
                              to.dimension, toStream.stride, vertexCount, i == kVertexChannelPosition ? 1.0f : 0.0f);
    }
}

void CopyStridedComponents(const uint8_t* source, uint32_t sourceStride, uint8_t* destination,
                           uint32_t destinationStride, uint32_t copySize, uint32_t vertexCount)
{
    // The word count travels as a type, so each case calls memcpy with a constant size, which
    // compilers can turn into plain moves. Source and destination are captured by reference and
    // advance in place.
    auto copyWords = [&](auto words) {
        constexpr uint32_t kBytes = decltype(words)::value * 4;
        for (uint32_t v = 0; v < vertexCount; ++v, source += sourceStride, destination += destinationStride)
            std::memcpy(destination, source, kBytes);
    };
    switch (copySize)
    {
    case 4:
        copyWords(std::integral_constant<uint32_t, 1>());
        break;
    case 8:
        copyWords(std::integral_constant<uint32_t, 2>());
        break;
    case 12:
        copyWords(std::integral_constant<uint32_t, 3>());
        break;
    default:
        for (uint32_t v = 0; v < vertexCount; ++v, source += sourceStride, destination += destinationStride)
            std::memcpy(destination, source, copySize);
    }
}

void CopyStridedPadded(const uint8_t* source, uint32_t sourceStride, uint8_t* destination, uint32_t destinationStride,
                       uint32_t copySize, uint32_t channelSize, uint32_t vertexCount)
{
    for (uint32_t v = 0; v < vertexCount; ++v, source += sourceStride, destination += destinationStride)
    {
        std::memcpy(destination, source, copySize);
        // Only the channel's own bytes are written, so its neighbours in the vertex survive.
        // Copying 8 bytes into a 12-byte channel zeroes the last 4. The copy size must not exceed
        // the channel size, or the unsigned difference would wrap.
        std::memset(destination + copySize, 0, channelSize - copySize);
    }
}
