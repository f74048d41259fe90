/*
 * Creates, fills, maps and releases vertex and index buffers, and builds the resource descriptions
 * and heap choices they rest on. A buffer starts without a resource; Update makes one when the
 * size or heap class changes, then writes dynamic data through Map and static data through an
 * upload copy. Replaced resources go to a deferred release, because earlier frames may still read
 * them. One shared quad is made on demand, and the device's buffer operations at the end check
 * their arguments and forward to the buffer class.
 */
#include "gfx/d3d12/D3D12Buffers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Fence.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Upload.h"

#include <cstring>
#include <mutex>
#include <string>

namespace
{

// Direct3D 12 requires a resource in an upload heap to be created in the generic-read state and to
// stay there, so SteadyState returns this for both dynamic modes.
constexpr uint32_t kStateGenericRead = 0xAC3;
constexpr uint32_t kStateVertexAndConstant = 0x1;
constexpr uint32_t kStateIndex = 0x2;

bool IsDynamicMode(int32_t mode)
{
    return mode == kD3D12BufferDynamic || mode == kD3D12BufferDynamicPieces;
}

// Static and stream-output buffers share the default heap, the two dynamic
// modes the upload heap: a change inside a class keeps the resource.
bool SameClass(int32_t a, int32_t b)
{
    return IsDynamicMode(a) == IsDynamicMode(b);
}

// Widens the text character by character, which is enough for ASCII. The bound keeps the last
// element zero, so the name stays terminated.
void NameResource(ID3D12Resource* resource, bool index, uint32_t bytes)
{
    const std::string text = std::string(index ? "Index buffer " : "Vertex buffer ") + std::to_string(bytes);
    WCHAR name[64] = {};
    for (size_t i = 0; i < text.size() && i + 1 < sizeof name / sizeof name[0]; ++i)
        name[i] = WCHAR(text[i]);
    resource->SetName(name);
}

struct QuadBuffers
{
    std::mutex lock;
    D3D12Buffer* vertices = nullptr;
    D3D12Buffer* indices = nullptr;
};
QuadBuffers& Quad()
{
    static QuadBuffers quad;
    return quad;
}

// Does nothing once the quad exists. Without a current device it also returns, leaving the
// pointers null so that a later call tries again. The lock keeps two threads from both making the
// buffers.
void EnsureQuad()
{
    QuadBuffers& quad = Quad();
    std::lock_guard<std::mutex> hold(quad.lock);
    D3D12DeviceCore* device = GetCurrentD3D12Device();
    if (quad.vertices || !device)
        return;
    // Four vertices of five floats: x, y, z, u, v. V runs opposite to y, so the bottom left corner
    // (-1, -1) has u 0 and v 1. The indices form two triangles that share the diagonal from vertex
    // 0 to vertex 2.
    static const float kVertices[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    quad.vertices = NewTagged<D3D12Buffer>(kGraphicsDeviceCategory, *device, kDeviceBufferVertex);
    quad.indices = NewTagged<D3D12Buffer>(kGraphicsDeviceCategory, *device, kDeviceBufferIndex);
    quad.vertices->Update(kD3D12BufferStatic, 0, sizeof kVertices, kVertices);
    quad.indices->Update(kD3D12BufferStatic, 0, sizeof kIndices, kIndices);
}

} // namespace

// Direct3D 12 fixes everything but width, alignment and flags for a buffer: height, depth and mip
// count 1, unknown format, one sample and row-major layout. Alignment 0 selects the default.
D3D12_RESOURCE_DESC BufferResourceDesc(uint64_t width, D3D12_RESOURCE_FLAGS flags, uint64_t alignment)
{
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Alignment = alignment;
    desc.Width = width;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    desc.Flags = flags;
    return desc;
}

D3D12_RESOURCE_DESC Texture2DResourceDesc(DXGI_FORMAT format, uint64_t width, uint32_t height, uint16_t arraySize,
                                          uint16_t mipLevels, uint32_t sampleCount, uint32_t quality,
                                          D3D12_RESOURCE_FLAGS flags, D3D12_TEXTURE_LAYOUT layout, uint64_t alignment)
{
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Alignment = alignment;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = arraySize;
    desc.MipLevels = mipLevels;
    desc.Format = format;
    desc.SampleDesc.Count = sampleCount;
    desc.SampleDesc.Quality = quality;
    desc.Layout = layout;
    desc.Flags = flags;
    return desc;
}

// Compares headroom, allocation size and current usage with the local memory budget. The
// allocation size is asked of the device because it can be far larger than the width: a 100-byte
// buffer takes 65536 bytes. If there is no adapter or device, or the query fails, the requested
// type is used.
D3D12_HEAP_PROPERTIES ChooseHeapProperties(const D3D12_RESOURCE_DESC& desc, D3D12_HEAP_TYPE type)
{
    if (type == D3D12_HEAP_TYPE_DEFAULT)
    {
        IDXGIAdapter3* adapter = GetDXGIAdapter();
        ID3D12Device* device = GetD3D12Device();
        DXGI_QUERY_VIDEO_MEMORY_INFO memory = {};
        if (adapter && device && adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory) >= 0)
        {
            D3D12_RESOURCE_ALLOCATION_INFO allocation = {};
            device->GetResourceAllocationInfo(&allocation, 0, 1, &desc);
            if (kD3D12AllocationHeadroom + allocation.SizeInBytes + memory.CurrentUsage > memory.Budget)
            {
                D3D12_HEAP_PROPERTIES custom = {};
                // A custom heap must name its page property and pool. L0 is the system memory
                // pool, and the CPU gets no access, as in a default heap.
                custom.Type = D3D12_HEAP_TYPE_CUSTOM;
                custom.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE;
                custom.MemoryPoolPreference = D3D12_MEMORY_POOL_L0;
                return custom;
            }
        }
    }
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = type;
    // For the standard heap types Direct3D 12 demands that both of these stay unknown.
    heap.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    heap.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
    heap.CreationNodeMask = 1;
    heap.VisibleNodeMask = 1;
    return heap;
}

