/*
 * Draws mesh nodes singly or as batches, from the MeshDrawData record that each node carries in
 * customData. The batch callback first tries to draw the whole request instanced; otherwise it
 * walks the items, and at each position takes a static run, a dynamic run or a single draw. The
 * run helpers return the index of the first item they did not take, which is past the start, so
 * the walk moves forward. Each path asks the record for a draw range and buffer set, and the
 * cleanup callback gives the record up.
 */
#include "gfx/mesh/MeshDrawCallbacks.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/InstancingBuffer.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/MeshDynamicBatching.h"
#include "gfx/mesh/MeshInstancedDraw.h"
#include "gfx/shaders/InstancingLayout.h"
#include "scene/transform/TransformTree.h"

#include <algorithm>

namespace
{

// The values go by position, so their order must follow the fields of DeviceDrawRange.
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

// Without a binding no channels are asked for.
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
        // The matrix may straddle two cache lines, so its last byte is requested as well as its
        // first.
        __builtin_prefetch(reinterpret_cast<const char*>(&node.worldMatrix) + sizeof(Matrix4x4) - 1);
        __builtin_prefetch(&node.drawFlags);
        __builtin_prefetch(&node.customData);
    }
    // The record's address has to be read from the node itself, which was requested six items
    // earlier: at item 6 the record of item 12 is fetched, whose node was asked for at item 0.
    if (i + kPrefetchRecordAhead < request.count)
        if (const void* record = nodes[request.items[i + kPrefetchRecordAhead].nodeIndex].customData)
            __builtin_prefetch(record);
}

const MeshDrawData* RecordOf(const DrawNode& node)
{
    return static_cast<const MeshDrawData*>(node.customData);
}

} // namespace

// Fills two parallel arrays and returns the entries used, index buffer included: three vertex
// streams with an index buffer give 4. Both arrays need room for that extra entry, which carries a
// stride of 0.
int32_t CollectDrawBuffers(const DrawBufferSet& set, DeviceBuffer** buffers, DeviceVertexStream* streams)
{
    // The index buffer goes among the streams; the device tells it by its kind.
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
    return streamCount;
}

DeviceDrawRange ToDeviceDrawRange(const SectionDrawRange& range)
{
    return ToDeviceRange(range);
}

