/*
 * Turns the device layer's state calls and draws into Vulkan commands. Setters such as
 * SetBlendState only record into the pipeline state record; the work happens in BeginDraw, which
 * the draw methods call first. It syncs the targets, starts a pending pass, writes the built-in
 * matrices, finds the pipeline, applies dynamic state and updates the descriptor sets, and answers
 * null when the draw must be skipped. m_DrawState remembers what the command buffer already holds,
 * so unchanged values are not set again; it must be reset whenever a new pass or command buffer
 * makes that memory untrue.
 */
#include "gfx/vulkan/VulkanDraw.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/vulkan/VulkanBuffers.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanCompute.h"
#include "gfx/vulkan/VulkanConstantBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanPipelines.h"
#include "gfx/vulkan/VulkanPrograms.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>

namespace
{

bool SameRect(const RectInt& a, const RectInt& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool SameTargets(const VulkanRenderSetup& a, const VulkanRenderSetup& b)
{
    if (a.colorCount != b.colorCount || a.depth != b.depth || a.mipLevel != b.mipLevel || a.face != b.face ||
        a.layer != b.layer)
        return false;
    // Only the colours in use count: two setups with one colour match even if their second entries
    // differ. The second bound keeps a count above the array's size from reading past it.
    for (int32_t i = 0; i < a.colorCount && i < kMaxRenderTargets; ++i)
        if (a.colors[i] != b.colors[i])
            return false;
    return true;
}

VulkanDeviceBuffer* AsVulkanBuffer(DeviceBuffer* buffer)
{
    return static_cast<VulkanDeviceBuffer*>(buffer);
}

// The buffer's handle for a draw, marking it used by the frame; null when it
// has no memory.
VkBuffer DrawHandle(DeviceBuffer* buffer)
{
    VulkanDeviceBuffer* vulkan = AsVulkanBuffer(buffer);
    return vulkan && vulkan->current && vulkan->current->HasMemory() ? vulkan->current->GetHandle() : nullptr;
}

} // namespace

// ---- shared state objects -----------------------------------------------------------------------

VulkanStateObjects::~VulkanStateObjects()
{
    states.Destroy();
}

const VulkanVertexLayout* VulkanStateObjects::GetVertexLayout(const VertexChannelLayout& layout)
{
    decltype(m_Layouts)::Key key;
    // The key is the raw bytes of the channels, so layouts are told apart byte by byte and not by
    // address.
    std::memcpy(key.bytes, layout.channels, sizeof(key.bytes));
    return m_Layouts.Get(key,
                         [&layout](const decltype(m_Layouts)::Key&)
                         {
                             auto* made = static_cast<VulkanVertexLayout*>(AllocateTaggedWithFlags(
                                 uint32_t(sizeof(VulkanVertexLayout)), 16, kGraphicsDeviceCategory, 0, __FILE__,
                                 __LINE__));
                             if (!made)
                                 return made;
                             // The memory comes back raw, so the object is constructed in place
                             // first; the mask below is built by or-ing into its initial value.
                             new (made) VulkanVertexLayout();
                             for (uint32_t i = 0; i < kVertexChannelCount; ++i)
                             {
                                 made->channels[i] = layout.channels[i];
                                 // A channel with dimension 0 is absent from the mesh. With
                                 // channels 0 and 3 present the mask becomes 1 | 8 = 9;
                                 // DrawBuffers holds it against the program's input mask to find
                                 // channels the mesh lacks.
                                 if (layout.channels[i].dimension)
                                     made->channelMask |= 1u << i;
                             }
                             return made;
                         });
}

const VertexChannelLayout* VulkanStateObjects::HoldDeclaration(const VertexChannelLayout& layout)
{
    std::array<uint8_t, sizeof(VertexChannelLayout)> key;
    std::memcpy(key.data(), &layout, sizeof(layout));
    // Taken before the lookup because the subscript inserts an empty entry for a new key, which
    // must not happen on two threads at once.
    std::lock_guard<std::mutex> lock(m_DeclarationLock);
    // The map owns each layout through a pointer, so the address handed out as a declaration stays
    // the same when further layouts are added.
    std::unique_ptr<VertexChannelLayout>& held = m_Declarations[key];
    if (!held)
        held = std::make_unique<VertexChannelLayout>(layout);
    return held.get();
}

DeviceVertexDeclaration* VulkanRecordingDevice::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    if (!m_StateObjects)
        return nullptr;
    // The draw reads the layout back from the declaration's first bytes.
    return reinterpret_cast<DeviceVertexDeclaration*>(
        const_cast<VertexChannelLayout*>(m_StateObjects->HoldDeclaration(layout)));
}

