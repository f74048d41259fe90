/*
 * Merges small mesh sections into shared vertex and index chunks on the processor, with the
 * vertices already moved by their node's world matrix, so that many nodes go out in one draw. The
 * eligibility checks look at a mesh's size and vertex layout; DrawDynamicBatch then fixes the
 * output layout, cuts the items into runs at the index and vertex limits and passes each run to
 * DrawOneDynamicBatch. There the run is planned as jobs in one memory block: a single job is
 * written through the device's own batch calls, several are scheduled with RunBatchJob. The source
 * meshes are retained before the writing starts and handed to the device for release afterwards.
 */
#include "gfx/mesh/MeshDynamicBatching.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "core/system/SystemClock.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/vertex/VertexTransforms.h"
#include "scene/transform/TransformTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace
{

// Bits 2 to 6. The mask must stay in step with the loops that run from kVertexChannelColor to
// kVertexChannelTexCoord3.
constexpr uint32_t kCopiedChannels = 0x7C;   // colour and texture coordinates 0 to 3
constexpr uint32_t kPositionBit = 1u << kVertexChannelPosition;
constexpr uint32_t kNormalBit = 1u << kVertexChannelNormal;
constexpr uint32_t kTangentBit = 1u << kVertexChannelTangent;

// An absent channel has dimension 0 and so counts 0 bytes; three 4-byte floats count 12.
uint32_t ChannelBytes(const VertexChannelLayout::Channel& channel)
{
    return uint32_t(channel.dimension) * GetVertexComponentSize(channel.format);
}

// An absent channel passes as well, so a caller that needs the channel must test its dimension
// separately.
bool FloatChannel(const VertexChannelLayout::Channel& channel, uint8_t dimension)
{
    return channel.dimension == 0 || (channel.format == kVertexFormatFloat32 && channel.dimension == dimension);
}

// One mesh section of a batch, as its job reads it.
struct BatchJobItem
{
    Matrix4x4 matrix;
    const uint8_t* positions;
    const uint8_t* copied;
    const uint16_t* indices;
    int32_t positionStride;
    int32_t copiedStride;
    // Byte distance from a vertex's position to its normal, or -1 when the output has no normal;
    // tangentOffset works the same way.
    int32_t normalOffset;
    int32_t tangentOffset;
    int32_t indexCount;
    // The source indices count from the start of the mesh, while the vertex pointers above already
    // stand at this vertex.
    int32_t firstVertex;
    int32_t vertexCount;
    // Where its first vertex lands in the draw's chunk, and the index before
    // its strip (-1 for the draw's first strip).
    int32_t outputVertex;
    int32_t previousLast;
    uint32_t flags;
};

// A run of consecutive items. Job j writes into the memory that request j describes, so the two
// arrays are filled side by side.
struct BatchJob
{
    int32_t firstItem;
    int32_t itemCount;
};

// One draw's jobs in one block, freed by the jobs' finishing function.
struct BatchPlan
{
    // Must stay the first member: the scheduler is given the header's address, and RunBatchJob and
    // FreeBatchPlan treat the pointer they get as the plan itself.
    DynamicGeometryJobData header;
    BatchJob* jobs;
    BatchJobItem* items;
    uint32_t topology;
    uint32_t copyBytes;
};

// Writes one job's items one after the other. The output pointers start at the job's own part of
// the chunk, but the index values count from the start of the whole draw, as outputVertex does, so
// the jobs need nothing from each other.
void RunBatchJob(void* data, uint32_t index)
{
    const BatchPlan& plan = *static_cast<const BatchPlan*>(data);
    const DynamicGeometryRequest& request = plan.header.requests[index];
    if (!request.vertexData || !request.indexData)
        return;
    uint8_t* vertices = static_cast<uint8_t*>(request.vertexData);
    uint16_t* indices = static_cast<uint16_t*>(request.indexData);
    const BatchJob& job = plan.jobs[index];
    for (int32_t i = 0; i < job.itemCount; ++i)
    {
        const BatchJobItem& item = plan.items[job.firstItem + i];
        // Moves an index from mesh numbering to draw numbering: with firstVertex 100 and
        // outputVertex 40 the shift is -60, and source index 103 becomes 43.
        const int32_t shift = item.outputVertex - item.firstVertex;
        if (plan.topology == kTopologyQuads)
        {
            // Each quad becomes two triangles that share the corner pair 0 and 2. An incomplete
            // quad at the end is dropped: 10 source indices give two quads, or 12 written indices.
            for (int32_t q = 0; q + 3 < item.indexCount; q += 4)
            {
                const uint16_t* quad = item.indices + q;
                const uint16_t corners[6] = {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]};
                for (uint16_t corner : corners)
                    *indices++ = uint16_t(int32_t(corner) + shift);
            }
        }
        else
        {
            const bool strip = plan.topology == kTopologyTriangleStrip;
            // The return value counts the joining and padding indices of a strip too, so the next
            // item starts right behind them.
            indices += AppendIndicesWithOffset(indices, item.indices, item.indexCount, item.firstVertex,
                                               item.outputVertex, strip, item.previousLast);
        }
        // The return value advances a byte pointer, so the next item's vertices follow without a
        // gap.
        vertices += TransformVerticesForBatch(vertices, item.matrix, uint32_t(item.vertexCount), item.positions,
                                              item.normalOffset, item.tangentOffset, uint32_t(item.positionStride),
                                              item.copied, uint32_t(item.copiedStride), plan.copyBytes, item.flags);
    }
}

