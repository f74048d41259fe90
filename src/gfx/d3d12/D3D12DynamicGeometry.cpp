/*
 * Hands out chunks of per-frame vertex and index memory and turns them into draws the device can
 * run. GetChunk numbers a chunk, makes its record and points it at upload memory; the caller fills
 * that memory and ReleaseChunk then stores how much of it counts. DrawChunk has PrepareDraw build
 * the views and ranges from the record, with quads rewritten as triangles, and passes the result
 * to the device. The frame stamp in a chunk selects the record array and the id indexes it, so a
 * chunk is meaningful only until ResetFrame empties that array.
 */
#include "gfx/d3d12/D3D12DynamicGeometry.h"

#include "core/sync/ThreadIdentity.h"
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "gfx/device/GraphicsCaps.h"

#include <algorithm>

namespace
{

constexpr uint32_t kChunkAlignment = 1024;
// Follows the two parity arrays, 0 and 1, in m_Records and m_NextId.
constexpr int kOffThreadArray = 2;
constexpr MemoryCategory kChunkCategory = MemoryCategory(52);

// A record before anything was written to it.
constexpr D3D12ChunkRecord kEmptyRecord = {0, -1, 0, 0, nullptr, 0, 0, 0, 0, 0, -1};

// A byte offset that is not a whole number of vertices starts at the next one.
uint32_t ToVertices(int32_t bytes, uint32_t stride)
{
    // A zero stride would divide by zero below, and a negative offset would become a huge unsigned
    // one.
    if (bytes <= 0 || stride == 0)
        return 0;
    // Rounds up: 100 bytes at a stride of 32 give 131 / 32 = 4, so reading starts at byte 128; 96
    // bytes give exactly 3.
    return (uint32_t(bytes) + stride - 1) / stride;
}

} // namespace

// The constructing thread decides for the object's whole life which frame counter stamps its
// chunks.
D3D12DynamicGeometry::D3D12DynamicGeometry(D3D12GraphicsDevice& device, D3D12DeviceCore& core)
    : m_Device(device), m_Core(core), m_OffMainThread(!IsMainThread()),
      m_Records{DynamicArray<D3D12ChunkRecord>(kChunkCategory), DynamicArray<D3D12ChunkRecord>(kChunkCategory),
                DynamicArray<D3D12ChunkRecord>(kChunkCategory)}
{
    for (DynamicArray<D3D12ChunkRecord>& records : m_Records)
        records.Reserve(64);
}

D3D12DynamicGeometry::~D3D12DynamicGeometry() = default;

int D3D12DynamicGeometry::ArrayOf(uint32_t stamp) const
{
    // The off-thread flag is tested before parity, so a flagged stamp goes to array 2 whether its
    // frame is odd or even.
    return (stamp & kDynamicChunkOffMainThread) ? kOffThreadArray : int(stamp & 1u);
}

bool D3D12DynamicGeometry::GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                                    DynamicVertexChunk& out)
{
    out = {};
    // The product is taken in 64 bits, so it cannot wrap before it is held against the limit of 1
    // GiB. That limit also keeps the 32-bit product passed to WriteVertices exact. Zero indices
    // are allowed and make a chunk without an index view.
    if (stride <= 0 || vertexCount <= 0 || indexCount < 0 || uint64_t(stride) * uint64_t(vertexCount) > 0x40000000u)
        return false;
    {
        // Stamp and id are taken under one lock, so two callers never get the same id from an
        // array. The block ends before GetChunkRecord, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> hold(m_Lock);
        out.frameStamp = m_OffMainThread
                             ? ((GetRenderFrameStamp() & ~kDynamicChunkOffMainThread) | kDynamicChunkOffMainThread)
                             : (GetMainFrame() & ~kDynamicChunkOffMainThread);
        out.chunkId = int32_t(m_NextId[ArrayOf(out.frameStamp)]++);
    }
    D3D12ChunkRecord* record = GetChunkRecord(out, true);
    if (!record)
        return false;
    // Stored before the writes: DrawChunk falls back on this stride when its ranges give none. The
    // vertex and index counts stay 0 until ReleaseChunk sets them.
    record->stride = uint32_t(stride);
    record->topology = topology;
    out.vertexData = WriteVertices(out, uint32_t(stride) * uint32_t(vertexCount));
    // Indices are 16 bits wide, hence two bytes each.
    if (indexCount > 0)
        out.indexData = WriteIndices(out, uint32_t(indexCount) * 2u);
    return out.vertexData && (indexCount == 0 || out.indexData);
}

