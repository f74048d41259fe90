#pragma once

#include "core/log/LogMessage.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/vertex/VertexLayouts.h"
#include "object/serialize/TransferTypeNames.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// Vertex bytes and their buffers.
constexpr MemoryCategory kVertexDataCategory = MemoryCategory(14);
// Every buffer has this many zero bytes after the data, so that vector loads at
// the end of the last stream stay inside the allocation.
constexpr uint32_t kVertexDataPadding = 16;
constexpr uint32_t kVertexDataAlignment = 32;
constexpr int kVertexStreamCount = 4;
// Layouts larger than this are refused (32-bit sizes everywhere else).
constexpr uint64_t kMaxVertexDataSize = 0x7FFFFF00u;

// The stored names of the vertex data record, shared with the sample-project
// generator.
inline constexpr const char* kVertexDataTypeName = "VertexData";
inline constexpr const char* kVertexDataChannelMaskName = "m_CurrentChannels";
inline constexpr const char* kVertexDataVertexCountName = "m_VertexCount";
inline constexpr const char* kVertexDataChannelsName = "m_Channels";
inline constexpr const char* kVertexDataBytesName = "m_DataSize";
inline constexpr const char* kChannelInfoTypeName = "ChannelInfo";
inline constexpr const char* kChannelInfoFieldNames[4] = {"stream", "offset", "format", "dimension"};

// Source lines of the read's messages.
constexpr int kVertexDataBadChannelTableLine = 211;
constexpr int kVertexDataShortDataLine = 212;

// One stream inside the vertex buffer.
struct VertexStreamInfo
{
    uint32_t channelMask;
    uint32_t offset;
    uint8_t reserved[2];
    uint8_t stride;
    uint8_t reserved2;
};

// Every per-vertex channel of a mesh, in up to four streams inside one buffer.
// Streams hold their channels in channel order; a stream that holds channels
// starts at the end of the previous one rounded up to 16.
class VertexData
{
public:
    using Channel = VertexChannelLayout::Channel;

    VertexData() = default;
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;
    ~VertexData() { Free(); }

