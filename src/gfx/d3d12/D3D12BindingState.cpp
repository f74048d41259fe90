/*
 * Collects what the next draw needs while callers change textures, buffers, programs, targets and
 * rectangles one at a time. The setters turn ids into descriptor handles through lookup functions
 * shared by the whole process, and record the result both as ids for the getters and as handles in
 * the tables a draw takes. A slot with nothing usable in it holds a null view or the default
 * sampler. Init must come first because it supplies those handles, and targets go before the
 * viewport and scissor, which are flipped against them.
 */
#include "gfx/d3d12/D3D12BindingState.h"

#include "gfx/d3d12/D3D12Descriptors.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"

#include <atomic>
#include <cstring>

namespace
{

// Null until installed. The setters store and the readers load with acquire, so a thread that sees
// the pointer also sees what was written before it was installed.
std::atomic<D3D12ViewLookup> s_TextureLookup{nullptr};
std::atomic<D3D12ViewLookup> s_BufferLookup{nullptr};
std::atomic<D3D12ProgramDescribe> s_Describe{nullptr};

bool Lookup(const std::atomic<D3D12ViewLookup>& hook, int32_t id, D3D12TextureViews& out)
{
    out = {};
    D3D12ViewLookup lookup = hook.load(std::memory_order_acquire);
    return lookup && lookup(id, out);
}

// Kinds count from 1 and stages from 0, so callers subtract 1 only after this check: kind 2 is
// stage 1. The limit of 32 slots also keeps 1u << slot within 32 bits.
bool ValidSlot(int kind, int slot)
{
    return kind >= 1 && kind <= 5 && slot >= 0 && slot < kD3D12BindingSlots;
}

} // namespace

void SetD3D12TextureLookup(D3D12ViewLookup lookup)
{
    s_TextureLookup = lookup;
}

void SetD3D12BufferLookup(D3D12ViewLookup lookup)
{
    s_BufferLookup = lookup;
}

void SetD3D12ProgramDescribe(D3D12ProgramDescribe describe)
{
    s_Describe = describe;
}

// Stores the handles before the reset, which copies them into the slots. The reset also gives the
// texture, sampler and buffer id arrays their first values, as they have no initializer.
void D3D12BindingState::Init(const D3D12NullDescriptors& nulls, D3D12_CPU_DESCRIPTOR_HANDLE defaultSampler)
{
    m_NullTexture = nulls.texture.cpu;
    m_NullBuffer = nulls.buffer.cpu;
    m_NullUav = nulls.unorderedAccess.cpu;
    m_DefaultSampler = defaultSampler;
    Reset(false);
}

// An empty texture slot has id -1, but an empty buffer slot has id 0, the value SetBuffer takes as
// no buffer. Constant buffers are left to Reset.
void D3D12BindingState::ResetStage(int stage)
{
    D3D12StageBindings& tables = m_Tables.stages[stage];
    for (int slot = 0; slot < kD3D12BindingSlots; ++slot)
    {
        m_TextureIds[stage][slot] = -1;
        m_SamplerTextureIds[stage][slot] = -1;
        m_BufferIds[stage][slot] = 0;
        tables.srvs[slot] = m_NullTexture;
        tables.srvResources[slot] = nullptr;
        tables.samplers[slot] = m_DefaultSampler;
    }
    tables.srvTextures = 0;
    tables.srvDepthTextures = 0;
    tables.comparisonSamplers = 0;
}

// The view and its sampler may go to different slots, and a samplerSlot outside 0 to 31 leaves the
// samplers alone. An unknown id is still recorded, so GetTextureId returns it although the null
// view is bound.
void D3D12BindingState::SetTexture(int kind, int slot, int samplerSlot, int32_t textureId)
{
    if (!ValidSlot(kind, slot))
        return;
    const int stage = kind - 1;
    D3D12StageBindings& tables = m_Tables.stages[stage];
    D3D12TextureViews views;
    const bool known = Lookup(s_TextureLookup, textureId, views);
    const RenderTargetSet& targets = m_Requested.targets;
    // A texture is never sampled while it is the first colour target.
    const bool isTarget = known && targets.colorCount > 0 && targets.colors[0] && views.resource &&
                          targets.colors[0]->resource == views.resource;
    if (isTarget)
    {
        m_TextureIds[stage][slot] = -1;
        tables.srvs[slot] = m_NullTexture;
        tables.srvResources[slot] = nullptr;
    }
    else
    {
        m_TextureIds[stage][slot] = textureId;
        tables.srvs[slot] = known ? views.srv : m_NullTexture;
        tables.srvResources[slot] = known ? views.resource : nullptr;
    }
    // Set even for the null view, since the bit says the slot was filled as a texture and not as a
    // buffer. Slot 3 gives 0x8.
    tables.srvTextures |= 1u << slot;
    if (known && views.depth && !isTarget)
        tables.srvDepthTextures |= 1u << slot;
    else
        tables.srvDepthTextures &= ~(1u << slot);
    m_BufferIds[stage][slot] = 0;
    if (samplerSlot >= 0 && samplerSlot < kD3D12BindingSlots)
    {
        m_SamplerTextureIds[stage][samplerSlot] = textureId;
        tables.samplers[samplerSlot] = known && views.sampler.ptr ? views.sampler : m_DefaultSampler;
    }
}