bool D3D12DynamicGeometry::IsChunkValid(const DynamicVertexChunk& chunk) const
{
    if (chunk.chunkId < 0)
        return false;
    const uint32_t current = m_OffMainThread ? GetRenderFrameStamp() : GetMainFrame();
    // The thread flag is masked off on both sides, so only the frame numbers are compared; a chunk
    // from an earlier frame is refused.
    return (chunk.frameStamp & ~kDynamicChunkOffMainThread) == (current & ~kDynamicChunkOffMainThread);
}

// Sets the counts that a draw without ranges uses, which may be lower than those asked of
// GetChunk. No memory is given back here, and a chunk without a record is ignored.
void D3D12DynamicGeometry::ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount)
{
    if (D3D12ChunkRecord* record = GetChunkRecord(chunk, false))
    {
        record->vertexCount = uint32_t(std::max(vertexCount, 0));
        record->indexCount = uint32_t(std::max(indexCount, 0));
    }
}

// The pointer leads into a growable array, so it should not be kept across calls that may add
// records: growth can move them.
D3D12ChunkRecord* D3D12DynamicGeometry::GetChunkRecord(const DynamicVertexChunk& chunk, bool create)
{
    if (chunk.chunkId < 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_Lock);
    DynamicArray<D3D12ChunkRecord>& records = m_Records[ArrayOf(chunk.frameStamp)];
    const uint32_t index = uint32_t(chunk.chunkId);
    if (index >= records.size())
    {
        if (!create)
            return nullptr;
        // With 64 records full, id 64 asks for max(128, 65) = 128. The second operand matters when
        // the id lies beyond twice the capacity.
        if (index + 1 > records.capacity() && !records.Reserve(std::max(records.capacity() * 2, index + 1)))
            return nullptr;
        const uint32_t old = records.size();
        if (!records.ResizeUninitialized(index + 1))
            return nullptr;
        // The resize leaves new elements undefined, so each one is cleared, including those
        // skipped: with 3 records, id 5 clears 3, 4 and 5. Ids are handed out before their records
        // exist, so a higher id can arrive first.
        for (uint32_t i = old; i <= index; ++i)
            records[i] = kEmptyRecord;
    }
    return &records[index];
}

// Takes memory from the current upload page and points the chunk's record at it. A second write of
// the same kind replaces the address and size, and a failed allocation leaves the record as it
// was.
uint8_t* D3D12DynamicGeometry::Write(const DynamicVertexChunk& chunk, uint32_t bytes, bool indices)
{
    D3D12ChunkRecord* record = GetChunkRecord(chunk, true);
    if (!record || bytes == 0)
        return nullptr;
    const UploadAllocation upload = AllocateSharedUpload(m_Core, m_Page, bytes, kChunkAlignment);
    if (!upload.cpu || !upload.resource)
        return nullptr;
    const uint64_t address = upload.resource->GetGPUVirtualAddress() + upload.offset;
    if (indices)
    {
        record->hasIndices = 1;
        record->indexAddress = address;
        // ConvertQuads reads the corners back through this pointer, since the GPU address is of no
        // use to the CPU.
        record->indexCpu = reinterpret_cast<const uint16_t*>(upload.cpu);
        record->indexBytes = bytes;
    }
    else
    {
        record->vertexAddress = address;
        record->vertexBytes = bytes;
    }
    if (m_Device.IsFrameStatsEnabled())
    {
        GraphicsFrameStats& stats = m_Device.GetCurrentFrameStats();
        stats.counterBlock[indices ? kStatsIndexUploads : kStatsVertexUploads] += 1;
        stats.counterBlock[indices ? kStatsIndexUploadBytes : kStatsVertexUploadBytes] += int32_t(bytes);
    }
    return upload.cpu;
}

uint8_t* D3D12DynamicGeometry::WriteVertices(const DynamicVertexChunk& chunk, uint32_t bytes)
{
    return Write(chunk, bytes, false);
}

