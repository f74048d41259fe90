/*
 * Keeps buffers that shaders read and write in a map from integer id to record, and keeps bone
 * matrices in a separate structured buffer per skin object. Writes take one path: bytes go into
 * upload memory, the target moves to a copy-destination state, the command list records the copy,
 * and the target moves to a readable state. The GPU therefore sees new data in command order,
 * while the caller's memory is free again on return. Reading back is the exception and waits for
 * the GPU. Binding code finds buffers through a lookup callback, which works only while a device
 * has its map installed.
 */
#include "gfx/d3d12/D3D12ComputeBuffers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12BindingState.h"
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12Compute.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Upload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// A combined read state, so one value suits several kinds of reading. It does not cover writes
// through an unordered view, which need a transition first.
constexpr D3D12_RESOURCE_STATES kSteadyState = D3D12_RESOURCE_STATE_GENERIC_READ;
// Each component reads its own channel: 0, 1, 2 and 3 in three bits apiece, plus bit 12, which
// must be set: 8 + 128 + 1536 + 4096 = 0x1688. A zero mapping would make the shader views invalid.
constexpr UINT kDefaultComponentMapping = 0x1688;

} // namespace

D3D12ComputeBuffer::~D3D12ComputeBuffer()
{
    Release();
}

// Leaves the object empty and ready for another Create. Calling it again does nothing.
void D3D12ComputeBuffer::Release()
{
    if (!m_Resource)
        return;
    // The tracked state is keyed by the resource pointer, so it is dropped before the pointer is
    // given up; a later resource at the same address must not inherit it. With no current device
    // this step is skipped, but the resource is still handed on.
    if (D3D12DeviceCore* core = GetCurrentD3D12Device())
        core->ForgetResourceState(m_Resource);
    // Recorded commands may still name the resource, so its release is deferred.
    ReleaseWhenGpuDone(m_Resource);
    m_Resource = nullptr;
    m_Size = 0;
}

// The old resource goes first, so a failed call leaves the object empty, with size 0, and not with
// its former contents.
bool D3D12ComputeBuffer::Create(uint32_t size)
{
    Release();
    ID3D12Device* device = GetD3D12Device();
    if (!device || !size)
        return false;
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    heap.CreationNodeMask = 1;
    heap.VisibleNodeMask = 1;
    // The unordered-access flag has to be given at creation; an unordered view of the resource is
    // invalid without it.
    const D3D12_RESOURCE_DESC desc = BufferResourceDesc(size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    const HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, kSteadyState, nullptr,
                                                           __uuidof(ID3D12Resource),
                                                           reinterpret_cast<void**>(&m_Resource));
    if (!D3D12Succeeded(result) || !m_Resource)
    {
        LogFormat("Direct3D 12: a compute buffer of %u bytes cannot be made (0x%08x)\n", size, unsigned(result));
        m_Resource = nullptr;
        return false;
    }
    char name[48];
    std::snprintf(name, sizeof name, "Compute buffer %u", size);
    WCHAR wide[48];
    // The text is plain ASCII, so widening byte by byte is exact, and going over the whole array
    // brings the terminator along. The longest name, with size 4294967295, takes 25 characters.
    for (size_t i = 0; i < sizeof name; ++i)
        wide[i] = WCHAR(static_cast<unsigned char>(name[i]));
    m_Resource->SetName(wide);
    // The registered state must equal the one passed at creation, since later transitions start
    // from it.
    RegisterResourceState(m_Resource, kSteadyState);
    m_Size = size;
    return true;
}

// With null data this only makes sure that a buffer of the given size exists. A different size
// discards the old contents, and size 0 leaves the object empty.
void D3D12ComputeBuffer::SetData(uint32_t size, const void* data)
{
    if ((!m_Resource || m_Size != size) && !Create(size))
        return;
    D3D12DeviceCore* core = GetCurrentD3D12Device();
    if (!data || !core)
        return;
    D3D12CommandContext& context = core->GetContext();
    const UploadAllocation upload = context.AllocateUpload(size, 16);
    if (!upload.cpu)
        return;
    // The bytes are taken now, but the GPU copies them only when the command list runs, so the
    // upload memory must stay untouched until then.
    std::memcpy(upload.cpu, data, size);
    context.SetResourceState(m_Resource, D3D12_RESOURCE_STATE_COPY_DEST);
    context.GetCommandList()->CopyBufferRegion(m_Resource, 0, upload.resource, upload.offset, size);
    context.SetResourceState(m_Resource, kSteadyState);
}

