#include "gfx/vulkan/VulkanTaskGeometry.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/vulkan/VulkanBuffers.h"

#include <algorithm>

namespace
{

// The smallest buffers, as the device's own dynamic geometry has them.
constexpr uint32_t kMinVertexBytes = 0x100000u;
constexpr uint32_t kMinIndexBytes = 0x10000u;
constexpr uint64_t kMaxBufferBytes = 0x40000000ull;
// The stamps of a context's chunks, apart from those of the main device's
// frames (which never reach it) and of its render frames (bit 31 set).
constexpr uint32_t kTaskStampBit = 0x40000000u;

uint64_t RoundUp(uint64_t value, uint32_t multiple)
{
    return multiple > 1 ? (value + multiple - 1) / multiple * multiple : value;
}

uint32_t NextPowerOfTwo(uint32_t value)
{
    uint64_t size = 1;
    while (size < value)
        size <<= 1;
    return uint32_t(std::min<uint64_t>(size, kMaxBufferBytes));
}

} // namespace

VulkanTaskGeometry::VulkanTaskGeometry(GraphicsDevice& device, GraphicsDevice& main) : m_Device(device), m_Main(main)
{
}

VulkanTaskGeometry::~VulkanTaskGeometry()
{
    Close();
    m_Device.DeleteBuffer(m_Vertices);
    m_Device.DeleteBuffer(m_Indices);
    m_QuadCorners.Free();
}

void VulkanTaskGeometry::BeginTask()
{
    Close();
    m_VertexEnd = 0;
    m_IndexEnd = 0;
    m_ChunkId = -1;
    m_NextId = 0;
    m_Task = kTaskStampBit | ((m_Task + 1) & (kTaskStampBit - 1));
}

void VulkanTaskGeometry::Close()
{
    if (m_Chunk.vertexLocked)
        m_Device.UnlockBuffer(m_Vertices, 0);
    if (m_Chunk.indexLocked)
        m_Device.UnlockBuffer(m_Indices, 0);
    m_Chunk.vertexLocked = false;
    m_Chunk.indexLocked = false;
    m_Chunk.open = false;
}

void* VulkanTaskGeometry::Lock(DeviceBuffer*& buffer, bool index, uint32_t end, uint32_t bytes, uint32_t alignment,
                               uint32_t& offset)
{
    if (!buffer)
        buffer = index ? m_Device.CreateIndexBuffer() : m_Device.CreateVertexBuffer();
    if (!buffer)
        return nullptr;
    uint64_t at = RoundUp(end, alignment);
    const uint64_t size = uint64_t(std::max(buffer->size, 0));
    if (at + bytes > size)
    {
        // The buffer grows into fresh memory; what earlier chunks wrote stays
        // in the memory their draws were recorded with.
        at = 0;
        if (bytes > size)
        {
            const uint32_t wanted = NextPowerOfTwo(std::max(bytes, index ? kMinIndexBytes : kMinVertexBytes));
            m_Device.UpdateBuffer(buffer, kBufferModeStreamed, 0, int32_t(wanted), nullptr, 0);
            if (uint64_t(std::max(buffer->size, 0)) < bytes)
                return nullptr;
        }
    }
    offset = uint32_t(at);
    return m_Device.LockBuffer(buffer, int32_t(offset), int32_t(bytes));
}

bool VulkanTaskGeometry::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                                  DynamicVertexChunk& chunk)
{
    Close();
    chunk.chunkId = m_NextId++;
    chunk.frameStamp = m_Task;
    chunk.vertexData = nullptr;
    chunk.indexData = nullptr;
    m_ChunkId = chunk.chunkId;
    m_Chunk = Chunk{};
    if (stride <= 0 || vertexCount <= 0 || indexCount < 0)
        return false;
    const uint64_t vertexBytes = uint64_t(stride) * uint64_t(vertexCount);
    const uint64_t indexBytes = 2ull * uint64_t(indexCount);
    if (vertexBytes > kMaxBufferBytes || indexBytes > kMaxBufferBytes)
        return false;
    m_Chunk.primitive = topology;
    m_Chunk.stride = uint32_t(stride);
    m_Chunk.vertexCount = uint32_t(vertexCount);
    m_Chunk.indexCount = uint32_t(indexCount);
    m_Chunk.indexed = indexCount > 0;
    m_Chunk.quadsPending = topology == kPrimitiveQuads && !GetGraphicsCaps().nativeQuads;

    chunk.vertexData = Lock(m_Vertices, false, m_VertexEnd, uint32_t(vertexBytes), uint32_t(stride),
                            m_Chunk.vertexOffset);
    m_Chunk.vertexLocked = chunk.vertexData != nullptr;
    if (m_Chunk.vertexLocked && m_Chunk.indexed)
    {
        if (m_Chunk.quadsPending)
        {
            if (m_QuadCorners.ResizeUninitialized(uint32_t(indexCount)))
                chunk.indexData = m_QuadCorners.data();
        }
        else
        {
            chunk.indexData = Lock(m_Indices, true, m_IndexEnd, uint32_t(indexBytes), 2, m_Chunk.indexOffset);
            m_Chunk.indexLocked = chunk.indexData != nullptr;
        }
    }
    if (!chunk.vertexData || (m_Chunk.indexed && !chunk.indexData))
    {
        Close();
        m_Chunk.vertexCount = 0;
        m_Chunk.indexCount = 0;
        chunk.vertexData = nullptr;
        chunk.indexData = nullptr;
        return false;
    }
    m_Chunk.open = true;
    return true;
}