uint8_t* D3D12DynamicGeometry::WriteIndices(const DynamicVertexChunk& chunk, uint32_t bytes)
{
    return Write(chunk, bytes, true);
}

bool D3D12DynamicGeometry::PrepareDraw(const DynamicVertexChunk& chunk, uint32_t providedChannels,
                                       uint32_t requiredChannels, const DynamicDrawRange* ranges, int32_t rangeCount,
                                       uint32_t stride, D3D12GeometryDraw& out)
{
    out = {};
    D3D12ChunkRecord* record = GetChunkRecord(chunk, false);
    // A vertex address of 0 marks a record that was never written.
    if (!record || record->vertexAddress == 0 || stride == 0)
        return false;
    out.topology = record->topology;
    out.indexed = record->hasIndices != 0;
    uint32_t largest = 0;
    // Without ranges the whole chunk is one range, with the counts ReleaseChunk stored.
    if (!ranges || rangeCount <= 0)
    {
        out.ranges[0] = {0, record->vertexCount, 0, record->indexCount};
        out.rangeCount = 1;
        largest = record->vertexCount;
    }
    // Stops at the 16 entries out.ranges can hold. At a stride of 32, a vertex offset of 96 bytes
    // becomes first vertex 3, and an index offset of 12 bytes becomes first index 6.
    for (int32_t i = 0; ranges && i < rangeCount && out.rangeCount < 16; ++i)
    {
        const DynamicDrawRange& range = ranges[i];
        const uint32_t first = ToVertices(range.vertexByteOffset, stride);
        out.ranges[out.rangeCount++] = {first, uint32_t(std::max(range.vertexCount, 0)),
                                        uint32_t(std::max(range.indexByteOffset, 0)) / 2u,
                                        uint32_t(std::max(range.indexCount, 0))};
        // Counted from vertex 0, not from the range's start: first vertex 3 with 10 vertices needs
        // a default stream of 13.
        largest = std::max(largest, first + uint32_t(std::max(range.vertexCount, 0)));
    }
    out.views[0] = {record->vertexAddress, record->vertexBytes, stride};
    out.viewCount = 1;
    // Channels the program reads that the geometry lacks read their default
    // stream at their own slot (the declaration's absent elements point there);
    // only the channels every declaration of this device supplies have one.
    const uint32_t missing = requiredChannels & GetGraphicsCaps().requiredVertexChannels & ~providedChannels;
    // Starts at 1 because slot 0 holds the chunk's own data.
    for (int channel = 1; channel < kVertexChannelCount; ++channel)
    {
        if (!(missing & (1u << channel)))
            continue;
        const int32_t variant = channel == 1 || channel == 7 ? 1 : 0;
        const VertexBufferStream stream = m_Device.GetDefaultStream(variant, int32_t(std::max(largest, 1u)));
        const auto* buffer = static_cast<const D3D12Buffer*>(stream.buffer);
        if (!buffer || !buffer->GetResource())
            continue;
        out.views[channel] = {buffer->GetGpuAddress(), buffer->GetByteSize(), uint32_t(stream.stride)};
        // Channels rise, so the last one bound sets the count. Slots passed over in between keep
        // the zeroed view from the reset of out.
        out.viewCount = uint32_t(channel + 1);
    }
    if (out.indexed)
        out.indices = {record->indexAddress, record->indexBytes, DXGI_FORMAT_R16_UINT};
    // Comes last because the conversion reads the finished ranges and replaces the index view set
    // just above.
    if (out.topology == kPrimitiveQuads)
        return ConvertQuads(*record, out);
    return true;
}

