/*
 * Issues draws straight to the graphics device: procedural draws, meshes by section, and the draw
 * and release callbacks of render nodes. The mesh paths prepare a buffer set, choose a section's
 * index range and hand both to DrawMeshBufferSet. The dynamic paths draw from chunks of the
 * device's dynamic vertex buffer, either filled here from a mesh or referred to by a node's
 * geometry record. The world matrix is shared device state: the DrawMeshImmediate overload that
 * takes a matrix puts the earlier one back, while the node geometry draws leave identity set.
 */
#include "gfx/mesh/ImmediateMeshDrawing.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/shaders/ParameterSheet.h"

#include <cstring>

namespace
{

constexpr const char* kNoInstancingText =
    "Drawing more than one instance needs a graphics device with instancing.";
constexpr const char* kNoIndirectDrawsText =
    "Indirect procedural draws need a graphics device with instancing and indirect draws.";
constexpr const char* kNoArgumentBufferText = "An indirect procedural draw was given no argument buffer.";

constexpr uint32_t kErrorMode = 1;

// Range records of a batch up to this many stay on the stack.
constexpr int32_t kLocalBatchRanges = 64;

// Does nothing unless the device is gathering frame statistics. The counters are 32-bit, so the
// 64-bit vertex count is narrowed when added.
void CountDraw(GraphicsDevice& device, int32_t calls, int64_t vertices)
{
    if (!device.IsFrameStatsEnabled())
        return;
    int32_t* counters = device.GetCurrentFrameStats().counterBlock;
    counters[kStatsDrawCalls] += calls;
    counters[kStatsBatches] += calls;
    counters[kStatsPrimitives] += int32_t(vertices);
    counters[kStatsTriangles] += int32_t(vertices);
    counters[kStatsVertices] += int32_t(vertices);
}

bool StripsTriangulated(GraphicsDevice& device)
{
    return device.QueryFeature(kFeatureTriangulatedStrips) ||
           device.QueryFeature(kFeatureTriangulatedStripsAlt);
}

// The node's property block flattened into the device's per-draw sheet.
void SetNodeParameterSheet(GraphicsDevice& device, const DrawNode& node)
{
    // The node holds its block as an untyped const pointer, hence the casts. A node with no block
    // sends nothing.
    if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
        SendSheetForDraw(device, *sheet);
}

// The customData field has no type tag: DrawRenderNodeMesh reads the same field as MeshDrawData. A
// node must therefore be drawn through the callback that matches the record it carries.
const RenderNodeGeometry* GeometryOf(const DrawNode& node)
{
    return static_cast<const RenderNodeGeometry*>(node.customData);
}

// A matching id is not enough; the frame stamp and the data pointer must agree too before two
// nodes may share a draw call.
bool SameChunk(const DynamicVertexChunk& a, const DynamicVertexChunk& b)
{
    return a.chunkId == b.chunkId && a.frameStamp == b.frameStamp && a.vertexData == b.vertexData;
}

void DrawGeometryRanges(GraphicsDevice& device, const RenderNodeGeometry& geometry, uint32_t channels,
                        const DynamicDrawRange* ranges, int32_t count)
{
    // A chunk the buffer no longer holds valid is skipped without a message, as is a record with
    // no format.
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    if (!buffer || !geometry.format || !buffer->IsChunkValid(geometry.chunk))
        return;
    buffer->DrawChunk(geometry.chunk, channels, geometry.format->GetLayout(),
                      geometry.format->GetDeviceDeclaration(device, channels), ranges, count);
}

// The node geometry draws call this first, so their vertices are drawn with no transform of the
// node's own.
void SetIdentityWorld(GraphicsDevice& device)
{
    Matrix4x4 identity;
    identity.SetIdentity();
    device.SetWorldMatrixWithKind(identity, 0);
}

} // namespace

void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // A single instance goes through even on a device without instancing; only a count above 1 is
    // refused.
    if (instanceCount > 1 && !GetGraphicsCaps().supportsInstancing)
    {
        LogMessage(kNoInstancingText, 0, "", kProceduralInstancingLine, kErrorMode);
        return;
    }
    device->DrawProcedural(topology, vertexCount, instanceCount);
    // Widening before the multiplication keeps it from overflowing a signed 32-bit integer.
    CountDraw(*device, 1, int64_t(vertexCount) * instanceCount);
}

void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Support is tested before the argument buffer, so a device lacking it reports that even when
    // the buffer is 0 as well.
    if (!caps.supportsInstancing || !caps.supportsIndirectDraws)
    {
        LogMessage(kNoIndirectDrawsText, 0, "", kProceduralIndirectSupportLine, kErrorMode);
        return;
    }
    if (argumentBuffer == 0)
    {
        LogMessage(kNoArgumentBufferText, 0, "", kProceduralIndirectBufferLine, kErrorMode);
        return;
    }
    device->DrawProceduralIndirect(topology, argumentBuffer, byteOffset);
    // The counts live on the device: one of each is all that is known here.
    CountDraw(*device, 1, 1);
}

