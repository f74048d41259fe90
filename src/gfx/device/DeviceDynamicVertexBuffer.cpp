/*
 * Hands out pieces of device buffers for vertices and indices that live for one frame. GetChunk
 * reserves and locks memory and fills a record, the caller writes through the returned pointers,
 * ReleaseChunk trims the record to the counts really used and unlocks, and DrawChunk turns the
 * record into device draws. A buffer has one chunk open at a time. Records sit in process-wide
 * tables, found by chunk id and frame stamp, so a chunk kept beyond its frame no longer counts as
 * valid. Devices without native quads get them rewritten as indexed triangles during the release.
 */
#include "gfx/device/DeviceDynamicVertexBuffer.h"

#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace
{

constexpr MemoryCategory kChunkRecordCategory = static_cast<MemoryCategory>(52);
constexpr MemoryCategory kDynamicBufferListCategory = static_cast<MemoryCategory>(5);

// Shared by every buffer of the process: chunk ids are unique per frame and
// thread side, whichever buffer issued them.
std::atomic<uint32_t> s_MainFrame{0};
std::atomic<uint32_t> s_MainChunkCounter{0};
std::atomic<uint32_t> s_RenderFrameStamp{0};
std::atomic<uint32_t> s_RenderChunkCounter{0};

struct ChunkRecordTables
{
    // Even main frames, odd main frames, chunks of off-main-thread buffers.
    DynamicArray<DynamicChunkRecord> tables[3] = {DynamicArray<DynamicChunkRecord>(kChunkRecordCategory),
                                                  DynamicArray<DynamicChunkRecord>(kChunkRecordCategory),
                                                  DynamicArray<DynamicChunkRecord>(kChunkRecordCategory)};
    ChunkRecordTables()
    {
        for (auto& table : tables)
            table.Reserve(64);
    }
};

ChunkRecordTables& RecordTables()
{
    // Never destroyed: devices that are static objects delete their buffers
    // during exit, after function-local statics made later are gone.
    static ChunkRecordTables* tables = new ChunkRecordTables;
    return *tables;
}

// Main-thread stamps pick a table by parity, so one frame's records stay readable while the next
// frame fills the other table: stamp 7 uses table 1, stamp 8 table 0.
DynamicArray<DynamicChunkRecord>& TableOfStamp(uint32_t stamp)
{
    auto& tables = RecordTables().tables;
    if (stamp & kDynamicChunkOffMainThread)
        return tables[2];
    return tables[stamp & 1u];
}

// The sum is taken in 64 bits so that it cannot wrap, and a result too large is held at
// UINT32_MAX. Offset 100 with stride 32 gives (100 + 31) / 32 * 32 = 128. Division rather than a
// bit mask, because a vertex stride need not be a power of two.
uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    if (multiple == 0)
        return value;
    const uint64_t rounded = (uint64_t(value) + multiple - 1) / multiple * multiple;
    return rounded > UINT32_MAX ? UINT32_MAX : uint32_t(rounded);
}

// The smallest power of two >= value, for values up to kMaxBufferBytes.
uint32_t NextPowerOfTwo(uint32_t value)
{
    uint64_t size = 1;
    while (size < value)
        size <<= 1;
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

} // namespace

// Returns the number of the frame that just ended. Chunk ids restart at 0, and the changed frame
// number is what tells the new id 0 from the old one.
uint32_t DynamicVertexBuffer::AdvanceMainFrame()
{
    s_MainChunkCounter.store(0, std::memory_order_relaxed);
    return s_MainFrame.fetch_add(1, std::memory_order_acq_rel);
}

void DynamicVertexBuffer::SetRenderFrame(uint32_t frame)
{
    s_RenderChunkCounter.store(0, std::memory_order_relaxed);
    s_RenderFrameStamp.store(frame + 1, std::memory_order_release);
}

uint32_t DynamicVertexBuffer::GetMainFrame()
{
    return s_MainFrame.load(std::memory_order_acquire);
}

uint32_t DynamicVertexBuffer::GetRenderFrameStamp()
{
    return s_RenderFrameStamp.load(std::memory_order_acquire);
}

