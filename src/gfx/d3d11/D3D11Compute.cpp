/*
 * Carries out the device's compute work on Direct3D 11: programs, constant buffers, compute
 * buffers, resource binding and dispatches. Each compute buffer is a record in the texture store's
 * map, found by an integer id, that owns the API buffer and its views. SetComputeResources checks
 * the binding tables, binds them and sets m_ComputeResourcesValid; both dispatch methods do
 * nothing while that flag is false. After a dispatch the views are unbound again, so resources
 * have to be set anew before the next one. Constant buffers take a separate path and stay bound.
 */
#include "gfx/d3d11/D3D11Compute.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/device/GraphicsCaps.h"

#include <cstdio>
#include <cstring>

namespace
{

// The line comes from the caller, because __LINE__ written in here would name this helper instead
// of the place that failed.
void LogComputeError(const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 1);
}

void LogComputeWarning(const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 0x200);
}

// The raw test comes first and would win if both bits were set; CreateComputeBuffer clears the raw
// bit of an indirect-argument buffer before it asks. Structured buffers get 0, because their
// element layout comes from the buffer's stride and not from a view format.
DXGI_FORMAT ComputeViewFormat(uint32_t flags)
{
    if (flags & kD3D11ComputeRaw)
        return 39;
    if (flags & kD3D11ComputeIndirectArguments)
        return 42;
    return 0;
}

} // namespace

// Returns null below level 11.0, for empty bytecode or when the API rejects it. The caller owns
// the one reference that comes back.
ID3D11ComputeShader* D3D11GraphicsDevice::CreateComputeShader(const void* bytecode, size_t size)
{
    ID3D11Device* device = GetD3D11Device();
    if (GetD3D11FeatureLevelIndex() < kD3DLevelIndex11_0 || !device || !bytecode || size == 0)
        return nullptr;
    ID3D11ComputeShader* shader = nullptr;
    if (((device->CreateComputeShader(bytecode, size, nullptr, &shader)) < 0))
        return nullptr;
    SetD3D11DebugName(shader, "ComputeShader");
    return shader;
}

// Hands out the same pointer twice, as the return value and through result, but with a single
// reference, so DeleteComputeProgram must be called once. On failure *result is set to null rather
// than left alone.
void* D3D11GraphicsDevice::CreateComputeProgram(void** result, const uint8_t* bytes, int32_t size)
{
    ID3D11ComputeShader* shader = size > 0 ? CreateComputeShader(bytes, size_t(size)) : nullptr;
    if (result)
        *result = shader;
    return shader;
}

void D3D11GraphicsDevice::DeleteComputeProgram(void* handleBlock)
{
    if (handleBlock)
        static_cast<ID3D11ComputeShader*>(handleBlock)->Release();
}

