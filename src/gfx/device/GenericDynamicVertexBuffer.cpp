/*
 * Hands out vertex and 16-bit index memory, takes it back with the counts that are to be drawn,
 * and copies it to device buffers at the first draw. The calls go in that order: GetChunk sets the
 * lock, ReleaseChunk lifts it and fixes the counts, and DrawChunk works from those counts. Chunk
 * ids tie the steps together: just the newest id can be drawn, and the last uploaded id tells
 * whether the device already has the data.
 */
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
    if (m_IndexBuffer)
        m_Device.DeleteBuffer(m_IndexBuffer);
    if (m_QuadIndexBuffer)
        m_Device.DeleteBuffer(m_QuadIndexBuffer);
    FreeTagged(m_Block, kGraphicsDeviceCategory);
}

bool GenericDynamicVertexBuffer::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                                          DynamicVertexChunk& out)
{
    // A chunk must be released before the next one is asked for. Zero counts are allowed, a zero
    // stride is not.
    if (m_Locked || stride <= 0 || vertexCount < 0 || indexCount < 0)
        return false;
    const uint64_t vertexBytes = uint64_t(stride) * uint64_t(vertexCount);
    // Indices sit straight after the vertices, two bytes each: stride 32 with 100 vertices and 60
    // indices takes 3200 + 120 = 3320 bytes. The 64-bit arithmetic keeps large counts from
    // wrapping before the limit is tested.
    const uint64_t bytes = vertexBytes + uint64_t(indexCount) * 2u;
    if (bytes > 0x7FFFFFFFu)
        return false;
    if (bytes > m_BlockSize)
    {
        auto* block = static_cast<uint8_t*>(
            AllocateTagged(uint32_t(bytes), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!block)
            return false;
        // The old block goes only once the new one exists, so a failed allocation leaves the
        // previous chunk intact and still valid.
        FreeTagged(m_Block, kGraphicsDeviceCategory);
        m_Block = block;
        m_BlockSize = uint32_t(bytes);
    }
    m_Locked = true;
    m_Stride = stride;
    m_Topology = topology;
    m_IndexCapacity = indexCount;
    out.vertexData = m_Block;
    // DrawChunk later takes a null indexData as the sign of a chunk without indices.
    out.indexData = indexCount ? m_Block + vertexBytes : nullptr;
    out.chunkId = m_NextChunkId++;
    out.frameStamp = 0;
    return true;
}

bool GenericDynamicVertexBuffer::IsChunkValid(const DynamicVertexChunk& chunk) const
{
    // A new chunk makes the earlier ones invalid, because they share the block: after ids 0, 1 and
    // 2 the next is 3, and just 2 passes.
    return chunk.chunkId >= 0 && chunk.chunkId == m_NextChunkId - 1;
}

void GenericDynamicVertexBuffer::ReleaseChunk(const DynamicVertexChunk&, int32_t vertexCount, int32_t indexCount)
{
    m_Locked = false;
    m_VertexCount = vertexCount;
    // Held to what GetChunk reserved: 60 asked for and 100 reported gives 60.
    m_IndexCount = indexCount < 0 ? 0 : (indexCount > m_IndexCapacity ? m_IndexCapacity : indexCount);
}

namespace
{

// Byte offsets into the chunk become vertex numbers, rounded up.
int32_t VertexOfByteOffset(int32_t byteOffset, int32_t stride)
{
    // Offset 100 with stride 32 gives (100 + 31) / 32 = 4, the vertex at byte 128. The sum is made
    // in 64 bits so that an offset near the int32_t limit does not overflow.
    return stride > 0 && byteOffset > 0 ? int32_t((int64_t(byteOffset) + stride - 1) / stride) : 0;
}

} // namespace

bool GenericDynamicVertexBuffer::UploadChunk(const DynamicVertexChunk& chunk, bool indexed)
{
    // Chunk ids start at 0 and the uploaded id at -1, so the first chunk is not mistaken for
    // uploaded. Writes made to a chunk after its first upload do not reach the device.
    if (m_UploadedChunkId == chunk.chunkId)
        return true;
    if (!m_DeviceBuffer)
        m_DeviceBuffer = m_Device.CreateVertexBuffer();
    if (indexed && !m_IndexBuffer)
        m_IndexBuffer = m_Device.CreateIndexBuffer();
    if (!m_DeviceBuffer || (indexed && !m_IndexBuffer))
        return false;
    m_Device.UpdateBuffer(m_DeviceBuffer, 2, 0, m_Stride * m_VertexCount, chunk.vertexData, 0);
    if (indexed)
        m_Device.UpdateBuffer(m_IndexBuffer, 2, 0, m_IndexCount * 2, chunk.indexData, 0);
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
    // Doubling keeps slowly rising requests from rebuilding the buffer each time: capacity 100 and
    // a request for 150 give 200 quads, or 1200 indices. At the cap the highest corner is 65 535,
    // the last that 16 bits can name.
    const int32_t capacity = std::min(std::max(quadCount, m_QuadIndexCapacity * 2), 0x10000 / 4);
    std::vector<uint16_t> indices(size_t(capacity) * 6);
    WriteQuadTriangleIndices(indices.data(), nullptr, uint32_t(capacity));
    m_Device.UpdateBuffer(m_QuadIndexBuffer, 1, 0, int32_t(indices.size() * 2), indices.data(), 0);
    m_QuadIndexCapacity = capacity;
    return true;
}

void GenericDynamicVertexBuffer::DrawChunk(const DynamicVertexChunk& chunk, uint32_t, const VertexChannelLayout& layout,
                                           DeviceVertexDeclaration*, const DynamicDrawRange* ranges, int32_t rangeCount)
{
    if (!IsChunkValid(chunk) || m_VertexCount <= 0)
        return;
    const bool indexed = chunk.indexData != nullptr;
    if (indexed && m_IndexCount == 0)
        return;
    // Devices draw no quads: a chunk of them without indices of its own goes
    // through the shared quad-corner indices, each range from its base vertex.
    const bool quads = !indexed && m_Topology == kPrimitiveQuads;
    if (!UploadChunk(chunk, indexed))
        return;

    const DynamicDrawRange whole = {m_Stride, 0, m_VertexCount, 0, m_IndexCount};
    if (!ranges || rangeCount <= 0)
    {
        ranges = &whole;
        rangeCount = 1;
    }
    // One entry per range is enough room, since a range adds one entry or none.
    DeviceDrawRangeScratch scratch(rangeCount);
    DeviceDrawRange* drawn = scratch.data();
    if (!drawn)
        return;
    int32_t drawnCount = 0;
    int32_t largestQuadCount = 0;
    for (int32_t i = 0; i < rangeCount; ++i)
    {
        const DynamicDrawRange& range = ranges[i];
        const int32_t stride = range.stride > 0 ? range.stride : m_Stride;
        const int32_t first = VertexOfByteOffset(range.vertexByteOffset, stride);
        if (indexed)
        {
            drawn[drawnCount++] = {m_Topology, range.indexByteOffset, range.indexCount, first, 0, range.vertexCount, 0, 0};
            continue;
        }
        // Only what was written draws.
        const int32_t count = std::min(range.vertexCount, m_VertexCount - first);
        // A range that starts at or past the last written vertex comes out as zero or negative
        // here.
        if (count <= 0)
            continue;
        if (quads)
        {
            // Ten vertices make two quads, drawn as 12 indices over 8 vertices; the two left over
            // are dropped.
            const int32_t quadCount = count / 4;
            if (quadCount == 0)
                continue;
            // Ranges all read the corner indices from the start of the buffer, so it has to cover
            // the largest range, not the sum of them.
            largestQuadCount = std::max(largestQuadCount, quadCount);
            drawn[drawnCount++] = {kPrimitiveTriangles, 0, quadCount * 6, first, first, quadCount * 4, 0, 0};
        }
        else
            drawn[drawnCount++] = {m_Topology, 0, 0, 0, first, count, 0, 0};
    }
    if (drawnCount > 0 && (!quads || EnsureQuadIndices(largestQuadCount)))
    {
        DeviceBuffer* buffers[2] = {m_DeviceBuffer, quads ? m_QuadIndexBuffer : m_IndexBuffer};
        const DeviceVertexStream streams[2] = {{0, m_Stride}, {0, 0}};
        m_Device.DrawBuffers(buffers, indexed || quads ? 2 : 1, streams, drawnCount, drawn, &layout, 0);
        // Counts calls to the device, not ranges.
        ++m_DrawCount;
    }
}