    uint32_t GetChannelMask() const { return m_ChannelMask; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetDataSize() const { return m_DataSize; }
    uint32_t GetTotalStride() const { return m_TotalStride; }
    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    bool HasAlignedTexCoords() const { return m_AlignedTexCoords != 0; }
    const VertexChannelLayout& GetChannels() const { return m_Channels; }
    const Channel& GetChannel(int channel) const { return m_Channels.channels[channel]; }
    const VertexStreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    const VertexStreamInfo* GetStreams() const { return m_Streams; }
    bool HasChannel(int channel) const { return m_Channels.channels[channel].dimension != 0; }
    // Bytes per vertex of the channel's stream.
    uint32_t GetChannelStride(int channel) const { return m_Streams[m_Channels.channels[channel].stream].stride; }
    // {data + stream offset + channel offset + vertex x stride, stride}; {null, 1}
    // without a buffer or for an absent channel.
    struct StridedPointer
    {
        uint8_t* pointer;
        uint32_t stride;
    };
    StridedPointer GetChannelPointer(int channel, uint32_t vertex = 0) const;

    // The layout of n vertices: channels add OR (current AND NOT remove), each
    // stream holding the channels of its mask; added channels take their format
    // word from the table, kept ones keep theirs. False (and an empty layout)
    // when it would not fit kMaxVertexDataSize. The buffer is not touched.
    bool ComputeLayout(uint32_t vertexCount, uint32_t add, uint32_t remove, const uint32_t streamMasks[4],
                       const uint16_t formats[kVertexChannelCount]);
    // ComputeLayout, keeping the data: the same channels and streams resize in
    // place (new bytes zero), anything else converts the shared channels of
    // min(old, new) vertices into a new buffer.
    void ChangeLayout(uint32_t vertexCount, uint32_t add, uint32_t remove, const uint32_t streamMasks[4],
                      const uint16_t formats[kVertexChannelCount]);
    // This becomes a copy of other restricted to the mask, in other's streams.
    void CopyConstruct(const VertexData& other, uint32_t channelMask);
    // The source's channels of the mask converted into the destination's layout.
    static void CopyChannelsFrom(uint32_t vertexCount, uint32_t channelMask, const VertexData& source,
                                 VertexData& destination);
    // A view of caller memory holding one channel in stream 0; it never frees it.
    void InitSingleChannel(void* memory, uint32_t vertexCount, int channel, uint16_t formatWord);

    void GetChannelFormats(uint16_t out[kVertexChannelCount]) const;
    void GetStreamMasks(uint32_t out[4]) const;
    // Colour bytes become 0xFF (opaque white), every other channel 0.
    void ClearChannels(uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask);
    // Reverses the bytes of every Float32 and Float16 component.
    void SwapByteOrder();
    void Free();
    void Swap(VertexData& other);

    // The stored form, every pass.
    template <class Pass> void Transfer(Pass& pass, const char* name);

private:
    // The buffer for size bytes and the spare ones; all of it zeroed, or only
    // the spare bytes when the caller writes every data byte.
    bool AllocateZeroed(uint64_t size, bool zeroData = true);
    void RecomputeAlignedFlag();
    // The read's interpretation of a stored channel table.
    template <class Pass> void TransferReadBody(Pass& pass, uint32_t mask, uint32_t count);
    void AdoptStoredChannels(uint32_t storedMask, uint32_t vertexCount, const Channel* entries, uint32_t entryCount);
    // The stored count is only a claim: a vertex is kept when every stream holds
    // its bytes where the stored layout puts them (none without a channel), so a
    // vast count over a few bytes neither allocates its layout nor writes back
    // more than was read.
    uint32_t CountStoredVertices(uint32_t storedBytes) const;
    bool AllocateForRead(uint32_t storedBytes);
    // The layout of the held vertices, the streams' bytes moved into it.
    void KeepStoredVertices(uint32_t held);

    VertexChannelLayout m_Channels = {};
    VertexStreamInfo m_Streams[kVertexStreamCount] = {};
    uint32_t m_TotalStride = 0;
    uint8_t* m_Data = nullptr;
    uint32_t m_ChannelMask = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_DataSize = 0;
    uint32_t m_AlignedTexCoords = 1;
    bool m_OwnsData = true;
};

// Channel conversion between two layouts, for the channels of the mask.
void ConvertVertexChannels(const VertexChannelLayout& destinationChannels, uint32_t vertexCount, uint32_t channelMask,
                           const VertexStreamInfo* sourceStreams, const VertexChannelLayout& sourceChannels,
                           const uint8_t* sourceData, const VertexStreamInfo* destinationStreams,
                           uint8_t* destinationData);
// copySize bytes per vertex; 4, 8 and 12 bytes as whole words.
void CopyStridedComponents(const uint8_t* source, uint32_t sourceStride, uint8_t* destination,
                           uint32_t destinationStride, uint32_t copySize, uint32_t vertexCount);
// copySize bytes per vertex, the rest of the destination's channelSize zeroed.
void CopyStridedPadded(const uint8_t* source, uint32_t sourceStride, uint8_t* destination, uint32_t destinationStride,
                       uint32_t copySize, uint32_t channelSize, uint32_t vertexCount);
// The first min(dimensions) components converted per vertex; missing ones 0,
// component 3 the fill value. Pairs without a conversion (Float16 with the 8-bit
// formats, UNorm8 with SNorm8) leave the destination as it was; answers whether
// it converted.
bool ConvertComponents(const uint8_t* source, uint8_t sourceFormat, uint32_t sourceDimension, uint32_t sourceStride,
                       uint8_t* destination, uint8_t destinationFormat, uint32_t destinationDimension,
                       uint32_t destinationStride, uint32_t vertexCount, float fill);

// The factor between a signed byte and -1..1.
constexpr float kSNorm8Scale = 127.0f;
// Half precision by a table on the exponent: surplus mantissa bits dropped, the
// sign kept; zero, subnormals, infinity and NaN as the table maps them.
uint16_t FloatToHalfTruncated(float value);
// Exact for every half value.
float HalfToFloatExact(uint16_t half);
// Whole runs, for the kernels and the benchmarks.
void FloatsToHalves(const float* source, uint16_t* destination, uint32_t count);
void HalvesToFloats(const uint16_t* source, float* destination, uint32_t count);

// ---- the stored form ---------------------------------------------------------------------------------

template <class Pass> void TransferChannelInfo(Pass& pass, VertexChannelLayout::Channel& channel)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kChannelInfoTypeName, &channel, 0))
        return;
    pass.TransferScalar(channel.stream, kChannelInfoFieldNames[0], kUInt8TypeName, 0);
    pass.TransferScalar(channel.offset, kChannelInfoFieldNames[1], kUInt8TypeName, 0);
    pass.TransferScalar(channel.format, kChannelInfoFieldNames[2], kUInt8TypeName, 0);
    pass.TransferScalar(channel.dimension, kChannelInfoFieldNames[3], kUInt8TypeName, 0);
    pass.EndComposite();
}

