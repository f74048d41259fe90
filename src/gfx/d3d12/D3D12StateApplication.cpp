/*
 * Turns a requested block of graphics or compute state into commands, recording mostly what
 * differs from the block last applied to the command list. Targets, scissor, viewport and stencil
 * reference come first, then the root signature, the pipeline built against it, and the descriptor
 * tables, which are written afresh for each draw or dispatch. Resource transitions met while
 * filling tables are gathered and recorded as one batch at the end, ahead of the draw or dispatch
 * itself. Graphics and compute keep separate applied blocks but share the list's single pipeline
 * slot, so each forgets its pipeline when the other sets one. Clears take the same path without
 * bindings and stop after the fixed state.
 */
#include "gfx/d3d12/D3D12StateApplication.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Descriptors.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12StateCaches.h"
#include "gfx/d3d12/D3D12Upload.h"
#include "gfx/device/GraphicsCaps.h"

#include <algorithm>
#include <cstring>

namespace
{

// Direct3D 12 wants both the address and the size of a constant buffer view in multiples of 256
// bytes.
constexpr uint32_t kConstantBufferAlignment = 256;
constexpr uint32_t kStateDepthWrite = D3D12_RESOURCE_STATE_DEPTH_WRITE;
constexpr uint32_t kStateDepthRead = D3D12_RESOURCE_STATE_DEPTH_READ;
constexpr uint32_t kStateRenderTarget = D3D12_RESOURCE_STATE_RENDER_TARGET;
constexpr uint32_t kStateGenericRead = D3D12_RESOURCE_STATE_GENERIC_READ;
constexpr uint32_t kStateShaderResource =
    uint32_t(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE) | uint32_t(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
constexpr uint32_t kStateUnorderedAccess = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;

// 100 gives 256, 256 stays 256 and 257 gives 512.
uint32_t RoundUp256(uint32_t size)
{
    return (size + kConstantBufferAlignment - 1) & ~(kConstantBufferAlignment - 1);
}

// The leading colour targets with a resource, at most the colour count.
int32_t CountBoundColors(const RenderTargetSet& set)
{
    const int32_t limit = std::clamp(set.colorCount, 0, 8);
    // The count ends at the first gap: with a colour count of 3 and the middle target missing it
    // is 1, and the third target is left out.
    int32_t count = 0;
    while (count < limit && set.colors[count] && set.colors[count]->resource)
        ++count;
    return count;
}

// Steps by the heap's own increment, as descriptor sizes differ between devices and heap types.
// The index is not checked against the heap's size.
D3D12_CPU_DESCRIPTOR_HANDLE Descriptor(const D3D12DescriptorHeap& heap, uint32_t index)
{
    D3D12_CPU_DESCRIPTOR_HANDLE handle = heap.CpuStart();
    handle.ptr += SIZE_T(index) * heap.Increment();
    return handle;
}

} // namespace

// Zero is a real value for the cull override and the stencil reference, so both get a value of
// their own for "not set". A first request for stencil reference 0 therefore still differs from
// the applied -1 and is recorded.
void GraphicsStateBlock::Reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    key.cullOverride = kNoCullOverride;
    stencilReference = -1;
}

// Unlike Reset, this can leave the targets bound. The key's target formats and sample count are
// left as they are; FillTargetFormats writes them anew before a pipeline is looked up.
void GraphicsStateBlock::Clear(bool keepTargets)
{
    layout = {};
    std::memset(key.programs, 0, sizeof key.programs);
    key.vertexLayout = nullptr;
    key.blendState = nullptr;
    key.rasterState = nullptr;
    key.depthState = nullptr;
    key.stencilState = nullptr;
    key.primitiveType = 0;
    key.depthBias = 0.0f;
    key.slopeScaledDepthBias = 0.0f;
    key.cullOverride = kNoCullOverride;
    // Drops the variant bits alone; other bits of the key's flags survive.
    key.flags &= ~kPipelineVariantMask;
    std::memset(viewport, 0, sizeof viewport);
    std::memset(scissor, 0, sizeof scissor);
    stencilReference = -1;
    flags = 0;
    rootSignature = nullptr;
    pipelineState = nullptr;
    rebindTargets = false;
    if (!keepTargets)
        std::memset(static_cast<void*>(&targets), 0, sizeof targets);
}

