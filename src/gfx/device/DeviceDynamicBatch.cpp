// The device's own dynamic batch: items transformed on the calling thread into
// one locked chunk of the dynamic vertex buffer and drawn with one call.

#include "core/system/SystemClock.h"
#include "gfx/device/GraphicsDevice.h"

#include <algorithm>

namespace
{

// Empty until SetDynamicBatchKernels runs, and BeginDynamicBatch answers false until then because
// it needs both the index and the vertex kernel. The declaration kernel is optional; without it
// the draw gets a null declaration and goes by the layout.
constinit DynamicBatchKernels s_Kernels{};

} // namespace

void SetDynamicBatchKernels(const DynamicBatchKernels& kernels)
{
    s_Kernels = kernels;
}

// The indices an item takes up in the batch, which can differ from what it brings. Quads become
// two triangles each and leftover corners are dropped: 10 indices give 10 / 4 * 6 = 12. A triangle
// strip takes two linking indices when another precedes it and one more when its count is odd, so
// the total stays even: 5 indices joined to an earlier strip take 5 + 2 + 1 = 8.
int32_t DynamicBatchIndexCount(int32_t topology, int32_t count, bool joinedStrip)
{
    if (count <= 0)
        return 0;
    if (topology == kPrimitiveQuads)
        return count / 4 * 6;
    if (topology == kPrimitiveTriangleStrip)
        return count + (joinedStrip ? 2 : 0) + (count & 1);
    return count;
}

// Quads count as two triangles each, so 8 corners give 4. The clamp covers strips too short for a
// primitive: one index in a triangle strip gives 1 - 2 = -1, returned as 0. An unlisted topology
// gives 0 as well.
int32_t PrimitiveCountForTopology(int32_t topology, int32_t count)
{
    int32_t primitives = 0;
    switch (topology)
    {
    case kPrimitiveTriangles: primitives = count / 3; break;
    case kPrimitiveTriangleStrip: primitives = count - 2; break;
    case kPrimitiveQuads: primitives = count / 4 * 2; break;
    case kPrimitiveLines: primitives = count / 2; break;
    case kPrimitiveLineStrip: primitives = count - 1; break;
    case kPrimitivePoints: primitives = count; break;
    default: break;
    }
    return std::max(primitives, 0);
}

bool GraphicsDevice::BeginDynamicBatch(uint32_t channelMask, const VertexChannelLayout& layout, int32_t stride,
                                       uint32_t extraFlags, int32_t maxVertices, int32_t maxIndices,
                                       int32_t topology)
{
    // A batch left open gives its chunk back unused.
    if (m_DynamicBatch.locked)
        if (DynamicVertexBuffer* buffer = GetDynamicVertexBuffer())
            buffer->ReleaseChunk(m_DynamicBatch.chunk, 0, 0);
    DynamicBatchState& state = m_DynamicBatch;
    // The state is reset before the checks below, so a false answer leaves the batch unlocked, and
    // AddToDynamicBatch and EndDynamicBatch then do nothing.
    state = DynamicBatchState{};
    state.startTicks = ReadHighResolutionCounter();
    state.layout = layout;
    state.channelMask = channelMask;
    state.extraFlags = extraFlags;
    state.stride = stride;
    state.maxVertices = maxVertices;
    // The caller's limit counts quad corners while the chunk holds triangles, so 100 becomes 100 /
    // 4 * 6 = 150.
    state.maxIndices = topology == kPrimitiveQuads ? maxIndices / 4 * 6 : maxIndices;
    state.topology = topology;
    if (!s_Kernels.appendIndices || !s_Kernels.transformVertices || stride <= 0 || maxVertices <= 0 ||
        topology == kPrimitiveLineStrip)
        return false;
    DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
    if (!buffer)
        return false;
    // Asked for as triangles because AddToDynamicBatch splits the quads itself; a chunk requested
    // as quads could be converted a second time on release.
    const int32_t chunkTopology = topology == kPrimitiveQuads ? kPrimitiveTriangles : topology;
    if (!buffer->GetChunk(stride, maxVertices, state.maxIndices, chunkTopology, state.chunk))
        return false;
    if (!state.chunk.vertexData)
    {
        buffer->ReleaseChunk(state.chunk, 0, 0);
        return false;
    }
    state.vertexCursor = static_cast<uint8_t*>(state.chunk.vertexData);
    state.indexCursor = static_cast<uint16_t*>(state.chunk.indexData);
    state.locked = true;
    return true;
}