// Creates each buffer on its own, so one failure leaves a null handle and the others are still
// made; the update and destroy methods accept null handles. The API demands constant buffer sizes
// that are multiples of 16. Dynamic usage with CPU write access is what allows the discarding map
// in UpdateComputeConstantBuffers.
void D3D11GraphicsDevice::CreateComputeConstantBuffers(int32_t count, const int32_t* byteSizes, void** handles)
{
    ID3D11Device* device = GetD3D11Device();
    for (int32_t i = 0; i < count; ++i)
    {
        handles[i] = nullptr;
        if (!device)
            continue;
        D3D11_BUFFER_DESC desc = {UINT(byteSizes[i]), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                                  D3D11_CPU_ACCESS_WRITE, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        if (((device->CreateBuffer(&desc, nullptr, &buffer)) >= 0))
        {
            SetD3D11DebugName(buffer, "ComputeConstantBuffer");
            handles[i] = buffer;
        }
    }
}

// Drops the references but leaves the pointers in the caller's array, which must not be used again
// afterwards.
void D3D11GraphicsDevice::DestroyComputeConstantBuffers(int32_t count, void* const* handles)
{
    for (int32_t i = 0; i < count; ++i)
        if (handles[i])
            static_cast<ID3D11Buffer*>(handles[i])->Release();
}

// Uploads the buffers whose dirty bit is set, then binds every buffer that has a slot, changed or
// not. The arrays run in parallel: buffer i takes byteSizes[i] bytes from data + offsets[i] and
// goes to slots[i].
void D3D11GraphicsDevice::UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t dirtyMask,
                                                       int32_t, const uint8_t* data, const int32_t* byteSizes,
                                                       const int32_t* offsets, const int32_t* slots)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context)
        return;
    uint32_t testBit = 1;
    // The bit is rotated, not just shifted. After buffer 31 it is 0x80000000, and the next step
    // gives 0 | 1 = 1, so buffer 32 shares bit 0 with buffer 0. It sits in the loop header so that
    // a skipped buffer still moves it on.
    for (int32_t i = 0; i < count; ++i, testBit = (testBit << 1) | (testBit >> 31))
    {
        if (slots[i] < 0)
            continue;
        auto* buffer = static_cast<ID3D11Buffer*>(handles[i]);
        if (buffer && (dirtyMask & testBit))
        {
            D3D11_MAPPED_SUBRESOURCE mapped = {};
            // Discarding returns fresh memory with undefined contents while the GPU may still read
            // the old copy. The whole buffer therefore has to be written, not just the bytes that
            // changed.
            if (((context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) >= 0))
            {
                std::memcpy(mapped.data, data + offsets[i], size_t(byteSizes[i]));
                context->Unmap(buffer, 0);
            }
        }
        // A null handle is bound as well, which clears the slot instead of leaving an earlier
        // buffer in it.
        context->CSSetConstantBuffers(UINT(slots[i]), 1, &buffer);
    }
}

// Builds the buffer and, from level 11.0, its two views, and stores them under id. On level 10 the
// buffer gets no views, so SetComputeResources binds null for it. Invalid arguments return early
// and leave a buffer already stored under that id untouched.
void D3D11GraphicsDevice::CreateComputeBuffer(int32_t id, int32_t count, int32_t stride, uint32_t flags)
{
    ID3D11Device* device = GetD3D11Device();
    const int32_t level = GetD3D11FeatureLevelIndex();
    if (level < kD3DLevelIndex10_0 || !device || id == 0 || count <= 0 || stride <= 0)
        return;
    const bool level11 = level >= kD3DLevelIndex11_0;
    // Multiplied in 64 bits so that the limit check below sees the true size: 70000 elements of
    // 70000 bytes make 4,900,000,000, which would wrap in 32 bits.
    uint64_t size = uint64_t(count) * uint64_t(stride);
    UINT misc = 0;
    if (flags & kD3D11ComputeIndirectArguments)
    {
        if (flags & kD3D11ComputeRaw)
        {
            LogComputeWarning("An indirect-argument compute buffer cannot have raw views; the raw flag is dropped",
                              __LINE__);
            // Clears the bit in the local copy, which later decides the view format, the view
            // flags and the flags kept in the record.
            flags &= ~kD3D11ComputeRaw;
        }
        if (level11)
        {
            misc = D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
            // An indirect dispatch reads three 32-bit group counts, 12 bytes in all. One element
            // of 4 bytes is therefore enlarged to 12.
            size = size < 12 ? 12 : size;
        }
    }
    else if (flags & kD3D11ComputeRaw)
    {
        misc = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    }
    else
    {
        misc = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
        // The API's rule for structured buffers, so it is checked in this branch alone. Strides of
        // 4 and 2048 pass; 6 and 2052 are refused.
        if (stride > 2048 || stride % 4 != 0)
        {
            char text[96];
            std::snprintf(text, sizeof text, "Compute buffer stride %d is not a multiple of 4 from 4 to 2048", stride);
            LogComputeError(text, __LINE__);
            return;
        }
    }
    if (size > 0xFFFFFFFFull)
    {
        LogComputeError("Compute buffer too large", __LINE__);
        return;
    }
    // Comes after the last check, so a refused call keeps the old buffer. It has to come before
    // the new record is stored, or the old record would be overwritten in the map and its
    // references lost.
    ReleaseComputeBuffer(id);

    // The record is stored even when the API calls below fail. Its pointers can therefore be null,
    // and code that looks it up has to test them.
    auto* record = NewTagged<D3D11ComputeBufferRecord>(kGraphicsDeviceCategory);
    *record = {nullptr, nullptr, nullptr, flags};
    const D3D11_BUFFER_DESC desc = {UINT(size),
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE | (level11 ? D3D11_BIND_UNORDERED_ACCESS : 0u),
                                    0,
                                    misc,
                                    UINT(stride)};
    if (((device->CreateBuffer(&desc, nullptr, &record->buffer)) >= 0))
        SetD3D11DebugName(record->buffer, "ComputeBuffer");
    if (level11 && record->buffer)
    {
        D3D11_UNORDERED_ACCESS_VIEW_DESC writeDesc = {};
        writeDesc.format = ComputeViewFormat(flags);
        writeDesc.viewDimension = D3D11_UAV_DIMENSION_BUFFER;
        // The three flag bits go to the API unchanged, so these constants must keep the values of
        // the API's own view flags for raw, append and counter buffers.
        writeDesc.buffer = {0, UINT(count), flags & (kD3D11ComputeRaw | kD3D11ComputeAppend | kD3D11ComputeCounter)};
        if (((device->CreateUnorderedAccessView(record->buffer, &writeDesc, &record->randomWriteView)) >= 0))
            SetD3D11DebugName(record->randomWriteView, "ComputeBufferRandomWrite");
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
        viewDesc.format = ComputeViewFormat(flags);
        // Only the extended buffer view has a flags field, and a raw view needs its raw flag
        // there.
        if (flags & kD3D11ComputeRaw)
        {
            viewDesc.viewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
            viewDesc.bufferEx = {0, UINT(count), D3D11_BUFFEREX_SRV_FLAG_RAW};
        }
        else
        {
            viewDesc.viewDimension = D3D11_SRV_DIMENSION_BUFFER;
            viewDesc.buffer = {0, UINT(count)};
        }
        if (((device->CreateShaderResourceView(record->buffer, &viewDesc, &record->shaderView)) >= 0))
            SetD3D11DebugName(record->shaderView, "ComputeBufferView");
    }
    m_TextureStore.GetComputeResources()[id] = record;
}

