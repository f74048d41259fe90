/*
 * Hands out vertex and index memory for a task's dynamic geometry and draws the chunks from it.
 * The calls run BeginTask, then for each chunk GetChunk, the caller's writing, ReleaseChunk and
 * DrawChunk. The release fixes how much of the reservation was used, and the next chunk starts
 * after that point. Two end offsets track the used space and return to zero with each task. A
 * chunk is known by its id together with the task's stamp; a chunk that is not the latest one here
 * is looked up in the main device's dynamic geometry instead.
 */
#include "gfx/vulkan/VulkanTaskGeometry.h"

#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanBuffers.h"

#include <algorithm>

namespace
{

// The smallest buffers, as the device's own dynamic geometry has them.
constexpr uint32_t kMinVertexBytes = 0x100000u;
constexpr uint32_t kMinIndexBytes = 0x10000u;
// GetChunk refuses anything larger, which also keeps its casts of byte counts to 32 bits lossless.
constexpr uint64_t kMaxBufferBytes = 0x40000000ull;
// The stamps of a context's chunks, apart from those of the main device's
// frames (which never reach it) and of its render frames (bit 31 set).
constexpr uint32_t kTaskStampBit = 0x40000000u;

// Divides instead of masking because a vertex stride need not be a power of two: 100 with a
// multiple of 12 gives 108. A multiple of 0 or 1 returns the value as it is, so nothing is divided
// by zero.
uint64_t RoundUp(uint64_t value, uint32_t multiple)
{
    return multiple > 1 ? (value + multiple - 1) / multiple * multiple : value;
}

uint32_t NextPowerOfTwo(uint32_t value)
{
    // In 64 bits, since a value above 0x80000000 would shift a 32-bit size to zero and the loop
    // would never end.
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
    // Unlocks what is still locked while the buffers exist; it has to come before their deletion.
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
    // Bit 30 stays set and the count below it wraps within 30 bits, so bit 31 is never reached.
    // Ids restart at 0 with each task, and only this stamp keeps an old chunk 0 from passing for
    // the new one.
    m_Task = kTaskStampBit | ((m_Task + 1) & (kTaskStampBit - 1));
}

// May be called at any time, also twice. Sizes and offsets stay in m_Chunk, since the release and
// the draw read them afterwards.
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
    // The vertex offset becomes a whole multiple of the stride, so it can also be counted in
    // vertices.
    uint64_t at = RoundUp(end, alignment);
    const uint64_t size = uint64_t(std::max(buffer->size, 0));
    if (at + bytes > size)
    {
        // The buffer grows into fresh memory; what earlier chunks wrote stays
        // in the memory their draws were recorded with.
        at = 0;
        if (bytes > size)
        {
            // A request for 0x180000 vertex bytes makes a buffer of 0x200000. The size is read
            // back afterwards, and a buffer still too small counts as failure.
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
    // The id is taken and the old chunk dropped before the arguments are checked, so even a
    // refused request ends the validity of the chunk before it.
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
        // The caller's quad indices are only input here: four of them take 8 bytes, while the six
        // triangle indices made from them take 12. They are kept aside and converted at the
        // release.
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
        // The vertex lock may have succeeded before the index memory failed, so it is undone here.
        // The zero counts leave nothing to draw.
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
    // Bit 30 alone marks a stamp made by a task, which the main device cannot know. With
    // kDynamicChunkOffMainThread set as well, bit 30 may belong to that stamp's own count, so the
    // lookup goes on.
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
    // A second release of the same chunk ends here, because the first one cleared open.
    if (!IsOwnChunk(chunk) || !m_Chunk.open)
        return;
    // Never more than was reserved.
    m_Chunk.vertexCount = std::min(uint32_t(std::max(vertexCount, 0)), m_Chunk.vertexCount);
    m_Chunk.indexCount = std::min(uint32_t(std::max(indexCount, 0)), m_Chunk.indexCount);
    Close();
    // Unused space is given back: 100 vertices of 24 bytes reserved at offset 0 and 10 released
    // put the end at 240, not 2400.
    m_VertexEnd = m_Chunk.vertexOffset + m_Chunk.vertexCount * m_Chunk.stride;
    if (m_Chunk.quadsPending)
    {
        // Quads become triangles: a, b, c and a, c, d of each.
        const uint32_t corners = m_Chunk.indexed ? m_Chunk.indexCount : m_Chunk.vertexCount;
        // Corners that fill no whole quad are dropped: 10 corners give 2 quads, 12 indices and 24
        // bytes.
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
        // Without triangle indices the vertices alone would be drawn as a plain triangle list, so
        // the chunk is emptied.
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
        // Drawing needs the release first: until then the buffers are locked and pending quads
        // have no triangle indices.
        if (m_Chunk.open || m_Chunk.quadsPending)
            return;
        DynamicChunkRecord own;
        own.hasIndices = m_Chunk.indexed ? 1 : 0;
        own.quadCorners = m_Chunk.quadCorners ? 1 : 0;
        own.stride = m_Chunk.stride;
        own.vertexCount = m_Chunk.vertexCount;
        own.indexCount = m_Chunk.indexCount;
        own.primitive = m_Chunk.primitive;
        own.vertexBuffer = m_Vertices;
        own.indexBuffer = m_Indices;
        own.vertexByteOffset = m_Chunk.vertexOffset;
        own.indexByteOffset = m_Chunk.indexOffset;
        DrawDynamicChunkRecord(m_Device, own, channelMask, layout, declaration, ranges, rangeCount);
        return;
    }
    if (const DynamicChunkRecord* record = FindSharedChunk(chunk))
        DrawDynamicChunkRecord(m_Device, *record, channelMask, layout, declaration, ranges, rangeCount);
}
