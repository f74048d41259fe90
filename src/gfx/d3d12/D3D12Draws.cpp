// The draws of the Direct3D 12 device: validation of the bound state, the
// state application every draw starts with, draws of buffer sets and of
// procedural geometry, and the primitive counts of the frame statistics.
#include "gfx/d3d12/D3D12Draws.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12VertexDeclarations.h"
#include "gfx/device/DeviceDrawRecords.h"

#include <mutex>
#include <set>
#include <string>

namespace
{

constexpr uint32_t kWarningMode = 0x200;

} // namespace

// Each distinct reason a draw was skipped is logged once.
void LogD3D12WarningOnce(const char* text)
{
    // Shared by every calling thread, hence the lock. The set compares the text, not the pointer,
    // and is never emptied.
    static std::mutex lock;
    static std::set<std::string> seen;
    std::lock_guard<std::mutex> hold(lock);
    if (seen.insert(text).second)
        LogMessage(text, 0, __FILE__, __LINE__, kWarningMode);
}

// Counts one instance's primitives and drops incomplete ones: 7 vertices make 2 triangles, and a
// strip of 5 makes 3.
int32_t CountD3D12Primitives(int32_t topology, int32_t count)
{
    if (count <= 0)
        return 0;
    switch (topology)
    {
    case kD3D12TopologyTriangles:
        return count / 3;
    case kD3D12TopologyTriangleStrip:
        return count > 2 ? count - 2 : 0;
    case kD3D12TopologyQuads:
        // A quad counts as two triangles: 10 vertices hold 2 whole quads, which gives 4.
        return (count / 4) * 2;
    case kD3D12TopologyLines:
        return count / 2;
    case kD3D12TopologyLineStrip:
        // The count is at least 1 here, so a single vertex gives 0 and never a negative number.
        return count - 1;
    case kD3D12TopologyPoints:
        return count;
    default:
        return 0;
    }
}

// Checks the requested state before any of it is applied, and logs only the first problem found. A
// draw with just a depth target passes. The range test relies on triangles having the lowest
// topology value and points the highest.
bool D3D12GraphicsDevice::ValidateDraw(int32_t topology)
{
    const GraphicsStateBlock& requested = m_Binding.Requested();
    const char* problem = nullptr;
    if (!requested.key.programs[0])
        problem = "Direct3D 12: a draw without a vertex program is skipped";
    else if (requested.targets.colorCount <= 0 && !requested.targets.depth)
        problem = "Direct3D 12: a draw without a render target is skipped";
    else if (topology < kD3D12TopologyTriangles || topology > kD3D12TopologyPoints)
        problem = "Direct3D 12: a draw of an unknown topology is skipped";
    if (problem)
    {
        LogD3D12WarningOnce(problem);
        return false;
    }
    return true;
}

// Completes the requested state with the layout, topology and projection flag, then applies it to
// the calling thread's context. These values stay in the requested block, so each draw has to set
// all three anew.
bool D3D12GraphicsDevice::PrepareDraw(int32_t topology, D3D12VertexDeclaration* declaration, bool)
{
    if (!ValidateDraw(topology))
        return false;
    SetBuiltinMatrices();
    ResolveConstantBuffers();
    GraphicsStateBlock& requested = m_Binding.Requested();
    requested.key.vertexLayout = declaration ? &declaration->GetVertexLayout() : nullptr;
    requested.key.primitiveType = topology;
    // A render texture's projection is inverted, which mirrors the picture:
    // its front faces wind the other way.
    if (IsInvertProjectionMatrix())
        requested.key.flags |= kPipelineFlipProjection;
    else
        requested.key.flags &= ~kPipelineFlipProjection;
    D3D12CommandContext& context = m_Core->GetContext();
    context.ApplyGraphicsState(requested, &m_Binding.Tables());
    // A state that cannot be made skips the draw rather than run without it.
    if (!context.CanDraw())
        return false;
    // With a program in slot 3 or 4 the geometry is drawn as patches, and the list's topology has
    // to agree with the pipeline's.
    const bool patches = requested.key.programs[3] || requested.key.programs[4];
    context.GetCommandList()->IASetPrimitiveTopology(GetPrimitiveTopology(topology, patches));
    return true;
}

void D3D12GraphicsDevice::CountDraw(int32_t topology, int32_t count, int32_t vertices, uint32_t instances, bool first)
{
    if (!IsFrameStatsEnabled())
        return;
    int32_t* counters = GetCurrentFrameStats().counterBlock;
    // For example, 6 indices drawn as triangles in 10 instances add 20 primitives.
    const int32_t primitives = int32_t(instances) * CountD3D12Primitives(topology, count);
    counters[kStatsPrimitives] += primitives;
    counters[kStatsTriangles] += primitives;
    counters[kStatsVertices] += int32_t(instances) * vertices;
    counters[kStatsDrawCalls] += 1;
    // DrawBuffers passes true for its first range only, so a call that draws three ranges adds
    // three draw calls but one batch.
    if (first)
        counters[kStatsBatches] += 1;
}