// Takes the next id before trying, so a failed attempt uses up its number. A result of 0 means
// failure, which is unambiguous because CreateComputeBuffer refuses id 0.
int32_t D3D11GraphicsDevice::CreateComputeBufferHandle(const ComputeBufferDescription& description)
{
    const int32_t id = m_NextComputeBufferId++;
    CreateComputeBuffer(id, description.count, description.stride, uint32_t(description.type));
    return m_TextureStore.FindComputeBuffer(id) ? id : 0;
}

// Here the caller picks the id; a buffer already stored under it is replaced once the new
// arguments pass the checks.
void D3D11GraphicsDevice::SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type)
{
    CreateComputeBuffer(handle, count, stride, uint32_t(type));
}

// Writes from the start of the buffer and returns the number of bytes written, or 0 when nothing
// was. Data that is too long is refused whole, not cut to fit.
int32_t D3D11GraphicsDevice::SetComputeBufferBytes(int32_t handle, const void* data, int32_t size)
{
    const D3D11ComputeBufferRecord* record = m_TextureStore.FindComputeBuffer(handle);
    if (!record || !record->buffer || !data || size <= 0)
        return 0;
    D3D11_BUFFER_DESC desc;
    record->buffer->GetDesc(&desc);
    if (uint32_t(size) > desc.byteWidth)
    {
        char text[128];
        std::snprintf(text, sizeof text, "Compute buffer write of %d bytes refused: the buffer holds %u", size,
                      desc.byteWidth);
        LogComputeError(text, __LINE__);
        return 0;
    }
    // For a buffer the box counts bytes along x and must be 1 high and 1 deep. Writing 16 bytes
    // uses 0 to 16, and the bytes after them keep their contents.
    const D3D11_BOX box = {0, 0, 0, UINT(size), 1, 1};
    GetD3D11Context()->UpdateSubresource(record->buffer, 0, &box, data, 0, 0);
    return size;
}