// The plan is freed by whichever thread finishes its jobs last: it comes from
// the frame allocator, which any thread may free into, not from a thread's own
// temporary stack.
void FreeBatchPlan(void* data)
{
    FreeTagged(data, MemoryCategory::FrameTemporary);
}

const MeshDrawData* RecordOf(const DrawNode& node)
{
    return static_cast<const MeshDrawData*>(node.customData);
}

// The output vertex: position, normal, the copied channels as they lie in
// the source, tangent, all in one stream; the kernel writes them in that order.
struct OutputLayout
{
    VertexChannelLayout layout{};
    uint32_t stride = 0;
    uint32_t copyBytes = 0;
    int32_t firstCopied = -1;
};

// Lays the output channels out back to back. With a normal, a 4-byte colour, one two-float texture
// coordinate and a tangent, the offsets are position 0, normal 12, colour 24, texture coordinate
// 28 and tangent 36; copyBytes is 12 and the stride 52.
OutputLayout MakeOutputLayout(const VertexChannelLayout& source, uint32_t available)
{
    OutputLayout out;
    uint32_t offset = 0;
    auto place = [&](int channel, uint8_t format, uint8_t dimension, uint32_t at) {
        out.layout.channels[channel] = {0, uint8_t(at), format, dimension};
    };
    place(kVertexChannelPosition, kVertexFormatFloat32, 3, 0);
    offset = 12;
    if (available & kNormalBit)
    {
        place(kVertexChannelNormal, kVertexFormatFloat32, 3, offset);
        offset += 12;
    }
    uint32_t copiedStart = 0;
    for (int channel = kVertexChannelColor; channel <= kVertexChannelTexCoord3; ++channel)
    {
        if (!(available & (1u << channel)))
            continue;
        // Copied channels keep their distances from the first one, because the kernel copies them
        // as one block. This relies on the source offsets rising with the channel number without
        // gaps, which IsCpuTransformableLayout checks.
        const VertexChannelLayout::Channel& from = source.channels[channel];
        if (out.firstCopied < 0)
        {
            out.firstCopied = channel;
            copiedStart = from.offset;
        }
        place(channel, from.format, from.dimension, offset + (from.offset - copiedStart));
        out.copyBytes = from.offset - copiedStart + ChannelBytes(from);
    }
    offset += out.copyBytes;
    if (available & kTangentBit)
    {
        place(kVertexChannelTangent, kVertexFormatFloat32, 4, offset);
        offset += 16;
    }
    out.stride = offset;
    return out;
}