bool D3D12DynamicGeometry::ConvertQuads(const D3D12ChunkRecord& record, D3D12GeometryDraw& draw)
{
    // The device has no quads: every range's corners a, b, c, d become the
    // triangles a, b, c and a, c, d, read from the chunk's own indices or, for
    // a chunk without indices, numbered from the range's first vertex (the
    // draw's base). Fewer than four corners make no quad. The triangles go to
    // memory of their own, so the chunk can be drawn again.
    const bool hadIndices = draw.indexed;
    // The number of indices really written, which bounds what the ranges may read.
    const uint32_t sourceCount = hadIndices && record.indexCpu ? record.indexBytes / 2u : 0u;
    auto quadsOf = [&](const D3D12GeometryDraw::Range& range)
    {
        // The inner min keeps the subtraction from wrapping when a range starts past the end. With
        // 16 indices written, a range from index 4 asking for 20 gets 12, so 3 quads. Without
        // indices, 65,536 corners is the most that 16-bit numbers can name.
        const uint32_t corners =
            hadIndices ? std::min(range.indexCount, sourceCount - std::min(range.firstIndex, sourceCount))
                       : std::min(range.vertexCount, 65536u);
        return corners / 4u;
    };
    uint32_t total = 0;
    for (uint32_t i = 0; i < draw.rangeCount; ++i)
        total += quadsOf(draw.ranges[i]) * 6u;
    draw.topology = kPrimitiveTriangles;
    draw.indexed = true;
    // Nothing to draw still counts as success, and no empty upload is asked for.
    if (total == 0)
    {
        draw.rangeCount = 0;
        return true;
    }
    const UploadAllocation upload = AllocateSharedUpload(m_Core, m_Page, total * 2u, kChunkAlignment);
    if (!upload.cpu || !upload.resource)
        return false;
    auto* out = reinterpret_cast<uint16_t*>(upload.cpu);
    uint32_t written = 0;
    for (uint32_t i = 0; i < draw.rangeCount; ++i)
    {
        D3D12GeometryDraw::Range& range = draw.ranges[i];
        // Must be worked out before firstIndex and indexCount are overwritten below, since it
        // reads both and has to match the first pass that sized the memory.
        const uint32_t quads = quadsOf(range);
        WriteQuadTriangleIndices(out + written, hadIndices ? record.indexCpu + range.firstIndex : nullptr,
                                 quads);
        // Ranges now lie one after another in the new memory: 3 quads then 2 give first indices 0
        // and 18. firstVertex is left alone, as it remains the draw's base.
        range.firstIndex = written;
        range.indexCount = quads * 6u;
        written += quads * 6u;
    }
    draw.indices = {upload.resource->GetGPUVirtualAddress() + upload.offset, total * 2u,
                    DXGI_FORMAT_R16_UINT};
    return true;
}

void D3D12DynamicGeometry::DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask,
                                     const VertexChannelLayout& layout, DeviceVertexDeclaration* declaration,
                                     const DynamicDrawRange* ranges, int32_t rangeCount)
{
    uint32_t provided = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (layout.channels[channel].dimension != 0)
            provided |= 1u << channel;
    D3D12ChunkRecord* record = GetChunkRecord(chunk, false);
    // The first range's stride serves the whole draw and wins over the recorded one. Without
    // either it is 0, which PrepareDraw refuses.
    const uint32_t stride = ranges && rangeCount > 0 && ranges[0].stride > 0 ? uint32_t(ranges[0].stride)
                            : record                                       ? record->stride
                                                                           : 0;
    D3D12GeometryDraw draw;
    if (!PrepareDraw(chunk, provided, channelMask, ranges, rangeCount, stride, draw))
        return;
    auto* vertexDeclaration = reinterpret_cast<D3D12VertexDeclaration*>(declaration);
    // A caller without a declaration gets the one that belongs to the layout.
    if (!vertexDeclaration)
        vertexDeclaration = m_Device.GetVertexDeclarations().Get(layout);
    m_Device.DrawGeometry(draw, *vertexDeclaration);
}

void D3D12DynamicGeometry::ResetFrame(uint32_t frame)
{
    SetRenderFrame(frame);
    std::lock_guard<std::mutex> hold(m_Lock);
    // Frame 7 empties array 1 and leaves frame 6's records in array 0 readable; the off-thread
    // array is emptied every time.
    m_Records[frame & 1u].ResizeUninitialized(0);
    m_Records[kOffThreadArray].ResizeUninitialized(0);
    // Ids restart together with their records, so the first new chunk is record 0 again.
    m_NextId[frame & 1u] = 0;
    m_NextId[kOffThreadArray] = 0;
    // The page belongs to the frame that took it.
    m_Page = nullptr;
}