// Starts from the surface's stored view and narrows it to what the target set asks for: the colour
// space, a mip level, and one cube face or slice. Where no face or slice is given, an array view
// keeps its stored range.
D3D12_RENDER_TARGET_VIEW_DESC BuildRenderTargetViewDesc(const D3D12SurfaceViews& surface, const RenderTargetSet& set,
                                                        bool srgbWrite, bool renderToMip)
{
    D3D12_RENDER_TARGET_VIEW_DESC desc = surface.renderTargetView;
    desc.Format = DXGI_FORMAT(srgbWrite ? surface.srgbFormat : surface.linearFormat);
    // A negative face means none was chosen, and for slices -1 does. When both are given the face
    // wins for array views: face 2 with slice 5 selects array slice 2.
    const bool faceGiven = set.cubeFace >= 0;
    const UINT face = UINT(std::clamp(set.cubeFace, 0, 5));
    // Without support for rendering to mips the view stays on level 0, whatever the set asks for.
    const UINT mip = renderToMip ? UINT(std::max(set.mipLevel, 0)) : 0;
    const bool sliceGiven = set.depthSlice != -1;
    const UINT slice = UINT(set.depthSlice);
    switch (desc.ViewDimension)
    {
    case D3D12_RTV_DIMENSION_TEXTURE2D:
        desc.Texture2D.MipSlice = mip;
        break;
    case D3D12_RTV_DIMENSION_TEXTURE2DARRAY:
        desc.Texture2DArray.MipSlice = mip;
        if (faceGiven || sliceGiven)
        {
            desc.Texture2DArray.FirstArraySlice = faceGiven ? face : slice;
            desc.Texture2DArray.ArraySize = 1;
        }
        break;
    // Multisampled views have no mip field, so just the array range can be narrowed.
    case D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY:
        if (faceGiven || sliceGiven)
        {
            desc.Texture2DMSArray.FirstArraySlice = faceGiven ? face : slice;
            desc.Texture2DMSArray.ArraySize = 1;
        }
        break;
    case D3D12_RTV_DIMENSION_TEXTURE3D:
        desc.Texture3D.MipSlice = mip;
        // A volume ignores the cube face. Without a slice, the size of -1 covers all slices from
        // the first one of the stored view to the end.
        if (sliceGiven)
        {
            desc.Texture3D.FirstWSlice = slice;
            desc.Texture3D.WSize = 1;
        }
        else
            desc.Texture3D.WSize = UINT(-1);
        break;
    default:
        break;
    }
    return desc;
}

// Derives the pipeline key's formats from the block's own targets and sRGB flag, so both must be
// up to date before the call. A slot without a target gets format 0, which also clears what an
// earlier draw left there.
void FillTargetFormats(GraphicsStateBlock& block)
{
    const bool srgb = (block.flags & kStateSRGBWrite) != 0;
    const int32_t count = CountBoundColors(block.targets);
    for (int32_t i = 0; i < 8; ++i)
    {
        const D3D12SurfaceViews* surface = i < count ? block.targets.colors[i] : nullptr;
        block.key.renderTargetFormats[i] = surface ? (srgb ? surface->srgbFormat : surface->linearFormat) : 0;
    }
    const D3D12SurfaceViews* depth = block.targets.depth;
    block.key.depthFormat = depth && depth->resource ? uint32_t(depth->depthStencilView.Format) : 0;
    uint32_t samples = 1;
    if (count > 0)
    {
        D3D12_RESOURCE_DESC desc;
        block.targets.colors[0]->resource->GetDesc(&desc);
        samples = desc.SampleDesc.Count;
    }
    // The sample count is part of the key because a pipeline has to match the targets it renders
    // to.
    block.key.sampleCount = samples;
}

// With the records gone, the next draw or dispatch finds no applied root signature, so it sets the
// root signature and pipeline again even if the request is the same as before. A command list that
// inherits no state needs exactly that.
void D3D12CommandContext::ForgetAppliedState()
{
    m_Applied.Reset();
    std::memset(static_cast<void*>(&m_AppliedCompute), 0, sizeof m_AppliedCompute);
}

