// Compute on the Direct3D 12 device: compute programs and their constant
// buffers, the resources of the next dispatch (stage 0 of a set of binding
// tables, rebuilt before every dispatch), direct and indirect dispatches, and
// the blit of a texture into a surface.
#include "gfx/d3d12/D3D12Compute.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12ComputeBuffers.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Draws.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12RenderSurfaces.h"
#include "gfx/d3d12/D3D12Samplers.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/ComputeDeviceTypes.h"

#include <algorithm>
#include <cstring>

namespace
{

// Written and read on the device's thread just before the dispatch that
// uses them.
D3D12ComputeBindings s_Bindings = {};
// Points into the constant buffers made by CreateComputeConstantBuffers and owns nothing, so a
// destroyed buffer has to be taken out of here.
D3D12ConstantBufferRecord* s_ConstantSlots[kD3D12ComputeConstantBufferTable] = {};
// One past the highest slot in use, not the number of buffers bound.
uint8_t s_ConstantSlotsUsed = 0;

// The slot count also fits the 32 bits of srvTextures, which has one bit per slot.
constexpr uint32_t kSrvSlots = 32;
constexpr uint32_t kSamplerSlots = 32;
constexpr uint32_t kUavSlots = 8;
constexpr uint32_t kConstantSlots = 16;

// Raises a count so that it covers the slot. Binding slots 0 and 5 gives 6, and the gap between
// them counts as well, which is why ResetBindings fills each slot beforehand.
uint8_t Grow(uint8_t used, uint32_t slot)
{
    return uint8_t(std::max<uint32_t>(used, slot + 1));
}

// Puts a null view or the default sampler in each slot, so a slot that is counted but not bound
// still has a descriptor to copy. The constant buffers are left alone, because
// UpdateComputeConstantBuffers sets them on its own.
void ResetBindings(const D3D12NullDescriptors& nulls, D3D12_CPU_DESCRIPTOR_HANDLE defaultSampler)
{
    D3D12StageBindings& stage = s_Bindings.tables.stages[0];
    for (uint32_t i = 0; i < kSrvSlots; ++i)
    {
        stage.srvs[i] = nulls.texture.cpu;
        stage.srvResources[i] = nullptr;
    }
    stage.srvTextures = 0;
    for (uint32_t i = 0; i < kSamplerSlots; ++i)
        stage.samplers[i] = defaultSampler;
    for (uint32_t i = 0; i < kUavSlots; ++i)
    {
        s_Bindings.tables.uavs[i] = nulls.unorderedAccess.cpu;
        s_Bindings.tables.uavResources[i] = nullptr;
    }
    s_Bindings.srvCount = 0;
    s_Bindings.samplerCount = 0;
    s_Bindings.uavCount = 0;
}

// The first slot of the tables past the stage's own, or null when all fit.
const char* FindSlotPastTables(const ComputeResourceTables& tables)
{
    for (int32_t i = 0; i < tables.textureCount; ++i)
    {
        // The low 16 bits are the texture's slot and the high 16 bits its sampler's: 0x00030005 is
        // texture slot 5 with sampler slot 3. The no-sampler value is exempt from the range test.
        const uint32_t word = uint32_t(tables.textureBindPoints[i]);
        const uint32_t sampler = word >> 16;
        if ((word & 0xFFFF) >= kSrvSlots || (sampler != kD3D12ComputeNoSampler && sampler >= kSamplerSlots))
            return "Direct3D 12: a compute texture binding names a slot past the stage's 32; the dispatch is skipped";
    }
    for (int32_t i = 0; i < tables.samplerCount; ++i)
        if ((tables.samplers[i] & 0xFFFF) >= kSamplerSlots)
            return "Direct3D 12: a compute sampler binding names a slot past the stage's 32; the dispatch is skipped";
    // The cast turns a negative bind point into a huge number, so -1 is refused by the same
    // comparison.
    for (int32_t i = 0; i < tables.bufferCount; ++i)
        if (uint32_t(tables.bufferBindPoints[i]) >= kSrvSlots)
            return "Direct3D 12: a compute buffer binding names a slot past the stage's 32; the dispatch is skipped";
    // The texture bit only tells textures from buffers, so it is masked off before the slot is
    // compared.
    for (int32_t i = 0; i < tables.randomWriteCount; ++i)
        if ((tables.randomWriteBindPoints[i] & ~kComputeRandomWriteTextureBit) >= kUavSlots)
            return "Direct3D 12: a compute unordered-access binding names a slot past the stage's 8; the dispatch is "
                   "skipped";
    return nullptr;
}

} // namespace

