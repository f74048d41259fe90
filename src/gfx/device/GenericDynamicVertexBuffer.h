#pragma once

#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// The dynamic vertex buffer in processor memory for devices without one of
// their own: one chunk at a time in a block that grows to the largest chunk
// asked for; a drawn chunk is handed to the device as a vertex (and index)
// buffer update, once however many of its ranges are drawn. A chunk of quads
// without indices draws as triangles through an index buffer of quad corners.
class GenericDynamicVertexBuffer : public DynamicVertexBuffer
{
public:
    explicit GenericDynamicVertexBuffer(GraphicsDevice& device);
    ~GenericDynamicVertexBuffer() override;

    bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                  DynamicVertexChunk& out) override;
    bool IsChunkValid(const DynamicVertexChunk& chunk) const override;
    void ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount) override;
    void DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask, const VertexChannelLayout& layout,
                   DeviceVertexDeclaration* declaration, const DynamicDrawRange* ranges, int32_t rangeCount) override;

    // Draws issued so far.
    int32_t GetDrawCount() const { return m_DrawCount; }

private:
    bool UploadChunk(const DynamicVertexChunk& chunk, bool indexed);
    bool EnsureQuadIndices(int32_t quadCount);

    GraphicsDevice& m_Device;
    uint8_t* m_Block = nullptr;
    uint32_t m_BlockSize = 0;
    DeviceBuffer* m_DeviceBuffer = nullptr;
    DeviceBuffer* m_IndexBuffer = nullptr;
    DeviceBuffer* m_QuadIndexBuffer = nullptr;
    int32_t m_QuadIndexCapacity = 0;
    int32_t m_UploadedChunkId = -1;
    bool m_Locked = false;
    int32_t m_Stride = 0;
    int32_t m_Topology = 0;
    int32_t m_VertexCount = 0;
    int32_t m_IndexCount = 0;
    int32_t m_IndexCapacity = 0;
    int32_t m_NextChunkId = 0;
    int32_t m_DrawCount = 0;
};