// The vertices after which a job is closed: an even share of the index limit, but not below the
// minimum. With a limit of 32,000 and 8 workers the share is 4,000. Counting at least one worker
// avoids a division by zero.
int32_t VerticesPerJob()
{
    const int32_t workers = std::max(GetWorkerThreadCount(), 1);
    return std::max(int32_t(kDynamicBatchMaxIndices) / workers, kDynamicBatchMinVerticesPerJob);
}

// Plans, runs and draws items [first, first + count) as one chunk.
void DrawOneDynamicBatch(GraphicsDevice& device, const DrawNode* nodes, const BatchItem* items, int32_t count,
                         uint32_t channelMask, const OutputLayout& output, const VertexFormat& format,
                         uint32_t topology)
{
    const int32_t perJob = VerticesPerJob();
    // At most one job per item: the block is sized for that.
    const size_t bytes = sizeof(BatchPlan) + size_t(count) * (sizeof(DynamicGeometryRequest) + sizeof(BatchJob)) +
                         size_t(count) * sizeof(BatchJobItem) + 64;
    auto* block = static_cast<uint8_t*>(
        AllocateTagged(uint32_t(bytes), MemoryCategory::FrameTemporary, 16, __FILE__, __LINE__));
    // Nothing has been retained yet, so leaving here only drops the draw.
    if (!block)
        return;
    auto* plan = new (block) BatchPlan{};
    // The items start at the plan's size rounded up to a multiple of 16, so a plan of 72 bytes
    // would put them at 80. The 64 spare bytes in the block size cover this rounding. The plan has
    // to sit at the very start, since the block is freed through its address.
    auto* jobItems = reinterpret_cast<BatchJobItem*>(block + ((sizeof(BatchPlan) + 15) & ~size_t(15)));
    auto* requests = reinterpret_cast<DynamicGeometryRequest*>(jobItems + count);
    auto* jobs = reinterpret_cast<BatchJob*>(requests + count);
    plan->items = jobItems;
    plan->jobs = jobs;
    plan->header.requests = requests;
    plan->topology = topology;
    plan->copyBytes = output.copyBytes;

    int32_t jobCount = 0;
    int32_t vertexTotal = 0;
    int32_t previousLast = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        const DrawNode& node = nodes[items[i].nodeIndex];
        const MeshSharedData& mesh = *RecordOf(node)->sharedData;
        const MeshSection& section = mesh.GetClampedSection(items[i].subset);
        const VertexData& vertices = mesh.vertexData;
        BatchJobItem& item = jobItems[i];
        // Value initialisation leaves flags at 0 and copied at null for items that set neither
        // below.
        new (&item) BatchJobItem{};
        item.matrix = node.worldMatrix;
        const VertexData::StridedPointer position = vertices.GetChannelPointer(kVertexChannelPosition, section.firstVertex);
        item.positions = position.pointer;
        item.positionStride = int32_t(position.stride);
        item.normalOffset = -1;
        item.tangentOffset = -1;
        // Measured at the section's first vertex, yet valid for every vertex, because
        // IsCpuTransformableLayout requires the normal and tangent to share the position's stream
        // and hence its stride.
        if (output.layout.channels[kVertexChannelNormal].dimension != 0)
            item.normalOffset =
                int32_t(vertices.GetChannelPointer(kVertexChannelNormal, section.firstVertex).pointer - position.pointer);
        if (output.layout.channels[kVertexChannelTangent].dimension != 0)
            item.tangentOffset = int32_t(
                vertices.GetChannelPointer(kVertexChannelTangent, section.firstVertex).pointer - position.pointer);
        if (output.firstCopied >= 0)
        {
            const VertexData::StridedPointer copied = vertices.GetChannelPointer(output.firstCopied, section.firstVertex);
            item.copied = copied.pointer;
            item.copiedStride = int32_t(copied.stride);
        }
        item.indices = reinterpret_cast<const uint16_t*>(mesh.indexData.data() + section.firstIndexByte);
        item.indexCount = int32_t(section.indexCount);
        item.firstVertex = int32_t(section.firstVertex);
        item.vertexCount = int32_t(section.vertexCount);
        item.outputVertex = vertexTotal;
        // Only strips are joined; for other topologies -1 keeps joining indices out.
        item.previousLast = topology == kTopologyTriangleStrip ? previousLast : -1;
        // Under non-uniform scale the plain matrix would tilt normals off their surface, so they
        // need the inverse transpose.
        if ((node.scaleClass & kScaleNonUniform) && (channelMask & kNormalBit))
            item.flags |= kBatchNormalInverseTranspose;
        // The last index in draw numbering, for the next strip to join to. A section without
        // indices leaves the earlier value, so the strip after it joins to the last one that wrote
        // something.
        if (item.indexCount > 0)
            previousLast = int32_t(item.indices[item.indexCount - 1]) - item.firstVertex + vertexTotal;
        // The requests reserve index space from this count, so it has to equal what RunBatchJob
        // writes for the item.
        const int32_t itemIndices = BatchedIndexCount(topology, item.indexCount, item.previousLast >= 0);

        // A job closes after 64 items or once its vertices reach the share of one worker.
        if (jobCount == 0 || jobs[jobCount - 1].itemCount >= kDynamicBatchItemsPerJob ||
            requests[jobCount - 1].vertexCount >= perJob)
        {
            // The limits are tested before an item is added, so a job can overshoot its share:
            // with a share of 1,000 and items of 400 vertices, a job takes three items and 1,200
            // vertices. An item is never split between jobs.
            jobs[jobCount] = {i, 0};
            // RunBatchJob skips a request whose memory pointers are still null.
            requests[jobCount] = {nullptr, nullptr, 0, 0, int32_t(output.stride)};
            ++jobCount;
        }
        ++jobs[jobCount - 1].itemCount;
        requests[jobCount - 1].vertexCount += item.vertexCount;
        requests[jobCount - 1].indexCount += itemIndices;
        vertexTotal += item.vertexCount;
    }

    // The jobs read the meshes until the draw is done: they hold each run of
    // one mesh (common in a batch) once.
    auto meshOf = [&](int32_t i) { return RecordOf(nodes[items[i].nodeIndex])->sharedData; };
    // Only neighbours are compared, so a mesh that returns after another one is retained again: A,
    // A, B, A takes three references.
    for (int32_t i = 0; i < count; ++i)
        if (i == 0 || meshOf(i) != meshOf(i - 1))
            RetainSharedBlock(meshOf(i));
    const uint32_t channels = format.GetAvailableChannels();
    if (jobCount == 1)
    {
        // One job's worth is written here: handing it to a worker and waiting
        // for it at once gains nothing.
        const int32_t written = requests[0].indexCount;
        // The request counts written indices, six per quad, while BeginDynamicBatch is given
        // source indices, four per quad: 12 written stand for 8 in the source.
        const int32_t sourceIndices = topology == kTopologyQuads ? written / 6 * 4 : written;
        if (device.BeginDynamicBatch(channels, format.GetLayout(), int32_t(output.stride), 0, vertexTotal,
                                     sourceIndices, int32_t(topology)))
        {
            for (int32_t i = 0; i < count; ++i)
            {
                const VertexData& vertices = meshOf(i)->vertexData;
                const BatchJobItem& item = jobItems[i];
                DynamicBatchSourceLayout source;
                const uint8_t* base = vertices.GetData();
                // AddToDynamicBatch gets the mesh's base pointer together with firstVertex, so the
                // offsets are taken at vertex 0 here and not at the section's start as in the
                // item.
                const VertexData::StridedPointer position = vertices.GetChannelPointer(kVertexChannelPosition, 0);
                source.positionOffset = int32_t(position.pointer - base);
                source.positionStride = int32_t(position.stride);
                source.normalOffset = item.normalOffset;
                source.tangentOffset = item.tangentOffset;
                if (output.firstCopied >= 0)
                {
                    const VertexData::StridedPointer copied = vertices.GetChannelPointer(output.firstCopied, 0);
                    source.copiedOffset = int32_t(copied.pointer - base);
                    source.copiedStride = int32_t(copied.stride);
                    source.copyBytes = int32_t(output.copyBytes);
                }
                device.AddToDynamicBatch(item.matrix, base, source, item.firstVertex, item.vertexCount, item.indices,
                                         item.indexCount, item.flags);
            }
            device.EndDynamicBatch(0);
        }
        // No job was scheduled, so the finishing function will not run and the plan is freed here,
        // whether or not the batch could begin.
        FreeBatchPlan(block);
    }
    else
    {
        const uint64_t start = ReadHighResolutionCounter();
        plan->header.jobHandle = device.GetGeometryJobHandles().Allocate();
        // Copied out of the plan, which may already be freed once the jobs are scheduled.
        const uint32_t handle = plan->header.jobHandle;
        // RunBatchJob has already turned quads into triangles, so the draw has to name triangles.
        const int32_t drawTopology = topology == kTopologyQuads ? int32_t(kTopologyTriangles) : int32_t(topology);
        int32_t indexTotal = 0;
        // Summed before scheduling, because the requests lie in the plan and the last job to
        // finish frees it.
        for (int32_t j = 0; j < jobCount; ++j)
            indexTotal += requests[j].indexCount;
        DynamicVertexChunk chunk;
        device.ScheduleDynamicGeometryJobs(&RunBatchJob, &FreeBatchPlan, &plan->header, jobCount, drawTopology,
                                           chunk);
        device.EndGeometryJob(handle);

        // The run's property block is the batcher's to apply, as for every other draw of it.
        Matrix4x4 identity;
        // The vertices are already in world space; any other matrix would transform them a second
        // time.
        identity.SetIdentity();
        device.SetWorldMatrixWithKind(identity, 0);
        DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
        // A chunk without memory, or one that is no longer valid, is neither drawn nor counted,
        // but the meshes are still given back below.
        if (buffer && (chunk.vertexData || chunk.indexData) && buffer->IsChunkValid(chunk))
        {
            buffer->DrawChunk(chunk, channels, format.GetLayout(), format.GetDeviceDeclaration(device, channels),
                              nullptr, 0);
            device.CountDynamicBatch(indexTotal, PrimitiveCountForTopology(drawTopology, indexTotal), count, start);
        }
    }

    // Uses the same neighbour test as the retaining loop, so that every reference taken there is
    // handed over exactly once. It reads only the nodes and items, as the plan may be gone by now.
    for (int32_t i = 0; i < count; ++i)
        if (i == 0 || meshOf(i) != meshOf(i - 1))
            device.ReleaseMeshDataWhenDone(meshOf(i));
}