void VulkanStateObjects::Publish()
{
    states.Publish();
    m_Layouts.Publish();
}

// ---- dynamic state ------------------------------------------------------------------------------

void ResetDrawState(DrawStateCache& applied)
{
    // These two fields name the recording the cache belongs to. BeginDraw compares them, so they
    // survive while everything else returns to its default and is set again by the next draw.
    const VkCommandBuffer commandBuffer = applied.commandBuffer;
    const uint64_t beginCount = applied.beginCount;
    applied = DrawStateCache();
    applied.commandBuffer = commandBuffer;
    applied.beginCount = beginCount;
}

void BindVertexBuffer(DrawStateCache& applied, VkCommandBuffer commandBuffer, uint32_t binding, VkBuffer buffer,
                      VkDeviceSize offset)
{
    // The cache has nine entries: DrawBuffers uses bindings 0 to 7 for streams and at most binding
    // 8 for the default vertex buffer. A higher binding is bound each time and not remembered.
    if (binding < 9 && applied.vertexBuffers[binding] == buffer && applied.vertexOffsets[binding] == offset)
        return;
    vk().vkCmdBindVertexBuffers(commandBuffer, binding, 1, &buffer, &offset);
    if (binding < 9)
    {
        applied.vertexBuffers[binding] = buffer;
        applied.vertexOffsets[binding] = offset;
    }
}

void BindIndexBuffer(DrawStateCache& applied, VkCommandBuffer commandBuffer, VkBuffer buffer)
{
    // The handle alone is enough to compare, because the offset is always 0 and the index type
    // always 16 bits; where a draw starts is given by its first index instead.
    if (applied.indexBuffer == buffer)
        return;
    vk().vkCmdBindIndexBuffer(commandBuffer, buffer, 0, VK_INDEX_TYPE_UINT16);
    applied.indexBuffer = buffer;
}

void ApplyDynamicState(DrawStateCache& applied, VkCommandBuffer commandBuffer, const PipelineStateRecord& desired,
                       VkPipeline pipeline)
{
    // Only noted, no command is needed: the value is 0 or 2, the same bit that GetSRGBWrite reads.
    applied.stateFlag = desired.flags & 2u;
    const RectInt& scissor = desired.desiredScissor;
    if (!SameRect(applied.scissor, scissor))
    {
        // Vulkan accepts no negative scissor offset, so negative values are raised to 0 for the
        // command. The cache keeps the rectangle as it was asked for, since that is what the next
        // draw compares with.
        const VkRect2D rect = {{std::max(0, scissor.x), std::max(0, scissor.y)},
                               {uint32_t(std::max(0, scissor.width)), uint32_t(std::max(0, scissor.height))}};
        vk().vkCmdSetScissor(commandBuffer, 0, 1, &rect);
        applied.scissor = scissor;
    }
    const RectInt& viewport = desired.desiredViewport;
    if (!SameRect(applied.viewport, viewport))
    {
        const VkViewport value = {float(viewport.x),     float(viewport.y), float(viewport.width),
                                  float(viewport.height), 0.0f,              1.0f};
        vk().vkCmdSetViewport(commandBuffer, 0, 1, &value);
        applied.viewport = viewport;
    }
    if (applied.stencilReference != desired.stencilReference)
    {
        vk().vkCmdSetStencilReference(commandBuffer, VK_STENCIL_FACE_FRONT_AND_BACK, uint32_t(desired.stencilReference));
        applied.stencilReference = desired.stencilReference;
    }
    // The cached pipeline must change only together with the bind command: BeginDraw takes it from
    // the cache without a lookup as long as the key stays the same.
    if (pipeline != applied.boundPipeline)
    {
        vk().vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        applied.boundPipeline = pipeline;
    }
}

