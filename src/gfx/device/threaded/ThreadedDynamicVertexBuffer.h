#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>

class ThreadedGraphicsDevice;

constexpr uint32_t kCommandDynamicDraw = 10116;
constexpr uint32_t kCommandDynamicDrawChunk = 10117;

// The head of a dynamic-buffer release: the chunk shape and the counts written.
struct DynamicChunkReleaseHead
{
    int32_t stride;
    int32_t vertexCount;
    int32_t indexCount;
    int32_t topology;
    int32_t reserved[4];
};

// The threaded client's dynamic vertex buffer. While the device records, a
// chunk is staging memory of the client's own; releasing it sends its vertices
// and indices to the render thread, which writes them into the real buffer.
// While the caller owns the device, chunks come from the real buffer itself.
class ThreadedDynamicVertexBuffer : public DynamicVertexBuffer
{
public:
    explicit ThreadedDynamicVertexBuffer(ThreadedGraphicsDevice& device);

    bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                  DynamicVertexChunk& out) override;
    bool IsChunkValid(const DynamicVertexChunk& chunk) const override;
    void ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount) override;
    void DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask, const VertexChannelLayout& layout,
                   DeviceVertexDeclaration* declaration, const DynamicDrawRange* ranges, int32_t rangeCount) override;
    // While the device records, the render thread draws the chunk released last.
    bool HoldsEarlierChunks() const override;

private:
    DynamicVertexBuffer* GetRealBuffer() const;

    ThreadedGraphicsDevice& m_Device;
    DynamicArray<uint8_t, 32> m_Vertices;
    DynamicArray<uint16_t, 32> m_Indices;
    int32_t m_Stride = 0;
    int32_t m_Topology = 0;
    int32_t m_VertexCapacity = 0;
    int32_t m_IndexCapacity = 0;
    int32_t m_NextChunkId = 0;
    bool m_Locked = false;
    // The current chunk came from the real buffer.
    bool m_Forwarded = false;
};