DeviceVertexDeclaration* DeclarationOfLayout(GraphicsDevice& device, const VertexChannelLayout& layout,
                                             uint32_t channelMask)
{
    const VertexFormat* format = GetVertexFormatCache().GetVertexFormat(layout);
    return format ? format->GetDeviceDeclaration(device, channelMask) : nullptr;
}

// The device's own dynamic batch writes with the kernels of this layer.
struct DynamicBatchKernelsAtStartup
{
    // Runs during static initialisation through the object defined with the struct, so no other
    // code has to install the kernels.
    DynamicBatchKernelsAtStartup()
    {
        DynamicBatchKernels kernels;
        kernels.appendIndices = &AppendIndicesWithOffset;
        kernels.transformVertices = &TransformVerticesForBatch;
        kernels.declaration = &DeclarationOfLayout;
        SetDynamicBatchKernels(kernels);
    }
} s_DynamicBatchKernelsAtStartup;

} // namespace

// Tells whether the batch kernels can read a layout: a position of three floats is required, while
// a normal must have three floats and a tangent four if they are present.
bool IsCpuTransformableLayout(const VertexChannelLayout& layout)
{
    const auto& channels = layout.channels;
    const auto& position = channels[kVertexChannelPosition];
    if (position.dimension == 0 || !FloatChannel(position, 3) || !FloatChannel(channels[kVertexChannelNormal], 3) ||
        !FloatChannel(channels[kVertexChannelTangent], 4))
        return false;
    // The kernel reaches both by a fixed offset from the position and steps with the position's
    // stride, which works only inside one stream.
    for (int channel : {kVertexChannelNormal, kVertexChannelTangent})
        if (channels[channel].dimension != 0 && channels[channel].stream != position.stream)
            return false;
    uint32_t texCoordBytes = 0;
    for (int channel = kVertexChannelTexCoord0; channel <= kVertexChannelTexCoord3; ++channel)
        texCoordBytes += ChannelBytes(channels[channel]);
    // The sum is tested, not each channel: a single channel of three 2-byte components makes 6
    // bytes and fails, but two such channels make 12 and pass.
    if (texCoordBytes % 4 != 0)
        return false;
    // The colour and texture coordinates are copied as one run of words.
    int previous = -1;
    for (int channel = kVertexChannelColor; channel <= kVertexChannelTexCoord3; ++channel)
    {
        const auto& current = channels[channel];
        if (current.dimension == 0)
            continue;
        // Each present channel must begin where the one before it ends: after a 4-byte colour at
        // offset 24, the next has to sit at 28 in the same stream. Absent channels are skipped and
        // leave no gap.
        if (previous >= 0)
        {
            const auto& before = channels[previous];
            if (current.stream != before.stream || current.offset != before.offset + ChannelBytes(before))
                return false;
        }
        previous = channel;
    }
    if (channels[kVertexChannelColor].dimension != 0 && ChannelBytes(channels[kVertexChannelColor]) % 4 != 0)
        return false;
    return true;
}