void DrawMeshSubmesh(const DrawBufferSet& prepared, Mesh& mesh, uint32_t channels, int32_t submesh)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || !mesh.GetSharedData())
        return;
    const uint32_t count = mesh.GetSectionCount();
    // Clamping into an empty list would read a section that is not there.
    if (count == 0)
        return;
    // The cast turns a negative submesh into a huge number, so it clamps to the last section just
    // as a too large one does: with 3 sections, both 5 and -1 draw section 2. The meaning "all
    // sections" for -1 exists only in DrawMeshImmediate.
    const uint32_t section = uint32_t(submesh) >= count ? count - 1 : uint32_t(submesh);
    const SectionDrawRange range = mesh.GetSectionDrawRange(section, StripsTriangulated(*device));
    if (range.indexCount == 0)
        return;
    DrawMeshBufferSet(*device, prepared, &range, 1, channels);
}

void DrawMeshImmediate(uint32_t channels, Mesh& mesh, const Matrix4x4& world, int32_t submesh,
                       int32_t matrixKind)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // Held by value, since the next call changes the device's matrix and the copy is needed to
    // restore it after the loop.
    const Matrix4x4 saved = device->GetWorldMatrix();
    device->SetWorldMatrixWithKind(world, matrixKind);
    const uint32_t sections = mesh.GetSharedData() ? mesh.GetSectionCount() : 0;
    // With 3 sections, submesh -1 runs s over 0, 1 and 2, and submesh 1 runs it over 1 alone.
    // Submesh 7 still makes one pass, which DrawMeshSubmesh clamps to section 2. With no shared
    // data, -1 makes no pass at all.
    const uint32_t first = submesh == -1 ? 0 : uint32_t(submesh);
    const uint32_t end = submesh == -1 ? sections : first + 1;
    for (uint32_t s = first; s < end; ++s)
    {
        DrawBufferSet set{};
        if (mesh.PrepareDrawBuffers(set, channels, nullptr, false))
            DrawMeshSubmesh(set, mesh, channels, int32_t(s));
    }
    device->SetWorldMatrix(saved);
}

void DrawMeshImmediateAt(uint32_t channels, Mesh& mesh, const Vector3& position, const Quaternion& rotation,
                         int32_t submesh)
{
    Matrix4x4 world;
    world.SetTRS(position, rotation, Vector3(1.0f, 1.0f, 1.0f));
    // Passes matrix kind 0, like SetIdentityWorld, for a matrix built here with unit scale;
    // DrawMeshImmediateWithMatrix passes 1 for a matrix that comes from its caller.
    DrawMeshImmediate(channels, mesh, world, submesh, 0);
}

void DrawMeshImmediateWithMatrix(uint32_t channels, Mesh& mesh, const Matrix4x4& matrix, int32_t submesh)
{
    DrawMeshImmediate(channels, mesh, matrix, submesh, 1);
}

// Draws with whatever world matrix the device already has. A submesh of -1 reaches the clamp in
// DrawMeshSubmesh and so means the last section, not every section.
void DrawMeshWithChannels(uint32_t channels, Mesh& mesh, int32_t submesh, Mesh* additionalStreams)
{
    DrawBufferSet set{};
    if (mesh.PrepareDrawBuffers(set, channels, additionalStreams, false))
        DrawMeshSubmesh(set, mesh, channels, submesh);
}

void DrawMeshSubsetWithPass(const uint32_t* binding, Mesh& mesh, int32_t submesh, int32_t objectId,
                            Mesh* additionalStreams)
{
    (void)objectId;
    // A null binding draws with a channels value of 0.
    DrawMeshWithChannels(binding ? *binding : 0u, mesh, submesh, additionalStreams);
}

void DrawMeshImmediate(uint32_t channels, Mesh& mesh, const VertexFormat* preparedFormat)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // The result of the dynamic path is not looked at: a mesh it declines, such as one with
    // several vertex streams, is not drawn on Direct3D 12. The prepared format matters only on
    // this path.
    if (device->GetDeviceType() == kDeviceTypeDirect3D12)
    {
        if (const MeshSharedData* data = mesh.GetSharedData())
            DrawMeshThroughDynamicBuffer(*data, channels, preparedFormat);
        return;
    }
    DrawBufferSet set{};
    if (mesh.PrepareDrawBuffers(set, channels, nullptr, false))
        DrawMeshSubmesh(set, mesh, channels, 0);
}