bool BindRandomWriteSlots(PipelineStateRecord& record, const VulkanProgram& program)
{
    // Nothing to do until a target changes. On failure the flag stays set, so the next draw tries
    // the slots again instead of going ahead without them.
    if (!record.randomWritePending)
        return true;
    for (uint32_t slot = 0; slot < 8; ++slot)
    {
        const uint32_t word = program.randomWriteBindings[slot];
        const RandomWriteSlot& target = record.randomWrites[slot];
        // A zero word means the program does not use this slot, a zero kind that no target is set
        // in it; either way there is nothing to bind.
        if (word == 0 || target.kind == 0)
            continue;
        // A set's entries are an array of 32, so a binding above 31 would index past its end.
        if (BindingOfWord(word) > 31)
        {
            LogFormat("Vulkan: a random-write target at binding %u lies past the set's 32 bindings; the draw is "
                      "skipped\n",
                      BindingOfWord(word));
            return false;
        }
        // The object is stored without its type, so the kind alone decides the cast. A buffer that
        // has no storage is passed over without failing the draw.
        if (target.kind == kRandomWriteImage)
            BindStorageImageSlot(*record.descriptors, static_cast<VulkanTexture*>(target.object), word);
        else if (VulkanBuffer* buffer = GetComputeStorage(static_cast<VulkanResource*>(target.object)))
        {
            BindStorageBufferSlot(*record.descriptors, buffer, word);
            auto* compute = dynamic_cast<VulkanComputeBuffer*>(static_cast<VulkanResource*>(target.object));
            // A buffer's counter goes to the binding right after it. The binding sits in the low
            // bits of the word, so adding 1 keeps set and stages: 0x08010005 (vertex stage, set 1,
            // binding 5) becomes 0x08010006. Binding 31 has no successor in the set, and the sum
            // must not leave the range.
            if (compute && compute->counter && BindingOfWord(word) < 31)
                BindStorageBufferSlot(*record.descriptors, compute->counter, word + 1);
        }
    }
    record.randomWritePending = 0;
    return true;
}

// ---- state operations ---------------------------------------------------------------------------

DeviceBlendState* VulkanRecordingDevice::CreateBlendState(const BlendStateDescription& description)
{
    // The handle is the address of the held description itself under another type, and
    // SetBlendState casts it back. Depth, stencil and raster states work the same way, so a handle
    // must only go to the setter of its own kind.
    return reinterpret_cast<DeviceBlendState*>(
        const_cast<BlendStateDescription*>(m_StateObjects->states.GetBlendState(&description)));
}

DeviceDepthState* VulkanRecordingDevice::CreateDepthState(const DepthStateDescription& description)
{
    return reinterpret_cast<DeviceDepthState*>(
        const_cast<DepthStateDescription*>(m_StateObjects->states.GetDepthState(&description)));
}

DeviceStencilState* VulkanRecordingDevice::CreateStencilState(const StencilStateDescription& description)
{
    return reinterpret_cast<DeviceStencilState*>(
        const_cast<StencilStateDescription*>(m_StateObjects->states.GetStencilState(&description)));
}

DeviceRasterState* VulkanRecordingDevice::CreateRasterState(const RasterStateDescription& description)
{
    return reinterpret_cast<DeviceRasterState*>(
        const_cast<RasterStateDescription*>(m_StateObjects->states.GetRasterState(&description)));
}

void VulkanRecordingDevice::SetBlendState(const DeviceBlendState* state)
{
    m_RenderState->SetBlendStateHandle(reinterpret_cast<const BlendStateDescription*>(state));
}

void VulkanRecordingDevice::SetRasterState(const DeviceRasterState* state)
{
    m_RenderState->SetRasterStateHandle(reinterpret_cast<const RasterStateDescription*>(state));
}

void VulkanRecordingDevice::SetDepthState(const DeviceDepthState* state)
{
    m_RenderState->SetDepthStateHandle(reinterpret_cast<const DepthStateDescription*>(state));
}

void VulkanRecordingDevice::SetStencilState(const DeviceStencilState* state, int32_t reference)
{
    m_RenderState->SetStencilStateHandle(reinterpret_cast<const StencilStateDescription*>(state), reference);
}

void VulkanRecordingDevice::SetStencilReference(int32_t reference)
{
    // Only the field changes here; ApplyDynamicState compares it at the next draw and sends it to
    // the command buffer if it differs.
    m_RenderState->stencilReference = reference;
}

void VulkanRecordingDevice::SetSRGBWrite(bool on)
{
    m_RenderState->SetStateFlag1(on ? 1 : 0);
}

bool VulkanRecordingDevice::GetSRGBWrite()
{
    return (m_RenderState->flags & 2u) != 0;
}

int32_t VulkanRecordingDevice::GetDefaultRenderTextureFormat()
{
    return kVulkanDefaultRenderTextureFormat;
}