// The device's compute buffers ------------------------------------------------------

namespace
{

// Borrowed from the device that installed it; null while no device has. LookUpBuffer is a plain
// function without a device pointer and reaches the buffers through this.
D3D12ComputeBufferMap* s_Buffers = nullptr;

// On failure the output keeps what it held. On success it is cleared first, so fields not set here
// do not carry over from an earlier lookup.
bool LookUpBuffer(int32_t id, D3D12TextureViews& out)
{
    if (!s_Buffers)
        return false;
    const auto found = s_Buffers->find(id);
    if (found == s_Buffers->end() || !found->second.buffer)
        return false;
    out = {};
    out.srv = found->second.shaderView.cpu;
    out.uav = found->second.unorderedView.cpu;
    out.resource = found->second.buffer->GetResource();
    return true;
}

} // namespace

// Bindings are reset on both install and removal, because they may name resources from the map
// that was current before.
void D3D12GraphicsDevice::InstallComputeBuffers(bool install)
{
    s_Buffers = install ? m_ComputeBuffers : nullptr;
    ResetD3D12ComputeBindings();
    SetD3D12BufferLookup(install ? &LookUpBuffer : nullptr);
}

// An id already in use loses its buffer first, even when the new dimensions are then refused. On
// any failure the id ends up without a record, which is how callers detect it.
void D3D12GraphicsDevice::CreateComputeBuffer(int32_t id, int32_t count, int32_t stride, uint32_t flags)
{
    ReleaseComputeBuffer(id);
    if (count <= 0 || stride <= 0)
        return;
    // Multiplied in 64 bits so that an oversized request is caught and not wrapped: 65536 elements
    // of 65536 bytes give 2^32, one more than the limit, where 32 bits would give 0.
    const uint64_t size = uint64_t(count) * uint64_t(stride);
    if (size > 0xFFFFFFFFull)
        return;
    D3D12ComputeBufferRecord record;
    record.buffer = NewTagged<D3D12ComputeBuffer>(kGraphicsDeviceCategory);
    if (!record.buffer->Create(uint32_t(size)))
    {
        // The record has not entered the map yet, so nothing else would free this object.
        DeleteTagged(record.buffer, kGraphicsDeviceCategory);
        return;
    }
    if (flags & kD3D12ComputeBufferCounter)
    {
        record.counter = NewTagged<D3D12ComputeBuffer>(kGraphicsDeviceCategory);
        const uint32_t zero = 0;
        // The counter has no resource yet, so this call creates its 4 bytes as well as zeroing
        // them. If that fails, its resource stays null and the view below is made without a
        // counter.
        record.counter->SetData(4, &zero);
    }
    // Raw views address 32-bit words without a structure.
    const bool raw = (flags & kD3D12ComputeBufferRaw) != 0;
    // For 10 elements of 12 bytes, a raw view covers 120 / 4 = 30 words and a structured view
    // covers 10 elements. The shader view below uses the same number.
    const UINT elements = raw ? UINT(size / 4) : UINT(count);
    D3D12DescriptorAllocator& allocator = m_Core->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ID3D12Device* device = GetD3D12Device();
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    // Raw views require the typeless 32-bit format and a stride of 0; structured views require an
    // unknown format and the real stride. Format, stride and flag must change together.
    uav.Format = raw ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_UNKNOWN;
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    uav.Buffer.NumElements = elements;
    uav.Buffer.StructureByteStride = raw ? 0 : UINT(stride);
    uav.Buffer.Flags = raw ? D3D12_BUFFER_UAV_FLAG_RAW : D3D12_BUFFER_UAV_FLAG_NONE;
    record.unorderedView = allocator.Allocate();
    // The API accepts a counter only on a structured view. With both flags set, the counter exists
    // and can be set or copied, but the raw view does not use it.
    ID3D12Resource* counter = record.counter && !raw ? record.counter->GetResource() : nullptr;
    if (record.unorderedView.block)
        device->CreateUnorderedAccessView(record.buffer->GetResource(), counter, &uav, record.unorderedView.cpu);
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = uav.Format;
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    srv.Shader4ComponentMapping = kDefaultComponentMapping;
    srv.Buffer.NumElements = elements;
    srv.Buffer.StructureByteStride = uav.Buffer.StructureByteStride;
    srv.Buffer.Flags = raw ? D3D12_BUFFER_SRV_FLAG_RAW : D3D12_BUFFER_SRV_FLAG_NONE;
    record.shaderView = allocator.Allocate();
    if (record.shaderView.block)
        device->CreateShaderResourceView(record.buffer->GetResource(), &srv, record.shaderView.cpu);
    (*m_ComputeBuffers)[id] = record;
}