void DrawMeshBufferSet(GraphicsDevice& device, const DrawBufferSet& set, const SectionDrawRange* ranges,
                       int32_t rangeCount, uint32_t channels)
{
    (void)channels;
    DeviceBuffer* buffers[kMaxDrawBufferSetBuffers];
    DeviceVertexStream streams[kMaxDrawBufferSetBuffers];
    const int32_t streamCount = CollectDrawBuffers(set, buffers, streams);
    // Ranges are converted in groups on the stack, so no memory is allocated per draw. Forty
    // ranges go out in three device calls of 16, 16 and 8; a count of zero makes no call.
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

// Draws one subset of one node with the state as it stands: unlike the batch path, it sets no
// world matrix. A node without a record, or a subset without a range, draws nothing.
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

namespace
{

// Ranges of one static run drawn in one call; a longer run draws in parts.
constexpr int32_t kStaticRunRanges = 64;

// Items of a run are drawn with the buffer set of the first, so everything compared here must be
// the same object for both records; equal contents in different buffers do not count.
bool SameStaticMesh(const MeshDrawData& a, const MeshDrawData& b)
{
    return a.sharedData == b.sharedData && a.gpuBuffers == b.gpuBuffers &&
           a.additionalGpuBuffers == b.additionalGpuBuffers && a.extra1 == b.extra1;
}

// A strip is counted with one index more than it has.
uint32_t IndexCountForRun(const SectionDrawRange& range)
{
    return range.indexCount + (range.topology == kTopologyTriangleStrip ? 1u : 0u);
}

// Parts of one combined mesh: a section whose indices follow the previous
// range's (triangles or quads of the same kind) widens it, any other starts a
// new range; all go to the device in one call, at most 64,000 indices.
int32_t DrawStaticBatchRun(GraphicsDevice& device, const DrawNode* nodes, const BatchDrawRequest& request, int32_t i,
                           uint32_t channels)
{
    const DrawNode& node = nodes[request.items[i].nodeIndex];
    const MeshDrawData& record = *RecordOf(node);
    DrawBufferSet set;
    SectionDrawRange ranges[kStaticRunRanges];
    // Moving on by one even when nothing can be drawn keeps the caller's loop from stopping at
    // this item.
    if (!record.GetSectionDrawRange(request.items[i].subset, ranges[0], channels, set, false))
        return i + 1;
    int32_t rangeCount = 1;
    uint32_t indexTotal = IndexCountForRun(ranges[0]);
    int32_t next = i + 1;
    // The run ends at the first item that does not fit. That item is not skipped: the caller
    // starts again from it, so the draw order is kept.
    while (next < request.count && rangeCount < kStaticRunRanges)
    {
        PrefetchBatchItems(nodes, request, next);
        const DrawNode& other = nodes[request.items[next].nodeIndex];
        const MeshDrawData* otherRecord = RecordOf(other);
        if (!otherRecord || (other.drawFlags & kDrawNodeNotStaticBatched) || !SameStaticMesh(*otherRecord, record))
            break;
        DrawBufferSet otherSet;
        SectionDrawRange range;
        if (!otherRecord->GetSectionDrawRange(request.items[next].subset, range, channels, otherSet, true) ||
            range.topology != ranges[0].topology)
            break;
        // Each further strip adds three more for the join to the one before it: strips of 10 and 7
        // indices count as 11 and then 11 more, 22 in all.
        const uint32_t added = IndexCountForRun(range) + (range.topology == kTopologyTriangleStrip ? 3u : 0u);
        if (indexTotal + added > kStaticBatchMaxIndices)
            break;
        indexTotal += added;
        SectionDrawRange& last = ranges[rangeCount - 1];
        const bool mergeable = range.topology == kTopologyTriangles || range.topology == kTopologyQuads;
        // Indices take two bytes, so a range at byte 600 with 300 indices is followed directly by
        // one at byte 1200.
        if (mergeable && range.firstIndexByte == last.firstIndexByte + last.indexCount * 2)
        {
            last.indexCount += range.indexCount;
            // The end must be worked out before firstVertex changes, as it depends on the old
            // value. Vertices 0 to 99 joined with 80 to 129 give first 0 and count 130.
            const uint32_t end = std::max(range.firstVertex + range.vertexCount, last.firstVertex + last.vertexCount);
            last.firstVertex = std::min(last.firstVertex, range.firstVertex);
            last.vertexCount = end - last.firstVertex;
        }
        else
            ranges[rangeCount++] = range;
        ++next;
    }
    // The batch kind holds for this draw alone and is set back afterwards, so later draws are not
    // taken for static ones. The first node's matrix serves the whole run.
    device.SetBatchKind(kBatchKindStatic);
    SetDeviceWorldMatrix(device, node);
    DrawMeshBufferSet(device, set, ranges, rangeCount, channels);
    device.SetBatchKind(kBatchKindNone);
    return next;
}

// Whether the item may go into a dynamic batch at all.
bool DynamicCandidate(const DrawNode& node, const MeshDrawData& record, const MeshSection& section,
                      uint32_t channels)
{
    // Refuses nodes meant for static batching, mirrored ones, meshes with additional streams, line
    // strips and sections with too many indices. The check against the mesh data comes last, after
    // the simple tests.
    return (node.drawFlags & kDrawNodeNotStaticBatched) && !(node.scaleClass & kScaleMirrored) &&
           !record.additionalSharedData && section.topology != kTopologyLineStrip &&
           section.indexCount + (section.topology == kTopologyTriangleStrip ? 1u : 0u) < kDynamicBatchMaxSectionIndices &&
           CanDynamicBatchMesh(channels, section.vertexCount, *record.sharedData);
}

// The run of dynamically batchable items from i; its end (i + 1 when only
// one item qualifies).
int32_t ExtendDynamicRun(const DrawNode* nodes, const BatchDrawRequest& request, int32_t i, uint32_t channels,
                         uint32_t expanded)
{
    // The caller has already accepted item i as a candidate with a drawable range, so its record
    // and shared data are used here without a test.
    const MeshDrawData& record = *RecordOf(nodes[request.items[i].nodeIndex]);
    const MeshSharedData& mesh = *record.sharedData;
    const MeshSection& section = mesh.GetClampedSection(request.items[i].subset);
    const uint32_t topology = section.topology;
    // The wanted channels this mesh really has. Every mesh in the run must have the same ones in
    // the same formats, because the batch is drawn with the first mesh's mask and channel layout.
    const uint32_t available = mesh.vertexData.GetChannelMask() & expanded;
    const bool strip = topology == kTopologyTriangleStrip;
    uint32_t vertexTotal = section.vertexCount;
    uint32_t indexTotal = section.indexCount + (strip ? 1u : 0u);
    int32_t next = i + 1;
    for (; next < request.count; ++next)
    {
        PrefetchBatchItems(nodes, request, next);
        const DrawNode& other = nodes[request.items[next].nodeIndex];
        const MeshDrawData* otherRecord = RecordOf(other);
        if (!otherRecord || !otherRecord->sharedData || otherRecord->sharedData->sections.empty())
            break;
        const MeshSharedData& otherMesh = *otherRecord->sharedData;
        const MeshSection& otherSection = otherMesh.GetClampedSection(request.items[next].subset);
        if (otherSection.topology != topology || !DynamicCandidate(other, *otherRecord, otherSection, channels))
            break;
        // The totals are tried in locals first and stored only once the item has passed every
        // test, so a refused item leaves them unchanged. For strips of 10 and 7 indices the total
        // goes from 11 to 21.
        const uint32_t vertices = vertexTotal + otherSection.vertexCount;
        const uint32_t indices = indexTotal + otherSection.indexCount + (strip ? 3u : 0u);
        if (vertices > kDynamicBatchMaxVertices || indices > kDynamicBatchMaxIndices)
            break;
        DrawBufferSet otherSet;
        SectionDrawRange otherRange;
        if (!otherRecord->GetSectionDrawRange(request.items[next].subset, otherRange, channels, otherSet, true) ||
            !HaveSameChannelFormats(expanded, otherMesh, mesh.vertexData.GetChannels()) ||
            (otherMesh.vertexData.GetChannelMask() & expanded) != available)
            break;
        vertexTotal = vertices;
        indexTotal = indices;
    }
    // A run without vertices or indices shrinks to one item, which the caller then draws singly.
    return vertexTotal != 0 && indexTotal != 0 ? next : i + 1;
}

} // namespace

void MeshDrawBatchCallback(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    const uint32_t channels = ChannelsOf(binding);
    // A pass that draws instanced takes the whole run as copies.
    if (request.instancingBuffer && request.instancingBuffer->active)
    {
        const InstancingLayout& layout = GetCurrentInstancingLayout();
        if (ShouldDrawInstanced(true, layout.IsInstanced()))
        {
            DrawInstancedRun(device, layout, nodes, request.items, request.count, channels);
            return;
        }
    }
    // The run shares one property block, which the batcher has applied.
    const uint32_t expanded = ExpandBatchChannelMask(channels);
    int32_t i = 0;
    while (i < request.count)
    {
        PrefetchBatchItems(nodes, request, i);
        const BatchItem& item = request.items[i];
        const DrawNode& node = nodes[item.nodeIndex];
        const MeshDrawData* record = RecordOf(node);
        DrawBufferSet set;
        SectionDrawRange range;
        // An item that cannot be drawn is passed over here, before the paths below use its record
        // and shared data without testing them.
        if (!record || !record->GetSectionDrawRange(item.subset, range, channels, set, false))
        {
            ++i;
            continue;
        }
        // Static batching is tried first; a node without this flag does not reach the dynamic or
        // single path.
        if (!(node.drawFlags & kDrawNodeNotStaticBatched))
        {
            i = DrawStaticBatchRun(device, nodes, request, i, channels);
            continue;
        }
        const MeshSharedData& mesh = *record->sharedData;
        const MeshSection& section = mesh.GetClampedSection(item.subset);
        if (request.allowDynamicBatching && DynamicCandidate(node, *record, section, channels))
        {
            const int32_t end = ExtendDynamicRun(nodes, request, i, channels, expanded);
            // A run of one gains nothing from batching and falls through to the single draw, which
            // uses the range and set fetched above.
            if (end - i >= 2)
            {
                DrawDynamicBatch(device, nodes, request.items + i, end - i, channels,
                                 mesh.vertexData.GetChannelMask() & expanded, mesh.vertexData.GetChannels(),
                                 section.topology);
                i = end;
                continue;
            }
        }
        SetDeviceWorldMatrix(device, node);
        // A node's own callback takes over the drawing, but the world matrix has been set for it
        // already.
        if (node.drawCallback)
            node.drawCallback(nodes, item.nodeIndex, binding, item.subset);
        else
            DrawMeshBufferSet(device, set, &range, 1, channels);
        ++i;
    }
}

// Gives the node's record up and clears the pointer, so that a second cleanup of the same node
// finds nothing to release.
void MeshDrawCleanupCallback(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    if (MeshDrawData* record = static_cast<MeshDrawData*>(node.customData))
        MeshDrawData::Release(*record);
    node.customData = nullptr;
}
