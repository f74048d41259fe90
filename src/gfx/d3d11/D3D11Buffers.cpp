/*
 * Implements index and vertex buffers over Direct3D 11 and the device calls that create, fill, map
 * and delete them. An update reuses the existing buffer when it is dynamic and neither size nor
 * mode changed, and otherwise builds a new one. The mode given at creation fixes the usage and CPU
 * access, and later also how the buffer is mapped. Index and vertex buffers share one class but
 * differ in when their size is recorded, when uploads are counted and what a failure leaves
 * behind. A successful lock must be followed by an unlock.
 */
#include "gfx/d3d11/D3D11Buffers.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsDevice.h"
#include "platform/d3d/D3D11Resources.h"

#include <cstring>

D3D11_USAGE GetD3D11BufferUsage(int32_t mode)
{
    return mode == kD3D11BufferDynamic || mode == kD3D11BufferDynamicPieces ? D3D11_USAGE_DYNAMIC
                                                                             : D3D11_USAGE_DEFAULT;
}

UINT GetD3D11BufferCpuAccess(int32_t mode)
{
    return GetD3D11BufferUsage(mode) == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE : 0;
}

// Discard gives the whole buffer fresh storage, while no-overwrite keeps it and promises that
// parts the GPU may still read are left alone. Buffers filled in pieces therefore start over at
// offset 0 and append at other offsets: writes at 0, 256 and 512 share one storage, and the next
// write at 0 gets a new one.
D3D11_MAP GetD3D11BufferMapType(int32_t mode, bool atOffset)
{
    if (mode == kD3D11BufferDynamic)
        return D3D11_MAP_WRITE_DISCARD;
    if (mode == kD3D11BufferDynamicPieces)
        return atOffset ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD;
    return D3D11_MAP_WRITE;
}

D3D11Buffer::D3D11Buffer(int32_t bufferKind, GraphicsDevice* statsDevice) : m_StatsDevice(statsDevice)
{
    kind = bufferKind;
}

D3D11Buffer::~D3D11Buffer()
{
    Release();
}

void D3D11Buffer::Release()
{
    if (m_Buffer)
        m_Buffer->Release();
    m_Buffer = nullptr;
    m_Mode = kD3D11BufferReleased;
    m_ByteSize = 0;
    // The fields usage and size repeat m_Mode and m_ByteSize and have to change together with
    // them.
    usage = m_Mode;
    size = 0;
}

void D3D11Buffer::CountUpload(uint32_t bytes)
{
    // A buffer without a statistics device is allowed and simply goes uncounted.
    if (!m_StatsDevice || !m_StatsDevice->IsFrameStatsEnabled())
        return;
    GraphicsFrameStats& stats = m_StatsDevice->GetCurrentFrameStats();
    stats.counterBlock[IsIndexBuffer() ? kStatsIndexUploads : kStatsVertexUploads] += 1;
    stats.counterBlock[IsIndexBuffer() ? kStatsIndexUploadBytes : kStatsVertexUploadBytes] += int32_t(bytes);
}