bool GraphicsDevice::AddToDynamicBatch(const Matrix4x4& matrix, const uint8_t* vertices,
                                       const DynamicBatchSourceLayout& layout, int32_t firstVertex,
                                       int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                                       uint32_t flags)
{
    DynamicBatchState& state = m_DynamicBatch;
    if (!state.locked || !vertices || vertexCount <= 0 || firstVertex < 0)
        return false;
    const bool strip = state.topology == kPrimitiveTriangleStrip;
    const int32_t written = DynamicBatchIndexCount(state.topology, indexCount, strip && state.lastIndex >= 0);
    // Room is checked before anything is written, so a refused item leaves the batch as it was and
    // the caller can end it and begin another.
    if (state.vertexTotal + vertexCount > state.maxVertices || state.indexTotal + written > state.maxIndices ||
        (written > 0 && (!indices || !state.indexCursor)))
        return false;

    if (written > 0)
    {
        if (state.topology == kPrimitiveQuads)
        {
            // Through a small array: each quad as two triangles, then moved.
            constexpr int32_t kQuadsPerBlock = 64;
            // Blocks of 64 quads, or 384 indices, keep the stack array small: 150 quads go in
            // blocks of 64, 64 and 22.
            uint16_t triangles[kQuadsPerBlock * 6];
            for (int32_t quad = 0; quad < indexCount / 4; quad += kQuadsPerBlock)
            {
                const int32_t count = std::min(kQuadsPerBlock, indexCount / 4 - quad);
                for (int32_t q = 0; q < count; ++q)
                {
                    const uint16_t* corners = indices + size_t(quad + q) * 4;
                    uint16_t* out = triangles + q * 6;
                    // Corners 8, 9, 10, 11 become the triangles 8, 9, 10 and 8, 10, 11, which
                    // share a diagonal and keep the winding.
                    out[0] = corners[0];
                    out[1] = corners[1];
                    out[2] = corners[2];
                    out[3] = corners[0];
                    out[4] = corners[2];
                    out[5] = corners[3];
                }
                state.indexCursor += s_Kernels.appendIndices(state.indexCursor, triangles, count * 6, firstVertex,
                                                             state.vertexTotal, false, -1);
            }
        }
        else
        {
            state.indexCursor += s_Kernels.appendIndices(state.indexCursor, indices, indexCount, firstVertex,
                                                         state.vertexTotal, strip, strip ? state.lastIndex : -1);
            // The last index written is where the next strip links on; a value of 0 or more also
            // tells the size check above to count the linking indices.
            if (strip)
                state.lastIndex = state.indexCursor[-1];
        }
        // The total grows by the predicted count while the cursor moved by what the kernel
        // returned, so the kernel must write exactly as many indices as DynamicBatchIndexCount
        // says.
        state.indexTotal += written;
    }

    const uint8_t* positions = vertices + layout.positionOffset + size_t(firstVertex) * size_t(layout.positionStride);
    // A negative offset means the item has no second stream to copy from; the kernel then gets a
    // null pointer and zero bytes to copy.
    const uint8_t* copied = layout.copiedOffset >= 0
                                ? vertices + layout.copiedOffset + size_t(firstVertex) * size_t(layout.copiedStride)
                                : nullptr;
    s_Kernels.transformVertices(state.vertexCursor, matrix, uint32_t(vertexCount), positions, layout.normalOffset,
                                layout.tangentOffset, uint32_t(layout.positionStride), copied,
                                uint32_t(layout.copiedStride), copied ? uint32_t(layout.copyBytes) : 0u,
                                flags | state.extraFlags);
    state.vertexCursor += size_t(vertexCount) * size_t(state.stride);
    state.vertexTotal += vertexCount;
    ++state.itemCount;
    return true;
}

int32_t GraphicsDevice::EndDynamicBatch(int32_t matrixKind)
{
    DynamicBatchState& state = m_DynamicBatch;
    if (!state.locked)
        return 0;
    state.locked = false;
    DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
    if (!buffer)
        return 0;
    buffer->ReleaseChunk(state.chunk, state.vertexTotal, state.indexTotal);
    if (state.vertexTotal == 0)
        return 0;
    // The vertices were transformed by their item's matrix as they were added, so the draw needs
    // an identity world matrix; another would move them twice.
    Matrix4x4 identity;
    identity.SetIdentity();
    SetWorldMatrixWithKind(identity, matrixKind);
    DeviceVertexDeclaration* declaration =
        s_Kernels.declaration ? s_Kernels.declaration(*this, state.layout, state.channelMask) : nullptr;
    buffer->DrawChunk(state.chunk, state.channelMask, state.layout, declaration, nullptr, 0);
    // The chunk holds the indices as drawn: quads are triangles by now. Counted
    // from the indices, since an indexed batch's vertices say nothing of its
    // triangles.
    const int32_t drawn = state.topology == kPrimitiveQuads ? kPrimitiveTriangles : state.topology;
    const int32_t primitives = PrimitiveCountForTopology(drawn, state.indexTotal);
    CountDynamicBatch(state.indexTotal, primitives, state.itemCount, state.startTicks);
    return primitives;
}

void GraphicsDevice::CountDynamicBatch(int32_t indices, int32_t primitives, int32_t items, uint64_t startTicks)
{
    GraphicsFrameStats& stats = m_FrameStats;
    if (!stats.timerRunning)
        return;
    stats.counterBlock[kStatsDynamicBatches] += 1;
    stats.counterBlock[kStatsDynamicBatchIndices] += indices;
    stats.counterBlock[kStatsDynamicBatchPrimitives] += primitives;
    stats.counterBlock[kStatsDynamicBatchItems] += items;
    stats.counterBlock[kStatsDynamicBatchTicks] += int32_t(ReadHighResolutionCounter() - startTicks);
}
