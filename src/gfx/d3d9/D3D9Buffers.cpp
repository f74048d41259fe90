/*
 * Manages vertex and index buffers, vertex declarations and draw calls for the Direct3D 9 device.
 * A buffer starts as a tracked wrapper without storage; UpdateBuffer makes the native object for a
 * mode and size, and only then can LockBuffer and DrawBuffers use it. The mode picks usage, pool
 * and lock flags, which have to agree with each other. DrawBuffers binds the streams, finds or
 * builds the declaration for the layout, and issues one native draw per range. Declarations stay
 * cached by layout until ReleaseVertexDeclarations.
 */
#include "gfx/d3d9/D3D9Buffers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"

#include <cstring>

namespace
{

void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

bool IsDynamicMode(int32_t mode)
{
    return mode == 1 || mode == 2;
}

// The usage and usage index of each channel: position, normal, colour, four
// texture coordinates, tangent.
constexpr uint8_t kChannelUsage[kVertexChannelCount][2] = {
    {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_NORMAL, 0},   {D3DDECLUSAGE_COLOR, 0},    {D3DDECLUSAGE_TEXCOORD, 0},
    {D3DDECLUSAGE_TEXCOORD, 1}, {D3DDECLUSAGE_TEXCOORD, 2}, {D3DDECLUSAGE_TEXCOORD, 3}, {D3DDECLUSAGE_TANGENT, 0},
};

// Both buffer kinds lock and unlock alike.
HRESULT LockNative(D3D9Buffer& buffer, UINT offset, UINT size, void** data, DWORD flags)
{
    // The native pointer is untyped, so kind alone tells which interface it holds.
    if (buffer.kind == kDeviceBufferIndex)
        return static_cast<IDirect3DIndexBuffer9*>(buffer.native)->Lock(offset, size, data, flags);
    return static_cast<IDirect3DVertexBuffer9*>(buffer.native)->Lock(offset, size, data, flags);
}

HRESULT UnlockNative(D3D9Buffer& buffer)
{
    if (buffer.kind == kDeviceBufferIndex)
        return static_cast<IDirect3DIndexBuffer9*>(buffer.native)->Unlock();
    return static_cast<IDirect3DVertexBuffer9*>(buffer.native)->Unlock();
}

} // namespace

void D3D9Buffer::ReleaseNative()
{
    // Both buffer interfaces derive from IUnknown, so kind does not matter here. Clearing the
    // pointer lets a second call do nothing and marks the buffer as having no storage.
    if (native)
        static_cast<IUnknown*>(native)->Release();
    native = nullptr;
}

DWORD GetD3D9BufferUsage(int32_t mode)
{
    return IsDynamicMode(mode) ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
}

D3DPOOL GetD3D9BufferPool(int32_t mode)
{
    // Direct3D 9 refuses D3DUSAGE_DYNAMIC in the managed pool, so this choice must follow
    // GetD3D9BufferUsage. Default-pool buffers must be released before a device reset, while
    // managed ones survive it.
    return IsDynamicMode(mode) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
}

DWORD GetD3D9BufferLockFlags(int32_t mode, int32_t offset)
{
    // Mode 1 gives up the old contents on every lock, whatever the offset, so the caller must
    // rewrite everything it will draw.
    if (mode == 1)
        return D3DLOCK_DISCARD;
    // Mode 2 suits filling piece by piece: a lock at 0 discards and starts over, while one at 4096
    // promises to leave bytes in use alone, so the GPU can go on reading them.
    if (mode == 2)
        return offset != 0 ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
    // Discard and no-overwrite are valid only on dynamic buffers, so other modes lock without
    // flags.
    return 0;
}

uint32_t GetD3D9PrimitiveType(int32_t topology)
{
    switch (topology)
    {
    case kPrimitiveTriangleStrip:
        return D3DPT_TRIANGLESTRIP;
    case kPrimitiveLines:
        return D3DPT_LINELIST;
    case kPrimitiveLineStrip:
        return D3DPT_LINESTRIP;
    case kPrimitivePoints:
        return D3DPT_POINTLIST;
    // Takes triangles, quads and unknown values; for the unknown ones GetD3D9PrimitiveCount gives
    // 0.
    default:
        return D3DPT_TRIANGLELIST;
    }
}