bool CanDynamicBatchMesh(uint32_t channelMask, uint32_t vertexCount, const MeshSharedData& mesh)
{
    const VertexData& vertices = mesh.vertexData;
    if (!vertices.GetData() || vertices.GetVertexCount() == 0)
        return false;
    // The second limit weighs vertices by channels: 200 vertices with three channels count as 600
    // attributes.
    if (vertexCount > kDynamicBatchMaxMeshVertices ||
        vertexCount * uint32_t(std::popcount(channelMask)) > kDynamicBatchMaxMeshAttributes)
        return false;
    return IsCpuTransformableLayout(vertices.GetChannels());
}

// Compares only the masked colour and texture coordinate channels, since those are copied byte for
// byte into a layout shared by the whole draw. Position, normal and tangent have fixed float
// formats in every layout that IsCpuTransformableLayout accepts.
bool HaveSameChannelFormats(uint32_t channelMask, const MeshSharedData& mesh, const VertexChannelLayout& reference)
{
    const VertexChannelLayout& own = mesh.vertexData.GetChannels();
    for (int channel = kVertexChannelColor; channel <= kVertexChannelTexCoord3; ++channel)
    {
        if (!(channelMask & (1u << channel)))
            continue;
        if (own.channels[channel].format != reference.channels[channel].format ||
            own.channels[channel].dimension != reference.channels[channel].dimension)
            return false;
    }
    return true;
}