const D3D12ComputeBindings& GetD3D12ComputeBindings()
{
    return s_Bindings;
}

void ResetD3D12ComputeBindings()
{
    s_Bindings = {};
    std::fill(std::begin(s_ConstantSlots), std::end(s_ConstantSlots), nullptr);
    s_ConstantSlotsUsed = 0;
}

// Blocks dispatching when a resource that is going away is still bound. The slots keep their old
// pointers; ApplyComputeBindings refuses to run until SetComputeResources has rebuilt them.
void ForgetD3D12ComputeResource(ID3D12Resource* resource)
{
    if (!resource)
        return;
    for (ID3D12Resource* bound : s_Bindings.tables.stages[0].srvResources)
        if (bound == resource)
            s_Bindings.resourcesValid = false;
    for (ID3D12Resource* bound : s_Bindings.tables.uavResources)
        if (bound == resource)
            s_Bindings.resourcesValid = false;
}

DescriptorLayout BuildD3D12ComputeLayout(const D3D12ComputeBindings& bindings)
{
    DescriptorLayout layout = {};
    layout.srvCounts[0] = bindings.srvCount;
    layout.constantBufferCounts[0] = bindings.constantBufferCount;
    layout.samplerCounts[0] = bindings.samplerCount;
    // The unordered-access count is at most 8 and shares its byte with the bit that marks a
    // compute layout.
    layout.uavCountAndCompute = uint8_t(bindings.uavCount | kComputeLayoutBit);
    return layout;
}

// Frees the program's own copy of the bytecode along with it, so no pipeline may be built from the
// program afterwards. A null program is accepted.
void ReleaseD3D12ComputeProgram(void* program)
{
    auto* compute = static_cast<D3D12ComputeProgram*>(program);
    if (!compute)
        return;
    delete[] compute->bytes;
    DeleteTagged(compute, kGraphicsDeviceCategory);
}

const void* GetD3D12ComputeProgramBytecode(void* program)
{
    return program ? static_cast<D3D12ComputeProgram*>(program)->bytecode.pShaderBytecode : nullptr;
}

// Programs and constant buffers -----------------------------------------------------

void* D3D12GraphicsDevice::CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size)
{
    D3D12ComputeProgram* program = nullptr;
    // Missing or empty bytecode gives a null program, both as the return value and through result.
    // DispatchCompute and DispatchComputeIndirect skip a null program.
    if (bytes && size > 0)
    {
        program = NewTagged<D3D12ComputeProgram>(kGraphicsDeviceCategory);
        // The bytes are copied, so the caller may free its own once this returns.
        program->bytes = new uint8_t[size_t(size)];
        std::memcpy(program->bytes, bytes, size_t(size));
        program->bytecode = {program->bytes, SIZE_T(size)};
    }
    if (result)
        *result = program;
    return program;
}

void D3D12GraphicsDevice::DeleteComputeProgram(void* handleBlock)
{
    // The pipelines made with it, then the program, once the GPU is past it.
    ReleaseComputeProgramWhenGpuDone(handleBlock);
}

void D3D12GraphicsDevice::CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        handles[i] = nullptr;
        // A buffer without a size keeps a null handle, which the update and destroy calls pass
        // over.
        if (byteSizes[i] <= 0)
            continue;
        auto* buffer = NewTagged<D3D12ComputeConstantBuffer>(kGraphicsDeviceCategory);
        buffer->bytes = new uint8_t[size_t(byteSizes[i])]();
        // The record points at the same zeroed bytes as the buffer, so data copied into the buffer
        // later is what the record shows without a second copy.
        buffer->record = {uint32_t(byteSizes[i]), buffer->bytes, true, 0};
        handles[i] = buffer;
    }
}