UINT GetD3D9PrimitiveCount(int32_t topology, int32_t count)
{
    if (count <= 0)
        return 0;
    // Integer division drops leftover vertices: 8 give 2 triangles or 4 lines, while strips of 8
    // give 6 triangles or 7 lines.
    switch (topology)
    {
    case kPrimitiveTriangles:
        return UINT(count / 3);
    case kPrimitiveTriangleStrip:
        return count > 2 ? UINT(count - 2) : 0;
    case kPrimitiveQuads:
        return UINT(count / 4 * 2);
    case kPrimitiveLines:
        return UINT(count / 2);
    case kPrimitiveLineStrip:
        return UINT(count - 1);
    case kPrimitivePoints:
        return UINT(count);
    default:
        return 0;
    }
}

uint8_t GetD3D9DeclarationType(uint8_t format, uint8_t dimension)
{
    // Relies on the FLOAT1 to FLOAT4 enum values being consecutive: dimension 3 gives FLOAT1 + 2,
    // which is FLOAT3.
    if (format == 0 && dimension >= 1 && dimension <= 4)
        return uint8_t(D3DDECLTYPE_FLOAT1 + dimension - 1);
    if (format == 1 && dimension == 2)
        return D3DDECLTYPE_FLOAT16_2;
    if (format == 1 && dimension == 4)
        return D3DDECLTYPE_FLOAT16_4;
    if (format == 2)
        return D3DDECLTYPE_D3DCOLOR;
    return D3DDECLTYPE_UNUSED;
}

D3D9VertexDeclaration::~D3D9VertexDeclaration()
{
    if (declaration)
        declaration->Release();
}

// The device's operations.

DeviceBuffer* D3D9GraphicsDevice::CreateIndexBuffer()
{
    auto* buffer = NewTagged<D3D9Buffer>(kGraphicsDeviceCategory, kDeviceBufferIndex);
    if (buffer)
        TrackResource(buffer);
    return buffer;
}

DeviceBuffer* D3D9GraphicsDevice::CreateVertexBuffer()
{
    auto* buffer = NewTagged<D3D9Buffer>(kGraphicsDeviceCategory, kDeviceBufferVertex);
    if (buffer)
        TrackResource(buffer);
    return buffer;
}

void D3D9GraphicsDevice::DeleteBuffer(DeviceBuffer* buffer)
{
    if (!buffer)
        return;
    // Untracking comes first, while the buffer is still alive.
    UntrackResource(buffer);
    DeleteTagged(static_cast<D3D9Buffer*>(buffer), kGraphicsDeviceCategory);
}

DynamicVertexBuffer* D3D9GraphicsDevice::CreateDynamicVertexBuffer()
{
    return NewTagged<DeviceDynamicVertexBuffer>(kGraphicsDeviceCategory, *this, GetDirect3D9DynamicBufferConfig());
}

void D3D9GraphicsDevice::UpdateBuffer(DeviceBuffer* base, int32_t mode, int32_t value, int32_t size, const void* data,
                                      int32_t)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!base || !device || size <= 0)
        return;
    D3D9Buffer& buffer = *static_cast<D3D9Buffer*>(base);
    buffer.value = value;
    // Usage and pool are fixed when a native buffer is made, so a new mode needs a new buffer just
    // as a new size does. With both unchanged the storage is reused.
    if (!buffer.native || buffer.size != size || buffer.usage != mode)
    {
        buffer.usage = mode;
        // Zeroed before the attempt, so a failed creation leaves size 0 and no storage, and the
        // next update tries again.
        buffer.size = 0;
        buffer.ReleaseNative();
        const HRESULT result =
            buffer.kind == kDeviceBufferIndex
                ? device->CreateIndexBuffer(UINT(size), GetD3D9BufferUsage(mode), D3DFMT_INDEX16,
                                            GetD3D9BufferPool(mode), &buffer.native, nullptr)
                : device->CreateVertexBuffer(UINT(size), GetD3D9BufferUsage(mode), 0, GetD3D9BufferPool(mode),
                                             &buffer.native, nullptr);
        if (!Succeeded(result))
        {
            Log(FormatString("Creating a Direct3D 9 %s buffer of %d bytes failed (%s).",
                             buffer.kind == kDeviceBufferIndex ? "index" : "vertex", size, D3D9ErrorText(result)),
                __LINE__);
            buffer.native = nullptr;
            return;
        }
        buffer.size = size;
        buffer.capacity = size;
    }
    // Null data only provides the storage, which a caller can fill through LockBuffer.
    if (!data)
        return;
    void* target = nullptr;
    // Offset 0 with size 0 locks the whole buffer. Offset 0 also makes both dynamic modes discard,
    // which fits because all the bytes are rewritten below.
    const HRESULT result = LockNative(buffer, 0, 0, &target, GetD3D9BufferLockFlags(mode, 0));
    if (!Succeeded(result) || !target)
    {
        Log(FormatString("Locking a Direct3D 9 buffer of %d bytes failed (%s).", size, D3D9ErrorText(result)),
            __LINE__);
        return;
    }
    std::memcpy(target, data, size_t(size));
    UnlockNative(buffer);
}

