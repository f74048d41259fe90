// Mipmaps of render textures made by drawing: each level is the one above it
// drawn through a bilinear sampler into a viewport of the level's size, with
// the built-in blit programs over the full-screen quad.
#include "gfx/d3d12/D3D12GraphicsDevice.h"

#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12RenderSurfaces.h"
#include "gfx/d3d12/D3D12Samplers.h"

#include <algorithm>

namespace
{

#include "BlitPixel.inc"
#include "BlitPixelSlice.inc"
#include "BlitVertex.inc"

const D3D12_SHADER_BYTECODE kBlitVertex = {kBlitVertexProgram, sizeof kBlitVertexProgram};
const D3D12_SHADER_BYTECODE kBlitPixel = {kBlitPixelProgram, sizeof kBlitPixelProgram};
const D3D12_SHADER_BYTECODE kBlitPixelSlice = {kBlitPixelSliceProgram, sizeof kBlitPixelSliceProgram};

// The quad's vertices: position, then texture coordinate.
const D3D12_INPUT_ELEMENT_DESC kQuadElements[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};

const D3D12VertexLayout& QuadLayout()
{
    static const D3D12VertexLayout layout = [] {
        D3D12VertexLayout made = {};
        for (D3D12_INPUT_LAYOUT_DESC& variant : made.variants)
            variant = {kQuadElements, 2};
        return made;
    }();
    return layout;
}

D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, UINT subresource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after)
{
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = subresource;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

} // namespace

const D3D12_SHADER_BYTECODE& GetD3D12BlitVertexProgram()
{
    return kBlitVertex;
}

const D3D12_SHADER_BYTECODE& GetD3D12BlitPixelProgram(bool slice)
{
    return slice ? kBlitPixelSlice : kBlitPixel;
}

void D3D12GraphicsDevice::GenerateMipsForFace(D3D12RenderSurface& surface, int32_t face)
{
    face = std::clamp(face, 0, 5);
    const int32_t mips = surface.mipCount;
    ID3D12Resource* resource = surface.views.resource;
    // Volumes would need a slice per draw; they keep their first level only.
    if (mips < 2 || !resource || surface.dimension == 3 || surface.samples > 1)
        return;
    const int32_t faces = surface.dimension == 4 ? 6 : 1;
    if (face >= faces || surface.mipViews.size() < size_t(faces) * size_t(mips - 1))
        return;
    D3D12CommandContext& context = m_Core->GetContext();
    const D3D12_VERTEX_BUFFER_VIEW vertices = GetQuadVertexBufferView();
    const D3D12_INDEX_BUFFER_VIEW indices = GetQuadIndexBufferView();
    SamplerCache* samplers = GetSamplerCache();
    if (!vertices.BufferLocation || !indices.BufferLocation || !samplers)
        return;

    GraphicsStateBlock blit;
    blit.key.programs[0] = &kBlitVertex;
    blit.key.programs[1] = &GetD3D12BlitPixelProgram(surface.dimension != 2);
    blit.key.vertexLayout = &QuadLayout();
    blit.key.primitiveType = 0;
    blit.key.cullOverride = kNoCullOverride;
    blit.layout.srvCounts[1] = 1;
    blit.layout.samplerCounts[1] = 1;
    blit.targets.colors[0] = &surface.views;
    blit.targets.colorCount = 1;
    blit.targets.cubeFace = surface.dimension == 4 ? face : -1;
    blit.targets.depthSlice = -1;
    if (surface.flags & kD3D12SurfaceSrgb)
        blit.flags |= kStateSRGBWrite;
    BindingTables tables = {};
    // The bilinear clamping sampler among the cache's built-ins.
    tables.stages[1].samplers[0] = samplers->GetBuiltIn(1).cpu;

    const UINT first = UINT(face * mips);
    for (int32_t level = 1; level < mips; ++level)
    {
        blit.targets.mipLevel = level;
        const int32_t width = std::max(1, surface.width >> level);
        const int32_t height = std::max(1, surface.height >> level);
        const int32_t rect[4] = {0, 0, width, height};
        std::copy(rect, rect + 4, blit.viewport);
        std::copy(rect, rect + 4, blit.scissor);
        // No resource with the view: the level read stays under the barrier
        // below while the resource as a whole is the target.
        tables.stages[1].srvs[0] = surface.mipViews[size_t(face * (mips - 1) + level - 1)].cpu;
        context.ApplyGraphicsState(blit, &tables);
        if (!context.CanDraw())
            return;
        ID3D12GraphicsCommandList* list = context.GetCommandList();
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        list->IASetVertexBuffers(0, 1, &vertices);
        list->IASetIndexBuffer(&indices);
        const UINT source = first + UINT(level - 1);
        D3D12_RESOURCE_BARRIER barrier =
            Transition(resource, source, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_GENERIC_READ);
        list->ResourceBarrier(1, &barrier);
        list->DrawIndexedInstanced(6, 1, 0, 0, 0);
        barrier = Transition(resource, source, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_RENDER_TARGET);
        list->ResourceBarrier(1, &barrier);
    }
}

void D3D12GraphicsDevice::GenerateMips(D3D12RenderSurface& surface)
{
    if (!surface.views.resource || !(surface.flags & kD3D12SurfaceMipmapped) || surface.mipViews.empty())
        return;
    const int32_t faces = surface.dimension == 4 ? 6 : 1;
    for (int32_t face = 0; face < faces; ++face)
        GenerateMipsForFace(surface, face);
}

void D3D12GraphicsDevice::GenerateSurfaceMips(RenderSurface* color)
{
    if (color && color->kind == kRenderSurfaceColor && !color->backBuffer)
        GenerateMips(*static_cast<D3D12RenderSurface*>(color));
}
