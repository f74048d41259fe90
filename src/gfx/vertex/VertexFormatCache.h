#pragma once

#include "core/containers/StringArray.h"
#include "core/threads/ReadWriteLock.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/VertexFormat.h"

#include <cstdint>
#include <cstring>
#include <map>

// Layouts in the order of a memory comparison of their 32 bytes.
struct VertexLayoutLess
{
    bool operator()(const VertexChannelLayout& a, const VertexChannelLayout& b) const
    {
        return std::memcmp(&a, &b, sizeof(VertexChannelLayout)) < 0;
    }
};

// The one shared VertexFormat of every distinct layout, alive until shutdown.
// Any thread may ask for a format (draw jobs build dynamic batches); once
// made, a format may be used from any thread.
class VertexFormatCache
{
public:
    // Null while no cache exists.
    static VertexFormatCache* Get();
    // Makes the cache unless it exists.
    static void Create();
    // Destroys every format and the cache, once every user is gone.
    static void Destroy();

    // The layout's format, made on a miss with the next id (1, 2, ...). Absent
    // channels must be all zero: equal bytes are equal layouts.
    VertexFormat* GetVertexFormat(const VertexChannelLayout& layout);
    uint32_t GetFormatCount() const;

private:
    using FormatMap = std::map<VertexChannelLayout, VertexFormat, VertexLayoutLess,
                               StandardAllocator<std::pair<const VertexChannelLayout, VertexFormat>,
                                                 kVertexFormatCategory>>;
    mutable ReadWriteLock m_Lock;
    FormatMap m_Formats;
    uint32_t m_NextId = 0;
};

// The cache, made on first use.
VertexFormatCache& GetVertexFormatCache();

// A format known by its channels before any graphics exist: constructed
// statically by the code that draws with it, resolved once the device exists.
class StaticVertexFormatHandle
{
public:
    explicit StaticVertexFormatHandle(uint32_t channelMask);
    StaticVertexFormatHandle(const StaticVertexFormatHandle&) = delete;
    StaticVertexFormatHandle& operator=(const StaticVertexFormatHandle&) = delete;

    uint32_t GetChannelMask() const { return m_ChannelMask; }
    // Null until ResolveStaticVertexFormats ran.
    VertexFormat* GetFormat() const { return m_Format; }
    void SetFormat(VertexFormat* format) { m_Format = format; }

private:
    uint32_t m_ChannelMask;
    VertexFormat* m_Format = nullptr;
};

// The list of static handles has this many places; one more is a build mistake,
// reported as a fatal start-up error.
constexpr uint32_t kMaxStaticVertexFormatHandles = 20;
void RegisterStaticVertexFormatHandle(StaticVertexFormatHandle* handle);
uint32_t GetStaticVertexFormatHandleCount();
// For tests: forgets the registered handles.
void ClearStaticVertexFormatHandlesForTesting();
// Every registered handle, in registration order, gets the format of its mask
// laid out in one stream with DefaultChannelFormats.
void ResolveStaticVertexFormats();

// The buffers of one draw: the index buffer, the streams (the mesh's own first,
// then those of an additional-streams mesh, then default streams) and the
// device declaration. Room for the most a draw can fill it with: four streams
// of each mesh and the two default slots.
constexpr int kMaxDrawBufferStreams = 10;
struct DrawBufferSet
{
    DeviceBuffer* indexBuffer;
    uint8_t streamCount;
    VertexBufferStream streams[kMaxDrawBufferStreams];
    DeviceVertexDeclaration* declaration;
};

// Appends the device's default streams for the channels the device requires,
// the draw requests and the mesh lacks, numbered as the declarations number
// them (the first channel of each slot takes the next stream). A full set takes
// no more streams.
void BindDefaultStreams(GraphicsDevice& device, DrawBufferSet& set, int32_t vertexCount, uint32_t requestedMask,
                        uint32_t presentMask);
// The vertex count is the range's base vertex + first vertex + vertex count.
void BindDefaultStreamsForRange(GraphicsDevice& device, DrawBufferSet& set, const DeviceDrawRange& range,
                                uint32_t requestedMask, uint32_t presentMask);