int32_t VulkanRecordingDevice::GetDefaultHDRRenderTextureFormat()
{
    return GetGraphicsCaps().renderTextureFormatSupported[kVulkanHalfFloatRenderTextureFormat]
               ? kVulkanHalfFloatRenderTextureFormat
               : kVulkanDefaultRenderTextureFormat;
}

void VulkanRecordingDevice::SetDepthBias(float bias, float slope)
{
    m_DepthBias[0] = bias;
    m_DepthBias[1] = slope;
    m_RenderState->SetDepthBiasOffsets(bias, slope);
}

void VulkanRecordingDevice::ApplyInvertCulling(bool invert)
{
    // Each key flag needs a number of its own: 0 is inverted culling, 1 mirrored winding, 2 the
    // inverted projection, which BeginDraw sets for every draw, and 3 wireframe.
    m_RenderState->SetKeyFlag(0, invert ? 1 : 0);
}

void VulkanRecordingDevice::SetCullMode(int32_t mode)
{
    m_ForcedCullMode = mode;
    // Clamped before it is narrowed to eight bits: 5 becomes 2 and -7 becomes -1, while a bare
    // cast would turn 256 into 0. The member above keeps the mode as given.
    m_RenderState->SetCullOverride(int8_t(std::clamp(mode, -1, 2)));
}

void VulkanRecordingDevice::SetMirroredWinding(bool mirrored)
{
    m_RenderState->SetKeyFlag(1, mirrored ? 1 : 0);
}

void VulkanRecordingDevice::SetWireframe(bool wireframe)
{
    GraphicsDevice::SetWireframe(wireframe);
    m_RenderState->SetKeyFlag(3, wireframe ? 1 : 0);
}

void VulkanRecordingDevice::SetViewport(const RectInt& rect)
{
    GraphicsDevice::SetViewport(rect);
    // The targets are synced first so that the rectangle is placed for the current target and not
    // for the previous one, whose rows may run the other way. SetScissorRect keeps the same order.
    SyncRenderTargets();
    m_RenderState->SetViewport(rect);
}

void VulkanRecordingDevice::SetScissorRect(const RectInt& rect)
{
    GraphicsDevice::SetScissorRect(rect);
    SyncRenderTargets();
    m_RenderState->SetScissor(rect);
}

void VulkanRecordingDevice::DisableScissor()
{
    GraphicsDevice::DisableScissor();
    m_RenderState->DisableScissor();
}

void VulkanRecordingDevice::SetRandomWriteTarget(int32_t index, int32_t bufferHandle)
{
    if (index < 0 || index > 7)
    {
        LogFormat("Vulkan: random-write slot %d does not exist (0..7); ignored\n", index);
        return;
    }
    if (bufferHandle == 0)
    {
        m_RenderState->randomWrites[index] = {};
        return;
    }
    m_RenderState->SetRandomWriteBuffer(index, bufferHandle, *m_Resources);
}

bool VulkanRecordingDevice::HasProgramOnStage(int32_t kind) const
{
    return m_RenderState->HasProgramStage(kind);
}

void VulkanRecordingDevice::SetGpuPrograms(DeviceProgram* const* programs, const void* const* parameters,
                                           const uint8_t* const* constantData)
{
    auto* program = programs ? static_cast<VulkanProgram*>(programs[kVulkanGpuProgramStage]) : nullptr;
    const auto* description =
        parameters ? static_cast<const DeviceProgramParameters*>(parameters[kVulkanGpuProgramStage]) : nullptr;
    // Without a usable program the record is cleared, and BeginDraw then refuses every draw until
    // another program is set.
    if (!program || program->isEmpty)
    {
        m_RenderState->SetPrograms(nullptr, nullptr, nullptr, 0);
        return;
    }
    ProgramConstantBufferBinding bindings[16] = {};
    uint32_t bindingCount = 0;
    if (description)
    {
        // The layout needs the parameter description, which arrives only with this call, so it is
        // made at the first use and kept by the program afterwards.
        if (!program->laidOut)
            program->LayOut(*description, GetGraphicsCaps().vulkan.vendorIs1002);
        // The program's constant buffers exist in the set before its values
        // are written into them.
        for (const ConstantBufferInfo& buffer : description->GetConstantBuffers())
        {
            // The record is looked up by name id and size together, so a buffer of the same name
            // but another size gets a record of its own.
            ConstantBufferRecord* record = FindOrCreateConstantBuffer(
                *m_ConstantBuffers, MakeConstantBufferKey(uint32_t(buffer.nameId), uint32_t(buffer.byteSize)),
                uint32_t(buffer.byteSize));
            if (record && bindingCount < 16)
                bindings[bindingCount++] = {record, uint32_t(buffer.bindPoint)};
        }
        program->ResolveBuiltinConstantBuffers(description->GetBuiltinParameters(), *m_ConstantBuffers);
    }
    m_RenderState->SetPrograms(program, description, bindings, bindingCount);
    // Without values the program is still set, and its constant buffers keep what was last written
    // into them.
    const uint8_t* values = constantData ? constantData[kVulkanGpuProgramStage] : nullptr;
    if (description && values)
    {
        // The values begin with their own length in four bytes: a length of 16 is followed by the
        // stream in bytes 4 to 19. It is copied out because the bytes need not be aligned for a
        // 32-bit read.
        uint32_t size = 0;
        std::memcpy(&size, values, 4);
        ApplyProgramParameters(*description, values + 4, size, *m_ConstantBuffers, this, kVulkanGpuProgramStage,
                               m_RenderState, m_Resources);
    }
}