// Mode 2 packs many chunks into shared buffers, here of at least 1 MiB for vertices and 64 KiB for
// indices. Mode 1 gives each chunk a buffer of its own, sized to fit, hence the zero minimums.
DynamicBufferConfig GetOpenGLDynamicBufferConfig(bool sharedBuffers)
{
    return sharedBuffers ? DynamicBufferConfig{2, 0x100000u, 0x10000u} : DynamicBufferConfig{1, 0, 0};
}

DynamicBufferConfig GetDirect3D9DynamicBufferConfig()
{
    return {2, 0x400000u, 0x10000u};
}

DynamicBufferConfig GetNullDeviceDynamicBufferConfig()
{
    return {1, 0, 0};
}

// The thread that constructs the buffer settles which counters, stamps and record table its chunks
// use, whichever thread asks for them later.
DeviceDynamicVertexBuffer::DeviceDynamicVertexBuffer(GraphicsDevice& device, const DynamicBufferConfig& config)
    : m_Device(device), m_OffMainThread(!IsMainThread()), m_UsageMode(config.usageMode),
      m_VertexBuffers(kDynamicBufferListCategory), m_IndexBuffers(kDynamicBufferListCategory),
      m_MinVertexBufferSize(config.minVertexBufferSize), m_MinIndexBufferSize(config.minIndexBufferSize)
{
    m_VertexBuffers.Reserve(8);
    m_IndexBuffers.Reserve(8);
}

DeviceDynamicVertexBuffer::~DeviceDynamicVertexBuffer()
{
    for (DeviceBuffer* buffer : m_VertexBuffers)
        if (buffer)
            m_Device.DeleteBuffer(buffer);
    for (DeviceBuffer* buffer : m_IndexBuffers)
        if (buffer)
            m_Device.DeleteBuffer(buffer);
    // The records point at the buffers just deleted.
    for (auto& table : RecordTables().tables)
        table.Free();
    m_VertexBuffers.Free();
    m_IndexBuffers.Free();
    m_QuadIndexScratch.Free();
}

void DeviceDynamicVertexBuffer::NewChunk(DynamicVertexChunk& chunk) const
{
    if (m_OffMainThread)
    {
        chunk.chunkId = int32_t(s_RenderChunkCounter.fetch_add(1, std::memory_order_relaxed));
        chunk.frameStamp = (GetRenderFrameStamp() & ~kDynamicChunkOffMainThread) | kDynamicChunkOffMainThread;
    }
    else
    {
        chunk.chunkId = int32_t(s_MainChunkCounter.fetch_add(1, std::memory_order_relaxed));
        chunk.frameStamp = GetMainFrame() & ~kDynamicChunkOffMainThread;
    }
    chunk.vertexData = nullptr;
    chunk.indexData = nullptr;
}

// The off-main-thread mark is masked out on both sides, so just the frame numbers are compared. An
// id of -1 belongs to a chunk that has not been handed out yet.
bool DeviceDynamicVertexBuffer::IsChunkValid(const DynamicVertexChunk& chunk) const
{
    if (chunk.chunkId == -1)
        return false;
    const uint32_t current = m_OffMainThread ? GetRenderFrameStamp() : GetMainFrame();
    return (chunk.frameStamp & ~kDynamicChunkOffMainThread) == (current & ~kDynamicChunkOffMainThread);
}

// The pointer leads into the table's own storage, so it must not be kept across a later call that
// creates a record and may make the table grow.
DynamicChunkRecord* DeviceDynamicVertexBuffer::GetDynamicChunkRecord(const DynamicVertexChunk& chunk,
                                                                     bool create) const
{
    if (chunk.chunkId < 0)
        return nullptr;
    auto& table = TableOfStamp(chunk.frameStamp);
    const uint32_t id = uint32_t(chunk.chunkId);
    if (id >= table.size())
    {
        if (!create)
            return nullptr;
        const uint32_t oldSize = table.size();
        if (id + 1 > table.capacity() && !table.Reserve(std::max(table.capacity() * 2, id + 1)))
            return nullptr;
        if (!table.ResizeUninitialized(id + 1))
            return nullptr;
        // The resize leaves new slots unset, so all of them up to the id are cleared: if the table
        // holds 3 records and id 5 arrives, slots 3, 4 and 5 are written.
        for (uint32_t i = oldSize; i <= id; ++i)
            table[i] = DynamicChunkRecord{};
    }
    return &table[id];
}