// Searches all five stages, as one texture may sit in several slots. Views and samplers are
// matched separately because SetTexture can place them in different slots.
void D3D12BindingState::UnbindTexture(int32_t textureId)
{
    for (int stage = 0; stage < 5; ++stage)
    {
        D3D12StageBindings& tables = m_Tables.stages[stage];
        for (int slot = 0; slot < kD3D12BindingSlots; ++slot)
        {
            if (m_TextureIds[stage][slot] == textureId)
            {
                m_TextureIds[stage][slot] = -1;
                tables.srvs[slot] = m_NullTexture;
                tables.srvResources[slot] = nullptr;
                tables.srvTextures &= ~(1u << slot);
                tables.srvDepthTextures &= ~(1u << slot);
            }
            if (m_SamplerTextureIds[stage][slot] == textureId)
            {
                m_SamplerTextureIds[stage][slot] = -1;
                tables.samplers[slot] = m_DefaultSampler;
            }
        }
    }
}

// Takes over a slot that textures share, so the texture id and both texture bits go. Id 0 or an
// unknown id gets the null buffer view, not the null texture view.
void D3D12BindingState::SetBuffer(int kind, int slot, int32_t bufferId)
{
    if (!ValidSlot(kind, slot))
        return;
    const int stage = kind - 1;
    D3D12TextureViews views;
    const bool known = bufferId != 0 && Lookup(s_BufferLookup, bufferId, views);
    m_BufferIds[stage][slot] = bufferId;
    m_TextureIds[stage][slot] = -1;
    m_Tables.stages[stage].srvs[slot] = known ? views.srv : m_NullBuffer;
    m_Tables.stages[stage].srvResources[slot] = known ? views.resource : nullptr;
    m_Tables.stages[stage].srvTextures &= ~(1u << slot);
    m_Tables.stages[stage].srvDepthTextures &= ~(1u << slot);
}

void D3D12BindingState::SetTextureUav(int index, int32_t textureId)
{
    if (index < 0 || index >= kD3D12UavSlots)
        return;
    D3D12TextureViews views;
    // A known texture without an unordered-access view is treated like an unknown one.
    const bool known = Lookup(s_TextureLookup, textureId, views) && views.uav.ptr;
    m_UavTextureIds[index] = textureId;
    m_UavBufferIds[index] = 0;
    m_Tables.uavs[index] = known ? views.uav : m_NullUav;
    m_Tables.uavResources[index] = known ? views.resource : nullptr;
    m_UavsBound = true;
}

void D3D12BindingState::SetBufferUav(int index, int32_t bufferId)
{
    if (index < 0 || index >= kD3D12UavSlots)
        return;
    D3D12TextureViews views;
    const bool known = bufferId != 0 && Lookup(s_BufferLookup, bufferId, views) && views.uav.ptr;
    m_UavBufferIds[index] = bufferId;
    m_UavTextureIds[index] = 0;
    m_Tables.uavs[index] = known ? views.uav : m_NullUav;
    m_Tables.uavResources[index] = known ? views.resource : nullptr;
    m_UavsBound = true;
}

void D3D12BindingState::SetConstantBuffers(int kind, D3D12ConstantBufferRecord* const records[kD3D12ConstantBufferSlots])
{
    if (kind < 1 || kind > 5)
        return;
    for (int slot = 0; slot < kD3D12ConstantBufferSlots; ++slot)
        m_Tables.stages[kind - 1].constantBuffers[slot] = records[slot];
}

void D3D12BindingState::ClearUavs()
{
    for (int index = 0; index < kD3D12UavSlots; ++index)
    {
        m_UavTextureIds[index] = 0;
        m_UavBufferIds[index] = 0;
        m_Tables.uavs[index] = m_NullUav;
        m_Tables.uavResources[index] = nullptr;
    }
    m_UavsBound = false;
}