void VulkanRecordingDevice::SetDrawParameterSheet(const DeviceParameterSheet* sheet)
{
    // The sheet is read against the description left by SetGpuPrograms, so that call must come
    // first; its values are then written over the ones applied there. Without a program or
    // description the sheet has no effect.
    const auto* description = static_cast<const DeviceProgramParameters*>(m_RenderState->programParameters);
    if (!sheet || sheet->byteSize == 0 || !m_RenderState->program || !description)
        return;
    ParameterSheet values(MemoryCategory::Temporary);
    // A malformed sheet is logged by the attach and applies nothing.
    if (!values.AttachFlat(sheet->GetValues(), sheet->byteSize) || values.GetEntryCount() == 0)
        return;
    // The sheet's entries are turned into the same kind of stream that SetGpuPrograms applies,
    // only without the leading length, as the array knows its size.
    DynamicArray<uint8_t> stream(MemoryCategory::Temporary);
    description->PrepareValues(values, stream);
    if (stream.size() != 0)
        ApplyProgramParameters(*description, stream.data(), stream.size(), *m_ConstantBuffers, this,
                               kVulkanGpuProgramStage, m_RenderState, m_Resources);
}

void VulkanRecordingDevice::UploadProgramData(int32_t slot, int32_t size, const uint8_t* bytes)
{
    // The size takes the upper 16 bits of the key and the slot the lower 16, so a larger size
    // would not fit. Slot 5 with 64 bytes gives 0x00400005.
    if (size <= 0 || size > 0xFFFF)
        return;
    const uint32_t key = (uint32_t(slot) & 0xFFFF) | (uint32_t(size) << 16);
    if (ConstantBufferRecord* record = FindOrCreateConstantBuffer(*m_ConstantBuffers, key, uint32_t(size)))
        if (bytes)
            SetConstantBufferData(*record, bytes, uint32_t(size), 0, false);
}

// ---- the draw prologue --------------------------------------------------------------------------

void VulkanRecordingDevice::SyncRenderTargets()
{
    if (!m_RenderPassState || SameTargets(m_RenderState->targets, m_RenderPassState->setup))
        return;
    // Stored before the rectangles are set again, because they are placed for the targets the
    // record holds.
    m_RenderState->targets = m_RenderPassState->setup;
    // The back buffer's rows run the other way: the stored rectangles are
    // placed afresh for the new target.
    m_RenderState->SetViewport(m_RenderState->viewport);
    if (m_RenderState->flags & 1u)
        m_RenderState->SetScissor(m_RenderState->scissor);
    m_RenderState->SetRenderPassKeyFromTargets(m_RenderState->targets);
    // What was applied for the old targets no longer counts, so the next draw sets its dynamic
    // state and pipeline again.
    ResetDrawState(m_DrawState);
}