// False means nothing was drawn, because each refusal comes before the draw call. A format passed
// in has to describe the layout of stream 0, whose bytes are copied unchanged; with null, one is
// looked up from the mesh's own channels.
bool DrawMeshThroughDynamicBuffer(const MeshSharedData& data, uint32_t channels, const VertexFormat* format)
{
    GraphicsDevice* device = GetGraphicsDevice();
    const VertexData& vertices = data.vertexData;
    if (!device || vertices.GetVertexCount() == 0 || !vertices.GetData() || data.sections.empty())
        return false;
    // One chunk is one stream: data spread over several streams cannot go.
    for (int stream = 1; stream < kVertexStreamCount; ++stream)
        if (vertices.GetStream(stream).channelMask != 0)
            return false;
    if (!format)
        format = GetVertexFormatCache().GetVertexFormat(vertices.GetChannels());
    DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
    const VertexStreamInfo& stream = vertices.GetStream(0);
    const int32_t stride = stream.stride;
    const int32_t vertexCount = int32_t(vertices.GetVertexCount());
    // An index takes two bytes here: 72 bytes of index data make 36 indices.
    const int32_t indexCount = int32_t(data.indexData.size() / 2);
    if (!format || !buffer || stride == 0)
        return false;
    // The whole chunk is drawn as one piece with the first section's topology.
    const int32_t topology = int32_t(data.sections[0].topology);
    DynamicVertexChunk chunk;
    if (!buffer->GetChunk(stride, vertexCount, indexCount, topology, chunk))
        return false;
    std::memcpy(chunk.vertexData, vertices.GetData() + stream.offset, size_t(stride) * size_t(vertexCount));
    if (indexCount > 0 && chunk.indexData)
        std::memcpy(chunk.indexData, data.indexData.data(), size_t(indexCount) * 2);
    // The chunk's memory is written between GetChunk and this call, and the draw comes after it.
    buffer->ReleaseChunk(chunk, vertexCount, indexCount);
    buffer->DrawChunk(chunk, channels, format->GetLayout(), format->GetDeviceDeclaration(*device, channels),
                      nullptr, 0);
    return true;
}

bool DrawRenderNodeMesh(const DrawNode* nodes, uint32_t index, uint32_t channels, uint32_t subset)
{
    const DrawNode& node = nodes[index];
    const auto* record = static_cast<const MeshDrawData*>(node.customData);
    GraphicsDevice* device = GetGraphicsDevice();
    DrawBufferSet set;
    SectionDrawRange range;
    // This call fills both the range and the buffer set, which hold nothing usable before it
    // succeeds. The parameter sheet is sent only afterwards, so a refused node leaves the device's
    // sheet alone.
    if (!record || !device || !record->GetSectionDrawRange(subset, range, channels, set, false))
        return false;
    SetNodeParameterSheet(*device, node);
    DrawMeshBufferSet(*device, set, &range, 1, channels);
    return true;
}

void ReleaseRenderNodeMesh(DrawNode* nodes, uint32_t index)
{
    DrawNode& node = nodes[index];
    if (auto* record = static_cast<MeshDrawData*>(node.customData))
        MeshDrawData::Release(*record);
    // Clearing the pointer makes a second release harmless and makes DrawRenderNodeMesh return
    // false for this node.
    node.customData = nullptr;
}

void DrawRenderNodeGeometry(const DrawNode* nodes, uint32_t index, const uint32_t* binding, uint32_t)
{
    const DrawNode& node = nodes[index];
    const RenderNodeGeometry* geometry = GeometryOf(node);
    GraphicsDevice* device = GetGraphicsDevice();
    if (!geometry || !device)
        return;
    SetIdentityWorld(*device);
    SetNodeParameterSheet(*device, node);
    DrawGeometryRanges(*device, *geometry, binding ? *binding : 0, &geometry->range, 1);
}

// Draws nodes in request order, merging only neighbours that share chunk and format. Items on
// chunks A, A, B, A make three calls, with 2, 1 and 1 ranges.
void DrawRenderNodeGeometryBatch(const DrawNode* nodes, const BatchDrawRequest& request,
                                 const uint32_t* binding)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || request.count <= 0)
        return;
    const uint32_t channels = binding ? *binding : 0;
    DynamicDrawRange local[kLocalBatchRanges];
    DynamicDrawRange* ranges = local;
    if (request.count > kLocalBatchRanges)
    {
        // One slot per requested item is enough even if every item lands in a single run.
        ranges = static_cast<DynamicDrawRange*>(
            AllocateTagged(uint32_t(request.count) * uint32_t(sizeof(DynamicDrawRange)),
                           MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        if (!ranges)
            return;
    }
    SetIdentityWorld(*device);
    const RenderNodeGeometry* runGeometry = nullptr;
    int32_t runCount = 0;
    for (int32_t i = 0; i < request.count; ++i)
    {
        const DrawNode& node = nodes[request.items[i].nodeIndex];
        const RenderNodeGeometry* geometry = GeometryOf(node);
        // A node without geometry is passed over and does not end the current run.
        if (!geometry)
            continue;
        // Ranges of one chunk go in one call; a node of another chunk starts a new one.
        if (runGeometry &&
            (!SameChunk(runGeometry->chunk, geometry->chunk) || runGeometry->format != geometry->format))
        {
            // The finished run is drawn before the new node's sheet is sent, so it cannot pick up
            // that node's parameters.
            DrawGeometryRanges(*device, *runGeometry, channels, ranges, runCount);
            runCount = 0;
        }
        if (runCount == 0)
            runGeometry = geometry;
        SetNodeParameterSheet(*device, node);
        ranges[runCount++] = geometry->range;
    }
    // The last run has no following node to trigger its draw.
    if (runGeometry && runCount > 0)
        DrawGeometryRanges(*device, *runGeometry, channels, ranges, runCount);
    if (ranges != local)
        FreeTagged(ranges, MemoryCategory::Temporary);
}