// The API sets a view's hidden counter only while binding it, so this binds the view to compute
// slot 0 just to pass the value. Whatever was in that slot is replaced, and the view stays there
// until the slot is bound again.
void D3D11GraphicsDevice::SetComputeBufferCounter(int32_t handle, uint32_t value)
{
    const D3D11ComputeBufferRecord* record = m_TextureStore.FindComputeBuffer(handle);
    if (record && record->randomWriteView)
    {
        ID3D11UnorderedAccessView* view = record->randomWriteView;
        GetD3D11Context()->CSSetUnorderedAccessViews(0, 1, &view, &value);
    }
}

// Copies the hidden counter of the source as a 32-bit value to byteOffset in the destination. If
// the counter is 37 and goes to offset 0 of an argument buffer, an indirect dispatch reading from
// offset 0 runs 37 groups along x.
void D3D11GraphicsDevice::CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset)
{
    const D3D11ComputeBufferRecord* from = m_TextureStore.FindComputeBuffer(source);
    const D3D11ComputeBufferRecord* to = m_TextureStore.FindComputeBuffer(destination);
    if (!to || !(to->flags & (kD3D11ComputeRaw | kD3D11ComputeIndirectArguments)))
    {
        if (!m_CountCopyLogged)
            LogComputeError("A buffer counter can only be copied into a raw or indirect-argument buffer", __LINE__);
        // Set on the first refusal, so the message appears once however often the call is
        // repeated.
        m_CountCopyLogged = true;
        return;
    }
    if (from && from->randomWriteView && to->buffer)
        GetD3D11Context()->CopyStructureCount(to->buffer, byteOffset, from->randomWriteView);
}

void D3D11GraphicsDevice::ReleaseComputeBuffer(int32_t handle)
{
    auto& buffers = m_TextureStore.GetComputeResources();
    const auto found = buffers.find(handle);
    if (found == buffers.end())
        return;
    // The record pointer is taken before the erase, which makes the iterator invalid.
    auto* record = static_cast<D3D11ComputeBufferRecord*>(found->second);
    buffers.erase(found);
    SafeRelease(record->buffer);
    SafeRelease(record->shaderView);
    SafeRelease(record->randomWriteView);
    DeleteTagged(record, kGraphicsDeviceCategory);
}

void D3D11GraphicsDevice::ReleaseAllComputeBuffers()
{
    // Starts again from begin() each time, because every release erases the entry that the
    // iterator pointed to.
    while (!m_TextureStore.GetComputeResources().empty())
        ReleaseComputeBuffer(m_TextureStore.GetComputeResources().begin()->first);
}

// The pointer is borrowed: no reference is added, and it is good only until the buffer is released
// or replaced. An unknown id gives null.
ID3D11Buffer* D3D11GraphicsDevice::GetNativeBuffer(int32_t handle) const
{
    const D3D11ComputeBufferRecord* record = m_TextureStore.FindComputeBuffer(handle);
    return record ? record->buffer : nullptr;
}

intptr_t D3D11GraphicsDevice::GetComputeBufferNativeHandle(int32_t handle)
{
    return reinterpret_cast<intptr_t>(GetNativeBuffer(handle));
}

// Direct3D 11 does not let a resource be a render target and a shader input or random-write view
// at once. If the resource is the active color or depth texture, rendering is switched to the
// window's targets before the caller binds it.
void D3D11GraphicsDevice::AvoidTargetConflict(ID3D11Resource* resource)
{
    if (!resource)
        return;
    RenderSurface* color = GetActiveD3D11Color();
    RenderSurface* depth = GetBoundD3D11Depth();
    // The placeholder only stands in for the window's depth surface, so it is exchanged for the
    // current real one before textures are compared.
    if (depth && depth == GetBackBufferDepthPlaceholder())
        depth = GetCurrentD3D11BackBufferDepth();
    // The kind is tested before the cast, since the cast itself checks nothing.
    const bool isColor = color && color->kind == kRenderSurfaceColor &&
                         static_cast<D3D11RenderSurface*>(color)->texture == resource;
    const bool isDepth = depth && depth->kind == kRenderSurfaceDepth &&
                         static_cast<D3D11DepthSurface*>(depth)->texture == resource;
    if (!isColor && !isDepth)
        return;
    RenderSurface* window = GetBackBufferColorPlaceholder();
    SetD3D11RenderTargets(1, &window, GetBackBufferDepthPlaceholder(), 0, -1, 0, m_TextureStore, false);
}