void D3D12GraphicsDevice::DestroyComputeConstantBuffers(int32_t count, void* const* handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        auto* buffer = static_cast<D3D12ComputeConstantBuffer*>(handles[i]);
        if (!buffer)
            continue;
        // Unbinds the buffer before it is freed. A slot left behind would make the next
        // ApplyComputeBindings write its changed mark into freed memory.
        for (D3D12ConstantBufferRecord*& slot : s_ConstantSlots)
            if (slot == &buffer->record)
                slot = nullptr;
        delete[] buffer->bytes;
        DeleteTagged(buffer, kGraphicsDeviceCategory);
    }
}

void D3D12GraphicsDevice::UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask,
                                                       int32_t totalSize, const uint8_t* data,
                                                       const int32_t* byteSizes, const int32_t* offsets,
                                                       const int32_t* slots)
{
    // The bindings are rebuilt on each call, so a buffer missing from this call's handles is no
    // longer bound.
    std::fill(std::begin(s_ConstantSlots), std::end(s_ConstantSlots), nullptr);
    s_ConstantSlotsUsed = 0;
    s_Bindings.constantsValid = true;
    uint32_t testBit = 1;
    // The bit rotates instead of being shifted out, so with more than 32 buffers the mask repeats:
    // buffer 32 is tested with bit 0 again. It advances in the loop header and so stays in step
    // when a buffer is skipped.
    for (int32_t i = 0; i < count; ++i, testBit = (testBit << 1) | (testBit >> 31))
    {
        // A negative slot leaves the buffer unbound, and its data is not copied in this call
        // either.
        if (slots[i] < 0)
            continue;
        if (uint32_t(slots[i]) >= kConstantSlots)
        {
            LogD3D12WarningOnce("Direct3D 12: a compute constant buffer names a slot past the stage's 16; the "
                                "dispatch is skipped");
            // Slots set earlier in this call stay, but the cleared flag stops dispatches until a
            // later update succeeds.
            s_Bindings.constantsValid = false;
            return;
        }
        auto* buffer = static_cast<D3D12ComputeConstantBuffer*>(handles[i]);
        if (!buffer)
            continue;
        if (dirtyMask & testBit)
        {
            // Never more than the buffer holds, nor from past the source.
            const int64_t start = offsets[i];
            const int64_t size = std::min<int64_t>(byteSizes[i], buffer->record.size);
            // The sum is taken in 64 bits, so it cannot wrap. With an offset of 48, a size of 64
            // and a total of 96, the range ends at 112 and nothing is copied; the buffer then
            // keeps its former contents.
            if (data && start >= 0 && size > 0 && start + size <= int64_t(totalSize))
                std::memcpy(buffer->bytes, data + start, size_t(size));
            buffer->record.changed = true;
        }
        // When two buffers name the same slot, the later one stays bound.
        s_ConstantSlots[slots[i]] = &buffer->record;
        s_ConstantSlotsUsed = Grow(s_ConstantSlotsUsed, uint32_t(slots[i]));
    }
}

// Resources -------------------------------------------------------------------------