// The pointer stays good until this id is released or created again; changes to other ids do not
// move map entries.
const D3D12ComputeBufferRecord* D3D12GraphicsDevice::FindComputeBuffer(int32_t id) const
{
    const auto found = m_ComputeBuffers->find(id);
    return found == m_ComputeBuffers->end() ? nullptr : &found->second;
}

// Creation returns nothing, so a lookup tells whether it worked. A failed attempt still uses up
// its number, and the caller gets 0.
int32_t D3D12GraphicsDevice::CreateComputeBufferHandle(const ComputeBufferDescription& description)
{
    const int32_t handle = m_NextComputeHandle++;
    SetUpComputeBuffer(handle, description.count, description.stride, description.type);
    return FindComputeBuffer(handle) ? handle : 0;
}

void D3D12GraphicsDevice::SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type)
{
    CreateComputeBuffer(handle, count, stride, uint32_t(type));
}

// Overwrites from the start of the buffer and never resizes it. Input beyond the end is cut off:
// 100 bytes into a 64-byte buffer copies 64 and returns 64. A return of 0 means nothing was
// copied.
int32_t D3D12GraphicsDevice::SetComputeBufferBytes(int32_t handle, const void* data, int32_t size)
{
    const D3D12ComputeBufferRecord* record = FindComputeBuffer(handle);
    if (!record || !data || size <= 0)
        return 0;
    const uint32_t bytes = std::min(uint32_t(size), record->buffer->GetSize());
    D3D12CommandContext& context = m_Core->GetContext();
    const UploadAllocation upload = context.AllocateUpload(bytes, 16);
    if (!upload.cpu)
        return 0;
    std::memcpy(upload.cpu, data, bytes);
    ID3D12Resource* resource = record->buffer->GetResource();
    context.SetResourceState(resource, D3D12_RESOURCE_STATE_COPY_DEST);
    context.GetCommandList()->CopyBufferRegion(resource, 0, upload.resource, upload.offset, bytes);
    context.SetResourceState(resource, kSteadyState);
    return int32_t(bytes);
}

// Stalls the caller until the GPU has finished the copy. Returns the number of bytes delivered, at
// most the buffer's size, or 0 on failure.
int32_t D3D12GraphicsDevice::GetComputeBufferBytes(int32_t handle, void* destination, int32_t size)
{
    const D3D12ComputeBufferRecord* record = FindComputeBuffer(handle);
    if (!record || !destination || size <= 0 || !record->buffer->GetResource())
        return 0;
    ID3D12Resource* resource = record->buffer->GetResource();
    // CopyResource needs both resources to be the same size, so the readback buffer takes the full
    // size even when fewer bytes are wanted.
    ID3D12Resource* readback = CreateReadbackBuffer(record->buffer->GetSize());
    if (!readback)
        return 0;
    D3D12CommandContext& context = m_Core->GetContext();
    context.SetResourceState(resource, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.GetCommandList()->CopyResource(readback, resource);
    // The mapping below is meaningful only after the copy has run, so the recorded commands are
    // executed and waited for here.
    m_Core->ExecuteAndWait(context);
    const uint32_t bytes = std::min(uint32_t(size), record->buffer->GetSize());
    int32_t copied = 0;
    void* mapped = nullptr;
    if (D3D12Succeeded(readback->Map(0, nullptr, &mapped)) && mapped)
    {
        std::memcpy(destination, mapped, bytes);
        readback->Unmap(0, nullptr);
        copied = int32_t(bytes);
    }
    // The wait above has ended the GPU's use of it, so it can be released directly and not
    // deferred.
    readback->Release();
    return copied;
}

// Does nothing for an unknown handle or a buffer made without the counter flag. The new value
// takes effect in command order, like other uploads.
void D3D12GraphicsDevice::SetComputeBufferCounter(int32_t handle, uint32_t value)
{
    const auto found = m_ComputeBuffers->find(handle);
    if (found != m_ComputeBuffers->end() && found->second.counter)
        found->second.counter->SetData(4, &value);
}

void D3D12GraphicsDevice::CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t byteOffset)
{
    const D3D12ComputeBufferRecord* from = FindComputeBuffer(source);
    const D3D12ComputeBufferRecord* to = FindComputeBuffer(destination);
    if (!from || !to || !from->counter || !from->counter->GetResource() || !to->buffer->GetResource())
        return;
    // A copy past the destination's end is undefined for the API.
    if (uint64_t(byteOffset) + 4 > to->buffer->GetSize())
    {
        LogFormat("Direct3D 12: a counter copied at byte %u does not fit a compute buffer of %u bytes\n", byteOffset,
                  to->buffer->GetSize());
        return;
    }
    ID3D12Resource* counter = from->counter->GetResource();
    ID3D12Resource* target = to->buffer->GetResource();
    D3D12CommandContext& context = m_Core->GetContext();
    context.SetResourceState(counter, D3D12_RESOURCE_STATE_COPY_SOURCE);
    context.SetResourceState(target, D3D12_RESOURCE_STATE_COPY_DEST);
    context.GetCommandList()->CopyBufferRegion(target, byteOffset, counter, 0, 4);
    context.SetResourceState(counter, kSteadyState);
    context.SetResourceState(target, kSteadyState);
}