bool VulkanTaskGeometry::IsOwnChunk(const DynamicVertexChunk& chunk) const
{
    return chunk.chunkId != -1 && chunk.chunkId == m_ChunkId && chunk.frameStamp == m_Task;
}

const DynamicChunkRecord* VulkanTaskGeometry::FindSharedChunk(const DynamicVertexChunk& chunk) const
{
    if (chunk.chunkId == -1 || (chunk.frameStamp & (kTaskStampBit | kDynamicChunkOffMainThread)) == kTaskStampBit)
        return nullptr;
    // The main device's chunks are only read here: its thread waits for the
    // tasks to end before it writes any again.
    auto* shared = dynamic_cast<const DeviceDynamicVertexBuffer*>(m_Main.PeekDynamicVertexBuffer());
    return shared && shared->IsChunkValid(chunk) ? shared->GetDynamicChunkRecord(chunk, false) : nullptr;
}

bool VulkanTaskGeometry::IsChunkValid(const DynamicVertexChunk& chunk) const
{
    return IsOwnChunk(chunk) || FindSharedChunk(chunk) != nullptr;
}

void VulkanTaskGeometry::ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount)
{
    if (!IsOwnChunk(chunk) || !m_Chunk.open)
        return;
    // Never more than was reserved.
    m_Chunk.vertexCount = std::min(uint32_t(std::max(vertexCount, 0)), m_Chunk.vertexCount);
    m_Chunk.indexCount = std::min(uint32_t(std::max(indexCount, 0)), m_Chunk.indexCount);
    Close();
    m_VertexEnd = m_Chunk.vertexOffset + m_Chunk.vertexCount * m_Chunk.stride;
    if (m_Chunk.quadsPending)
    {
        // Quads become triangles: a, b, c and a, c, d of each.
        const uint32_t corners = m_Chunk.indexed ? m_Chunk.indexCount : m_Chunk.vertexCount;
        const uint32_t quads = corners / 4;
        auto* out = quads ? static_cast<uint16_t*>(Lock(m_Indices, true, m_IndexEnd, quads * 12, 2,
                                                        m_Chunk.indexOffset))
                          : nullptr;
        if (out)
        {
            WriteQuadTriangleIndices(out, m_Chunk.indexed ? m_QuadCorners.data() : nullptr, quads);
            m_Device.UnlockBuffer(m_Indices, int32_t(quads * 12));
        }
        m_Chunk.quadCorners = out && !m_Chunk.indexed;
        m_Chunk.indexed = out != nullptr;
        m_Chunk.indexCount = out ? quads * 6 : 0;
        if (!out)
            m_Chunk.vertexCount = 0;
        m_Chunk.primitive = kPrimitiveTriangles;
        m_Chunk.quadsPending = false;
        m_QuadCorners.ResizeUninitialized(0);
    }
    if (m_Chunk.indexed)
        m_IndexEnd = m_Chunk.indexOffset + 2 * m_Chunk.indexCount;
}

void VulkanTaskGeometry::DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask,
                                   const VertexChannelLayout& layout, DeviceVertexDeclaration* declaration,
                                   const DynamicDrawRange* ranges, int32_t rangeCount)
{
    if (IsOwnChunk(chunk))
    {
        if (m_Chunk.open || m_Chunk.quadsPending)
            return;
        Draw({m_Chunk.primitive, m_Chunk.stride, m_Chunk.vertexCount, m_Chunk.indexCount, m_Chunk.vertexOffset,
              m_Chunk.indexOffset, m_Chunk.indexed, m_Chunk.quadCorners, m_Vertices, m_Indices},
             channelMask, layout, declaration, ranges, rangeCount);
        return;
    }
    const DynamicChunkRecord* record = FindSharedChunk(chunk);
    if (!record)
        return;
    Draw({record->primitive, record->stride, record->vertexCount, record->indexCount, record->vertexByteOffset,
          record->indexByteOffset, record->hasIndices != 0, record->quadCorners != 0, record->vertexBuffer,
          record->indexBuffer},
         channelMask, layout, declaration, ranges, rangeCount);
}