void D3D12GraphicsDevice::SetComputeResources(const ComputeResourceTables& tables)
{
    const SamplerCache* samplers = GetSamplerCache();
    ResetBindings(m_Core->GetNullDescriptors(), samplers ? samplers->GetDefault() : D3D12_CPU_DESCRIPTOR_HANDLE{});
    // Stays false until the last line of this method, so the early return below leaves dispatches
    // blocked rather than running them with half-built tables.
    s_Bindings.resourcesValid = false;
    // A slot past the tables would write outside them.
    if (const char* problem = FindSlotPastTables(tables))
    {
        LogD3D12WarningOnce(problem);
        return;
    }
    D3D12StageBindings& stage = s_Bindings.tables.stages[0];
    for (int32_t i = 0; i < tables.textureCount; ++i)
    {
        const uint32_t word = uint32_t(tables.textureBindPoints[i]);
        const uint32_t slot = word & 0xFFFF;
        const uint32_t sampler = word >> 16;
        const D3D12TextureRecord* record = m_Textures->Find(tables.textureIds[i]);
        // A texture that is unknown or has no view leaves the null view in place. The slot is
        // still counted below, so the descriptor table covers it when the shader reads it.
        if (record && record->view.block)
        {
            stage.srvs[slot] = record->view.cpu;
            stage.srvResources[slot] = record->resource;
            stage.srvTextures |= 1u << slot;
        }
        s_Bindings.srvCount = Grow(s_Bindings.srvCount, slot);
        if (sampler == kD3D12ComputeNoSampler)
            continue;
        // Without a sampler of its own, the texture leaves the default sampler from ResetBindings
        // in the slot.
        if (record && record->sampler.cpu.ptr)
            stage.samplers[sampler] = record->sampler.cpu;
        s_Bindings.samplerCount = Grow(s_Bindings.samplerCount, sampler);
    }
    for (int32_t i = 0; i < tables.samplerCount; ++i)
    {
        const uint32_t slot = tables.samplers[i] & 0xFFFF;
        // Runs after the textures, so a built-in sampler replaces a texture's sampler in the same
        // slot. The high 16 bits of the word choose the built-in sampler.
        if (samplers)
            stage.samplers[slot] = samplers->GetBuiltIn(int(tables.samplers[i] >> 16)).cpu;
        s_Bindings.samplerCount = Grow(s_Bindings.samplerCount, slot);
    }
    for (int32_t i = 0; i < tables.bufferCount; ++i)
    {
        const uint32_t slot = uint32_t(tables.bufferBindPoints[i]);
        const D3D12ComputeBufferRecord* record = FindComputeBuffer(tables.bufferHandles[i]);
        if (record && record->shaderView.block)
        {
            stage.srvs[slot] = record->shaderView.cpu;
            stage.srvResources[slot] = record->buffer->GetResource();
            // Buffers come after textures and may take over a slot, so the texture bit set for it
            // earlier has to go.
            stage.srvTextures &= ~(1u << slot);
        }
        s_Bindings.srvCount = Grow(s_Bindings.srvCount, slot);
    }
    for (int32_t i = 0; i < tables.randomWriteCount; ++i)
    {
        const uint32_t word = tables.randomWriteBindPoints[i];
        const uint32_t slot = word & ~kComputeRandomWriteTextureBit;
        // The same bit decides which of the two parallel arrays holds this entry: the texture ids
        // or the buffer handles.
        if (word & kComputeRandomWriteTextureBit)
        {
            const D3D12TextureRecord* record = m_Textures->Find(tables.randomWriteTextureIds[i]);
            if (record && record->secondView.block)
            {
                s_Bindings.tables.uavs[slot] = record->secondView.cpu;
                s_Bindings.tables.uavResources[slot] = record->resource;
            }
        }
        else if (const D3D12ComputeBufferRecord* record = FindComputeBuffer(tables.randomWriteBufferHandles[i]))
        {
            if (record->unorderedView.block)
            {
                s_Bindings.tables.uavs[slot] = record->unorderedView.cpu;
                s_Bindings.tables.uavResources[slot] = record->buffer->GetResource();
            }
        }
        // Counted even when nothing was found, in which case the null unordered-access view stays
        // in the slot.
        s_Bindings.uavCount = Grow(s_Bindings.uavCount, slot);
    }
    s_Bindings.resourcesValid = true;
}

// Dispatches ------------------------------------------------------------------------

bool D3D12GraphicsDevice::ApplyComputeBindings(const D3D12ComputeProgram& program)
{
    // Both halves must be complete: the resources from SetComputeResources and the constants from
    // UpdateComputeConstantBuffers. A refusal here records nothing.
    if (!s_Bindings.resourcesValid || !s_Bindings.constantsValid)
        return false;
    D3D12StageBindings& stage = s_Bindings.tables.stages[0];
    s_Bindings.constantBufferCount = s_ConstantSlotsUsed;
    for (uint32_t i = 0; i < kConstantSlots; ++i)
    {
        // Empty slots are copied too, which clears pointers left over from the previous dispatch.
        stage.constantBuffers[i] = s_ConstantSlots[i];
        // Upload memory lasts one frame: every dispatch uploads its own.
        if (s_ConstantSlots[i])
            s_ConstantSlots[i]->changed = true;
    }
    ComputeStateBlock block;
    // Clears the padding as well as the fields, so no byte of the block starts out indeterminate.
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    block.layout = BuildD3D12ComputeLayout(s_Bindings);
    block.program = program.bytecode;
    D3D12CommandContext& context = m_Core->GetContext();
    // The result only tells whether anything was recorded, and false is normal when nothing
    // changed. Whether the dispatch may run is asked of CanDispatch instead.
    context.ApplyComputeState(block, s_Bindings.tables);
    return context.CanDispatch();
}