D3D12Buffer::D3D12Buffer(D3D12DeviceCore& device, int32_t bufferKind) : m_Device(device)
{
    kind = bufferKind;
    usage = kD3D12BufferStatic;
    size = 0;
}

D3D12Buffer::~D3D12Buffer()
{
    Unmap();
    ReleaseWhenGpuDone(m_Resource);
    m_Resource = nullptr;
}

// Depends on usage, so usage must hold the new mode before CreateResource asks for the initial
// state.
uint32_t D3D12Buffer::SteadyState() const
{
    if (IsDynamicMode(usage))
        return kStateGenericRead;
    return IsIndexBuffer() ? kStateIndex : kStateVertexAndConstant;
}

// Overwrites m_Resource on success without releasing it, so callers hand over the old resource
// first. On failure the buffer ends up as after Release, with no resource and size 0, and the next
// Update tries again.
bool D3D12Buffer::CreateResource(uint32_t bytes)
{
    uint32_t flags = 0;
    if (usage == kD3D12BufferStreamOut)
        flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    // Vertex and index buffers are never read as shader resources.
    flags |= D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE;
    const D3D12_RESOURCE_DESC desc = BufferResourceDesc(bytes, D3D12_RESOURCE_FLAGS(flags));
    const bool dynamic = IsDynamicMode(usage);
    const D3D12_HEAP_PROPERTIES heap =
        ChooseHeapProperties(desc, dynamic ? D3D12_HEAP_TYPE_UPLOAD : D3D12_HEAP_TYPE_DEFAULT);
    ID3D12Device* device = GetD3D12Device();
    ID3D12Resource* resource = nullptr;
    const HRESULT result =
        device ? device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATES(SteadyState()),
                                                 nullptr, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource))
               : kD3D12Fail;
    if (result < 0 || !resource)
    {
        LogFormat("Direct3D 12: a %s buffer of %u bytes cannot be made (0x%08x)\n", IsIndexBuffer() ? "index" : "vertex",
                  bytes, uint32_t(result));
        ReleaseWhenGpuDone(resource);
        ReleaseWhenGpuDone(m_Resource);
        m_Resource = nullptr;
        usage = kD3D12BufferReleased;
        size = 0;
        return false;
    }
    NameResource(resource, IsIndexBuffer(), bytes);
    m_Resource = resource;
    size = int32_t(bytes);
    capacity = int32_t(bytes);
    return true;
}

