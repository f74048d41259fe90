#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"

struct DynamicChunkRecord;

#include <cstdint>

class GraphicsDevice;

// The dynamic geometry of a recording context: chunks are written into a
// vertex and an index buffer of the context's own at growing offsets and
// drawn by the context, so that tasks recording on several job threads at
// once share no chunk records and no buffers. Only the latest chunk is kept,
// which its users draw right after writing it. Chunks the main device's
// dynamic geometry holds (written on the device's thread before the tasks
// started, as particles are) are drawn from its buffers by the context.
class VulkanTaskGeometry final : public DynamicVertexBuffer
{
public:
    VulkanTaskGeometry(GraphicsDevice& device, GraphicsDevice& main);
    ~VulkanTaskGeometry() override;
    VulkanTaskGeometry(const VulkanTaskGeometry&) = delete;
    VulkanTaskGeometry& operator=(const VulkanTaskGeometry&) = delete;

    bool GetChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                  DynamicVertexChunk& chunk) override;
    bool IsChunkValid(const DynamicVertexChunk& chunk) const override;
    void ReleaseChunk(const DynamicVertexChunk& chunk, int32_t vertexCount, int32_t indexCount) override;
    void DrawChunk(const DynamicVertexChunk& chunk, uint32_t channelMask, const VertexChannelLayout& layout,
                   DeviceVertexDeclaration* declaration, const DynamicDrawRange* ranges, int32_t rangeCount) override;
    bool HoldsEarlierChunks() const override { return false; }

    // A task writes from the start of the buffers again (a lock at the start
    // of a buffer the GPU may still read takes fresh memory), and the chunks
    // of the task before are no longer valid.
    void BeginTask();

private:
    struct Chunk
    {
        int32_t primitive = -1;
        uint32_t stride = 0;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
        uint32_t vertexOffset = 0;
        uint32_t indexOffset = 0;
        bool indexed = false;
        // Indices made for quads without indices of their own (4k to 4k + 3).
        bool quadCorners = false;
        bool open = false;
        // The quads' indices wait in processor memory until the release.
        bool quadsPending = false;
        bool vertexLocked = false;
        bool indexLocked = false;
    };

    // Locks bytes of the buffer at the offset, rounded up to the alignment;
    // a buffer too small grows and the bytes go to its start.
    void* Lock(DeviceBuffer*& buffer, bool index, uint32_t end, uint32_t bytes, uint32_t alignment,
               uint32_t& offset);
    void Close();
    bool IsOwnChunk(const DynamicVertexChunk& chunk) const;
    // The main device's record of a chunk it holds; null for any other.
    const DynamicChunkRecord* FindSharedChunk(const DynamicVertexChunk& chunk) const;

    GraphicsDevice& m_Device;
    GraphicsDevice& m_Main;
    DeviceBuffer* m_Vertices = nullptr;
    DeviceBuffer* m_Indices = nullptr;
    uint32_t m_VertexEnd = 0;
    uint32_t m_IndexEnd = 0;
    Chunk m_Chunk;
    int32_t m_ChunkId = -1;
    int32_t m_NextId = 0;
    uint32_t m_Task = 0x40000001u;
    DynamicArray<uint16_t> m_QuadCorners{kGraphicsDeviceCategory};
};