// Goes further than unbinding: the buffer is released and its handle finds nothing afterwards.
void D3D12GraphicsDevice::UnbindComputeBuffer(int32_t handle)
{
    ReleaseComputeBuffer(handle);
}

void D3D12GraphicsDevice::SetRandomWriteTarget(int32_t index, int32_t bufferHandle)
{
    m_Binding.SetBufferUav(index, bufferHandle);
}

// Bindings are cleared while the resource pointer can still be read from the record. The map entry
// goes last, because the record used throughout is a reference into it.
void D3D12GraphicsDevice::ReleaseComputeBuffer(int32_t handle)
{
    const auto found = m_ComputeBuffers->find(handle);
    if (found == m_ComputeBuffers->end())
        return;
    D3D12ComputeBufferRecord& record = found->second;
    ForgetD3D12ComputeResource(record.buffer->GetResource());
    D3D12DescriptorAllocator& allocator = m_Core->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    allocator.Free(record.unorderedView);
    allocator.Free(record.shaderView);
    // The resources go after the frame that may still use them.
    DeleteTagged(record.buffer, kGraphicsDeviceCategory);
    if (record.counter)
        DeleteTagged(record.counter, kGraphicsDeviceCategory);
    m_ComputeBuffers->erase(found);
}

intptr_t D3D12GraphicsDevice::GetComputeBufferNativeHandle(int32_t handle)
{
    const D3D12ComputeBufferRecord* record = FindComputeBuffer(handle);
    return record ? reinterpret_cast<intptr_t>(record->buffer->GetResource()) : 0;
}

// The draw's parameters come from the argument buffer at the byte offset, so the CPU does not know
// them. A missing buffer, negative offset or absent signature skips the draw.
void D3D12GraphicsDevice::DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset)
{
    const D3D12ComputeBufferRecord* record = FindComputeBuffer(argumentBuffer);
    ID3D12Resource* arguments = record ? record->buffer->GetResource() : nullptr;
    if (!arguments || byteOffset < 0 || !m_Core->GetDrawIndirectSignature())
        return;
    m_Core->GetContext().SetResourceState(arguments, D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT);
    if (!PrepareDraw(topology, nullptr, false))
        return;
    // At most one command is executed, and with no count buffer given it is exactly one.
    m_Core->GetContext().GetCommandList()->ExecuteIndirect(m_Core->GetDrawIndirectSignature(), 1, arguments,
                                                           UINT64(byteOffset), nullptr, 0);
    CountDraw(topology, 0, 0, 1, true);
}

// Bone matrices ---------------------------------------------------------------------

#include "math/Matrix4x4.h"

// Without a current device, only the resource is handed on; returning the view and forgetting the
// state both need the device core.
D3D12BoneMatrixBuffer::~D3D12BoneMatrixBuffer()
{
    D3D12DeviceCore* core = GetCurrentD3D12Device();
    if (core)
        core->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV).Free(m_View);
    if (m_Resource)
    {
        if (core)
            core->ForgetResourceState(m_Resource);
        ReleaseWhenGpuDone(m_Resource);
    }
}

