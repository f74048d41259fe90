#include "gfx/device/GenericDynamicVertexBuffer.h"

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"

#include <algorithm>
#include <vector>

GenericDynamicVertexBuffer::GenericDynamicVertexBuffer(GraphicsDevice& device) : m_Device(device) {}

GenericDynamicVertexBuffer::~GenericDynamicVertexBuffer()
{
    if (m_DeviceBuffer)
        m_Device.DeleteBuffer(m_DeviceBuffer);
    if (m_QuadIndexBuffer)
        m_Device.DeleteBuffer(m_QuadIndexBuffer);
    FreeTagged(m_Block, kGraphicsDeviceCategory);
}

bool GenericDynamicVertexBuffer::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount,
                                          int32_t topology, DynamicVertexChunk& out)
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

void GenericDynamicVertexBuffer::ReleaseChunk(const DynamicVertexChunk&, int32_t vertexCount, int32_t)
{
    m_Locked = false;
    m_VertexCount = vertexCount;
}

bool GenericDynamicVertexBuffer::UploadChunk(const DynamicVertexChunk& chunk)
{
    if (!m_DeviceBuffer)
        m_DeviceBuffer = m_Device.CreateVertexBuffer();
    if (!m_DeviceBuffer)
        return false;
    m_Device.UpdateBuffer(m_DeviceBuffer, 2, 0, m_Stride * m_VertexCount, chunk.vertexData, 0);
    m_UploadedChunkId = chunk.chunkId;
    return true;
}

bool GenericDynamicVertexBuffer::EnsureQuadIndices(int32_t quadCount)
{
    if (quadCount <= m_QuadIndexCapacity && m_QuadIndexBuffer)
        return true;
    // 16-bit indices reach 16 384 quads.
    if (quadCount > 0x10000 / 4)
        return false;
    if (!m_QuadIndexBuffer)
        m_QuadIndexBuffer = m_Device.CreateIndexBuffer();
    if (!m_QuadIndexBuffer)
        return false;
    const int32_t capacity = std::min(std::max(quadCount, m_QuadIndexCapacity * 2), 0x10000 / 4);
    std::vector<uint16_t> indices(size_t(capacity) * 6);
    for (int32_t q = 0; q < capacity; ++q)
    {
        const uint16_t a = uint16_t(q * 4);
        const uint16_t corners[6] = {a, uint16_t(a + 1), uint16_t(a + 2),
                                     a, uint16_t(a + 2), uint16_t(a + 3)};
        std::copy(corners, corners + 6, indices.begin() + q * 6);
    }
    m_Device.UpdateBuffer(m_QuadIndexBuffer, 1, 0, int32_t(indices.size() * 2), indices.data(), 0);
    m_QuadIndexCapacity = capacity;
    return true;
}

void GenericDynamicVertexBuffer::DrawChunk(const DynamicVertexChunk& chunk, uint32_t,
                                           const VertexChannelLayout& layout, DeviceVertexDeclaration*,
                                           int32_t firstVertexByte, int32_t vertexCount)
{
    if (!IsChunkValid(chunk) || m_VertexCount <= 0)
        return;
    if (vertexCount <= 0)
    {
        if (!UploadChunk(chunk))
            return;
        m_Device.DrawBuffers(&m_DeviceBuffer, 1, nullptr, 0, nullptr, &layout, 0);
        ++m_DrawCount;
        return;
    }
    // A part: from the byte offset (rounded up to a whole vertex), within what was written.
    const int32_t first = firstVertexByte > 0 ? (firstVertexByte + m_Stride - 1) / m_Stride : 0;
    const int32_t count = std::min(vertexCount, m_VertexCount - first);
    if (count <= 0)
        return;
    if (m_UploadedChunkId != chunk.chunkId && !UploadChunk(chunk))
        return;
    DeviceDrawRange range = {m_Topology, 0, 0, first, first, count, 0, 0};
    DeviceBuffer* buffers[2] = {m_DeviceBuffer, nullptr};
    int32_t bufferCount = 1;
    if (m_Topology == kPrimitiveQuads)
    {
        if (count < 4 || !EnsureQuadIndices(count / 4))
            return;
        range.topology = kPrimitiveTriangles;
        range.indexCount = count / 4 * 6;
        buffers[bufferCount++] = m_QuadIndexBuffer;
    }
    const DeviceVertexStream streams[2] = {{0, m_Stride}, {0, 0}};
    m_Device.DrawBuffers(buffers, bufferCount, streams, 1, &range, &layout, 0);
    ++m_DrawCount;
}