// Keeps the resource only if the byte size and the heap class are both unchanged. A 256-byte
// buffer going from mode 1 to mode 2 keeps it; going to 512 bytes, or to mode 0, makes a new one.
void D3D12Buffer::Update(int32_t mode, int32_t elementValue, uint32_t bytes, const void* data)
{
    m_ElementValue = elementValue;
    if (!m_Resource || uint32_t(size) != bytes || !SameClass(usage, mode))
    {
        Unmap();
        ReleaseWhenGpuDone(m_Resource);
        m_Resource = nullptr;
        usage = mode;
        size = 0;
        if (!CreateResource(bytes))
            return;
    }
    usage = mode;
    // Null data only makes sure a resource of this size exists; nothing is written to it.
    if (!data || bytes == 0)
        return;
    if (IsDynamicMode(usage))
    {
        if (void* mapped = Map(0, bytes))
        {
            std::memcpy(mapped, data, bytes);
            Unmap();
        }
        return;
    }
    UploadScope scope(m_Device, (elementValue & 0xFF) != 0);
    const UploadAllocation upload = scope.Allocate(bytes, 0);
    // If no upload memory was had, the copy is skipped and the contents stay as they were, but the
    // scope is still ended.
    if (upload.cpu && upload.resource)
    {
        std::memcpy(upload.cpu, data, bytes);
        scope.CopyBufferRegion(SteadyState(), m_Resource, 0, upload.resource, upload.offset, bytes);
        CountUpload(bytes);
    }
    scope.End();
}

void* D3D12Buffer::Map(uint32_t offset, uint32_t length)
{
    if (!m_Resource)
    {
        LogFormat("Direct3D 12: a %s buffer without a resource cannot be mapped\n", IsIndexBuffer() ? "index" : "vertex");
        return nullptr;
    }
    // The GPU may still read the old contents: write into a fresh resource
    // and let the old one go with its frame, rather than wait.
    if (m_Device.GetFrameFence().CompletedValue() < m_LastUse.load(std::memory_order_relaxed))
    {
        Unmap();
        ReleaseWhenGpuDone(m_Resource);
        m_Resource = nullptr;
        // The size is saved because it is zeroed before creation and CreateResource sets it again.
        // With last use 12 and completed value 10 this path is taken; at 12 the resource is
        // written in place. Nothing is copied from the old resource to the new one.
        const uint32_t bytes = uint32_t(size);
        size = 0;
        if (!CreateResource(bytes))
            return nullptr;
    }
    // A length equal to the whole size also forces the offset to 0. For 256 bytes, both (0, 0) and
    // (64, 256) map bytes 0 to 256.
    if ((offset == 0 && length == 0) || length == uint32_t(size))
    {
        offset = 0;
        length = uint32_t(size);
    }
    // Added in 64 bits, since a 32-bit sum could wrap and pass: 0xFFFFFFF0 plus 0x20 would become
    // 0x10.
    if (uint64_t(offset) + length > uint64_t(uint32_t(size)))
    {
        LogFormat("Direct3D 12: bytes %u to %u lie outside a buffer of %d bytes\n", offset, offset + length, size);
        return nullptr;
    }
    const D3D12_RANGE range = {offset, size_t(offset) + length};
    void* mapped = nullptr;
    const HRESULT result = m_Resource->Map(0, &range, &mapped);
    if (result < 0 || !mapped)
    {
        LogFormat("Direct3D 12: mapping the buffer %p of %d bytes failed (0x%08x)\n", static_cast<void*>(m_Resource),
                  size, uint32_t(result));
        return nullptr;
    }
    // Remembered for Unmap, which reports this range as written and takes an empty one to mean
    // that nothing is mapped.
    m_WrittenBegin = offset;
    m_WrittenEnd = offset + length;
    CountUpload(length);
    // Direct3D 12 returns the start of the resource whatever range is given, so the offset is
    // added here.
    return static_cast<uint8_t*>(mapped) + offset;
}

// May be called when nothing is mapped, which the destructor, Release and Update rely on. Must run
// before m_Resource is replaced, as it unmaps the current one.
void D3D12Buffer::Unmap()
{
    if (m_WrittenEnd <= m_WrittenBegin || !m_Resource)
    {
        m_WrittenBegin = m_WrittenEnd = 0;
        return;
    }
    const D3D12_RANGE range = {m_WrittenBegin, m_WrittenEnd};
    m_Resource->Unmap(0, &range);
    m_WrittenBegin = m_WrittenEnd = 0;
}

// The object stays usable: with no resource left, the next Update makes a new one.
void D3D12Buffer::Release()
{
    Unmap();
    ReleaseWhenGpuDone(m_Resource);
    m_Resource = nullptr;
    usage = kD3D12BufferReleased;
    size = 0;
}

// Map counts for dynamic buffers and Update for the static copy, so a dynamic Update, which goes
// through Map, is counted once.
void D3D12Buffer::CountUpload(uint32_t bytes)
{
    D3D12GraphicsDevice* device = GetD3D12GraphicsDevice();
    if (!device || !device->IsFrameStatsEnabled())
        return;
    GraphicsFrameStats& stats = device->GetCurrentFrameStats();
    stats.counterBlock[IsIndexBuffer() ? kStatsIndexUploads : kStatsVertexUploads] += 1;
    stats.counterBlock[IsIndexBuffer() ? kStatsIndexUploadBytes : kStatsVertexUploadBytes] += int32_t(bytes);
}

