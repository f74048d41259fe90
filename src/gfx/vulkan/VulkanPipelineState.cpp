/*
 * Collects the state for the next draw: the setters write into a pipeline key, a descriptor
 * binding state and plain fields that are read later. Viewport and scissor are kept twice, as
 * given and as corrected for the current target, so a change of target can correct them afresh.
 * The targets field must therefore be filled before SetViewport, SetScissor or
 * ReapplyRenderTargets runs. Textures, buffers and programs are held as bare pointers and are not
 * freed here; the descriptor state is created and destroyed with the record.
 */
#include "gfx/vulkan/VulkanPipelineState.h"

#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanRenderPasses.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanTextures.h"

PipelineStateRecord::PipelineStateRecord()
{
    InitPipelineKey(key);
    descriptors = CreateDescriptorBindingState(VK_PIPELINE_BIND_POINT_GRAPHICS);
}

PipelineStateRecord::~PipelineStateRecord()
{
    DestroyDescriptorBindingState(descriptors);
}

// Only the lowest bit of value counts: with flags 1, bit 1 and value 3 the mask is 2 and the flags
// become 3. Bit 2 is stored like the others although its change is not reported.
bool PipelineStateRecord::SetKeyFlag(uint32_t bit, uint32_t value)
{
    if (bit > 3)
        return false;
    const uint32_t mask = 1u << bit;
    const uint32_t next = (value & 1) ? (key.flags | mask) : (key.flags & ~mask);
    const bool changed = next != key.flags;
    key.flags = next;
    return bit == 2 ? false : changed;
}

// Works on the record's own flags, not on key.flags, so the pipeline key stays the same; bit 0,
// the scissor switch, is preserved.
bool PipelineStateRecord::SetStateFlag1(uint32_t value)
{
    const uint32_t next = (value & 1) ? (flags | 2u) : (flags & ~2u);
    const bool changed = next != flags;
    flags = next;
    return changed;
}

void PipelineStateRecord::SetVertexStreams(const VertexBufferStream* streams, uint32_t count,
                                           const VulkanVertexLayout* layout)
{
    // All eight strides are rewritten so that none is left from an earlier mesh: the pipeline
    // builder takes strides up to the first zero, and a stale one would also change the cache key.
    for (uint32_t i = 0; i < 8; ++i)
        key.vertexStrides[i] = i < count && streams ? uint16_t(streams[i].stride) : 0;
    key.vertexLayout = layout;
}

RectInt PipelineStateRecord::Flipped(const RectInt& rect) const
{
    const VulkanRenderSurface* surface = targets.colorCount > 0 ? targets.colors[0] : targets.depth;
    RectInt result = rect;
    if (surface && surface->backBuffer)
        GraphicsDevice::FlipRectVertically(result, surface->height);
    return result;
}

void PipelineStateRecord::SetViewport(const RectInt& rect)
{
    viewport = rect;
    desiredViewport = Flipped(rect);
    // While scissoring is off the scissor has to follow the viewport, or draws would still be
    // clipped to the previous one.
    if (!(flags & 1))
        desiredScissor = desiredViewport;
}

void PipelineStateRecord::SetScissor(const RectInt& rect)
{
    scissor = rect;
    desiredScissor = Flipped(rect);
    flags |= 1;
}

void PipelineStateRecord::DisableScissor()
{
    flags &= ~1u;
    desiredScissor = desiredViewport;
}

void PipelineStateRecord::SetRenderPassKeyFromTargets(const VulkanRenderSetup& setup)
{
    key.renderPassKey = BuildRenderPassKey(setup, 0);
}

void PipelineStateRecord::ReapplyRenderTargets()
{
    const VulkanRenderSurface* surface = targets.colorCount > 0 ? targets.colors[0] : targets.depth;
    if (surface && surface->backBuffer)
    {
        // The stored rectangles are unflipped, so passing them in again cannot flip them twice.
        // With scissoring off, SetViewport renews the scissor as well.
        SetViewport(viewport);
        if (flags & 1)
            SetScissor(scissor);
    }
    SetRenderPassKeyFromTargets(targets);
}

bool PipelineStateRecord::HasProgramStage(int32_t kind) const
{
    static constexpr int32_t kSlots[6] = {5, 0, 1, 4, 2, 3};
    if (!program || kind < 0 || kind > 5)
        return false;
    return program->HasModule(kSlots[kind]);
}

void PipelineStateRecord::SetProgramTextures(int32_t count, const DeviceTextureBinding* bindings)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // An id the texture table does not know leaves the binding as it was.
        if (VulkanTexture* texture = FindVulkanTexture(bindings[i].textureId))
            BindTextureSlot(*descriptors, texture, uint32_t(bindings[i].textureUnit), nullptr);
    }
}

void PipelineStateRecord::SetRandomWriteImage(int32_t slot, int32_t textureId)
{
    if (slot < 0 || slot >= 8)
        return;
    if (VulkanTexture* texture = FindVulkanTexture(textureId))
    {
        randomWrites[slot] = {kRandomWriteImage, texture};
        randomWritePending = 1;
    }
}

void PipelineStateRecord::SetRandomWriteBuffer(int32_t slot, int32_t bufferKey, VulkanResourceFactory& factory)
{
    if (slot < 0 || slot >= 8)
        return;
    if (VulkanResource* buffer = FindComputeBuffer(factory, bufferKey))
    {
        randomWrites[slot] = {kRandomWriteBuffer, buffer};
        randomWritePending = 1;
    }
}

void PipelineStateRecord::ClearRandomWriteObject(const void* object)
{
    // A null object matches nothing. The pending mark stays as it was even when the last slot is
    // freed; ClearRandomWriteSlots is what lowers it.
    for (RandomWriteSlot& slot : randomWrites)
        if (object && slot.object == object)
            slot = {};
}

void PipelineStateRecord::ClearRandomWriteSlots()
{
    for (RandomWriteSlot& slot : randomWrites)
        slot = {};
    randomWritePending = 0;
}

void PipelineStateRecord::SetPrograms(VulkanProgram* next, const void* parameters,
                                      const ProgramConstantBufferBinding* constantBuffers,
                                      uint32_t constantBufferCount)
{
    program = next;
    // The pointer is kept, not the data behind it, so the parameters must outlive their use
    // through this record.
    programParameters = parameters;
    key.program = next;
    if (next)
        ApplyProgramBindings(*descriptors, next->layout, constantBuffers, constantBufferCount);
    else
        ResetDescriptorBindingState(*descriptors);
}