void VulkanTaskGeometry::Draw(const Drawn& part, uint32_t channelMask, const VertexChannelLayout& layout,
                              DeviceVertexDeclaration* declaration, const DynamicDrawRange* ranges,
                              int32_t rangeCount)
{
    if (!part.vertices || part.vertexCount == 0 || (part.indexed && part.indexCount == 0))
        return;
    const bool indexed = part.indexed && part.indices;
    const DynamicDrawRange whole = {int32_t(part.stride), 0, int32_t(part.vertexCount), 0,
                                    int32_t(part.indexCount)};
    if (!ranges || rangeCount <= 0)
    {
        ranges = &whole;
        rangeCount = 1;
    }
    DeviceDrawRangeScratch scratch(rangeCount);
    DeviceDrawRange* drawn = scratch.data();
    if (!drawn)
        return;
    const int64_t stride = ranges[0].stride > 0 ? ranges[0].stride : int64_t(part.stride);
    const int64_t chunkFirst = int64_t(part.vertexOffset) / std::max<int64_t>(stride, 1);
    for (int32_t i = 0; i < rangeCount; ++i)
    {
        const DynamicDrawRange& range = ranges[i];
        DeviceDrawRange& out = drawn[i];
        out = {part.primitive, 0, 0, 0, 0, range.vertexCount, 0, 0};
        // Byte offsets become vertex numbers, rounded up.
        const int64_t firstVertex =
            stride > 0 ? (int64_t(part.vertexOffset) + range.vertexByteOffset + stride - 1) / stride : 0;
        const int64_t written = int64_t(part.vertexCount) - (firstVertex - chunkFirst);
        if (indexed && part.quadCorners && range.indexCount == 0 && range.indexByteOffset == 0)
        {
            // A vertex range of a quad chunk: its whole quads, through the
            // corner indices from the range's first vertex.
            const int64_t quads = std::min<int64_t>(range.vertexCount, written) / 4;
            if (quads <= 0)
            {
                out = {};
                continue;
            }
            out.firstIndex = int32_t(part.indexOffset);
            out.indexCount = int32_t(quads * 6);
            out.baseVertex = int32_t(firstVertex);
            out.firstVertex = int32_t(firstVertex);
            out.vertexCount = int32_t(quads * 4);
        }
        else if (indexed)
        {
            out.firstIndex = int32_t(int64_t(range.indexByteOffset) + part.indexOffset);
            out.indexCount = range.indexCount;
            out.baseVertex = int32_t(firstVertex);
        }
        else
        {
            // Only what was written draws.
            out.firstVertex = int32_t(firstVertex);
            out.vertexCount = int32_t(std::max<int64_t>(0, std::min<int64_t>(range.vertexCount, written)));
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < rangeCount; ++i)
        if (drawn[i].vertexCount > 0)
            drawn[kept++] = drawn[i];
    if (kept == 0)
        return;
    // The channels the draw asks for and the chunk lacks read the context's
    // default streams, as long as the furthest vertex a range reaches.
    int64_t vertexEnd = 0;
    for (int32_t i = 0; i < kept; ++i)
        vertexEnd = std::max<int64_t>(vertexEnd, int64_t(drawn[i].baseVertex) + drawn[i].firstVertex +
                                                     drawn[i].vertexCount);
    // A declaration begins with its channel layout.
    VertexChannelLayout channels =
        declaration ? *reinterpret_cast<const VertexChannelLayout*>(declaration) : layout;
    constexpr int32_t kMaxStreams = 3;
    DeviceBuffer* buffers[kMaxStreams + 1] = {part.vertices};
    DeviceVertexStream streams[kMaxStreams + 1] = {{0, int32_t(stride)}};
    int32_t count = AddDefaultChannelStreams(m_Device, channels, buffers, streams, 1, kMaxStreams,
                                             int32_t(std::min<int64_t>(vertexEnd, INT32_MAX)), channelMask);
    if (indexed)
    {
        buffers[count] = part.indices;
        streams[count++] = {0, 0};
    }
    m_Device.DrawBuffers(buffers, count, streams, kept, drawn, &channels, 0);
}