void* D3D9GraphicsDevice::LockBuffer(DeviceBuffer* base, int32_t offset, int32_t size)
{
    if (!base)
        return nullptr;
    D3D9Buffer& buffer = *static_cast<D3D9Buffer*>(base);
    if (!buffer.native)
    {
        Log("A Direct3D 9 buffer without storage cannot be locked.", __LINE__);
        return nullptr;
    }
    // Zero asks for the rest of the buffer: a size of 1000 with offset 200 becomes 800. Resolving
    // it here also lets the statistics count real bytes.
    if (size == 0)
        size = buffer.size - offset;
    void* data = nullptr;
    const HRESULT result =
        LockNative(buffer, UINT(offset), UINT(size), &data, GetD3D9BufferLockFlags(buffer.usage, offset));
    if (!Succeeded(result) || !data)
    {
        Log(FormatString("Locking %d bytes of a Direct3D 9 buffer of %d bytes failed (%s).", size, buffer.size,
                         D3D9ErrorText(result)),
            __LINE__);
        return nullptr;
    }
    if (IsFrameStatsEnabled())
    {
        int32_t* counters = GetCurrentFrameStats().counterBlock;
        const bool index = buffer.kind == kDeviceBufferIndex;
        ++counters[index ? kStatsIndexUploads : kStatsVertexUploads];
        counters[index ? kStatsIndexUploadBytes : kStatsVertexUploadBytes] += size;
    }
    return data;
}

void D3D9GraphicsDevice::UnlockBuffer(DeviceBuffer* base, int32_t)
{
    // Skips a buffer without storage quietly; LockBuffer has logged that case and returned null.
    if (!base || !static_cast<D3D9Buffer*>(base)->native)
        return;
    const HRESULT result = UnlockNative(*static_cast<D3D9Buffer*>(base));
    if (!Succeeded(result))
        Log(FormatString("Unlocking a Direct3D 9 buffer failed (%s).", D3D9ErrorText(result)), __LINE__);
}

DeviceVertexDeclaration* D3D9GraphicsDevice::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    D3D9StateKey<sizeof(VertexChannelLayout)> key = MakeD3D9StateKey(layout);
    auto found = m_Declarations.find(key);
    if (found != m_Declarations.end())
        return reinterpret_cast<DeviceVertexDeclaration*>(found->second);
    D3D9VertexDeclaration* declaration = CreateD3D9VertexDeclaration(layout);
    // A null result is not cached, so the next request for the layout tries again.
    if (declaration)
        m_Declarations.emplace(key, declaration);
    return reinterpret_cast<DeviceVertexDeclaration*>(declaration);
}