// A chunk that is still valid this frame keeps its id and has its record overwritten; otherwise it
// gets a new id. After a failure the chunk has null pointers and its record, if there is one, zero
// counts, so releasing or drawing it does nothing.
bool DeviceDynamicVertexBuffer::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t primitive,
                                         DynamicVertexChunk& chunk)
{
    if (!IsChunkValid(chunk))
        NewChunk(chunk);
    chunk.vertexData = nullptr;
    chunk.indexData = nullptr;
    m_ChunkOpen = false;
    DynamicChunkRecord* record = GetDynamicChunkRecord(chunk, true);
    if (!record)
        return false;
    *record = DynamicChunkRecord{};
    const bool validShape = stride >= 0 && vertexCount >= 0 && indexCount >= 0;
    record->primitive = primitive;
    record->hasIndices = validShape && indexCount != 0;
    record->stride = validShape ? uint32_t(stride) : 0;
    record->vertexCount = validShape ? uint32_t(vertexCount) : 0;
    record->indexCount = validShape ? uint32_t(indexCount) : 0;

    // Sizes in 64 bits: a large request must fail, not wrap to a small block
    // that the caller then writes the full count into.
    const uint64_t vertexBytes = uint64_t(record->stride) * record->vertexCount;
    uint64_t indexBytes = 2ull * record->indexCount;
    bool success = validShape && vertexBytes <= kMaxBufferBytes && indexBytes <= kMaxBufferBytes;

    if (success && primitive == kPrimitiveQuads && !GetGraphicsCaps().nativeQuads)
    {
        // The quad indices wait in processor memory until the release turns
        // them into triangles.
        if (indexCount > 0)
        {
            if (!m_QuadIndexScratch.ResizeUninitialized(uint32_t(indexCount)))
                success = false;
            else
                chunk.indexData = m_QuadIndexScratch.data();
        }
        // Zero keeps the code below from reserving device index memory as well; ConvertQuads does
        // that once the real count is known.
        indexBytes = 0;
    }
    // A request without vertex bytes passes through here and succeeds with a null vertex pointer,
    // so callers must test the pointer too.
    if (success && vertexBytes > 0)
    {
        chunk.vertexData = AllocateVertexMemory(uint32_t(vertexBytes), *record);
        success = chunk.vertexData != nullptr;
        if (success && indexBytes > 0)
        {
            chunk.indexData = AllocateIndexMemory(uint32_t(indexBytes), *record);
            success = chunk.indexData != nullptr;
        }
    }
    if (!success)
    {
        // Closes what was locked before the failure, such as the vertex buffer when the index
        // memory could not be had, and with zero counts leaves the offsets where they are.
        CommitChunk(*record, 0, 0);
        record->vertexCount = 0;
        record->indexCount = 0;
        chunk.vertexData = nullptr;
        chunk.indexData = nullptr;
    }
    m_OpenChunk = chunk;
    m_ChunkOpen = success;
    return success;
}

void DeviceDynamicVertexBuffer::ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount)
{
    DynamicChunkRecord* record = IsChunkValid(chunk) ? GetDynamicChunkRecord(chunk, false) : nullptr;
    if (!record)
        return;
    if (!m_ChunkOpen)
    {
        // A failed chunk was closed already, with nothing in it.
        m_QuadIndexScratch.Free();
        return;
    }
    m_ChunkOpen = false;
    // Never more than was reserved.
    record->vertexCount = std::min(uint32_t(std::max(vertexCount, 0)), record->vertexCount);
    record->indexCount = std::min(uint32_t(std::max(indexCount, 0)), record->indexCount);
    if (record->primitive == kPrimitiveQuads && !GetGraphicsCaps().nativeQuads)
    {
        // The conversion has to come before CommitChunk: it reserves index memory and changes the
        // index count, and these decide the offset recorded and the bytes unlocked there.
        DynamicVertexChunk converted = chunk;
        ConvertQuads(*record, converted);
        m_QuadIndexScratch.Free();
    }
    CommitChunk(*record, record->vertexCount, record->indexCount);
}

