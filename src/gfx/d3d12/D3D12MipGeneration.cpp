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
#include "BlitPixelVolume.inc"
#include "BlitVertex.inc"

// These descriptions hold only a pointer and a size into the included byte arrays. DrawBlit puts
// the addresses of these constants into the state key, so they need static storage and must not
// become temporaries or per-call copies.
const D3D12_SHADER_BYTECODE kBlitVertex = {kBlitVertexProgram, sizeof kBlitVertexProgram};
const D3D12_SHADER_BYTECODE kBlitPixel = {kBlitPixelProgram, sizeof kBlitPixelProgram};
const D3D12_SHADER_BYTECODE kBlitPixelSlice = {kBlitPixelSliceProgram, sizeof kBlitPixelSliceProgram};
const D3D12_SHADER_BYTECODE kBlitPixelVolume = {kBlitPixelVolumeProgram, sizeof kBlitPixelVolumeProgram};

// The quad's vertices: position, then texture coordinate.
const D3D12_INPUT_ELEMENT_DESC kQuadElements[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};

// The key in DrawBlit keeps a pointer to the returned layout, so each call must hand out the same
// long-lived object.
const D3D12VertexLayout& QuadLayout()
{
    static const D3D12VertexLayout layout = [] {
        D3D12VertexLayout made = {};
        // Each variant gets the same two elements, so whichever one is picked describes the quad's
        // vertices.
        for (D3D12_INPUT_LAYOUT_DESC& variant : made.variants)
            variant = {kQuadElements, 2};
        return made;
    }();
    return layout;
}

// The level a mip is made from is read as a texture is.
constexpr D3D12_RESOURCE_STATES kMipSourceState = D3D12_RESOURCE_STATES(
    uint32_t(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE) | uint32_t(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE));

// Names one subresource, so the resource's other levels and faces keep their state. The zeroed
// flags make it an ordinary barrier, not a split one.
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

// Draws the quad into one level of the target and returns whether it was drawn. If given, around
// must point to two barriers: the first is recorded just before the draw, the second just after
// it. Both failure returns come before the first barrier, so a failed call never leaves the source
// in the wrong state.
bool D3D12GraphicsDevice::DrawBlit(const D3D12SurfaceViews& target, int32_t face, int32_t mip,
                                   const int32_t viewport[4], D3D12_CPU_DESCRIPTOR_HANDLE sourceView,
                                   ID3D12Resource* sourceResource, bool sourceSlice, const float coordinates[4],
                                   const D3D12_RESOURCE_BARRIER* around, int32_t depthSlice, const float* volumeDepth)
{
    D3D12CommandContext& context = m_Core->GetContext();
    const D3D12_VERTEX_BUFFER_VIEW vertices = GetQuadVertexBufferView();
    const D3D12_INDEX_BUFFER_VIEW indices = GetQuadIndexBufferView();
    SamplerCache* samplers = GetSamplerCache();
    if (!vertices.BufferLocation || !indices.BufferLocation || !samplers)
        return false;
    GraphicsStateBlock blit;
    blit.key.programs[0] = &kBlitVertex;
    // A volume depth takes precedence: sourceSlice is ignored when volumeDepth is given.
    blit.key.programs[1] = volumeDepth ? &kBlitPixelVolume : &GetD3D12BlitPixelProgram(sourceSlice);
    blit.key.vertexLayout = &QuadLayout();
    blit.key.primitiveType = 0;
    blit.key.cullOverride = kNoCullOverride;
    blit.layout.constantBufferCounts[0] = 1;
    blit.layout.srvCounts[1] = 1;
    blit.layout.samplerCounts[1] = 1;
    blit.targets.colors[0] = &target;
    blit.targets.colorCount = 1;
    blit.targets.mipLevel = mip;
    blit.targets.cubeFace = face;
    blit.targets.depthSlice = depthSlice;
    std::copy(viewport, viewport + 4, blit.viewport);
    std::copy(viewport, viewport + 4, blit.scissor);
    // The quad's coordinates 0..1 scaled and moved onto the source's rectangle.
    D3D12ConstantBufferRecord mapping = {16, coordinates, true, 0};
    // The record covers 16 bytes, so the single depth value is padded to four floats. Both records
    // point at memory that is only sure to live for this call, and so must be consumed by
    // ApplyGraphicsState below.
    const float depth[4] = {volumeDepth ? *volumeDepth : 0.0f, 0.0f, 0.0f, 0.0f};
    D3D12ConstantBufferRecord depthRecord = {16, depth, true, 0};
    BindingTables tables = {};
    tables.stages[0].constantBuffers[0] = &mapping;
    if (volumeDepth)
    {
        // The pixel stage declares a constant buffer only for a volume, in step with the one bound
        // on the next line.
        blit.layout.constantBufferCounts[1] = 1;
        tables.stages[1].constantBuffers[0] = &depthRecord;
    }
    tables.stages[1].srvs[0] = sourceView;
    tables.stages[1].srvResources[0] = sourceResource;
    tables.stages[1].srvTextures = 1;
    // The bilinear clamping sampler among the cache's built-ins.
    tables.stages[1].samplers[0] = samplers->GetBuiltIn(1).cpu;
    context.ApplyGraphicsState(blit, &tables);
    if (!context.CanDraw())
        return false;
    ID3D12GraphicsCommandList* list = context.GetCommandList();
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, 1, &vertices);
    list->IASetIndexBuffer(&indices);
    if (around)
        list->ResourceBarrier(1, &around[0]);
    // Six indices make the quad's two triangles.
    list->DrawIndexedInstanced(6, 1, 0, 0, 0);
    if (around)
        list->ResourceBarrier(1, &around[1]);
    return true;
}

