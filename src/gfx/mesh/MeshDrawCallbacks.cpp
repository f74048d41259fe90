#include "gfx/mesh/MeshDrawCallbacks.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/mesh/MeshDrawData.h"

namespace
{

DeviceDrawRange ToDeviceRange(const SectionDrawRange& range)
{
    return {int32_t(range.topology),
            int32_t(range.firstIndexByte),
            int32_t(range.indexCount),
            int32_t(range.baseVertex),
            int32_t(range.firstVertex),
            int32_t(range.vertexCount),
            0,
            0};
}

uint32_t ChannelsOf(const uint32_t* binding)
{
    return binding ? *binding : 0;
}

// A batch lists its nodes in draw order, not memory order: the node a few
// items ahead is asked for (its matrix and its record pointer), and the
// record of a nearer one, so that neither is waited for when it is drawn.
constexpr int32_t kPrefetchNodeAhead = 12;
constexpr int32_t kPrefetchRecordAhead = 6;

// Inlined: the compiler counts a function of nothing but prefetches as one
// without effect and drops its calls.
[[gnu::always_inline]] inline void PrefetchBatchItems(const DrawNode* nodes, const BatchDrawRequest& request,
                                                      int32_t i)
{
    if (i + kPrefetchNodeAhead < request.count)
    {
        const DrawNode& node = nodes[request.items[i + kPrefetchNodeAhead].nodeIndex];
        __builtin_prefetch(&node.worldMatrix);
        __builtin_prefetch(reinterpret_cast<const char*>(&node.worldMatrix) + sizeof(Matrix4x4) - 1);
        __builtin_prefetch(&node.drawFlags);
        __builtin_prefetch(&node.customData);
    }
    if (i + kPrefetchRecordAhead < request.count)
        if (const void* record = nodes[request.items[i + kPrefetchRecordAhead].nodeIndex].customData)
            __builtin_prefetch(record);
}

const MeshDrawData* RecordOf(const DrawNode& node)
{
    return static_cast<const MeshDrawData*>(node.customData);
}

} // namespace

void DrawMeshBufferSet(GraphicsDevice& device, const DrawBufferSet& set, const SectionDrawRange* ranges,
                       int32_t rangeCount, uint32_t channels)
{
    (void)channels;
    // The index buffer goes among the streams; the device tells it by its kind.
    DeviceBuffer* buffers[1 + kMaxDrawBufferStreams];
    DeviceVertexStream streams[1 + kMaxDrawBufferStreams];
    int32_t streamCount = 0;
    if (set.indexBuffer)
    {
        buffers[streamCount] = set.indexBuffer;
        streams[streamCount++] = {0, 0};
    }
    for (int32_t i = 0; i < set.streamCount; ++i)
    {
        buffers[streamCount] = set.streams[i].buffer;
        streams[streamCount++] = {0, set.streams[i].stride};
    }
    constexpr int32_t kLocalRanges = 16;
    DeviceDrawRange local[kLocalRanges];
    for (int32_t first = 0; first < rangeCount; first += kLocalRanges)
    {
        const int32_t count = rangeCount - first < kLocalRanges ? rangeCount - first : kLocalRanges;
        for (int32_t i = 0; i < count; ++i)
            local[i] = ToDeviceRange(ranges[first + i]);
        // The declaration handle is the device's own record of the layout; it reads it back.
        device.DrawBuffers(buffers, streamCount, streams, count, local,
                           reinterpret_cast<const VertexChannelLayout*>(set.declaration), 0);
    }
}

void MeshDrawCallback(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset)
{
    const MeshDrawData* record = RecordOf(nodes[nodeIndex]);
    if (!record)
        return;
    const uint32_t channels = ChannelsOf(binding);
    DrawBufferSet set;
    SectionDrawRange range;
    if (!record->GetSectionDrawRange(subset, range, channels, set, false))
        return;
    DrawMeshBufferSet(*GetGraphicsDevice(), set, &range, 1, channels);
}

void MeshDrawBatchCallback(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    const uint32_t channels = ChannelsOf(binding);
    int32_t i = 0;
    while (i < request.count)
    {
        PrefetchBatchItems(nodes, request, i);
        const DrawNode& node = nodes[request.items[i].nodeIndex];
        const MeshDrawData* record = RecordOf(node);
        DrawBufferSet set;
        SectionDrawRange range;
        if (!record || !record->GetSectionDrawRange(request.items[i].subset, range, channels, set, false))
        {
            ++i;
            continue;
        }
        SetDeviceWorldMatrix(device, node);
        int32_t next = i + 1;
        // Parts of one combined mesh drawn one after the other become one range.
        if (!(node.drawFlags & kDrawNodeNotStaticBatched))
        {
            while (next < request.count)
            {
                const DrawNode& other = nodes[request.items[next].nodeIndex];
                const MeshDrawData* otherRecord = RecordOf(other);
                if (!otherRecord || (other.drawFlags & kDrawNodeNotStaticBatched) ||
                    otherRecord->sharedData != record->sharedData ||
                    otherRecord->gpuBuffers != record->gpuBuffers ||
                    otherRecord->additionalGpuBuffers != record->additionalGpuBuffers ||
                    otherRecord->extra1 != record->extra1)
                    break;
                DrawBufferSet otherSet;
                SectionDrawRange otherRange;
                if (!otherRecord->GetSectionDrawRange(request.items[next].subset, otherRange, channels,
                                                      otherSet, true) ||
                    otherRange.topology != range.topology ||
                    otherRange.firstIndexByte != range.firstIndexByte + range.indexCount * 2)
                    break;
                range.indexCount += otherRange.indexCount;
                const uint32_t end =
                    otherRange.firstVertex + otherRange.vertexCount > range.firstVertex + range.vertexCount
                        ? otherRange.firstVertex + otherRange.vertexCount
                        : range.firstVertex + range.vertexCount;
                if (otherRange.firstVertex < range.firstVertex)
                    range.firstVertex = otherRange.firstVertex;
                range.vertexCount = end - range.firstVertex;
                ++next;
            }
        }
        DrawMeshBufferSet(device, set, &range, 1, channels);
        i = next;
    }
}

void MeshDrawCleanupCallback(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    if (MeshDrawData* record = static_cast<MeshDrawData*>(node.customData))
        MeshDrawData::Release(*record);
    node.customData = nullptr;
}
