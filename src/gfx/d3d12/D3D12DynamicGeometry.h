#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>
#include <mutex>

class D3D12DeviceCore;
class D3D12GraphicsDevice;
struct UploadPage;

// What one chunk of immediate or batched geometry holds: where its vertices
// and indices lie in shared upload memory and how many bytes each has.
struct D3D12ChunkRecord
{
    uint8_t hasIndices;
    int32_t marker;
    uint64_t vertexAddress;
    uint64_t indexAddress;
    // The indices as written, for quads the device turns into triangles.
    const uint16_t* indexCpu;
    uint32_t vertexBytes;
    uint32_t indexBytes;
    uint32_t stride;
    uint32_t vertexCount;
    uint32_t indexCount;
    int32_t topology;
};

// A draw of chunk data as it reaches the command list: its vertex-buffer
// views by input slot (slot 0 the chunk's own data, the slots of absent
// channels their default streams), its index view and its ranges in
// vertices and indices.
struct D3D12GeometryDraw
{
    struct Range
    {
        uint32_t firstVertex;
        uint32_t vertexCount;
        uint32_t firstIndex;
        uint32_t indexCount;
    };
    D3D12_VERTEX_BUFFER_VIEW views[kVertexChannelCount];
    uint32_t viewCount;
    bool indexed;
    D3D12_INDEX_BUFFER_VIEW indices;
    Range ranges[16];
    uint32_t rangeCount;
    int32_t topology;
};

// The device's dynamic geometry: chunks written straight into shared upload
// memory with an alignment of 1,024 bytes. Records live in three arrays: one
// for chunks made off the main thread, two used in turn by the parity of
// the main frame, so that a frame's records stay readable while the next
// frame makes chunks.
class D3D12DynamicGeometry final : public DynamicVertexBuffer
{
public:
    D3D12DynamicGeometry(D3D12GraphicsDevice& device, D3D12DeviceCore& core);
    ~D3D12DynamicGeometry() override;

    bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                  DynamicVertexChunk& out) override;
    bool IsChunkValid(const DynamicVertexChunk& chunk) const override;
    void ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount) override;
    void DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask, const VertexChannelLayout& layout,
                   DeviceVertexDeclaration* declaration, const DynamicDrawRange* ranges, int32_t rangeCount) override;

    // The chunk's record; with create the array grows (doubling) to hold it.
    D3D12ChunkRecord* GetChunkRecord(const DynamicVertexChunk& chunk, bool create);
    // Shared upload memory for the chunk's vertices or indices; null when
    // none can be had.
    uint8_t* WriteVertices(const DynamicVertexChunk& chunk, uint32_t bytes);
    uint8_t* WriteIndices(const DynamicVertexChunk& chunk, uint32_t bytes);
    // The draw of the chunk's ranges: byte offsets become vertices by the
    // stride, and every channel the program reads that the geometry lacks
    // gets its default stream, sized for the largest range. False for a
    // chunk without data.
    bool PrepareDraw(const DynamicVertexChunk& chunk, uint32_t providedChannels, uint32_t requiredChannels,
                     const DynamicDrawRange* ranges, int32_t rangeCount, uint32_t stride, D3D12GeometryDraw& out);
    // Quads drawn as indexed triangles: the draw's ranges and index view
    // point at the triangles written for them. False when no memory can be
    // had for them.
    bool ConvertQuads(const D3D12ChunkRecord& record, D3D12GeometryDraw& draw);
    // A new frame: the records of its parity and the off-thread ones go, and
    // the current upload page is let go.
    void ResetFrame(uint32_t frame);
    size_t GetRecordCount(int array) const { return m_Records[array].size(); }

private:
    uint8_t* Write(const DynamicVertexChunk& chunk, uint32_t bytes, bool indices);
    int ArrayOf(uint32_t stamp) const;

    D3D12GraphicsDevice& m_Device;
    D3D12DeviceCore& m_Core;
    bool m_OffMainThread;
    mutable std::mutex m_Lock;
    DynamicArray<D3D12ChunkRecord> m_Records[3];
    uint32_t m_NextId[3] = {};
    UploadPage* m_Page = nullptr;
};