// Whether a draw's depth target is written, as a Vulkan-based runtime
// decides the layout it renders in: a depth write, or a stencil test with a
// write mask on a format with stencil; any other draw leaves its target
// read-only.
static bool PipelineWritesDepthOrStencil(const GraphicsPipelineKey& key, DXGI_FORMAT depthView)
{
    const D3D12_DEPTH_STENCIL_DESC desc = BuildDepthStencilDesc(key);
    const bool stencilFormat = depthView == DXGI_FORMAT_D24_UNORM_S8_UINT || depthView == DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    return (desc.DepthEnable && desc.DepthWriteMask != D3D12_DEPTH_WRITE_MASK_ZERO) || 
           (desc.StencilEnable && desc.StencilWriteMask != 0 && stencilFormat);
}

// Writes fresh views into the same few descriptors for each call. That works because render target
// and depth descriptors are read while OMSetRenderTargets is recorded, not when the GPU runs the
// list. ClearTargets relies on these descriptors still describing the applied targets.
bool D3D12CommandContext::BindRenderTargets(const GraphicsStateBlock& requested, bool depthReadOnly)
{
    D3D12DrawResources& draw = *m_Draw;
    ID3D12Device* device = GetD3D12Device();
    const RenderTargetSet& set = requested.targets;
    const int32_t count = CountBoundColors(set);
    const D3D12SurfaceViews* depth = set.depth && set.depth->resource ? set.depth : nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};
    if (depth)
    {
        depthHandle = draw.depthHeap->CpuStart();
        D3D12_DEPTH_STENCIL_VIEW_DESC view = depth->depthStencilView;
        if (depthReadOnly)
        {
            // The read-only stencil flag is valid just for formats that have stencil, so it is
            // added for those two alone.
            const bool stencil =
                view.Format == DXGI_FORMAT_D24_UNORM_S8_UINT || view.Format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
            view.Flags |= D3D12_DSV_FLAG_READ_ONLY_DEPTH | (stencil ? D3D12_DSV_FLAG_READ_ONLY_STENCIL : D3D12_DSV_FLAG_NONE);
        }
        device->CreateDepthStencilView(depth->resource, &view, depthHandle);
        // The resource state has to agree with the view: a read-only view goes with DEPTH_READ, a
        // writable one with DEPTH_WRITE.
        SetResourceState(depth->resource, depthReadOnly ? kStateDepthRead : kStateDepthWrite);
    }
    const bool srgb = (requested.flags & kStateSRGBWrite) != 0;
    const bool renderToMip = draw.caps && draw.caps->supportsRenderTextureMipMaps;
    for (int32_t j = 0; j < count; ++j)
    {
        const D3D12_RENDER_TARGET_VIEW_DESC view = BuildRenderTargetViewDesc(*set.colors[j], set, srgb, renderToMip);
        device->CreateRenderTargetView(set.colors[j]->resource, &view, Descriptor(*draw.renderTargetHeap, uint32_t(j)));
        SetResourceState(set.colors[j]->resource, kStateRenderTarget);
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE first = draw.renderTargetHeap->CpuStart();
    // TRUE says the colour descriptors lie in one run from the first handle, which holds because
    // target j was written at index j.
    GetCommandList()->OMSetRenderTargets(UINT(count), &first, TRUE, depth ? &depthHandle : nullptr);
    if (draw.countTargetChanges)
        ++draw.targetChanges;
    // False tells the caller to bind again next time. Two targets asked for with the second
    // missing give false; a depth target with no usable colour counts as complete.
    return count == set.colorCount || (depth && count == 0);
}

// Setter 0 means the graphics root arguments and any other value the compute ones, here and in the
// functions that pass it on.
void D3D12CommandContext::SetTable(int setter, uint32_t index, uint64_t gpu)
{
    // FillTables compares this counter before and after to learn whether a table was set.
    ++m_TablesSet;
    D3D12_GPU_DESCRIPTOR_HANDLE handle = {gpu};
    if (setter == 0)
        GetCommandList()->SetGraphicsRootDescriptorTable(index, handle);
    else
        GetCommandList()->SetComputeRootDescriptorTable(index, handle);
}

