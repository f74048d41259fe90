/*
 * Manages the device buffers held by a shared mesh record, and the reference drop that frees such
 * a record. Creation and deletion go through the current graphics device, and both are skipped
 * when there is none. The release methods null the pointers they handle, so calling them again
 * does nothing further. Streams are meant to be filled from index 0 without gaps, because
 * collecting them for a draw stops at the first empty one.
 */
#include "gfx/mesh/MeshGpuBuffers.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vertex/VertexFormatCache.h"

void ReleaseSharedBlock(SharedBlock* block)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Acquire-release ordering makes the other holders' earlier writes visible before the delete.
    if (block && block->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteTagged(block, kMeshBlockCategory);
}

void MeshGpuBuffers::CreateIndexBuffer()
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        m_IndexBuffer = device->CreateIndexBuffer();
}

void MeshGpuBuffers::ReleaseIndexBuffer()
{
    if (!m_IndexBuffer)
        return;
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->DeleteBuffer(m_IndexBuffer);
    m_IndexBuffer = nullptr;
}

void MeshGpuBuffers::ReleaseStream(int n)
{
    Stream& stream = m_Streams[n];
    if (stream.buffer)
    {
        if (GraphicsDevice* device = GetGraphicsDevice())
            device->DeleteBuffer(stream.buffer);
        stream.buffer = nullptr;
    }
    stream.stride = 0;
}

void MeshGpuBuffers::ReleaseAll()
{
    ReleaseIndexBuffer();
    for (int n = 0; n < kStreamCount; ++n)
        ReleaseStream(n);
    m_VertexFormat = nullptr;
}

void MeshGpuBuffers::CopyConstruct(const MeshGpuBuffers& other)
{
    m_IndexBuffer = other.m_IndexBuffer;
    for (int n = 0; n < kStreamCount; ++n)
        m_Streams[n] = other.m_Streams[n];
    m_VertexFormat = other.m_VertexFormat;
}

int MeshGpuBuffers::AppendStreamsTo(DrawBufferSet& out) const
{
    int added = 0;
    for (int s = 0; s < kStreamCount && out.streamCount < kMaxDrawBufferStreams; ++s)
    {
        const Stream& stream = m_Streams[s];
        // With streams 0, 1 and 3 filled, the loop ends at 2 and answers 2; stream 3 is not
        // appended.
        if (!stream.buffer)
            break;
        out.streams[out.streamCount++] = {stream.buffer, stream.stride};
        ++added;
    }
    return added;
}