D3D9VertexDeclaration* D3D9GraphicsDevice::CreateD3D9VertexDeclaration(const VertexChannelLayout& layout)
{
    D3DVERTEXELEMENT9 elements[kVertexChannelCount + 1] = {};
    int count = 0;
    // The outer loop groups elements by ascending stream and keeps channel order within each:
    // position and colour in stream 0 with normal in stream 1 come out as position, colour,
    // normal. A channel names one stream, so it is listed at most once and the array has room for
    // the end marker.
    for (uint8_t stream = 0; stream < 4; ++stream)
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            const VertexChannelLayout::Channel& in = layout.channels[channel];
            if (in.stream != stream || in.dimension == 0)
                continue;
            elements[count++] = {stream, in.offset, GetD3D9DeclarationType(in.format, in.dimension), 0,
                                 kChannelUsage[channel][0], kChannelUsage[channel][1]};
        }
    // Direct3D 9 finds the end of the list by this marker with stream 0xff.
    elements[count] = {0xff, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    auto* declaration = NewTagged<D3D9VertexDeclaration>(kGraphicsDeviceCategory);
    if (!declaration)
        return nullptr;
    declaration->layout = layout;
    if (IDirect3DDevice9* device = GetD3D9Device())
    {
        void* made = nullptr;
        device->CreateVertexDeclaration(elements, &made);
        declaration->declaration = static_cast<IDirect3DVertexDeclaration9*>(made);
    }
    return declaration;
}

void D3D9GraphicsDevice::ReleaseVertexDeclarations()
{
    // Deleting an entry releases its native declaration through the destructor. The map must be
    // emptied as well, or later lookups would return freed pointers.
    for (auto& entry : m_Declarations)
        DeleteTagged(entry.second, kGraphicsDeviceCategory);
    m_Declarations.clear();
}

void D3D9GraphicsDevice::DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount,
                                     const DeviceVertexStream* streams, int32_t rangeCount,
                                     const DeviceDrawRange* ranges, const VertexChannelLayout* layout, int32_t)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device || rangeCount <= 0 || !ranges || !layout)
        return;
    // An index buffer among the buffers is the draw's index buffer; the
    // others are its vertex streams, in order.
    D3D9Buffer* indexBuffer = nullptr;
    UINT stream = 0;
    for (int32_t i = 0; i < streamCount && buffers; ++i)
    {
        auto* buffer = static_cast<D3D9Buffer*>(buffers[i]);
        if (buffer && buffer->kind == kDeviceBufferIndex)
        {
            indexBuffer = buffer;
            continue;
        }
        // A vertex buffer that is missing or has no storage drops the whole draw; streams set
        // before it stay bound.
        if (!buffer || !buffer->native)
            return;
        // Stream numbers skip the index buffer, but offset and stride go by position in the array:
        // for vertex, index, vertex, the last buffer binds to stream 1 with streams[2].
        device->SetStreamSource(stream++, buffer->native, streams ? streams[i].offset : 0,
                                UINT(streams ? streams[i].stride : 0));
    }
    if (indexBuffer && !indexBuffer->native)
        return;
    auto* declaration = reinterpret_cast<D3D9VertexDeclaration*>(GetVertexDeclaration(*layout));
    device->SetVertexDeclaration(declaration ? declaration->declaration : nullptr);
    BeforeDraw();

    const bool statistics = IsFrameStatsEnabled();
    int32_t* counters = GetCurrentFrameStats().counterBlock;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DeviceDrawRange& range = ranges[r];
        const int32_t count = indexBuffer ? range.indexCount : range.vertexCount;
        const UINT primitives = GetD3D9PrimitiveCount(range.topology, count);
        const uint32_t type = GetD3D9PrimitiveType(range.topology);
        if (indexBuffer)
        {
            device->SetIndices(indexBuffer->native);
            // firstIndex is a byte offset and indices are 16 bits wide, so 12 starts at index 6.
            // firstVertex and vertexCount give the span of vertices the indices may reach, counted
            // from baseVertex.
            device->DrawIndexedPrimitive(type, range.baseVertex, UINT(range.firstVertex), UINT(range.vertexCount),
                                         UINT(range.firstIndex / 2), primitives);
        }
        else
            device->DrawPrimitive(type, UINT(range.firstVertex), primitives);
        if (statistics)
        {
            counters[kStatsPrimitives] += int32_t(primitives);
            counters[kStatsVertices] += range.vertexCount;
            ++counters[kStatsDrawCalls];
            // A call with three ranges counts three draw calls but one batch.
            if (r == 0)
                ++counters[kStatsBatches];
        }
    }
}