// Fills the gaps between the lowest and highest copied channel, because the bytes between them are
// copied along in the same block. For mask 0x29 the copied bits are 3 and 5, the filled run is
// 0x38 and the result 0x39.
uint32_t ExpandBatchChannelMask(uint32_t channelMask)
{
    const uint32_t copied = channelMask & kCopiedChannels;
    if (copied == 0)
        return channelMask;
    const int low = std::countr_zero(copied);
    const int high = 31 - std::countl_zero(copied);
    const uint32_t filled = ((1u << (high + 1)) - 1u) & ~((1u << low) - 1u);
    return channelMask | filled;
}

// Rebases the indices and returns how many were written. Strips are joined by repeating indices,
// which makes triangles without area: with previousLast 5, source 10, 11, 12, fromVertex 10 and
// toVertex 6, the output is 5, 6, 6, 7, 8, 8. The destination needs room for the extra indices, up
// to three per strip.
int32_t AppendIndicesWithOffset(uint16_t* destination, const uint16_t* source, int32_t count, int32_t fromVertex,
                                int32_t toVertex, bool joinStrip, int32_t previousLast)
{
    // An empty section adds no joining indices either.
    if (count <= 0)
        return 0;
    const int32_t shift = toVertex - fromVertex;
    uint16_t* out = destination;
    if (joinStrip && previousLast >= 0)
    {
        *out++ = uint16_t(previousLast);
        *out++ = uint16_t(int32_t(source[0]) + shift);
    }
    int32_t i = 0;
    for (; i + 1 < count; i += 2)
    {
        out[0] = uint16_t(int32_t(source[i]) + shift);
        out[1] = uint16_t(int32_t(source[i + 1]) + shift);
        out += 2;
    }
    if (i < count)
    {
        *out++ = uint16_t(int32_t(source[i]) + shift);
        // An odd strip repeats its last index so that the next keeps the winding.
        if (joinStrip)
        {
            *out = out[-1];
            ++out;
        }
    }
    return int32_t(out - destination);
}

