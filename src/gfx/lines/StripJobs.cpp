/*
 * Carries strips from preparation to drawing. A StripChunkBuild reserves byte ranges for many
 * strips in one shared chunk and remembers their caches; Schedule then starts the jobs and hands
 * the chunk to those caches. FillStripDrawNode later copies a cache into a draw node and attaches
 * the dynamic-chunk callbacks. For each strip, Fits has to succeed before TakeOffset and Remember.
 * The install and uninstall functions connect a renderer kind to these steps.
 */
#include "gfx/lines/StripJobs.h"

#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/lines/StripWidthBinding.h"
#include "gfx/renderers/base/RendererDrawNodes.h"

#include <atomic>

namespace
{

std::atomic<bool> s_TooLongLogged{false};

void ReleaseDynamicChunkNode(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    ReleaseNodeMaterials(queue.GetNode(nodeIndex));
}

} // namespace

StripChunkBuild::StripChunkBuild(int32_t capacity) : m_Caches(m_Stack)
{
    const uint64_t bytes = uint64_t(capacity > 0 ? capacity : 0) * sizeof(void*);
    // With 8-byte pointers the member array holds 250 caches; larger capacities use temporary
    // memory.
    if (bytes > sizeof(m_Stack))
        m_Caches = static_cast<DynamicChunkGeometryCache**>(
            AllocateTagged(uint32_t(bytes), MemoryCategory::Temporary, alignof(void*), __FILE__, __LINE__));
}

StripChunkBuild::~StripChunkBuild()
{
    if (m_Caches && m_Caches != m_Stack)
        FreeTagged(m_Caches, MemoryCategory::Temporary);
}

bool StripChunkBuild::Fits(uint64_t vertexCount) const
{
    // Without a cache array nothing fits. The count is checked on its own first, so the
    // multiplication after it cannot overflow.
    return m_Caches && StripVertexCountFits(vertexCount) &&
           m_Bytes + vertexCount * uint64_t(kStripVertexStride) <= DeviceDynamicVertexBuffer::kMaxBufferBytes;
}

uint64_t StripChunkBuild::TakeOffset(uint64_t vertexCount)
{
    // A first strip of 30 vertices gets offset 0 and moves the next one to 720.
    const uint64_t offset = m_Bytes;
    m_Bytes += vertexCount * uint64_t(kStripVertexStride);
    return offset;
}

void StripChunkBuild::Remember(DynamicChunkGeometryCache& cache)
{
    // There is no bounds check here: a build takes at most as many caches as its capacity.
    m_Caches[m_Count++] = &cache;
}

void StripChunkBuild::Schedule(GraphicsDevice& device, JobIterationFunction job, JobFunction release,
                               DynamicGeometryJobData* header, int32_t jobCount)
{
    header->jobHandle = device.GetGeometryJobHandles().Allocate();
    // The handle is copied because the release step may free the header before the jobs are ended
    // below.
    const uint32_t handle = header->jobHandle;
    DynamicChunk chunk;
    device.ScheduleDynamicGeometryJobs(job, release, header, jobCount, kPrimitiveTriangleStrip, chunk);
    const bool written = chunk.vertexData != nullptr;
    for (int32_t i = 0; i < m_Count; ++i)
    {
        m_Caches[i]->chunk = chunk;
        // With no memory for the chunk, the strip counts as having no vertices, and nodes filled
        // from this cache get a count of 0.
        if (!written)
            m_Caches[i]->builtVertexCount = 0;
    }
    device.EndGeometryJob(handle);
}

void FreeStripJobList(void* list)
{
    // The list sits at the start of its block, so this frees the records and jobs with it. The
    // category must match the one in StripJobBlock.
    FreeTagged(list, kStripJobCategory);
}

void LogStripTooLongOnce()
{
    // exchange returns the old value, so just one caller logs even when several threads arrive
    // together.
    if (!s_TooLongLogged.exchange(true))
        LogMessage("A line has more vertices than the dynamic vertex buffer holds; it is not drawn", 0, __FILE__,
                   __LINE__, 0x200);
}

void CompleteDynamicChunkNode(DrawNode& node, DynamicChunkNodeData* data, uint32_t kind)
{
    node.customData = data;
    node.drawCallback = &DrawDynamicChunkNode;
    node.batchCallback = &DrawDynamicChunkNodes;
    node.customCallback = &DrawDynamicChunkNode;
    node.cleanupCallback = &ReleaseDynamicChunkNode;
    // Added to the flags the node already has, not put in their place.
    node.drawFlags |= kDrawNodeNotStaticBatched;
    node.batchKey = DynamicChunkBatchKey(kind);
}

int32_t FillStripDrawNode(DrawNodeQueue& queue, Renderer& renderer, float lodFade,
                          const DynamicChunkGeometryCache& cache, uint32_t kind)
{
    const int32_t index = ::FillDrawNode(queue, renderer, lodFade);
    if (index < 0)
        return -1;
    DrawNode& node = queue.GetNode(uint32_t(index));
    auto* data = static_cast<DynamicChunkNodeData*>(queue.AllocateScratch(uint32_t(sizeof(DynamicChunkNodeData))));
    // The node gets its own copy, so a later rebuild of the renderer's cache does not change it.
    data->cache = cache;
    data->vertexCount = cache.builtVertexCount;
    CompleteDynamicChunkNode(node, data, kind);
    return index;
}

void InstallStripRendererKind(uint32_t kind, StripPrepareFunction prepare, DrawNodeFiller fill, int32_t classId,
                              int32_t widthKind, StripWidthBinding*& binding)
{
    GetEventCallbackLists().lists[kRenderableKindEventListBase + kind].Register(prepare, nullptr);
    GetRendererRegistry().RegisterNodeFillers(kind, fill, fill);
    // An existing binding is kept, so a second install does not make another.
    if (!binding)
        binding = StripWidthBinding::Install(classId, widthKind);
}

void UninstallStripRendererKind(uint32_t kind, StripPrepareFunction prepare, int32_t widthKind,
                                StripWidthBinding*& binding)
{
    GetEventCallbackLists().lists[kRenderableKindEventListBase + kind].Unregister(prepare);
    GetRendererRegistry().RegisterNodeFillers(kind, nullptr, nullptr);
    StripWidthBinding::Uninstall(binding, widthKind);
    // Cleared so that a later install creates the binding again.
    binding = nullptr;
}