void VulkanRecordingDevice::WriteBuiltinMatrices()
{
    VulkanProgram* program = m_RenderState->program;
    if (!program)
        return;
    const Matrix4x4& modelView = GetCombinedMatrix();
    const Matrix4x4& world = GetWorldMatrix();
    // Slots in the order they are written: model-view-projection, model-view,
    // the transposed model-view, the transposed inverse model-view, world and
    // the inverse of world.
    static constexpr int32_t kOrder[6] = {0, 1, 4, 5, 2, 3};
    for (int32_t slot : kOrder)
    {
        ConstantBufferRecord* buffer = program->builtinBuffers[slot];
        const int32_t offset = program->builtinOffsets[slot];
        // A program that does not use a matrix has no buffer or a negative offset for it, which
        // saves computing it.
        if (!buffer || offset < 0)
            continue;
        Matrix4x4 value;
        switch (slot)
        {
        case 0:
            value = GetDeviceProjectionMatrix() * modelView;
            break;
        case 1:
            value = modelView;
            break;
        case 4:
            value = modelView;
            value.Transpose();
            break;
        case 5:
            // The transposed inverse keeps normals perpendicular to their surface under uneven
            // scaling: where the model-view scales x by 2, this matrix scales it by 0.5.
            modelView.Invert(value);
            value.Transpose();
            break;
        case 2:
            value = world;
            break;
        default:
            world.InvertAffine(value);
            break;
        }
        // 64 bytes are the sixteen floats of one matrix. The write goes into the constant buffer's
        // data, which UpdateDescriptorSets later in BeginDraw makes visible to the draw.
        SetConstantBufferData(*buffer, &value, 64, uint32_t(offset), false);
    }
}

void VulkanRecordingDevice::PrepareDraw()
{
    // A pass that was set up is begun only when a draw needs it; later draws in the same pass skip
    // this block.
    if (m_RenderPassState->pending)
    {
        // A device that submits each pass must close the open one first, as Vulkan does not let a
        // command buffer be ended inside a render pass.
        if (m_RenderPassState->begun && SubmitsEachPass())
        {
            EndOpenRenderPass(*m_RenderPassState, *m_CommandBuffer);
            SubmitEndedPass();
        }
        StartPendingPass(*m_RenderPassState, *m_CommandBuffer);
        // The new pass may record into another command buffer, so neither the applied state nor
        // the bound descriptor sets can be relied on.
        ResetDrawState(m_DrawState);
        ForgetBoundDescriptorSets(*m_RenderState->descriptors);
    }
    WriteBuiltinMatrices();
}

VkCommandBuffer VulkanRecordingDevice::BeginDraw(int32_t topology, const VertexBufferStream* streams,
                                                 uint32_t streamCount, const VulkanVertexLayout* layout)
{
    if (!m_CommandBuffer || !m_RenderState)
        return nullptr;
    // Set before the key is compared below, because the projection can change between draws
    // without any state call.
    m_RenderState->SetKeyFlag(2, IsInvertProjectionMatrix() ? 1 : 0);
    SyncRenderTargets();
    PrepareDraw();
    // Fetched only after PrepareDraw, which may submit the current command buffer; a handle taken
    // earlier could be the submitted one.
    const VkCommandBuffer commandBuffer = m_CommandBuffer->GetCurrent();
    if (!commandBuffer)
        return nullptr;
    // The handle alone is not enough: a command buffer that is begun again keeps its handle but
    // has lost all its state, and only the begin count tells the two recordings apart.
    if (m_DrawState.commandBuffer != commandBuffer || m_DrawState.beginCount != m_CommandBuffer->GetBeginCount())
    {
        m_DrawState = DrawStateCache();
        m_DrawState.commandBuffer = commandBuffer;
        m_DrawState.beginCount = m_CommandBuffer->GetBeginCount();
    }
    // Streams and topology are recorded before the key comparison, so that a change in either can
    // lead to another pipeline.
    m_RenderState->SetVertexStreams(streams, streamCount, layout);
    m_RenderState->SetTopology(int8_t(topology));
    VulkanProgram* program = m_RenderState->program;
    if (!program || !program->IsUsable())
        return nullptr;
    // Pipelines are the process device's, whichever context records; the
    // bound one serves while the key stays the same.
    static_assert(sizeof(PipelineKey) == kPipelineKeyBytes);
    VkPipeline pipeline = m_DrawState.boundPipeline;
    if (!pipeline || std::memcmp(m_DrawState.boundKey, &m_RenderState->key, kPipelineKeyBytes) != 0)
    {
        VulkanRecordingDevice* owner = GetVulkanDevice();
        pipeline = (owner ? owner : this)->GetPipeline(&m_RenderState->key);
        if (!pipeline)
            return nullptr;
        std::memcpy(m_DrawState.boundKey, &m_RenderState->key, kPipelineKeyBytes);
    }
    ApplyDynamicState(m_DrawState, commandBuffer, *m_RenderState, pipeline);
    // Must come before the descriptor update: it places the random-write targets in the binding
    // state, and the update writes and binds what changed there.
    if (!BindRandomWriteSlots(*m_RenderState, *program))
        return nullptr;
    if (!UpdateDescriptorSets(commandBuffer))
        return nullptr;
    return commandBuffer;
}

