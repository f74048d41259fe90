#include "gfx/device/GenericDynamicVertexBuffer.h"

#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"

GenericDynamicVertexBuffer::GenericDynamicVertexBuffer(GraphicsDevice& device) : m_Device(device) {}

GenericDynamicVertexBuffer::~GenericDynamicVertexBuffer()
{
    if (m_DeviceBuffer)
        m_Device.DeleteBuffer(m_DeviceBuffer);
    FreeTagged(m_Block, kGraphicsDeviceCategory);
}

bool GenericDynamicVertexBuffer::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t,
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

void GenericDynamicVertexBuffer::DrawChunk(const DynamicVertexChunk& chunk, uint32_t, const VertexChannelLayout& layout,
                                           DeviceVertexDeclaration*, int32_t, int32_t)
{
    if (!IsChunkValid(chunk) || m_VertexCount <= 0)
        return;
    if (!m_DeviceBuffer)
        m_DeviceBuffer = m_Device.CreateVertexBuffer();
    if (!m_DeviceBuffer)
        return;
    m_Device.UpdateBuffer(m_DeviceBuffer, 2, 0, m_Stride * m_VertexCount, chunk.vertexData, 0);
    m_Device.DrawBuffers(&m_DeviceBuffer, 1, nullptr, 0, nullptr, &layout, 0);
    ++m_DrawCount;
}