// Makes the levels of one face from the top down, since each level reads the one finished just
// before it. A negative face becomes 0, but a face above 0 on a surface that is not a cube
// (dimension 4) returns without drawing.
void D3D12GraphicsDevice::GenerateMipsForFace(D3D12RenderSurface& surface, int32_t face)
{
    face = std::clamp(face, 0, 5);
    const int32_t mips = surface.mipCount;
    ID3D12Resource* resource = surface.views.resource;
    if (mips < 2 || !resource || surface.samples > 1)
        return;
    const int32_t faces = surface.dimension == 4 ? 6 : 1;
    // Each face has mips - 1 views, because the last level is never a source.
    if (face >= faces || surface.mipViews.size() < size_t(faces) * size_t(mips - 1))
        return;
    const float whole[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    // Subresources count all levels of a face before the next face. With 4 mips, face 2 starts at
    // 8, while its views start at 2 * 3 = 6, so the two indices must not be swapped.
    const UINT first = UINT(face * mips);
    for (int32_t level = 1; level < mips; ++level)
    {
        // The clamp keeps narrow surfaces drawable: a 256x64 surface has a 2x1 viewport at level
        // 7, where 64 >> 7 alone would give 0.
        const int32_t viewport[4] = {0, 0, std::max(1, surface.width >> level), std::max(1, surface.height >> level)};
        // The view comes without its resource: while the resource as a whole
        // is the target, only the level read is made readable, for the draw.
        const UINT source = first + UINT(level - 1);
        // The pair returns the source level to the render target state after each draw, so the
        // next draw can start from the same state. For a volume, that is once per slice.
        const D3D12_RESOURCE_BARRIER around[2] = {
            Transition(resource, source, D3D12_RESOURCE_STATE_RENDER_TARGET, kMipSourceState),
            Transition(resource, source, kMipSourceState, D3D12_RESOURCE_STATE_RENDER_TARGET)};
        const D3D12_CPU_DESCRIPTOR_HANDLE view = surface.mipViews[size_t(face * (mips - 1) + level - 1)].cpu;
        if (surface.dimension == 3)
        {
            // A volume's level, one depth slice per draw: each slice is read
            // midway between the two slices above it, where the linear filter
            // takes both in equal parts.
            const int32_t depth = std::max(1, std::max(surface.depthSlices, 1) >> level);
            for (int32_t slice = 0; slice < depth; ++slice)
            {
                // With 4 slices above and 2 here, slice 0 gives w = 0.25, halfway between the
                // centres 0.125 and 0.375 of the first two source slices.
                const float w = (float(slice) + 0.5f) / float(depth);
                if (!DrawBlit(surface.views, -1, level, viewport, view, nullptr, false, whole, around, slice, &w))
                    return;
            }
            continue;
        }
        // Stopping at the first failed draw matters, because the levels below would otherwise be
        // made from one that was never filled.
        if (!DrawBlit(surface.views, surface.dimension == 4 ? face : -1, level, viewport, view, nullptr,
                      surface.dimension != 2, whole, around))
            return;
    }
}

// Does nothing unless the surface is flagged as mipmapped and has views to read its levels
// through. A cube runs its six faces one after another, each with its own chain.
void D3D12GraphicsDevice::GenerateMips(D3D12RenderSurface& surface)
{
    if (!surface.views.resource || !(surface.flags & kD3D12SurfaceMipmapped) || surface.mipViews.empty())
        return;
    const int32_t faces = surface.dimension == 4 ? 6 : 1;
    for (int32_t face = 0; face < faces; ++face)
        GenerateMipsForFace(surface, face);
}

// Accepts null. The kind and back buffer checks must come before the downcast, which is itself
// unchecked.
void D3D12GraphicsDevice::GenerateSurfaceMips(RenderSurface* color)
{
    if (color && color->kind == kRenderSurfaceColor && !color->backBuffer)
        GenerateMips(*static_cast<D3D12RenderSurface*>(color));
}