void DeviceDynamicVertexBuffer::ConvertQuads(DynamicChunkRecord& record, DynamicVertexChunk& chunk)
{
    // Corners are the indices when there are some, otherwise the vertices in order. Of 10 corners,
    // 10 / 4 = 2 quads are kept; they need 2 * 6 = 12 indices of 2 bytes, the 24 bytes that quads
    // * 12 asks for.
    const uint32_t n = record.hasIndices ? record.indexCount : record.vertexCount;
    if (n == 0)
        return;
    // Fewer than four corners make no quad, and a device without quads
    // cannot draw the chunk as it stands: it draws nothing.
    const uint32_t quads = n / 4;
    uint16_t* out = quads > 0 ? static_cast<uint16_t*>(AllocateIndexMemory(quads * 12, record)) : nullptr;
    if (!out)
    {
        record.vertexCount = 0;
        record.indexCount = 0;
        record.hasIndices = 0;
        record.primitive = kPrimitiveTriangles;
        chunk.indexData = nullptr;
        return;
    }
    WriteQuadTriangleIndices(out, record.hasIndices ? m_QuadIndexScratch.data() : nullptr, quads);
    chunk.indexData = out;
    // Set while hasIndices still tells what the caller supplied, since it becomes 1 below. The
    // mark lets DrawDynamicChunkRecord draw a range given in vertices alone.
    record.quadCorners = !record.hasIndices;
    record.primitive = kPrimitiveTriangles;
    record.indexCount = quads * 6;
    record.hasIndices = 1;
}

void* DeviceDynamicVertexBuffer::AllocateVertexMemory(uint32_t bytes, DynamicChunkRecord& record)
{
    return AllocateMemory(bytes, record, false);
}

void* DeviceDynamicVertexBuffer::AllocateIndexMemory(uint32_t bytes, DynamicChunkRecord& record)
{
    return AllocateMemory(bytes, record, true);
}

// Picks the buffer and offset, makes the buffer large enough and locks the part asked for. The
// offset is a reference to the member, so CommitChunk later records this very place and moves past
// the bytes used. Outside mode 2 each call takes the next buffer from its start.
void* DeviceDynamicVertexBuffer::AllocateMemory(uint32_t bytes, DynamicChunkRecord& record, bool index)
{
    auto& buffers = index ? m_IndexBuffers : m_VertexBuffers;
    int32_t& current = index ? m_CurrentIndexBuffer : m_CurrentVertexBuffer;
    uint32_t& offset = index ? m_IndexOffset : m_VertexOffset;
    const uint32_t minimum = index ? m_MinIndexBufferSize : m_MinVertexBufferSize;

    if (m_UsageMode == 2)
    {
        if (current == -1)
            current = 0;
        else
        {
            // For vertices this makes the byte offset a whole number of strides, which the draw
            // relies on when it turns the offset into a vertex number.
            offset = RoundUp(offset, record.stride);
            const DeviceBuffer* buffer = uint32_t(current) < buffers.size() ? buffers[uint32_t(current)] : nullptr;
            const uint64_t size = buffer ? uint64_t(std::max(buffer->size, 0)) : 0;
            // A request that would end exactly at the buffer's end moves on too: in 65536 bytes at
            // offset 65000, 500 bytes fit but 536 go to the next buffer.
            if (uint64_t(offset) + bytes >= size)
            {
                ++current;
                offset = 0;
            }
        }
    }
    else
    {
        ++current;
        offset = 0;
    }
    while (uint32_t(current) >= buffers.size())
    {
        DeviceBuffer* created = index ? m_Device.CreateIndexBuffer() : m_Device.CreateVertexBuffer();
        if (!created)
            return nullptr;
        if (buffers.size() == buffers.capacity() && !buffers.Reserve(std::max(buffers.capacity() * 2, 1u)))
        {
            // The destructor deletes just what the lists hold, so a buffer that could not be
            // listed is deleted here.
            m_Device.DeleteBuffer(created);
            return nullptr;
        }
        buffers.PushBack(created);
    }
    DeviceBuffer* buffer = buffers[uint32_t(current)];
    if (!EnsureBufferSize(buffer, std::max(bytes, minimum)))
        return nullptr;
    (index ? record.indexBuffer : record.vertexBuffer) = buffer;
    return m_Device.LockBuffer(buffer, int32_t(offset), int32_t(bytes));
}