// ---- draws --------------------------------------------------------------------------------------

void VulkanRecordingDevice::DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount,
                                        const DeviceVertexStream* streams, int32_t rangeCount,
                                        const DeviceDrawRange* ranges, const VertexChannelLayout* layout, int32_t)
{
    if (!layout || rangeCount <= 0 || !ranges)
        return;
    // An index buffer among the buffers is the draw's index buffer; the
    // others are its vertex streams, in order.
    // Only the first count entries are filled and read: zeroing the arrays
    // would cost more than the rest of a steady draw's prologue.
    DeviceBuffer* indexBuffer = nullptr;
    VertexBufferStream local[8];
    uint32_t offsets[8];
    uint32_t count = 0;
    for (int32_t i = 0; i < streamCount && vertexBuffers; ++i)
    {
        DeviceBuffer* buffer = vertexBuffers[i];
        if (buffer && buffer->kind == kDeviceBufferIndex)
        {
            indexBuffer = buffer;
            continue;
        }
        if (count >= 8)
            break;
        // Bindings are numbered without the index buffer, while stride and offset are still read
        // at the buffer's own position. For vertex buffer A, an index buffer and vertex buffer B,
        // A gets binding 0 with stream 0 and B gets binding 1 with stream 2.
        local[count] = {buffer, streams ? streams[i].stride : 0};
        offsets[count] = streams ? streams[i].offset : 0;
        ++count;
    }
    const VulkanVertexLayout* vertexLayout = m_StateObjects->GetVertexLayout(*layout, m_LastChannels, m_LastVertexLayout);
    // The pipeline is chosen once, from the first range, so all ranges of one call must share its
    // topology.
    const VkCommandBuffer commandBuffer = BeginDraw(ranges[0].topology, local, count, vertexLayout);
    if (!commandBuffer)
        return;

    const bool quirk = GetGraphicsCaps().vulkan.vendorIs5143;
    VkBuffer handles[8];
    for (uint32_t i = 0; i < count; ++i)
    {
        handles[i] = DrawHandle(local[i].buffer);
        // A stream without memory drops the whole draw; the streams bound so far stay in the cache
        // and remain true for the next one.
        if (!handles[i])
            return;
        BindVertexBuffer(m_DrawState, commandBuffer, i, handles[i], offsets[i]);
    }
    // Channels the program reads that the mesh lacks read the default buffer.
    const uint32_t programMask = m_RenderState->program->inputMask;
    // If the program reads channels 1011 (binary) and the mesh has 0011, then 1000 is left over.
    // The default buffer takes the first binding after the streams, at most number 8.
    if (vertexLayout && (programMask & ~vertexLayout->channelMask) && m_DefaultVertexBuffer)
    {
        BindVertexBuffer(m_DrawState, commandBuffer, count, m_DefaultVertexBuffer->GetHandle(), 0);
    }
    if (indexBuffer)
    {
        const VkBuffer index = DrawHandle(indexBuffer);
        if (!index)
            return;
        BindIndexBuffer(m_DrawState, commandBuffer, index);
    }
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DeviceDrawRange& range = ranges[r];
        // An instance count of 0 stands for a draw without instancing and still draws once, unlike
        // in DrawProcedural, where 0 draws nothing.
        const uint32_t instances = range.instanceCount == 0 ? 1u : uint32_t(range.instanceCount);
        int32_t vertexOffset = indexBuffer ? range.baseVertex : range.firstVertex;
        if (quirk)
        {
            // This driver mishandles vertex offsets: the streams move instead.
            for (uint32_t i = 0; i < count; ++i)
            {
                // With stream offset 64, stride 32 and vertex offset 100 the stream is bound at 64
                // + 3200 = 3264, and the draw itself starts at vertex 0. The product is taken in
                // 64 bits so that it neither overflows nor loses the sign of a negative base
                // vertex.
                BindVertexBuffer(m_DrawState, commandBuffer, i, handles[i],
                                 offsets[i] + VkDeviceSize(int64_t(vertexOffset) * local[i].stride));
            }
            vertexOffset = 0;
        }
        // The range gives its first index in bytes, Vulkan wants it in indices: byte 600 is index
        // 300 with 16-bit indices.
        if (indexBuffer)
            vk().vkCmdDrawIndexed(commandBuffer, uint32_t(range.indexCount), instances,
                                  uint32_t(range.firstIndex) / 2, vertexOffset, 0);
        else
            vk().vkCmdDraw(commandBuffer, uint32_t(range.vertexCount), instances, uint32_t(vertexOffset), 0);
        if (IsFrameStatsEnabled())
        {
            int32_t* counters = GetCurrentFrameStats().counterBlock;
            const int32_t primitives =
                int32_t(instances) *
                PrimitiveCountForTopology(range.topology, indexBuffer ? range.indexCount : range.vertexCount);
            counters[kStatsDrawCalls] += 1;
            counters[kStatsPrimitives] += primitives;
            counters[kStatsTriangles] += primitives;
            counters[kStatsVertices] += int32_t(instances) * range.vertexCount;
            // The whole call is one batch: three ranges count as three draw calls but one batch.
            if (r == 0)
                counters[kStatsBatches] += 1;
        }
    }
}