void D3D11Buffer::Update(int32_t mode, int32_t elementValue, uint32_t byteSize, const void* data)
{
    m_ElementValue = elementValue;
    const bool dynamic = mode == kD3D11BufferDynamic || mode == kD3D11BufferDynamicPieces;
    // Size and mode must match exactly, so a smaller update also builds a new buffer. Other modes
    // are created anew on each update.
    if (m_Buffer && byteSize == m_ByteSize && mode == m_Mode && dynamic)
    {
        // Without data a matching buffer keeps its contents.
        if (!data)
            return;
        // Index buffers are mapped here and not through Lock because a failed map also releases
        // them; a vertex buffer keeps its Direct3D buffer in that case.
        if (IsIndexBuffer())
        {
            D3D11_MAPPED_SUBRESOURCE mapped = {};
            const HRESULT result = GetD3D11Context()->Map(m_Buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
            if (result < 0 || !mapped.data)
            {
                LogMessage(FormatString("Could not map index buffer %p of %u bytes (result 0x%08x).",
                                        static_cast<void*>(this), m_ByteSize, uint32_t(result))
                               .c_str(),
                           0, __FILE__, __LINE__, 1);
                Release();
                return;
            }
            std::memcpy(mapped.data, data, byteSize);
            GetD3D11Context()->Unmap(m_Buffer, 0);
            CountUpload(byteSize);
            return;
        }
        // Lock counts the upload itself, so counting here as well would double it.
        if (void* mapped = Lock(0, byteSize))
        {
            std::memcpy(mapped, data, byteSize);
            Unlock();
        }
        return;
    }
    Create(mode, byteSize, data);
}

void D3D11Buffer::Create(int32_t mode, uint32_t byteSize, const void* data)
{
    // The old buffer goes first, so a failed creation leaves none, and the next update comes back
    // here because m_Buffer is null.
    if (m_Buffer)
        m_Buffer->Release();
    m_Buffer = nullptr;
    m_Mode = mode;
    usage = mode;
    // An index buffer keeps its size from here on; a vertex buffer only once
    // its API buffer exists.
    m_ByteSize = IsIndexBuffer() ? byteSize : 0;
    size = int32_t(m_ByteSize);

    D3D11_BUFFER_DESC desc = {};
    desc.byteWidth = byteSize;
    desc.usage = GetD3D11BufferUsage(mode);
    desc.cpuAccessFlags = GetD3D11BufferCpuAccess(mode);
    desc.bindFlags = IsIndexBuffer()                   ? D3D11_BIND_INDEX_BUFFER
                     : mode == kD3D11BufferStreamOut ? D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_STREAM_OUTPUT
                                                       : D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA initial = {data, 0, 0};
    ID3D11Device* device = GetD3D11Device();
    // Initial data is passed only when there is some, since a descriptor with a null pointer is
    // not the same as no descriptor. A missing device takes the same failure path as a refused
    // creation.
    const HRESULT result = device ? device->CreateBuffer(&desc, data ? &initial : nullptr, &m_Buffer) : E_FAIL;
    // An index upload is counted when data was given, before the result is looked at; a vertex
    // upload is counted below, once creation succeeded, with or without data.
    if (IsIndexBuffer() && data)
        CountUpload(byteSize);
    if (result < 0 || !m_Buffer)
    {
        m_Buffer = nullptr;
        LogMessage(FormatString("Could not create a %s buffer of %u bytes (result 0x%08x).",
                                IsIndexBuffer() ? "index" : "vertex", byteSize, uint32_t(result))
                       .c_str(),
                   0, __FILE__, __LINE__, 1);
        // Release takes back the size and mode recorded above. A failed vertex buffer keeps its
        // mode, and its size is still 0.
        if (IsIndexBuffer())
            Release();
        return;
    }
    if (!IsIndexBuffer())
    {
        SetD3D11DebugName(m_Buffer, FormatString("VertexBuffer-%u", byteSize).c_str());
        CountUpload(byteSize);
        m_ByteSize = byteSize;
        size = int32_t(byteSize);
    }
}

// Returns a pointer to the byte at offset, or null after a log line; after null there is nothing
// to unlock.
void* D3D11Buffer::Lock(uint32_t offset, uint32_t count)
{
    if (!m_Buffer)
    {
        LogMessage(FormatString("Locking buffer %p, which has no Direct3D buffer.", static_cast<void*>(this)).c_str(),
                   0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    // The range comes from the caller; one outside the buffer would write
    // past the mapping.
    if (offset > m_ByteSize || count > m_ByteSize - offset)
    {
        LogMessage(FormatString("Locking %u bytes at %u of buffer %p, which holds %u bytes.", count, offset,
                                static_cast<void*>(this), m_ByteSize)
                       .c_str(),
                   0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT result =
        GetD3D11Context()->Map(m_Buffer, 0, GetD3D11BufferMapType(m_Mode, offset != 0), 0, &mapped);
    if (result < 0 || !mapped.data)
    {
        LogMessage(FormatString("Could not map buffer %p of %u bytes (result 0x%08x).", static_cast<void*>(this),
                                m_ByteSize, uint32_t(result))
                       .c_str(),
                   0, __FILE__, __LINE__, 1);
        return nullptr;
    }
    CountUpload(count);
    // Map answers the start of the whole buffer, so the offset is added here.
    return static_cast<uint8_t*>(mapped.data) + offset;
}

void D3D11Buffer::Unlock()
{
    if (m_Buffer)
        GetD3D11Context()->Unmap(m_Buffer, 0);
}

// The device's buffer operations.

DeviceBuffer* D3D11GraphicsDevice::CreateIndexBuffer()
{
    // The buffer is tracked only when the allocation succeeded, and DeleteBuffer untracks it
    // again.
    auto* buffer = NewTagged<D3D11Buffer>(kGraphicsDeviceCategory, kDeviceBufferIndex, this);
    if (buffer)
        TrackResource(buffer);
    return buffer;
}

DeviceBuffer* D3D11GraphicsDevice::CreateVertexBuffer()
{
    auto* buffer = NewTagged<D3D11Buffer>(kGraphicsDeviceCategory, kDeviceBufferVertex, this);
    if (buffer)
        TrackResource(buffer);
    return buffer;
}

DynamicVertexBuffer* D3D11GraphicsDevice::CreateDynamicVertexBuffer()
{
    // Immediate and batched geometry share dynamic buffers of at least 4 MiB
    // of vertices and 64 KiB of indices, as on Direct3D 9.
    return NewTagged<DeviceDynamicVertexBuffer>(kGraphicsDeviceCategory, *this, GetDirect3D9DynamicBufferConfig());
}

void D3D11GraphicsDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size,
                                       const void* bytes, int32_t)
{
    // A negative size would turn into a huge unsigned one, -1 into 4294967295. The offset is
    // stored as the element value and does not shift the write, which starts at byte 0.
    if (buffer && size >= 0)
        static_cast<D3D11Buffer*>(buffer)->Update(usage, offset, uint32_t(size), bytes);
}

void* D3D11GraphicsDevice::LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size)
{
    // Both values are checked while still signed, because Lock takes them unsigned.
    if (!buffer || offset < 0 || size < 0)
        return nullptr;
    return static_cast<D3D11Buffer*>(buffer)->Lock(uint32_t(offset), uint32_t(size));
}

void D3D11GraphicsDevice::UnlockBuffer(DeviceBuffer* buffer, int32_t)
{
    if (buffer)
        static_cast<D3D11Buffer*>(buffer)->Unlock();
}

void D3D11GraphicsDevice::DeleteBuffer(DeviceBuffer* buffer)
{
    if (!buffer)
        return;
    // Untracked while the object still exists; its destructor then releases the Direct3D buffer.
    UntrackResource(buffer);
    DeleteTagged(static_cast<D3D11Buffer*>(buffer), kGraphicsDeviceCategory);
}