// DrawDynamicBatch cuts its draws by this count and DrawOneDynamicBatch reserves space by it, so a
// change to how indices are written has to be matched here.
int32_t BatchedIndexCount(uint32_t topology, int32_t count, bool joined)
{
    return DynamicBatchIndexCount(int32_t(topology), count, joined);
}

// availableMask decides which channels the output vertex holds, while channelMask only decides
// whether normals get the inverse transpose. All items must match the given layout in their copied
// channels, as one output layout serves every draw made here.
void DrawDynamicBatch(GraphicsDevice& device, const DrawNode* nodes, const BatchItem* items, int32_t count,
                      uint32_t channelMask, uint32_t availableMask, const VertexChannelLayout& layout,
                      uint32_t topology)
{
    if (count <= 0)
        return;
    device.SetBatchKind(kBatchKindDynamic);
    const OutputLayout output = MakeOutputLayout(layout, availableMask | kPositionBit);
    const VertexFormat* format = GetVertexFormatCache().GetVertexFormat(output.layout);
    // Without a format nothing is drawn, but the batch kind is still reset at the end.
    if (format)
    {
        // A new draw starts before the index total would reach 32,000.
        int32_t first = 0;
        uint32_t indexTotal = 0;
        uint32_t vertexTotal = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            const MeshSharedData& mesh = *RecordOf(nodes[items[i].nodeIndex])->sharedData;
            const MeshSection& section = mesh.GetClampedSection(items[i].subset);
            uint32_t indices = uint32_t(BatchedIndexCount(topology, int32_t(section.indexCount), i > first));
            // Testing i > first prevents an empty draw and lets a section that exceeds a limit on
            // its own go out alone. The index total must stay below its limit, so 31,000 plus
            // 1,000 already starts a new draw, whereas the vertex total may reach its limit
            // exactly.
            if (i > first && (indexTotal + indices >= kDynamicBatchMaxIndices ||
                              vertexTotal + section.vertexCount > kDynamicBatchMaxVertices))
            {
                DrawOneDynamicBatch(device, nodes, items + first, i - first, channelMask, output, *format, topology);
                first = i;
                indexTotal = 0;
                vertexTotal = 0;
                // The section now opens a draw and has no strip before it, so it is counted again
                // without the joining indices.
                indices = uint32_t(BatchedIndexCount(topology, int32_t(section.indexCount), false));
            }
            indexTotal += indices;
            vertexTotal += section.vertexCount;
        }
        // The loop leaves at least one item undrawn, because a cut happens before the current item
        // is added.
        DrawOneDynamicBatch(device, nodes, items + first, count - first, channelMask, output, *format, topology);
    }
    device.SetBatchKind(kBatchKindNone);
}