void D3D12BindingState::SetPrograms(const void* const programs[5], const void* parametersA, const void* parametersB)
{
    for (int stage = 0; stage < 5; ++stage)
        m_Programs[stage] = programs ? programs[stage] : nullptr;
    m_Parameters[0] = parametersA;
    m_Parameters[1] = parametersB;
    m_Requested.layout = {};
    if (!m_Programs[0] || !m_Programs[1])
        return;
    D3D12ProgramDescribe describe = s_Describe.load(std::memory_order_acquire);
    DescriptorLayout& layout = m_Requested.layout;
    for (int stage = 0; stage < 5; ++stage)
    {
        D3D12ProgramDescription description = {};
        // A stage that has no program, or whose program cannot be described, drops its old
        // bindings and keeps zero counts in the layout.
        if (!m_Programs[stage] || !describe || !describe(m_Programs[stage], description))
        {
            m_Requested.key.programs[stage] = nullptr;
            ResetStage(stage);
            continue;
        }
        m_Requested.key.programs[stage] = description.bytecode;
        layout.srvCounts[stage] = description.srvCount;
        layout.constantBufferCounts[stage] = description.constantBufferCount;
        layout.samplerCounts[stage] = description.samplerCount;
        m_Tables.stages[stage].comparisonSamplers = description.comparisonSamplers;
        // The low seven bits add up the UAVs of the stages and the top bit is carried over. Stages
        // with 1 and 2 UAVs give 1, then 3; the mask stops a large sum from spilling into the top
        // bit.
        layout.uavCountAndCompute = uint8_t((layout.uavCountAndCompute & ~0x7f) |
                                            ((layout.uavCountAndCompute + description.uavCount) & 0x7f));
    }
}

// Handles textures bound before they became targets. The viewport and scissor are not converted
// again here, so set them afterwards when the new first target differs in height or orientation.
void D3D12BindingState::SetRenderTargets(const RenderTargetSet& targets)
{
    m_Requested.targets = targets;
    // No target is sampled while it is written.
    for (int i = 0; i < targets.colorCount && i < 8; ++i)
        if (targets.colors[i] && targets.colors[i]->hasTexture)
            UnbindTexture(targets.colors[i]->textureId);
    if (targets.depth && targets.depth->hasTexture)
        UnbindTexture(targets.depth->textureId);
}

// Writes x, y, width and height, not edges. Without a first colour target the rectangle is kept as
// given. The getters return the caller's unflipped rectangle, which is stored apart.
void D3D12BindingState::WriteRect(const RectInt& rect, int32_t* out)
{
    RectInt flipped = rect;
    const RenderTargetSet& targets = m_Requested.targets;
    const D3D12SurfaceViews* first = targets.colorCount > 0 ? targets.colors[0] : nullptr;
    if (first && first->flipVertically)
        GraphicsDevice::FlipRectVertically(flipped, first->height);
    out[0] = flipped.x;
    out[1] = flipped.y;
    out[2] = flipped.width;
    out[3] = flipped.height;
}

void D3D12BindingState::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    WriteRect(rect, m_Requested.viewport);
    // While scissoring is off the scissor follows the viewport.
    if (!IsScissorEnabled())
        std::memcpy(m_Requested.scissor, m_Requested.viewport, sizeof m_Requested.scissor);
}

void D3D12BindingState::SetScissor(const RectInt& rect)
{
    m_Scissor = rect;
    WriteRect(rect, m_Requested.scissor);
    m_Requested.flags |= kStateScissorEnabled;
}

// m_Scissor keeps its last rectangle, so GetScissor still returns it while the requested scissor
// equals the viewport.
void D3D12BindingState::DisableScissor()
{
    std::memcpy(m_Requested.scissor, m_Requested.viewport, sizeof m_Requested.scissor);
    m_Requested.flags &= ~kStateScissorEnabled;
}

bool D3D12BindingState::DepthMatches(int kind) const
{
    const D3D12SurfaceViews* depth = m_Requested.targets.depth;
    if (!depth)
        return true;
    // The depth-stencil view formats the render surfaces give each kind.
    static constexpr DXGI_FORMAT kFormats[kDepthBufferFormatCount] = {
        DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D32_FLOAT_S8X24_UINT};
    // The kind indexes the table, so it is checked first. Kind 1 then matches only a D16 view and
    // kind 2 only a D32 view with stencil.
    if (kind < 0 || kind >= kDepthBufferFormatCount)
        return false;
    return depth->depthStencilView.Format == kFormats[kind];
}

void D3D12BindingState::Reset(bool keepTargets)
{
    for (const void*& program : m_Programs)
        program = nullptr;
    m_Parameters[0] = m_Parameters[1] = nullptr;
    for (int stage = 0; stage < 5; ++stage)
    {
        ResetStage(stage);
        for (D3D12ConstantBufferRecord*& buffer : m_Tables.stages[stage].constantBuffers)
            buffer = nullptr;
    }
    m_Viewport = {};
    m_Scissor = {};
    ClearUavs();
    if (keepTargets)
        m_Requested.Clear(true);
    else
        m_Requested.Reset();
}