void D3D12GraphicsDevice::DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount,
                                      const DeviceVertexStream* streams, int32_t rangeCount,
                                      const DeviceDrawRange* ranges, const VertexChannelLayout* layout, int32_t)
{
    if (rangeCount <= 0 || !ranges || !layout)
        return;
    // An index buffer among the buffers is the draw's index buffer; the
    // others are its vertex streams, in order.
    D3D12Buffer* indexBuffer = nullptr;
    // The frame being recorded: a buffer it reads is not written in place
    // until the GPU has passed it.
    const uint64_t frame = m_Core->GetFrameFence().LastValue() + 1;
    D3D12_VERTEX_BUFFER_VIEW views[kVertexChannelCount] = {};
    UINT viewCount = 0;
    for (int32_t i = 0; i < streamCount && vertexBuffers; ++i)
    {
        auto* buffer = static_cast<D3D12Buffer*>(vertexBuffers[i]);
        // Marked before the tests below, so that an index buffer is covered as well.
        if (buffer)
            buffer->MarkUsed(frame);
        if (buffer && buffer->IsIndexBuffer())
        {
            indexBuffer = buffer;
            continue;
        }
        if (viewCount >= UINT(kVertexChannelCount))
            break;
        // The slot is taken before the buffer is tested, so a missing buffer leaves a zeroed view
        // and later streams keep their numbers. An index buffer takes no slot: vertex, index,
        // vertex become streams 0 and 1.
        D3D12_VERTEX_BUFFER_VIEW& view = views[viewCount++];
        if (!buffer || !buffer->GetResource())
            continue;
        const uint32_t offset = streams ? streams[i].offset : 0;
        const uint32_t size = buffer->GetByteSize();
        view.BufferLocation = buffer->GetGpuAddress() + offset;
        // Keeps the unsigned subtraction from wrapping: in a buffer of 256 bytes, offset 64 leaves
        // 192 and offset 300 leaves an empty view.
        view.SizeInBytes = offset < size ? size - offset : 0;
        view.StrideInBytes = streams ? UINT(streams[i].stride) : 0;
    }
    const bool indexed = indexBuffer && indexBuffer->GetResource();
    D3D12VertexDeclaration* declaration = m_Declarations->Get(*layout);
    // The first range is prepared here, so the loop prepares again only when the topology changes.
    // If this fails, the whole call is dropped.
    if (!declaration || !PrepareDraw(ranges[0].topology, declaration, indexed))
        return;
    // Looks the command list up again and returns it, so that the caller draws into the list that
    // the latest PrepareDraw applied its state to.
    const auto bindGeometry = [&]()
    {
        ID3D12GraphicsCommandList* list = m_Core->GetContext().GetCommandList();
        list->IASetVertexBuffers(0, viewCount, views);
        if (indexed)
        {
            const D3D12_INDEX_BUFFER_VIEW view = {indexBuffer->GetGpuAddress(), indexBuffer->GetByteSize(),
                                                  DXGI_FORMAT_R16_UINT};
            list->IASetIndexBuffer(&view);
        }
        return list;
    };
    ID3D12GraphicsCommandList* list = bindGeometry();
    int32_t topology = ranges[0].topology;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DeviceDrawRange& range = ranges[r];
        // A range of another topology draws with a pipeline of its own kind
        // of primitive.
        if (range.topology != topology)
        {
            topology = range.topology;
            if (!PrepareDraw(topology, declaration, indexed))
            {
                // No valid topology is -1, so the next range is prepared afresh even if it is of
                // the kind that just failed. A range whose own topology is -1 is skipped by the
                // branch below.
                topology = -1;
                continue;
            }
            list = bindGeometry();
        }
        else if (topology < 0)
            continue;
        // A count of zero or less means a single instance.
        const UINT instances = range.instanceCount > 0 ? UINT(range.instanceCount) : 1u;
        // The first index is given in bytes but Direct3D counts indices, which are 16-bit here:
        // byte 12 becomes index 6.
        if (indexed)
            list->DrawIndexedInstanced(UINT(range.indexCount), instances, UINT(range.firstIndex) / 2,
                                       range.baseVertex, 0);
        else
            list->DrawInstanced(UINT(range.vertexCount), instances, UINT(range.firstVertex), 0);
        CountDraw(range.topology, indexed ? range.indexCount : range.vertexCount, range.vertexCount, instances,
                  r == 0);
    }
}

// Binds no vertex buffers; the null declaration leaves the pipeline without a vertex layout, so
// the vertex program has to make its positions from the vertex and instance numbers or from other
// resources.
void D3D12GraphicsDevice::DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    // An empty draw returns before PrepareDraw, so it leaves the requested state untouched.
    if (vertexCount <= 0 || !PrepareDraw(topology, nullptr, false))
        return;
    const UINT instances = instanceCount > 0 ? UINT(instanceCount) : 1u;
    m_Core->GetContext().GetCommandList()->DrawInstanced(UINT(vertexCount), instances, 0, 0);
    CountDraw(topology, vertexCount, vertexCount, instances, true);
}
