/*
 * Hands out memory for one chunk of vertices and indices at a time and turns its release and draws
 * into ring records or direct calls. GetChunk picks the route from whether the device records at
 * that moment and keeps it in m_Forwarded, which the validity check, release and draw then follow
 * even if device ownership has changed since. A caller gets a chunk, fills it, releases it and
 * then draws it; the release record must precede the draw record in the ring.
 */
#include "gfx/device/threaded/ThreadedDynamicVertexBuffer.h"

#include "gfx/device/threaded/ThreadedCommands.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "gfx/device/threaded/ThreadedResources.h"

#include <algorithm>

ThreadedDynamicVertexBuffer::ThreadedDynamicVertexBuffer(ThreadedGraphicsDevice& device)
    : m_Device(device), m_Vertices(kThreadedScratchCategory), m_Indices(kThreadedScratchCategory)
{
}

DynamicVertexBuffer* ThreadedDynamicVertexBuffer::GetRealBuffer() const
{
    GraphicsDevice* real = m_Device.GetRealDevice();
    return real ? real->GetDynamicVertexBuffer() : nullptr;
}

bool ThreadedDynamicVertexBuffer::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                                           DynamicVertexChunk& out)
{
    // One chunk may be open at a time: a second request fails until ReleaseChunk clears m_Locked.
    // A request that fails leaves the lock as it was.
    if (m_Locked || stride <= 0 || vertexCount < 0 || indexCount < 0)
        return false;
    if (!m_Device.IsRecordingNow())
    {
        DynamicVertexBuffer* real = GetRealBuffer();
        if (!real || !real->GetChunk(stride, vertexCount, indexCount, topology, out))
            return false;
        m_Locked = true;
        m_Forwarded = true;
        return true;
    }
    // Multiplied in 64 bits because a 32-bit product could wrap: stride 65536 with 65536 vertices
    // would come out as 0 and pass the limit below.
    const uint64_t vertexBytes = uint64_t(stride) * uint64_t(vertexCount);
    if (vertexBytes > 0x7FFFFFFFu || !m_Vertices.ResizeUninitialized(uint32_t(vertexBytes)) ||
        !m_Indices.ResizeUninitialized(uint32_t(indexCount)))
        return false;
    m_Locked = true;
    m_Forwarded = false;
    m_Stride = stride;
    m_Topology = topology;
    m_VertexCapacity = vertexCount;
    m_IndexCapacity = indexCount;
    out.vertexData = vertexCount ? m_Vertices.data() : nullptr;
    out.indexData = indexCount ? m_Indices.data() : nullptr;
    out.chunkId = m_NextChunkId++;
    out.frameStamp = 0;
    return true;
}

bool ThreadedDynamicVertexBuffer::HoldsEarlierChunks() const
{
    return !m_Device.IsRecordingNow();
}

bool ThreadedDynamicVertexBuffer::IsChunkValid(const DynamicVertexChunk& chunk) const
{
    if (m_Forwarded)
    {
        DynamicVertexBuffer* real = GetRealBuffer();
        return real && real->IsChunkValid(chunk);
    }
    // Only the newest chunk is valid, since the next one reuses the same staging arrays. After ids
    // 0 and 1 the counter is 2, so just id 1 matches. Before the first chunk the counter minus one
    // is -1, which the sign test rejects.
    return chunk.chunkId >= 0 && chunk.chunkId == m_NextChunkId - 1;
}

void ThreadedDynamicVertexBuffer::ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount)
{
    if (!m_Locked)
        return;
    m_Locked = false;
    if (m_Forwarded)
    {
        if (DynamicVertexBuffer* real = GetRealBuffer())
            real->ReleaseChunk(chunk, vertexCount, indexCount);
        return;
    }
    // Staging holds no more than was requested: a chunk of 100 vertices released with 120 sends
    // 100, and a negative count sends none. This also keeps the byte products below within the
    // size GetChunk accepted.
    vertexCount = std::clamp(vertexCount, 0, m_VertexCapacity);
    indexCount = std::clamp(indexCount, 0, m_IndexCapacity);
    const DynamicChunkReleaseHead head = {m_Stride, vertexCount, indexCount, m_Topology, {}};
    CommandRingBuffer& ring = m_Device.GetCurrentRing();
    const bool list = m_Device.IsRecordingList();
    WriteCommand<const DynamicChunkReleaseHead&>(ring, kCommandDynamicDraw, head);
    WriteVariableData(ring, m_Vertices.data(), uint32_t(vertexCount) * uint32_t(m_Stride), false, list, true);
    WriteVariableData(ring, m_Indices.data(), uint32_t(indexCount) * 2u, false, list, true);
    ring.CommitWrite();
}

void ThreadedDynamicVertexBuffer::DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask,
                                            const VertexChannelLayout& layout, DeviceVertexDeclaration* declaration,
                                            const DynamicDrawRange* ranges, int32_t rangeCount)
{
    if (m_Forwarded)
    {
        if (DynamicVertexBuffer* real = GetRealBuffer())
            real->DrawChunk(chunk, channelMask, layout, declaration, ranges, rangeCount);
        return;
    }
    // The draw record carries no chunk id, so a stale chunk has to be dropped here; otherwise its
    // ranges would be applied to the chunk released last.
    if (!IsChunkValid(chunk))
        return;
    rangeCount = ranges ? std::max(rangeCount, 0) : 0;
    CommandRingBuffer& ring = m_Device.GetCurrentRing();
    WriteCommand<uint32_t, const VertexChannelLayout&, DeviceVertexDeclaration*, int32_t>(
        ring, kCommandDynamicDrawChunk, channelMask, layout, declaration, rangeCount);
    WriteArrayPiece(ring, ranges, uint32_t(rangeCount) * uint32_t(sizeof(DynamicDrawRange)));
    ring.CommitWrite();
}