// Modes 1 and 4 keep the size exact, so a buffer can shrink as well as grow. The others grow when
// too small, to a power of two: 70000 bytes wanted gives 131072.
bool DeviceDynamicVertexBuffer::EnsureBufferSize(DeviceBuffer* buffer, uint32_t wanted)
{
    if (uint64_t(wanted) > kMaxBufferBytes)
        return false;
    const uint32_t size = uint32_t(std::max(buffer->size, 0));
    uint32_t newSize;
    if (m_UsageMode == 4 || m_UsageMode == 1)
    {
        if (size == wanted)
            return true;
        newSize = wanted;
    }
    else
    {
        if (size >= wanted)
            return true;
        newSize = NextPowerOfTwo(wanted);
    }
    m_Device.UpdateBuffer(buffer, m_UsageMode, 0, int32_t(newSize), nullptr, 0);
    // Success is judged by the size the buffer reports after the update, so a failed allocation
    // ends as a failed chunk.
    return uint32_t(std::max(buffer->size, 0)) >= wanted;
}

// Each offset is recorded before it advances, so the record points at the chunk's start and the
// next chunk in a shared buffer begins after the bytes used, not after those reserved.
void DeviceDynamicVertexBuffer::CommitChunk(DynamicChunkRecord& record, uint32_t vertexCount, uint32_t indexCount)
{
    const uint32_t vertexBytes = vertexCount * record.stride;
    const uint32_t indexBytes = 2 * indexCount;
    record.vertexByteOffset = m_VertexOffset;
    m_VertexOffset += vertexBytes;
    record.indexByteOffset = m_IndexOffset;
    m_IndexOffset += indexBytes;
    if (record.vertexBuffer)
        m_Device.UnlockBuffer(record.vertexBuffer, int32_t(vertexBytes));
    if (record.indexBuffer)
        m_Device.UnlockBuffer(record.indexBuffer, int32_t(indexBytes));
}

void DeviceDynamicVertexBuffer::BeginFrame(uint32_t frame)
{
    SetRenderFrame(frame);
    auto& tables = RecordTables().tables;
    // Frame 7 empties table 1 and leaves table 0, where records stamped 8 may already be waiting.
    // Table 2 can go whole, because the new render stamp has made its chunks invalid.
    tables[frame & 1u].ResizeUninitialized(0);
    tables[2].ResizeUninitialized(0);
    m_VertexOffset = 0;
    m_IndexOffset = 0;
    if (m_CurrentVertexBuffer != -1)
        m_CurrentVertexBuffer = 0;
    if (m_CurrentIndexBuffer != -1)
        m_CurrentIndexBuffer = 0;
    if (m_UsageMode != 2)
    {
        // Every chunk takes the next buffer: start before the first again.
        if (m_CurrentVertexBuffer == 0)
            m_CurrentVertexBuffer = -1;
        if (m_CurrentIndexBuffer == 0)
            m_CurrentIndexBuffer = -1;
    }
}

