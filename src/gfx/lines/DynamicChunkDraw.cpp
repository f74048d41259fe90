/*
 * Draws strips that were already built into chunks of the device's shared dynamic vertex buffer.
 * Each draw node carries a cache record naming its chunk, byte offset and vertex count, and both
 * callbacks turn that record into a draw range after checking that the chunk is still valid. One
 * callback draws a single node; the other gathers neighbouring nodes of the same chunk into fewer
 * device draws. Before building, IsGeometryCacheCurrent tells whether an earlier build still fits
 * the camera.
 */
#include "gfx/lines/DynamicChunkDraw.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/lines/StripGeometry.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"

#include <cstring>

namespace
{

// RangeOf steps through the vertices by kStripVertexStride, so this channel set and that stride
// must describe the same layout.
StaticVertexFormatHandle s_StripVertexFormat((1u << kVertexChannelPosition) | (1u << kVertexChannelColor) |
                                             (1u << kVertexChannelTexCoord0));

// Ranges of one device draw; a longer batch is drawn in several.
constexpr int32_t kRangesPerDraw = 64;

const DynamicChunkNodeData* DrawableData(const DrawNode& node, const DynamicVertexBuffer& buffer)
{
    const auto* data = static_cast<const DynamicChunkNodeData*>(node.customData);
    if (!data || data->vertexCount == 0 || !buffer.IsChunkValid(data->cache.chunk))
        return nullptr;
    return data;
}

DynamicDrawRange RangeOf(const DynamicChunkNodeData& data)
{
    return DynamicDrawRange{kStripVertexStride, int32_t(data.cache.vertexByteOffset), int32_t(data.vertexCount), 0,
                            0};
}

// Both fields must match: id 5 with stamp 10 and id 5 with stamp 11 are different chunks.
bool SameChunk(const DynamicChunk& a, const DynamicChunk& b)
{
    return a.chunkId == b.chunkId && a.frameStamp == b.frameStamp;
}

void SetIdentityWorld(GraphicsDevice& device)
{
    // No node transform is applied, so the strip vertices must already be in world space.
    Matrix4x4 identity;
    identity.SetIdentity();
    device.SetWorldMatrixWithKind(identity, 0);
}

} // namespace

StaticVertexFormatHandle& GetStripVertexFormat()
{
    return s_StripVertexFormat;
}

bool IsGeometryCacheCurrent(const DynamicChunkGeometryCache& cache, const DynamicVertexBuffer& buffer,
                            const Matrix4x4& worldToView, const Matrix4x4& viewProjection, uint32_t cullingMask)
{
    // The bitwise compare is strict: 0.0 against -0.0 counts as a change of camera.
    return buffer.IsChunkValid(cache.chunk) && cache.cullingMask == cullingMask &&
           std::memcmp(cache.worldToView.m_Data, worldToView.m_Data, sizeof(worldToView.m_Data)) == 0 &&
           std::memcmp(cache.viewProjection.m_Data, viewProjection.m_Data, sizeof(viewProjection.m_Data)) == 0;
}

void DrawDynamicChunkNode(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t)
{
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    VertexFormat* format = s_StripVertexFormat.GetFormat();
    if (!buffer || !format)
        return;
    const DrawNode& node = nodes[nodeIndex];
    const DynamicChunkNodeData* data = DrawableData(node, *buffer);
    if (!data)
        return;
    SetIdentityWorld(*device);
    if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
        SendSheetForDraw(*device, *sheet);
    const DynamicDrawRange range = RangeOf(*data);
    buffer->DrawChunk(data->cache.chunk, format->GetAvailableChannels(), format->GetLayout(),
                      format->GetDeviceDeclaration(*device, binding ? *binding : 0), &range, 1);
}

void DrawDynamicChunkNodes(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    VertexFormat* format = s_StripVertexFormat.GetFormat();
    if (!buffer || !format || request.count <= 0)
        return;
    SetIdentityWorld(*device);
    DeviceVertexDeclaration* declaration = format->GetDeviceDeclaration(*device, binding ? *binding : 0);
    DynamicDrawRange ranges[kRangesPerDraw];
    int32_t rangeCount = 0;
    // Meaningful only while rangeCount is above zero, which is why the loop tests the count before
    // comparing chunks.
    DynamicChunk current;
    const auto flush = [&] {
        if (rangeCount > 0)
            buffer->DrawChunk(current, format->GetAvailableChannels(), format->GetLayout(), declaration, ranges,
                              rangeCount);
        rangeCount = 0;
    };
    for (int32_t i = 0; i < request.count; ++i)
    {
        const DynamicChunkNodeData* data = DrawableData(nodes[request.items[i].nodeIndex], *buffer);
        if (!data)
            continue;
        // Flush before current and ranges change, since the pending ranges belong to the old chunk
        // and the array holds 64. With 150 drawable nodes in one chunk the draws take 64, 64 and
        // 22 ranges; chunks in the order A, B, A give three draws, as only neighbours merge.
        if (rangeCount == kRangesPerDraw || (rangeCount > 0 && !SameChunk(current, data->cache.chunk)))
            flush();
        current = data->cache.chunk;
        ranges[rangeCount++] = RangeOf(*data);
    }
    // The loop flushes only when another drawable node arrives, so the last group is still pending
    // here.
    flush();
}