// Works in two passes: the first checks every table without touching the context, the second
// binds. A refused set therefore binds nothing, and the cleared flag makes later dispatches do
// nothing until a valid set arrives.
void D3D11GraphicsDevice::SetComputeResources(const ComputeResourceTables& tables)
{
    const auto refuse = [this](const char* text, int line) {
        // One flag covers all the refusal messages, so only the first is logged, while the valid
        // flag is cleared each time.
        if (!m_ComputeBindingLogged)
            LogComputeWarning(text, line);
        m_ComputeBindingLogged = true;
        m_ComputeResourcesValid = false;
    };
    if (tables.randomWriteCount > kD3D11ComputeRandomWriteSlots)
        return refuse("A compute dispatch binds more than 8 random-write views; it is skipped", __LINE__);
    // Slots past the stage's own would be written outside the API's tables.
    for (int32_t i = 0; i < tables.textureCount; ++i)
    {
        // One word holds two slots: the low 16 bits name the texture slot and the high 16 bits the
        // sampler slot. 0x00020005 means texture slot 5 and sampler slot 2.
        const uint32_t word = uint32_t(tables.textureBindPoints[i]);
        const uint32_t sampler = word >> 16;
        if ((word & 0xFFFF) >= uint32_t(kD3D11ComputeResourceSlots) ||
            (sampler != kD3D11ComputeNoSampler && sampler >= uint32_t(kD3D11ComputeSamplerSlots)))
            return refuse("A compute texture binding names a slot past the stage's slots; the dispatch is skipped",
                          __LINE__);
    }
    // In a sampler word the low 16 bits are the slot, and the high 16 bits choose the built-in
    // sampler when it is bound below.
    for (int32_t i = 0; i < tables.samplerCount; ++i)
        if ((tables.samplers[i] & 0xFFFF) >= uint32_t(kD3D11ComputeSamplerSlots))
            return refuse("A compute sampler binding names a slot past the stage's slots; the dispatch is skipped",
                          __LINE__);
    // The cast turns a negative bind point into a huge number, -1 into 0xFFFFFFFF, so one
    // comparison catches both ends.
    for (int32_t i = 0; i < tables.bufferCount; ++i)
        if (uint32_t(tables.bufferBindPoints[i]) >= uint32_t(kD3D11ComputeResourceSlots))
            return refuse("A compute buffer binding names a slot past the stage's slots; the dispatch is skipped",
                          __LINE__);
    // The bit that marks a texture is masked off first; left in, it would count as part of the
    // slot number.
    for (int32_t i = 0; i < tables.randomWriteCount; ++i)
        if ((tables.randomWriteBindPoints[i] & ~kComputeRandomWriteTextureBit) >=
            uint32_t(kD3D11ComputeRandomWriteSlots))
            return refuse("A compute random-write binding names a slot past the stage's slots; the dispatch is skipped",
                          __LINE__);

    UnbindAllTextures();
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context)
        return;
    for (int32_t i = 0; i < tables.textureCount; ++i)
    {
        const D3D11TextureRecord* record = FindD3D11Texture(tables.textureIds[i]);
        const uint32_t word = uint32_t(tables.textureBindPoints[i]);
        // An unknown texture id binds a null view, which clears the slot instead of leaving an
        // earlier texture there.
        ID3D11ShaderResourceView* view = record ? record->shaderView : nullptr;
        // Must come before the bind below, because the API puts null in place of a view whose
        // resource is still bound for output.
        if (record)
            AvoidTargetConflict(record->resource);
        context->CSSetShaderResources(word & 0xFFFF, 1, &view);
        if ((word >> 16) != kD3D11ComputeNoSampler)
        {
            ID3D11SamplerState* sampler = record ? m_TextureStore.GetSampler(record->sampler) : nullptr;
            context->CSSetSamplers(word >> 16, 1, &sampler);
        }
    }
    for (int32_t i = 0; i < tables.samplerCount; ++i)
    {
        ID3D11SamplerState* sampler = m_TextureStore.GetBuiltinSampler(int(tables.samplers[i] >> 16));
        context->CSSetSamplers(tables.samplers[i] & 0xFFFF, 1, &sampler);
    }
    for (int32_t i = 0; i < tables.bufferCount; ++i)
    {
        const D3D11ComputeBufferRecord* record = m_TextureStore.FindComputeBuffer(tables.bufferHandles[i]);
        ID3D11ShaderResourceView* view = record ? record->shaderView : nullptr;
        context->CSSetShaderResources(UINT(tables.bufferBindPoints[i]), 1, &view);
    }
    for (int32_t i = 0; i < tables.randomWriteCount; ++i)
    {
        const uint32_t word = tables.randomWriteBindPoints[i];
        ID3D11UnorderedAccessView* view = nullptr;
        // The marker bit decides which id table is read at index i: the texture ids when it is
        // set, the buffer handles when it is not.
        if (word & kComputeRandomWriteTextureBit)
        {
            if (const D3D11TextureRecord* record = FindD3D11Texture(tables.randomWriteTextureIds[i]))
            {
                AvoidTargetConflict(record->resource);
                view = record->randomWriteView;
            }
        }
        else if (const D3D11ComputeBufferRecord* record =
                     m_TextureStore.FindComputeBuffer(tables.randomWriteBufferHandles[i]))
        {
            view = record->randomWriteView;
        }
        // An initial count of -1 tells the API to keep the hidden counter, so a value from
        // SetComputeBufferCounter or an earlier dispatch survives the bind.
        const UINT keep = UINT(-1);
        context->CSSetUnorderedAccessViews(word & ~kComputeRandomWriteTextureBit, 1, &view, &keep);
    }
    m_ComputeResourcesValid = true;
}