void DrawDynamicChunkRecord(GraphicsDevice& device, const DynamicChunkRecord& record, uint32_t channelMask,
                             const VertexChannelLayout& layout, DeviceVertexDeclaration* declaration,
                             const DynamicDrawRange* ranges, int32_t rangeCount)
{
    if (!record.vertexBuffer || record.vertexCount == 0 || (record.hasIndices && record.indexCount == 0))
        return;
    const bool indexed = record.hasIndices && record.indexBuffer;
    const DynamicDrawRange whole = {int32_t(record.stride), 0, int32_t(record.vertexCount), 0,
                                    int32_t(record.indexCount)};
    if (!ranges || rangeCount <= 0)
    {
        ranges = &whole;
        rangeCount = 1;
    }
    DeviceDrawRangeScratch scratch(rangeCount);
    DeviceDrawRange* drawn = scratch.data();
    if (!drawn)
        return;
    const int64_t stride = ranges[0].stride > 0 ? ranges[0].stride : int64_t(record.stride);
    for (int32_t i = 0; i < rangeCount; ++i)
    {
        const DynamicDrawRange& range = ranges[i];
        DeviceDrawRange& out = drawn[i];
        out = {record.primitive, 0, 0, 0, 0, range.vertexCount, 0, 0};
        // Byte offsets become vertex numbers, rounded up.
        const int64_t firstVertex =
            stride > 0 ? (int64_t(record.vertexByteOffset) + range.vertexByteOffset + stride - 1) / stride : 0;
        if (indexed && record.quadCorners && range.indexCount == 0 && range.indexByteOffset == 0)
        {
            // A vertex range of a quad chunk: its whole quads, through the
            // corner indices from the range's first vertex.
            const int64_t first = firstVertex - int64_t(record.vertexByteOffset) / std::max<int64_t>(stride, 1);
            const int64_t written = int64_t(record.vertexCount) - first;
            const int64_t quads = std::min<int64_t>(range.vertexCount, written) / 4;
            if (quads <= 0)
            {
                out = {};
                continue;
            }
            // The range reuses the chunk's first quads * 6 indices, and baseVertex shifts them to
            // its own corners. Despite its name, firstIndex carries a byte offset.
            out.firstIndex = int32_t(record.indexByteOffset);
            out.indexCount = int32_t(quads * 6);
            out.baseVertex = int32_t(firstVertex);
            out.firstVertex = int32_t(firstVertex);
            out.vertexCount = int32_t(quads * 4);
        }
        else if (indexed)
        {
            out.firstIndex = int32_t(int64_t(range.indexByteOffset) + record.indexByteOffset);
            out.indexCount = range.indexCount;
            out.baseVertex = int32_t(firstVertex);
        }
        else
        {
            // Only what was written draws.
            const int64_t first = firstVertex - int64_t(record.vertexByteOffset) / std::max<int64_t>(stride, 1);
            out.firstVertex = int32_t(firstVertex);
            out.vertexCount = int32_t(std::max<int64_t>(0, std::min<int64_t>(range.vertexCount,
                                                                               int64_t(record.vertexCount) - first)));
        }
    }
    // Ranges left with nothing to draw are dropped.
    int32_t kept = 0;
    // Packing in place works because kept is never ahead of i, so no range is overwritten before
    // it has been looked at.
    for (int32_t i = 0; i < rangeCount; ++i)
        if (drawn[i].vertexCount > 0)
            drawn[kept++] = drawn[i];
    rangeCount = kept;
    if (rangeCount == 0)
        return;
    // The channels the draw asks for and the chunk lacks read the device's
    // default streams, as long as the furthest vertex a range reaches.
    int64_t vertexEnd = 0;
    for (int32_t i = 0; i < rangeCount; ++i)
        vertexEnd = std::max<int64_t>(vertexEnd, int64_t(drawn[i].baseVertex) + drawn[i].firstVertex +
                                                     drawn[i].vertexCount);
    // A declaration begins with its channel layout.
    VertexChannelLayout channels =
        declaration ? *reinterpret_cast<const VertexChannelLayout*>(declaration) : layout;
    constexpr int32_t kMaxStreams = 3;
    DeviceBuffer* buffers[kMaxStreams + 1] = {record.vertexBuffer};
    DeviceVertexStream streams[kMaxStreams + 1] = {{0, int32_t(stride)}};
    int32_t count = AddDefaultChannelStreams(device, channels, buffers, streams, 1, kMaxStreams,
                                             int32_t(std::min<int64_t>(vertexEnd, INT32_MAX)), channelMask);
    if (indexed)
    {
        // The index buffer goes behind the last vertex stream; the arrays have one slot more than
        // kMaxStreams to hold it.
        buffers[count] = record.indexBuffer;
        streams[count++] = {0, 0};
    }
    device.DrawBuffers(buffers, count, streams, rangeCount, drawn, &channels, 0);
}

void DeviceDynamicVertexBuffer::DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask,
                                          const VertexChannelLayout& layout, DeviceVertexDeclaration* declaration,
                                          const DynamicDrawRange* ranges, int32_t rangeCount)
{
    // A chunk from an earlier frame, or one without a record, draws nothing.
    if (const DynamicChunkRecord* record = IsChunkValid(chunk) ? GetDynamicChunkRecord(chunk, false) : nullptr)
        DrawDynamicChunkRecord(m_Device, *record, channelMask, layout, declaration, ranges, rangeCount);
}