D3D12_VERTEX_BUFFER_VIEW GetQuadVertexBufferView()
{
    EnsureQuad();
    D3D12Buffer* vertices = Quad().vertices;
    // 80 bytes are 20 floats of 4 bytes, and the stride of 20 is one vertex of five floats. The
    // address is 0 while there is no quad.
    return {vertices ? vertices->GetGpuAddress() : 0, 80, 20};
}

D3D12_INDEX_BUFFER_VIEW GetQuadIndexBufferView()
{
    EnsureQuad();
    D3D12Buffer* indices = Quad().indices;
    return {indices ? indices->GetGpuAddress() : 0, 12, DXGI_FORMAT_R16_UINT};
}

// Does not create the quad, unlike the two view functions. Any kind other than index returns the
// vertices.
const D3D12Buffer* GetQuadBuffer(int32_t bufferKind)
{
    return bufferKind == kDeviceBufferIndex ? Quad().indices : Quad().vertices;
}

void ReleaseQuadBuffers()
{
    QuadBuffers& quad = Quad();
    std::lock_guard<std::mutex> hold(quad.lock);
    DeleteTagged(quad.vertices, kGraphicsDeviceCategory);
    DeleteTagged(quad.indices, kGraphicsDeviceCategory);
    // Cleared so that the next request for a view makes the quad again on the device current then.
    quad.vertices = nullptr;
    quad.indices = nullptr;
}

// ---- the device's buffer operations -----------------------------------------------------------

DeviceBuffer* D3D12GraphicsDevice::CreateIndexBuffer()
{
    // Only the object is made here; its resource comes with the first UpdateBuffer.
    auto* buffer = NewTagged<D3D12Buffer>(kGraphicsDeviceCategory, *m_Core, kDeviceBufferIndex);
    TrackResource(buffer);
    return buffer;
}

DeviceBuffer* D3D12GraphicsDevice::CreateVertexBuffer()
{
    auto* buffer = NewTagged<D3D12Buffer>(kGraphicsDeviceCategory, *m_Core, kDeviceBufferVertex);
    TrackResource(buffer);
    return buffer;
}

void D3D12GraphicsDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t mode, int32_t elementValue, int32_t bytes,
                                       const void* data, int32_t)
{
    // Negative sizes are dropped before the cast, which would turn -1 into 4294967295. The
    // static_cast has no run-time check, so the buffer must be one this device class created.
    if (buffer && bytes >= 0)
        static_cast<D3D12Buffer*>(buffer)->Update(mode, elementValue, uint32_t(bytes), data);
}

void* D3D12GraphicsDevice::LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t length)
{
    if (!buffer || offset < 0 || length < 0)
        return nullptr;
    return static_cast<D3D12Buffer*>(buffer)->Map(uint32_t(offset), uint32_t(length));
}

void D3D12GraphicsDevice::UnlockBuffer(DeviceBuffer* buffer, int32_t)
{
    if (buffer)
        static_cast<D3D12Buffer*>(buffer)->Unmap();
}

void D3D12GraphicsDevice::DeleteBuffer(DeviceBuffer* buffer)
{
    if (!buffer)
        return;
    // Untracked first, while the pointer still refers to a live object.
    UntrackResource(buffer);
    DeleteTagged(static_cast<D3D12Buffer*>(buffer), kGraphicsDeviceCategory);
}

void D3D12GraphicsDevice::SetBufferName(DeviceBuffer* buffer, const char* name)
{
    // A buffer made again at another size or mode takes its own name back.
    if (buffer)
        SetD3D12DebugName(static_cast<D3D12Buffer*>(buffer)->GetResource(), name);
}

// Direct3D 12 requires read-back resources to be made in the copy-destination state and to stay in
// it. The caller owns the returned reference, as nothing here keeps it.
ID3D12Resource* CreateReadbackBuffer(uint64_t size)
{
    ID3D12Device* device = GetD3D12Device();
    if (!device || !size)
        return nullptr;
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_READBACK;
    heap.CreationNodeMask = 1;
    heap.VisibleNodeMask = 1;
    const D3D12_RESOURCE_DESC desc = BufferResourceDesc(size);
    ID3D12Resource* buffer = nullptr;
    if (!D3D12Succeeded(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                        D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                        __uuidof(ID3D12Resource), reinterpret_cast<void**>(&buffer))))
        return nullptr;
    return buffer;
}
