#include "gfx/device/GenericDynamicVertexBuffer.h"

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"

GenericDynamicVertexBuffer::GenericDynamicVertexBuffer(GraphicsDevice& device) : m_Device(device) {}

GenericDynamicVertexBuffer::~GenericDynamicVertexBuffer()
{
    if (m_DeviceBuffer)
        m_Device.DeleteBuffer(m_DeviceBuffer);
    if (m_IndexBuffer)
        m_Device.DeleteBuffer(m_IndexBuffer);
    FreeTagged(m_Block, kGraphicsDeviceCategory);
}

bool GenericDynamicVertexBuffer::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                                          DynamicVertexChunk& out)
{
    if (m_Locked || stride <= 0 || vertexCount < 0 || indexCount < 0)
        return false;
    const uint64_t vertexBytes = uint64_t(stride) * uint64_t(vertexCount);
    const uint64_t bytes = vertexBytes + uint64_t(indexCount) * 2u;
    if (bytes > 0x7FFFFFFFu)
        return false;
    if (bytes > m_BlockSize)
    {
        auto* block = static_cast<uint8_t*>(
            AllocateTagged(uint32_t(bytes), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!block)
            return false;
        FreeTagged(m_Block, kGraphicsDeviceCategory);
        m_Block = block;
        m_BlockSize = uint32_t(bytes);
    }
    m_Locked = true;
    m_Stride = stride;
    m_Topology = topology;
    m_IndexCapacity = indexCount;
    out.vertexData = m_Block;
    out.indexData = indexCount ? m_Block + vertexBytes : nullptr;
    out.chunkId = m_NextChunkId++;
    out.frameStamp = 0;
    return true;
}

bool GenericDynamicVertexBuffer::IsChunkValid(const DynamicVertexChunk& chunk) const
{
    return chunk.chunkId >= 0 && chunk.chunkId == m_NextChunkId - 1;
}

void GenericDynamicVertexBuffer::ReleaseChunk(const DynamicVertexChunk&, int32_t vertexCount, int32_t indexCount)
{
    m_Locked = false;
    m_VertexCount = vertexCount;
    m_IndexCount = indexCount < 0 ? 0 : (indexCount > m_IndexCapacity ? m_IndexCapacity : indexCount);
}

namespace
{

// Byte offsets into the chunk become vertex numbers, rounded up.
int32_t VertexOfByteOffset(int32_t byteOffset, int32_t stride)
{
    return stride > 0 && byteOffset > 0 ? int32_t((int64_t(byteOffset) + stride - 1) / stride) : 0;
}

} // namespace

void GenericDynamicVertexBuffer::DrawChunk(const DynamicVertexChunk& chunk, uint32_t, const VertexChannelLayout& layout,
                                           DeviceVertexDeclaration*, const DynamicDrawRange* ranges, int32_t rangeCount)
{
    if (!IsChunkValid(chunk) || m_VertexCount <= 0)
        return;
    const bool indexed = chunk.indexData != nullptr;
    if (indexed && m_IndexCount == 0)
        return;
    if (!m_DeviceBuffer)
        m_DeviceBuffer = m_Device.CreateVertexBuffer();
    if (indexed && !m_IndexBuffer)
        m_IndexBuffer = m_Device.CreateIndexBuffer();
    if (!m_DeviceBuffer || (indexed && !m_IndexBuffer))
        return;
    m_Device.UpdateBuffer(m_DeviceBuffer, 2, 0, m_Stride * m_VertexCount, chunk.vertexData, 0);
    if (indexed)
        m_Device.UpdateBuffer(m_IndexBuffer, 2, 0, m_IndexCount * 2, chunk.indexData, 0);

    const DynamicDrawRange whole = {m_Stride, 0, m_VertexCount, 0, m_IndexCount};
    if (!ranges || rangeCount <= 0)
    {
        ranges = &whole;
        rangeCount = 1;
    }
    // Small batches stay on the stack.
    constexpr int32_t kLocalRanges = 2000 / int32_t(sizeof(DeviceDrawRange));
    DeviceDrawRange local[kLocalRanges];
    DeviceDrawRange* drawn = local;
    if (rangeCount > kLocalRanges)
    {
        drawn = static_cast<DeviceDrawRange*>(AllocateTagged(uint32_t(rangeCount) * uint32_t(sizeof(DeviceDrawRange)),
                                                             MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        if (!drawn)
            return;
    }
    for (int32_t i = 0; i < rangeCount; ++i)
    {
        const DynamicDrawRange& range = ranges[i];
        const int32_t stride = range.stride > 0 ? range.stride : m_Stride;
        const int32_t first = VertexOfByteOffset(range.vertexByteOffset, stride);
        if (indexed)
            drawn[i] = {m_Topology, range.indexByteOffset, range.indexCount, first, 0, range.vertexCount, 0, 0};
        else
            drawn[i] = {m_Topology, 0, 0, 0, first, range.vertexCount, 0, 0};
    }
    DeviceBuffer* buffers[2] = {m_DeviceBuffer, m_IndexBuffer};
    const DeviceVertexStream streams[2] = {{0, m_Stride}, {0, 0}};
    m_Device.DrawBuffers(buffers, indexed ? 2 : 1, streams, rangeCount, drawn, &layout, 0);
    if (drawn != local)
        FreeTagged(drawn, MemoryCategory::Temporary);
    ++m_DrawCount;
}