// True for a slot that is sampled with comparison while its texture is not a depth texture. With
// comparison bits 0110 and depth bits 0010, slot 2 qualifies and slot 1 does not. The resource and
// sampler tables both ask here, so the replaced texture and its sampler change together. The slot
// must be below 32.
bool ReadsDefaultDepth(const D3D12DrawResources& draw, const D3D12StageBindings& bound, uint32_t slot)
{
    return ((bound.comparisonSamplers >> slot) & 1u) && !((bound.srvDepthTextures >> slot) & 1u) &&
           draw.defaultDepthResource && draw.comparisonSampler.ptr;
}

// Each stage gets one unbroken run of descriptors, shader resources first and constant buffers
// after them. With 40 descriptors used, 3 resources and 2 buffers, the table starts at 40, the
// buffers sit at 43 and 44, and 45 are used afterwards.
void D3D12CommandContext::FillResourceTables(const RootSignatureRecord& record, const DescriptorLayout& layout,
                                             const BindingTables& bindings, int setter)
{
    D3D12DrawResources& draw = *m_Draw;
    D3D12DescriptorHeap* heap = GetCurrentHeap(kResourceHeapKind);
    if (!heap)
        return;
    ID3D12Device* device = GetD3D12Device();
    for (int stage = 0; stage < kD3D12StageCount; ++stage)
    {
        const uint8_t index = record.cbvSrvTable[stage];
        if (index == kNoRootTable)
            continue;
        const D3D12StageBindings& bound = bindings.stages[stage];
        // The table's address is taken before the loops below move the used count; it must point
        // at the stage's first descriptor.
        SetTable(setter, index, heap->GpuStart() + uint64_t(heap->Used()) * heap->Increment());
        const uint32_t srvs = std::min<uint32_t>(layout.srvCounts[stage], 32);
        for (uint32_t i = 0; i < srvs; ++i)
        {
            if (ReadsDefaultDepth(draw, bound, i))
            {
                device->CopyDescriptorsSimple(1, Descriptor(*heap, heap->Used()), draw.defaultDepthTexture,
                                              D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
                heap->SetUsed(heap->Used() + 1);
                // The transition is queued rather than recorded, so that FillTables can issue all
                // of them in one call.
                QueueResourceState(draw.defaultDepthResource, kStateShaderResource, draw.barriers);
                continue;
            }
            device->CopyDescriptorsSimple(1, Descriptor(*heap, heap->Used()), bound.srvs[i],
                                          D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
            heap->SetUsed(heap->Used() + 1);
            // Textures go to the two shader-resource states, while other resources, such as
            // buffers, go to the wider generic-read state.
            if (bound.srvResources[i])
                QueueResourceState(bound.srvResources[i],
                                   (bound.srvTextures >> i) & 1u ? kStateShaderResource : kStateGenericRead,
                                   draw.barriers);
        }
        const uint32_t buffers = std::min<uint32_t>(layout.constantBufferCounts[stage], 16);
        for (uint32_t i = 0; i < buffers; ++i)
        {
            const D3D12_CPU_DESCRIPTOR_HANDLE target = Descriptor(*heap, heap->Used());
            // The descriptor is claimed before the buffer is looked at, so an empty slot still
            // takes its place and later buffers keep their positions.
            heap->SetUsed(heap->Used() + 1);
            D3D12ConstantBufferRecord* buffer = bound.constantBuffers[i];
            if (!buffer)
            {
                device->CopyDescriptorsSimple(1, target, draw.nullConstantBuffer,
                                              D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
                continue;
            }
            const uint32_t size = RoundUp256(buffer->size);
            // Changed contents go to a new upload region instead of over the old one, because
            // draws already recorded still read the old address when the GPU gets to them. An
            // unchanged buffer keeps its address and just gets a new view.
            if (buffer->changed || buffer->gpuAddress == 0)
            {
                const UploadAllocation upload = AllocateUpload(size, kConstantBufferAlignment);
                if (!upload.cpu || !upload.resource)
                {
                    // The draw sees the null buffer this time. The changed flag and address are
                    // left alone, so the next draw tries the upload again.
                    device->CopyDescriptorsSimple(1, target, draw.nullConstantBuffer,
                                                  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
                    continue;
                }
                if (buffer->data && buffer->size)
                    std::memcpy(upload.cpu, buffer->data, buffer->size);
                buffer->gpuAddress = upload.resource->GetGPUVirtualAddress() + upload.offset;
                buffer->changed = false;
            }
            // The view spans the rounded size, the same amount that was allocated: a buffer of 100
            // bytes gets a view of 256.
            const D3D12_CONSTANT_BUFFER_VIEW_DESC view = {buffer->gpuAddress, size};
            device->CreateConstantBufferView(&view, target);
        }
    }
}

// Samplers live in a heap of their own and therefore need a table apart from the resources. A
// stage without samplers gets no table.
void D3D12CommandContext::FillSamplerTables(const RootSignatureRecord& record, const DescriptorLayout& layout,
                                            const BindingTables& bindings, int setter)
{
    D3D12DescriptorHeap* heap = GetCurrentHeap(kSamplerHeapKind);
    if (!heap)
        return;
    ID3D12Device* device = GetD3D12Device();
    for (int stage = 0; stage < kD3D12StageCount; ++stage)
    {
        const uint8_t index = record.samplerTable[stage];
        const uint32_t count = std::min<uint32_t>(layout.samplerCounts[stage], 32);
        if (index == kNoRootTable || count == 0)
            continue;
        const uint32_t start = heap->Used();
        const D3D12StageBindings& bound = bindings.stages[stage];
        // The default-depth test applies just to sampler slots that also have a shader resource;
        // past those, the bound sampler is copied as it is.
        const uint32_t srvs = std::min<uint32_t>(layout.srvCounts[stage], 32);
        for (uint32_t i = 0; i < count; ++i)
            device->CopyDescriptorsSimple(1, Descriptor(*heap, start + i),
                                          i < srvs && ReadsDefaultDepth(*m_Draw, bound, i) ? m_Draw->comparisonSampler
                                                                                          : bound.samplers[i],
                                          D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
        heap->SetUsed(start + count);
        SetTable(setter, index, heap->GpuStart() + uint64_t(start) * heap->Increment());
    }
}

// One table serves all stages, unlike the resource and sampler tables, and it takes at most 8
// views.
void D3D12CommandContext::FillUavTable(const RootSignatureRecord& record, const DescriptorLayout& layout,
                                       const BindingTables& bindings, int setter)
{
    D3D12DescriptorHeap* heap = GetCurrentHeap(kResourceHeapKind);
    if (!heap || record.uavTable == kNoRootTable)
        return;
    D3D12DrawResources& draw = *m_Draw;
    ID3D12Device* device = GetD3D12Device();
    const uint32_t start = heap->Used();
    const uint32_t count = std::min<uint32_t>(layout.UavCount(), 8);
    for (uint32_t i = 0; i < count; ++i)
    {
        device->CopyDescriptorsSimple(1, Descriptor(*heap, start + i), bindings.uavs[i],
                                      D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        if (bindings.uavResources[i])
            QueueResourceState(bindings.uavResources[i], kStateUnorderedAccess, draw.barriers);
    }
    heap->SetUsed(start + count);
    SetTable(setter, record.uavTable, heap->GpuStart() + uint64_t(start) * heap->Increment());
}

// Returns whether the layout changed, which makes the caller set the pipeline again too. A missing
// applied record counts as a change even if the layouts match. Layouts are compared byte by byte.
bool D3D12CommandContext::BindRootSignature(DescriptorLayout& appliedLayout, const RootSignatureRecord*& appliedRecord,
                                            const DescriptorLayout& requested, int setter, bool& recorded)
{
    if (std::memcmp(&appliedLayout, &requested, sizeof(DescriptorLayout)) == 0 && appliedRecord)
        return false;
    appliedLayout = requested;
    // The result is remembered even when it holds no root signature; callers test for that and
    // then skip the pipeline and the tables.
    appliedRecord = m_Draw->caches->rootSignatures.Get(requested);
    if (appliedRecord && appliedRecord->rootSignature)
    {
        if (setter == 0)
            GetCommandList()->SetGraphicsRootSignature(appliedRecord->rootSignature);
        else
            GetCommandList()->SetComputeRootSignature(appliedRecord->rootSignature);
        recorded = true;
    }
    return true;
}

// A null pipeline is remembered but nothing is recorded for it, so the list keeps its previous
// one. The next real pipeline then differs from null and is set.
void D3D12CommandContext::BindPipelineState(ID3D12PipelineState*& applied, ID3D12PipelineState* pipeline,
                                            bool layoutChanged, bool& recorded)
{
    if (!layoutChanged && pipeline == applied)
        return;
    applied = pipeline;
    if (pipeline)
    {
        GetCommandList()->SetPipelineState(pipeline);
        recorded = true;
    }
}

void D3D12CommandContext::FillTables(const RootSignatureRecord& record, const DescriptorLayout& layout,
                                     const BindingTables& bindings, int setter, bool& recorded)
{
    D3D12DrawResources& draw = *m_Draw;
    const uint32_t tables = m_TablesSet;
    draw.barriers.clear();
    // Has to come before the tables: the fill functions write into the current heaps without
    // checking for room, and the table addresses they set belong to those heaps.
    EnsureDescriptorHeaps(layout.Bytes());
    FillResourceTables(record, layout, bindings, setter);
    FillSamplerTables(record, layout, bindings, setter);
    FillUavTable(record, layout, bindings, setter);
    // Read before RecordBarriers, which empties the list of barriers.
    recorded |= !draw.barriers.empty() || tables != m_TablesSet;
    RecordBarriers();
}

void D3D12CommandContext::RecordBarriers()
{
    D3D12DrawResources& draw = *m_Draw;
    if (draw.barriers.empty())
        return;
    GetCommandList()->ResourceBarrier(UINT(draw.barriers.size()), draw.barriers.data());
    draw.barriers.clear();
}

// Brings the command list to the requested state and returns whether anything was recorded. Null
// bindings mean a clear, which needs no root signature, pipeline or tables. The requested block is
// written to as well: its rebind flag follows the outcome of binding the targets.
bool D3D12CommandContext::ApplyGraphicsState(GraphicsStateBlock& requested, const BindingTables* bindings)
{
    GraphicsStateBlock& applied = m_Applied;
    D3D12DrawResources& draw = *m_Draw;
    bool recorded = false;

    // Clears (no bindings) write the depth target; a draw that neither
    // tests nor writes depth or stencil has no depth attachment on a
    // Vulkan-based runtime and leaves the target as the last draw had it.
    const bool hasDepth = requested.targets.depth && requested.targets.depth->resource;
    const bool untouched = !requested.key.depthState && !(requested.key.stencilState && requested.key.stencilState->enabled);
    // Three cases: a clear is never read-only, a draw that leaves depth and stencil alone keeps
    // the previous mode to avoid a needless rebind, and any other draw is read-only unless its
    // pipeline writes.
    const bool depthReadOnly =
        hasDepth && bindings &&
        (untouched ? m_DepthReadOnly
                   : !PipelineWritesDepthOrStencil(requested.key, requested.targets.depth->depthStencilView.Format));
    // The sRGB flag and the read-only mode count as part of the targets since both change the
    // views, even when the surfaces are the same.
    const bool sameTargets = std::memcmp(&applied.targets, &requested.targets, sizeof(RenderTargetSet)) == 0 &&
                             (applied.flags & kStateSRGBWrite) == (requested.flags & kStateSRGBWrite) &&
                             !applied.rebindTargets && !requested.rebindTargets && depthReadOnly == m_DepthReadOnly;
    if (sameTargets)
    {
        // Only the states, and only when some state of the list moved since
        // the targets were last put into theirs.
        if (m_TargetsEpoch != m_StateEpoch)
        {
            const RenderTargetSet& set = requested.targets;
            // A transition made by the calls below shows up as a changed epoch, which is how this
            // branch learns that something was recorded.
            const uint64_t before = m_StateEpoch;
            if (set.depth && set.depth->resource)
                SetResourceState(set.depth->resource, depthReadOnly ? kStateDepthRead : kStateDepthWrite);
            const int32_t count = CountBoundColors(set);
            for (int32_t i = 0; i < count; ++i)
                SetResourceState(set.colors[i]->resource, kStateRenderTarget);
            recorded |= m_StateEpoch != before;
            m_TargetsEpoch = m_StateEpoch;
        }
    }
    else
    {
        const bool complete = BindRenderTargets(requested, depthReadOnly);
        m_DepthReadOnly = depthReadOnly;
        applied.rebindTargets = !complete;
        requested.rebindTargets = !complete;
        applied.targets = requested.targets;
        // Taken after the binding, so that the transitions it made itself do not look like a later
        // change to the next draw.
        m_TargetsEpoch = m_StateEpoch;
        recorded = true;
    }

    applied.flags = (applied.flags & ~kStateScissorEnabled) | (requested.flags & kStateScissorEnabled);
    if (std::memcmp(applied.scissor, requested.scissor, sizeof applied.scissor) != 0)
    {
        // The scissor is stored as x, y, width and height, but the rectangle wants its edges: 10,
        // 20, 100, 50 becomes 10, 20, 110, 70.
        const D3D12_RECT rect = {requested.scissor[0], requested.scissor[1], requested.scissor[0] + requested.scissor[2],
                                 requested.scissor[1] + requested.scissor[3]};
        GetCommandList()->RSSetScissorRects(1, &rect);
        std::memcpy(applied.scissor, requested.scissor, sizeof applied.scissor);
        recorded = true;
    }
    if (std::memcmp(applied.viewport, requested.viewport, sizeof applied.viewport) != 0)
    {
        const D3D12_VIEWPORT viewport = {float(requested.viewport[0]), float(requested.viewport[1]),
                                         float(requested.viewport[2]), float(requested.viewport[3]), 0.0f, 1.0f};
        GetCommandList()->RSSetViewports(1, &viewport);
        std::memcpy(applied.viewport, requested.viewport, sizeof applied.viewport);
        recorded = true;
    }
    if (applied.stencilReference != requested.stencilReference)
    {
        GetCommandList()->OMSetStencilRef(UINT(requested.stencilReference));
        applied.stencilReference = requested.stencilReference;
        recorded = true;
    }

    if (bindings && draw.caches)
    {
        const bool layoutChanged =
            BindRootSignature(applied.layout, applied.rootSignature, requested.layout, 0, recorded);
        const RootSignatureRecord* record = applied.rootSignature;
        const bool rebind = applied.rebindTargets;
        applied.key = requested.key;
        applied.targets = requested.targets;
        std::memcpy(applied.viewport, requested.viewport, sizeof applied.viewport);
        std::memcpy(applied.scissor, requested.scissor, sizeof applied.scissor);
        applied.stencilReference = requested.stencilReference;
        applied.flags = requested.flags;
        applied.rebindTargets = rebind;
        // Must follow the copies above: it reads the flags and targets, and the key copy would
        // overwrite the formats it writes. The same goes for the root signature set next.
        FillTargetFormats(applied);
        applied.key.rootSignature = record ? record->rootSignature : nullptr;

        // A layout without root signature has no pipeline either: its draws
        // are skipped (CanDraw), as the root signature's record said once.
        ID3D12PipelineState* pipeline = nullptr;
        if (applied.key.rootSignature)
        {
            bool firstFailure = false;
            pipeline = draw.caches->graphics.Get(applied.key, &firstFailure);
            if (firstFailure)
                LogFormat("Direct3D 12: draws with a pipeline state that cannot be created are skipped\n");
        }
        BindPipelineState(applied.pipelineState, pipeline, layoutChanged, recorded);
        // One pipeline state serves the list's draws and dispatches: the
        // next dispatch sets its own again.
        if (pipeline)
            m_AppliedCompute.pipelineState = nullptr;
        if (record && record->rootSignature)
            FillTables(*record, requested.layout, *bindings, 0, recorded);
    }
    // A clear skips the block above, so the sRGB flag is stored here for both paths. The next
    // comparison of targets then sees the mode they were bound with.
    applied.flags = (applied.flags & ~kStateSRGBWrite) | (requested.flags & kStateSRGBWrite);
    return recorded;
}

// The compute counterpart of ApplyGraphicsState: root signature, pipeline, then tables, each
// through the same helpers with setter 1. Without caches nothing is touched.
bool D3D12CommandContext::ApplyComputeState(const ComputeStateBlock& requested, const BindingTables& bindings)
{
    ComputeStateBlock& applied = m_AppliedCompute;
    D3D12DrawResources& draw = *m_Draw;
    if (!draw.caches)
        return false;
    bool recorded = false;
    const bool layoutChanged = BindRootSignature(applied.layout, applied.rootSignature, requested.layout, 1, recorded);
    const RootSignatureRecord* record = applied.rootSignature;
    ID3D12PipelineState* pipeline = nullptr;
    if (record && record->rootSignature)
    {
        // Built from a zeroed block: the description's gaps are key bytes.
        D3D12_COMPUTE_PIPELINE_STATE_DESC desc;
        std::memset(&desc, 0, sizeof desc);
        desc.pRootSignature = record->rootSignature;
        desc.CS = requested.program;
        bool firstFailure = false;
        pipeline = draw.caches->compute.Get(desc, &firstFailure);
        if (firstFailure)
            LogFormat("Direct3D 12: dispatches with a compute pipeline that cannot be created are skipped\n");
    }
    BindPipelineState(applied.pipelineState, pipeline, layoutChanged, recorded);
    // The dispatch has replaced the pipeline on the list, so the next draw must set its own even
    // if it uses the same one as the last draw.
    if (pipeline)
        m_Applied.pipelineState = nullptr;
    applied.program = requested.program;
    if (record && record->rootSignature)
        FillTables(*record, requested.layout, bindings, 1, recorded);
    return recorded;
}

// Bit 0 of the flags clears colour; bits 1 and 2 move down to become the API's depth and stencil
// bits. Flags of 7 clear everything, 2 depth alone and 4 stencil alone.
void D3D12CommandContext::ClearTargets(GraphicsStateBlock& requested, uint32_t flags, const float color[4],
                                       float depth, int32_t stencil)
{
    // Binds the targets with a writable depth view, which a depth clear needs, and leaves their
    // descriptors in the heaps used below.
    ApplyGraphicsState(requested, nullptr);
    const int32_t* v = requested.viewport;
    // An all-zero viewport clears nothing, though the state above has been applied.
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)
        return;
    const D3D12_RECT rect = {v[0], v[1], v[0] + v[2], v[1] + v[3]};
    D3D12DrawResources& draw = *m_Draw;
    const RenderTargetSet& set = m_Applied.targets;
    // The viewport may reach past a smaller target (the one bound before it):
    // the clear is cut to the target, since nothing clips a clear rect that
    // lies outside the resource.
    const auto within = [&rect](ID3D12Resource* resource, int32_t mip, D3D12_RECT& out)
    {
        D3D12_RESOURCE_DESC desc = {};
        resource->GetDesc(&desc);
        const int32_t shift = std::clamp(mip, 0, 31);
        const LONG width = LONG(std::max<uint64_t>(desc.Width >> shift, 1));
        const LONG height = LONG(std::max<uint32_t>(desc.Height >> shift, 1));
        out = {std::clamp<LONG>(rect.left, 0, width), std::clamp<LONG>(rect.top, 0, height),
               std::clamp<LONG>(rect.right, 0, width), std::clamp<LONG>(rect.bottom, 0, height)};
        // False when nothing is left after the cut, and the clear is then skipped. A 1920 by 1080
        // viewport on a 1280 by 720 target is cut to 1280 by 720.
        return out.left < out.right && out.top < out.bottom;
    };
    D3D12_RECT cut;
    const uint32_t depthFlags = (flags >> 1) & 3;
    if (depthFlags && set.depth && set.depth->resource && within(set.depth->resource, 0, cut))
    {
        SetResourceState(set.depth->resource, kStateDepthWrite);
        GetCommandList()->ClearDepthStencilView(draw.depthHeap->CpuStart(), D3D12_CLEAR_FLAGS(depthFlags), depth,
                                                UINT8(stencil), 1, &cut);
    }
    if (flags & 1)
    {
        const int32_t count = CountBoundColors(set);
        for (int32_t i = 0; i < count; ++i)
        {
            // Each target is measured by itself, since sizes may differ; one that the rectangle
            // misses does not stop the others.
            if (!within(set.colors[i]->resource, set.mipLevel, cut))
                continue;
            SetResourceState(set.colors[i]->resource, kStateRenderTarget);
            GetCommandList()->ClearRenderTargetView(Descriptor(*draw.renderTargetHeap, uint32_t(i)), color, 1, &cut);
        }
    }
}
