#include "gfx/view/DrawNode.h"

#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"

#include <cstring>

// The mirrored bit of a ScaleClass.
constexpr uint32_t kScaleClassMirrored = 4;
// The kind bit of SetWorldMatrixWithKind that flips the winding.
constexpr int32_t kWorldKindMirrored = 2;

DrawNodeQueue::DrawNodeQueue() = default;

DrawNodeQueue::~DrawNodeQueue()
{
    Clear();
}

uint32_t DrawNodeQueue::AppendNode()
{
    DrawNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    nodes.PushBack(node);
    return nodes.size() - 1;
}

void* DrawNodeQueue::AllocateChunkMemory(uint32_t size)
{
    size = (size + 15u) & ~15u;
    if (m_ChunkUsed + size > m_ChunkSize)
    {
        const uint32_t chunkSize = size > kDrawNodeChunkSize ? size : kDrawNodeChunkSize;
        uint8_t* chunk =
            static_cast<uint8_t*>(AllocateTagged(chunkSize, kDrawNodeCategory, 16, __FILE__, __LINE__));
        m_Chunks.PushBack(chunk);
        m_ChunkSize = chunkSize;
        m_ChunkUsed = 0;
    }
    void* memory = m_Chunks[m_Chunks.size() - 1] + m_ChunkUsed;
    m_ChunkUsed += size;
    return memory;
}

void DrawNodeQueue::Clear()
{
    for (uint32_t i = 0; i < nodes.size(); ++i)
    {
        if (nodes[i].cleanupCallback)
            nodes[i].cleanupCallback(*this, i);
    }
    // The node storage is kept for the next frame.
    nodes.ResizeUninitialized(0);
    extraCount = 0;
    for (uint8_t* chunk : m_Chunks)
        FreeTagged(chunk, kDrawNodeCategory);
    m_Chunks.Free();
    m_ChunkUsed = kDrawNodeChunkSize;
    m_ChunkSize = 0;
}

void HandBackRenderer(DrawNodeFillContext& context)
{
    if (context.position < context.count)
        context.handedBack.PushBack(context.renderables[context.position]);
}

void SetDeviceWorldMatrix(GraphicsDevice& device, const DrawNode& node)
{
    device.SetWorldMatrixWithKind(node.worldMatrix,
                                  (node.scaleClass & kScaleClassMirrored) ? kWorldKindMirrored : 0);
}