namespace
{

// Later work sees what the dispatch wrote.
void FinishDispatch(ID3D12GraphicsCommandList* list)
{
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    // A null resource makes the barrier cover all unordered accesses, so the buffers and textures
    // written need not be listed. The next dispatch waits for this one as well.
    barrier.UAV.pResource = nullptr;
    list->ResourceBarrier(1, &barrier);
}

} // namespace

void D3D12GraphicsDevice::DispatchCompute(DeviceComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    auto* compute = reinterpret_cast<D3D12ComputeProgram*>(program);
    // The group counts are tested before the bindings are applied, so an empty dispatch records
    // nothing. A negative count would become a huge one in the unsigned casts below.
    if (!compute || x <= 0 || y <= 0 || z <= 0 || !ApplyComputeBindings(*compute))
        return;
    ID3D12GraphicsCommandList* list = m_Core->GetContext().GetCommandList();
    list->Dispatch(UINT(x), UINT(y), UINT(z));
    FinishDispatch(list);
}

void D3D12GraphicsDevice::DispatchComputeIndirect(DeviceComputeProgram* program, int32_t argumentBuffer,
                                                  int32_t byteOffset)
{
    auto* compute = reinterpret_cast<D3D12ComputeProgram*>(program);
    const D3D12ComputeBufferRecord* record = FindComputeBuffer(argumentBuffer);
    ID3D12Resource* arguments = record ? record->buffer->GetResource() : nullptr;
    if (!compute || !arguments || !m_Core->GetDispatchIndirectSignature())
        return;
    // Three words read past the buffer's end are undefined for the API.
    if (byteOffset < 0 || uint64_t(byteOffset) + kDispatchIndirectStride > record->buffer->GetSize())
    {
        LogD3D12WarningOnce("Direct3D 12: an indirect dispatch reads its arguments past its buffer; it is skipped");
        return;
    }
    if (!ApplyComputeBindings(*compute))
        return;
    D3D12CommandContext& context = m_Core->GetContext();
    // The GPU reads the arguments from this buffer, which needs the indirect-argument state by
    // then. A barrier is recorded only if the tracked state differs.
    context.SetResourceState(arguments, D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT);
    ID3D12GraphicsCommandList* list = context.GetCommandList();
    // Without a count buffer the maximum of 1 is the exact number of commands run.
    list->ExecuteIndirect(m_Core->GetDispatchIndirectSignature(), 1, arguments, UINT64(byteOffset), nullptr, 0);
    FinishDispatch(list);
}

// Blits -----------------------------------------------------------------------------

bool D3D12GraphicsDevice::BlitTexture(RenderSurface* destination, float uMin, float vMin, float uMax, float vMax,
                                      ID3D12Resource* source, D3D12_CPU_DESCRIPTOR_HANDLE sourceView)
{
    auto* surface = static_cast<D3D12RenderSurface*>(destination);
    // Only colour surfaces that have a resource can be drawn into; false tells the caller that
    // nothing was drawn.
    if (!surface || surface->kind != kRenderSurfaceColor || !surface->views.resource || !source || !sourceView.ptr)
        return false;
    D3D12_RESOURCE_DESC desc;
    surface->views.resource->GetDesc(&desc);
    // The rectangle is taken from the resource itself, so the blit covers the full width and
    // height of the destination.
    const int32_t viewport[4] = {0, 0, int32_t(desc.Width), int32_t(desc.Height)};
    // The quad's coordinates (v 1 at the bottom) onto the rectangle: the
    // bottom left corner samples (uMin, vMin), the top right (uMax, vMax).
    const float coordinates[4] = {uMax - uMin, vMin - vMax, uMin, vMax};
    return DrawBlit(surface->views, -1, 0, viewport, sourceView, source, false, coordinates, nullptr);
}