template <class Pass> void VertexData::Transfer(Pass& pass, const char* name)
{
    // No references inside.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        if (!pass.BeginComposite(name, kVertexDataTypeName, this, 0))
            return;
        uint32_t mask = m_ChannelMask;
        uint32_t count = m_VertexCount;
        pass.TransferScalar(mask, kVertexDataChannelMaskName, kUInt32TypeName, 0x1);
        pass.TransferScalar(count, kVertexDataVertexCountName, kUInt32TypeName, 0x1);
        if constexpr (PassTraits<Pass>::kReads)
            TransferReadBody(pass, mask, count);
        else
        {
            // The writer always stores the eight entries.
            uint32_t entries = kVertexChannelCount;
            if (pass.BeginArrayField(kVertexDataChannelsName, kVectorTypeName, entries, &m_Channels, 4, 0x1))
            {
                if constexpr (PassTraits<Pass>::kDescribesLayout)
                {
                    Channel element = {};
                    TransferChannelInfo(pass, element);
                }
                else
                {
                    for (Channel& channel : m_Channels.channels)
                        TransferChannelInfo(pass, channel);
                }
                pass.EndArrayField();
            }
            uint32_t bytes = m_Data ? m_DataSize : 0;
            pass.TransferRawDataSize(bytes, kVertexDataBytesName, 0);
            pass.TransferRawDataBytes(bytes, m_Data);
        }
        pass.EndComposite();
    }
}

template <class Pass> void VertexData::TransferReadBody(Pass& pass, uint32_t mask, uint32_t count)
{
    // At most the eight entries are kept; a longer table is refused anyway.
    Channel entries[kVertexChannelCount] = {};
    uint32_t entryCount = 0;
    if (pass.BeginArrayField(kVertexDataChannelsName, kVectorTypeName, entryCount, &m_Channels, 4, 0x1))
    {
        for (uint32_t i = 0; i < entryCount; ++i)
        {
            Channel scratch = {};
            TransferChannelInfo(pass, i < kVertexChannelCount ? entries[i] : scratch);
        }
        pass.EndArrayField();
    }
    AdoptStoredChannels(mask, count, entries, entryCount);

    uint32_t bytes = 0;
    pass.TransferRawDataSize(bytes, kVertexDataBytesName, 0);
    Free();
    bool read = true;
    // The layout-tree reader has no data to read when the stored field is missing.
    if constexpr (PassTraits<Pass>::kReadsByName)
        read = bytes != 0;
    uint32_t held = CountStoredVertices(bytes);
    if (read && !AllocateForRead(bytes))
        held = 0;
    pass.TransferRawDataBytes(bytes, m_Data);
    KeepStoredVertices(held);
}