// Null matrices or a zero count return false and leave the current contents alone.
bool D3D12BoneMatrixBuffer::Upload(const Matrix4x4* matrices, uint32_t count)
{
    D3D12DeviceCore* core = GetCurrentD3D12Device();
    ID3D12Device* device = GetD3D12Device();
    if (!core || !device || !matrices || !count)
        return false;
    D3D12CommandContext& context = core->GetContext();
    // A steady bone count reuses both resource and view, so only the copy below is recorded.
    if (!m_Resource || m_Count != count)
    {
        if (m_Resource)
        {
            core->ForgetResourceState(m_Resource);
            ReleaseWhenGpuDone(m_Resource);
            m_Resource = nullptr;
        }
        D3D12_HEAP_PROPERTIES heap = {};
        heap.Type = D3D12_HEAP_TYPE_DEFAULT;
        heap.CreationNodeMask = 1;
        heap.VisibleNodeMask = 1;
        const D3D12_RESOURCE_DESC desc = BufferResourceDesc(uint64_t(count) * kElementBytes, D3D12_RESOURCE_FLAG_NONE);
        if (!D3D12Succeeded(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                            D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                            __uuidof(ID3D12Resource),
                                                            reinterpret_cast<void**>(&m_Resource))))
        {
            m_Resource = nullptr;
            m_Count = 0;
            return false;
        }
        // Created as a copy destination because the first thing done with it is the copy further
        // down; the tracked state starts out the same.
        RegisterResourceState(m_Resource, D3D12_RESOURCE_STATE_COPY_DEST);
        m_Count = count;
        // The descriptor is allocated once and then rewritten for each new resource, so changing
        // counts do not use up more descriptors.
        if (!m_View.block)
            m_View = core->GetDescriptorAllocator(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV).Allocate();
        // The format stays zero, meaning unknown, as a structured view requires; the stride
        // describes the elements instead.
        D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
        srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
        srv.Shader4ComponentMapping = kDefaultComponentMapping;
        srv.Buffer.NumElements = count;
        srv.Buffer.StructureByteStride = kElementBytes;
        if (m_View.block)
            device->CreateShaderResourceView(m_Resource, &srv, m_View.cpu);
    }
    const uint32_t bytes = count * kElementBytes;
    const UploadAllocation upload = context.AllocateUpload(bytes, 16);
    // The count is already stored, so a later call with the same count retries the copy without
    // making the buffer again.
    if (!upload.cpu)
        return false;
    float* out = reinterpret_cast<float*>(upload.cpu);
    // Writes 3 x 4 = 12 floats per matrix, row by row, which must add up to kElementBytes: 50
    // matrices fill 2400 bytes. The fourth row is not sent.
    for (uint32_t i = 0; i < count; ++i)
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                *out++ = matrices[i].Get(row, column);
    context.SetResourceState(m_Resource, D3D12_RESOURCE_STATE_COPY_DEST);
    context.GetCommandList()->CopyBufferRegion(m_Resource, 0, upload.resource, upload.offset, bytes);
    // Vertex stages may read this state, but pixel shaders may not.
    context.SetResourceState(m_Resource, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    return true;
}

DeviceSkinObject* D3D12GraphicsDevice::CreateSkinObject()
{
    // DeviceSkinObject only serves as a handle type here. The two methods below cast back to the
    // same class, so they must be given pointers made by this one.
    return reinterpret_cast<DeviceSkinObject*>(NewTagged<D3D12BoneMatrixBuffer>(kGraphicsDeviceCategory));
}

void D3D12GraphicsDevice::DeleteSkinObject(DeviceSkinObject* skin)
{
    // Deleted as its real type, so that its destructor gives up the view and the resource.
    if (skin)
        DeleteTagged(reinterpret_cast<D3D12BoneMatrixBuffer*>(skin), kGraphicsDeviceCategory);
}

void D3D12GraphicsDevice::SetSkinBoneMatrices(DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count)
{
    // The sign is checked before the cast, since a negative count would turn into a huge unsigned
    // one. The result of Upload is dropped, so the caller does not learn of a failure.
    if (skin && count > 0)
        reinterpret_cast<D3D12BoneMatrixBuffer*>(skin)->Upload(matrices, uint32_t(count));
}
