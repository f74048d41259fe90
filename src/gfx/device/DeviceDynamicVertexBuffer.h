#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// What one chunk of the current or the previous frame holds and where.
struct DynamicChunkRecord
{
    uint8_t hasIndices = 0;
    // The indices were made from quads without indices of their own (4k to
    // 4k + 3 per quad), so that vertex ranges can still be drawn by them.
    uint8_t quadCorners = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    // kPrimitiveTriangles, strip, quads or lines; -1 in a fresh record.
    int32_t primitive = -1;
    DeviceBuffer* vertexBuffer = nullptr;
    DeviceBuffer* indexBuffer = nullptr;
    uint32_t vertexByteOffset = 0;
    uint32_t indexByteOffset = 0;
};

// Draws the ranges of a written chunk (all of it without ranges) from the
// record's buffers through the device: byte offsets become vertex numbers, a
// quad chunk's vertex ranges go through its corner indices, ranges left with
// nothing to draw are dropped, and the channels the draw asks for and the
// chunk lacks read the device's default streams.
void DrawDynamicChunkRecord(GraphicsDevice& device, const DynamicChunkRecord& record, uint32_t channelMask,
                            const VertexChannelLayout& layout, DeviceVertexDeclaration* declaration,
                            const DynamicDrawRange* ranges, int32_t rangeCount);

// How a device sizes its dynamic buffers: usage 1 gives every chunk a buffer
// of exactly its size, usage 2 packs the chunks of a frame into buffers that
// grow to powers of two, usage 4 re-specifies the buffer for every size.
struct DynamicBufferConfig
{
    int32_t usageMode;
    uint32_t minVertexBufferSize;
    uint32_t minIndexBufferSize;
};
DynamicBufferConfig GetOpenGLDynamicBufferConfig(bool sharedBuffers);
DynamicBufferConfig GetDirect3D9DynamicBufferConfig();
DynamicBufferConfig GetNullDeviceDynamicBufferConfig();

// The dynamic vertex buffer over device vertex and index buffer objects.
// Chunk ids and stamps come from process-wide counters (one pair for the main
// thread, one for a render thread); per-chunk records live in tables chosen by
// the stamp, two alternating by the main frame's parity so that the records
// of frame N stay readable while frame N + 1 issues chunks.
class DeviceDynamicVertexBuffer : public DynamicVertexBuffer
{
public:
    DeviceDynamicVertexBuffer(GraphicsDevice& device, const DynamicBufferConfig& config);
    ~DeviceDynamicVertexBuffer() override;

    bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t primitive,
                  DynamicVertexChunk& chunk) override;
    bool IsChunkValid(const DynamicVertexChunk& chunk) const override;
    void ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount) override;
    void DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask, const VertexChannelLayout& layout,
                   DeviceVertexDeclaration* declaration, const DynamicDrawRange* ranges, int32_t rangeCount) override;

    // Reuses the buffers from their start and forgets the records of the
    // frame's parity.
    void BeginFrame(uint32_t frame);
    // Issues an id and stamp without memory.
    void NewChunk(DynamicVertexChunk& chunk) const;
    // The chunk's record; with create, the table grows to hold it. Null when
    // the chunk has none (or the table cannot grow).
    DynamicChunkRecord* GetDynamicChunkRecord(const DynamicVertexChunk& chunk, bool create) const;

    bool IsOffMainThread() const { return m_OffMainThread; }
    int32_t GetUsageMode() const { return m_UsageMode; }
    uint32_t GetMinVertexBufferSize() const { return m_MinVertexBufferSize; }
    uint32_t GetMinIndexBufferSize() const { return m_MinIndexBufferSize; }
    uint32_t GetVertexBufferCount() const { return m_VertexBuffers.size(); }
    uint32_t GetIndexBufferCount() const { return m_IndexBuffers.size(); }
    DeviceBuffer* GetVertexBuffer(uint32_t index) const { return m_VertexBuffers[index]; }
    int32_t GetCurrentVertexBuffer() const { return m_CurrentVertexBuffer; }
    DeviceBuffer* GetIndexBuffer(uint32_t index) const { return m_IndexBuffers[index]; }
    int32_t GetCurrentIndexBuffer() const { return m_CurrentIndexBuffer; }

    // The largest chunk part one device buffer holds (its size is 32 bits).
    static constexpr uint64_t kMaxBufferBytes = 0x40000000u;

private:
    void* AllocateVertexMemory(uint32_t bytes, DynamicChunkRecord& record);
    void* AllocateIndexMemory(uint32_t bytes, DynamicChunkRecord& record);
    void* AllocateMemory(uint32_t bytes, DynamicChunkRecord& record, bool index);
    bool EnsureBufferSize(DeviceBuffer* buffer, uint32_t wanted);
    void CommitChunk(DynamicChunkRecord& record, uint32_t vertexCount, uint32_t indexCount);
    void ConvertQuads(DynamicChunkRecord& record, DynamicVertexChunk& chunk);

    GraphicsDevice& m_Device;
    DynamicArray<uint16_t> m_QuadIndexScratch{MemoryCategory::Temporary};
    bool m_ChunkOpen = false;
    bool m_OffMainThread = false;
    int32_t m_UsageMode;
    DynamicArray<DeviceBuffer*> m_VertexBuffers;
    DynamicArray<DeviceBuffer*> m_IndexBuffers;
    uint32_t m_VertexOffset = 0;
    uint32_t m_IndexOffset = 0;
    int32_t m_CurrentVertexBuffer = -1;
    int32_t m_CurrentIndexBuffer = -1;
    uint32_t m_MinVertexBufferSize;
    uint32_t m_MinIndexBufferSize;
    // The open chunk's index memory in the device, for the quad conversion.
    DynamicVertexChunk m_OpenChunk;
};
