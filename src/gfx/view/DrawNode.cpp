#include "gfx/view/DrawNode.h"

#include "core/memory/Allocation.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/RenderableBase.h"

#include <cstring>
#include <utility>

// The mirrored bit of a ScaleClass.
constexpr uint32_t kScaleClassMirrored = 4;
// The kind bit of SetWorldMatrixWithKind that flips the winding.
constexpr int32_t kWorldKindMirrored = 2;

DrawNodeQueue::DrawNodeQueue() = default;

DrawNodeQueue::~DrawNodeQueue()
{
    Clear();
    if (m_SpareChunk)
        FreeTagged(m_SpareChunk, kDrawNodeCategory);
}

uint32_t DrawNodeQueue::AppendNode()
{
    const uint32_t index = nodes.size();
    if (index < nodes.capacity())
    {
        // Cleared in place: a node is large, and a copy through the stack costs as much again.
        nodes.ResizeInitialized(index + 1);
        return index;
    }
    DrawNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    nodes.PushBack(node);
    return nodes.size() - 1;
}

void* DrawNodeQueue::AllocateFromChunk(uint32_t start, uint32_t size)
{
    if (m_Chunks.size() == 0 || start > m_ChunkSize || size > m_ChunkSize - start)
    {
        const uint32_t chunkSize = size > kDrawNodeChunkSize ? size : kDrawNodeChunkSize;
        uint8_t* chunk = nullptr;
        if (chunkSize == kDrawNodeChunkSize && m_SpareChunk)
            std::swap(chunk, m_SpareChunk);
        else
            chunk = static_cast<uint8_t*>(AllocateTagged(chunkSize, kDrawNodeCategory, 16, __FILE__, __LINE__));
        if (m_Chunks.size() == 0)
            m_FirstChunkSize = chunkSize;
        m_Chunks.PushBack(chunk);
        m_ChunkSize = chunkSize;
        start = 0;
    }
    void* memory = m_Chunks[m_Chunks.size() - 1] + start;
    m_ChunkUsed = start + size;
    return memory;
}

void* DrawNodeQueue::AllocateChunkMemory(uint32_t size)
{
    // Scratch allocations may have left the position off a 16-byte boundary.
    return AllocateFromChunk((m_ChunkUsed + 15u) & ~15u, (size + 15u) & ~15u);
}

void* DrawNodeQueue::AllocateScratch(uint32_t size)
{
    // Records hold pointers: each starts on a pointer boundary of this build.
    constexpr uint32_t kAlign = uint32_t(alignof(void*));
    return AllocateFromChunk((m_ChunkUsed + kAlign - 1u) & ~(kAlign - 1u), (size + 3u) & ~3u);
}

void DrawNodeQueue::Clear()
{
    ReleaseNodes();
    extraCount = 0;
    // One standard chunk is kept for the next frame, so that a queue reused
    // every frame allocates nothing once it has settled.
    for (uint32_t i = 0; i < m_Chunks.size(); ++i)
    {
        if (i == 0 && !m_SpareChunk && m_FirstChunkSize == kDrawNodeChunkSize)
            m_SpareChunk = m_Chunks[0];
        else
            FreeTagged(m_Chunks[i], kDrawNodeCategory);
    }
    m_Chunks.ResizeUninitialized(0);
    m_ChunkUsed = kDrawNodeChunkSize;
    m_ChunkSize = 0;
}

void DrawNodeQueue::ReleaseNodes()
{
    for (uint32_t i = 0; i < nodes.size(); ++i)
    {
        DrawNode& node = nodes[i];
        if (node.cleanupCallback)
            node.cleanupCallback(*this, i);
        if (!(node.drawFlags & kDrawNodeHoldsReferences))
            continue;
        if (node.materials && node.materialCount > 0)
            ReleaseMaterialSlots(node.materials, node.materialCount);
        node.materials = nullptr;
        node.materialCount = 0;
        if (node.propertyBlock)
            static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock))->Release(kPropertyBlockCategory);
        node.propertyBlock = nullptr;
        node.drawFlags &= ~kDrawNodeHoldsReferences;
    }
    // The node storage is kept for the next frame.
    nodes.ResizeUninitialized(0);
}

void DrawNodeQueue::AdoptChunks(DrawNodeQueue& other)
{
    if (other.m_SpareChunk)
    {
        if (!m_SpareChunk)
            m_SpareChunk = other.m_SpareChunk;
        else
            FreeTagged(other.m_SpareChunk, kDrawNodeCategory);
        other.m_SpareChunk = nullptr;
    }
    const uint32_t adopted = other.m_Chunks.size();
    if (adopted == 0)
        return;
    const uint32_t own = m_Chunks.size();
    if (own == 0)
    {
        // Without a chunk of its own the queue continues in the other's last one.
        m_ChunkUsed = other.m_ChunkUsed;
        m_ChunkSize = other.m_ChunkSize;
    }
    // The other's chunks go in front, so that the last chunk is still the one allocations continue in.
    uint8_t* current = own ? m_Chunks[own - 1] : nullptr;
    if (own)
        m_Chunks.ResizeUninitialized(own - 1);
    for (uint32_t i = 0; i < adopted; ++i)
        m_Chunks.PushBack(other.m_Chunks[i]);
    if (current)
        m_Chunks.PushBack(current);
    if (own <= 1)
        m_FirstChunkSize = other.m_FirstChunkSize;
    other.m_Chunks.ResizeUninitialized(0);
    other.m_ChunkUsed = kDrawNodeChunkSize;
    other.m_ChunkSize = 0;
}

void DrawNode::DisableProbeData(DrawNode& node)
{
    node.typeWord &= ~(kProbeModeMask | kProbeUsageMask);
    node.probeGroupIndex = -1;
    node.secondaryOrder = -1;
    node.probeVolumeIndices[0] = -1;
    node.probeVolumeIndices[1] = -1;
}

void ReleaseMaterialSlots(DrawNodeMaterialSlot* slots, int32_t count)
{
    void (*release)(void*) = GetRenderableNodeHooks().releaseMaterialProperties;
    for (int32_t i = 0; i < count; ++i)
    {
        if (slots[i].properties && release)
            release(slots[i].properties);
        slots[i].properties = nullptr;
    }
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