void VulkanRecordingDevice::DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    // No streams and no layout are passed, so the vertex shader has to make its vertices from the
    // vertex and instance numbers. Negative counts are raised to 0 below, because -1 cast to
    // unsigned would ask for over four billion.
    const VkCommandBuffer commandBuffer = BeginDraw(topology, nullptr, 0, nullptr);
    if (commandBuffer)
        vk().vkCmdDraw(commandBuffer, uint32_t(std::max(0, vertexCount)), uint32_t(std::max(0, instanceCount)), 0,
                       0);
}

void VulkanRecordingDevice::DrawProceduralIndexed(int32_t topology, DeviceBuffer* indexBuffer, int32_t indexCount,
                                                  int32_t instanceCount, int32_t firstIndex)
{
    // Checked before BeginDraw, so that a draw without indices starts no pass and records no
    // state.
    const VkBuffer index = DrawHandle(indexBuffer);
    if (!index)
        return;
    const VkCommandBuffer commandBuffer = BeginDraw(topology, nullptr, 0, nullptr);
    if (!commandBuffer)
        return;
    BindIndexBuffer(m_DrawState, commandBuffer, index);
    // Here the first index is already counted in indices and is not halved as in DrawBuffers.
    vk().vkCmdDrawIndexed(commandBuffer, uint32_t(std::max(0, indexCount)), uint32_t(std::max(0, instanceCount)),
                          uint32_t(std::max(0, firstIndex)), 0, 0);
}

void VulkanRecordingDevice::DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset)
{
    VulkanBuffer* arguments = GetIndirectArguments(FindComputeBuffer(*m_Resources, argumentBuffer));
    // A negative offset would turn into a huge one in the unsigned Vulkan type, so the draw is
    // dropped before BeginDraw touches anything.
    if (!arguments || byteOffset < 0)
        return;
    const VkCommandBuffer commandBuffer = BeginDraw(topology, nullptr, 0, nullptr);
    if (commandBuffer)
        vk().vkCmdDrawIndirect(commandBuffer, arguments->GetHandle(), VkDeviceSize(byteOffset), 1, 0);
}

void VulkanRecordingDevice::DrawProceduralIndexedIndirect(int32_t topology, DeviceBuffer* indexBuffer,
                                                          int32_t argumentBuffer, int32_t byteOffset)
{
    VulkanBuffer* arguments = GetIndirectArguments(FindComputeBuffer(*m_Resources, argumentBuffer));
    if (!arguments || byteOffset < 0)
        return;
    const VkCommandBuffer commandBuffer = BeginDraw(topology, nullptr, 0, nullptr);
    if (!commandBuffer)
        return;
    if (const VkBuffer index = DrawHandle(indexBuffer))
        BindIndexBuffer(m_DrawState, commandBuffer, index);
    // The GPU reads the counts from the argument buffer when it executes the draw, so they are not
    // known here. The last argument is the distance between draws, which does not matter for a
    // single one.
    vk().vkCmdDrawIndexedIndirect(commandBuffer, arguments->GetHandle(), VkDeviceSize(byteOffset), 1, 0);
}