// Unbinds all the random-write slots and the first kD3D11ComputeUnboundResources resource slots.
// Left bound for writing, a result could not be read by a later draw or dispatch. The shader,
// samplers and constant buffers stay set.
void D3D11GraphicsDevice::FinishDispatch(ID3D11DeviceContext* context)
{
    ID3D11UnorderedAccessView* noViews[kD3D11ComputeRandomWriteSlots] = {};
    ID3D11ShaderResourceView* noResources[kD3D11ComputeUnboundResources] = {};
    context->CSSetUnorderedAccessViews(0, kD3D11ComputeRandomWriteSlots, noViews, nullptr);
    context->CSSetShaderResources(0, kD3D11ComputeUnboundResources, noResources);
}

// x, y and z count thread groups, not threads; the group size is part of the shader.
void D3D11GraphicsDevice::Dispatch(ID3D11ComputeShader* shader, int32_t x, int32_t y, int32_t z)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!shader || !m_ComputeResourcesValid || !context)
        return;
    context->CSSetShader(shader, nullptr, 0);
    context->Dispatch(UINT(x), UINT(y), UINT(z));
    FinishDispatch(context);
}

// The group counts are read by the GPU from the argument buffer at byteOffset, which must be a
// multiple of 4. A handle without an API buffer skips the dispatch.
void D3D11GraphicsDevice::DispatchIndirect(ID3D11ComputeShader* shader, int32_t argumentBuffer, int32_t byteOffset)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    ID3D11Buffer* arguments = GetNativeBuffer(argumentBuffer);
    if (!shader || !m_ComputeResourcesValid || !context || !arguments)
        return;
    context->CSSetShader(shader, nullptr, 0);
    context->DispatchIndirect(arguments, UINT(byteOffset));
    FinishDispatch(context);
}

void D3D11GraphicsDevice::DispatchCompute(DeviceComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    // The program pointer is the ID3D11ComputeShader that CreateComputeProgram handed out, under
    // another type, so it is cast back and never read as a DeviceComputeProgram.
    Dispatch(reinterpret_cast<ID3D11ComputeShader*>(program), x, y, z);
}

void D3D11GraphicsDevice::DispatchComputeIndirect(DeviceComputeProgram* program, int32_t argumentBuffer,
                                                  int32_t byteOffset)
{
    DispatchIndirect(reinterpret_cast<ID3D11ComputeShader*>(program), argumentBuffer, byteOffset);
}
