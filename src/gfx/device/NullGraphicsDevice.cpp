/*
 * Stands in for a graphics device without drawing: resource calls return small memory objects or
 * shared static ones, and target calls record what was bound. CreateNullGraphicsDevice fills the
 * global capabilities, then constructs the device, whose frame counter carries on from the dynamic
 * vertex buffer's stamp. A buffer gets its storage through UpdateBuffer, and only after that can
 * LockBuffer return an address into it. Surface queries fall back to two static back-buffer
 * surfaces when nothing is bound. Read-backs clear the destination pixels they cover.
 */
#include "gfx/device/NullGraphicsDevice.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"
#include "images/TextureFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

// The state objects have no content on this device; one fixed object each.
struct DeviceBlendState
{
    int32_t kind;
};
struct DeviceDepthState
{
    int32_t kind;
};
struct DeviceStencilState
{
    int32_t kind;
};
struct DeviceRasterState
{
    int32_t kind;
};

namespace {

constexpr float kNullVideoMemoryMB = 32.0f;

// Static storage: the Create...State methods hand out these addresses whatever the description, so
// two different descriptions compare equal by handle, and a caller must not free one.
DeviceBlendState s_BlendState{1};
DeviceDepthState s_DepthState{2};
DeviceStencilState s_StencilState{3};
DeviceRasterState s_RasterState{4};

// The back buffer: no pixels, marked as the back buffer.
RenderSurface s_BackBufferColor{0, 0, 0, 0, 1, 0, 2, kRenderSurfaceColor, 1, 0, 0};
RenderSurface s_BackBufferDepth{0, 0, 0, 0, 1, 0, 2, kRenderSurfaceDepth, 1, 0, 0};

// A buffer object in processor memory, so that what is written through a lock
// (the dynamic vertex buffer's chunks, immediate drawing) has somewhere to go.
struct NullBuffer : DeviceBuffer
{
    explicit NullBuffer(int32_t bufferKind) { kind = bufferKind; }
    // Virtual through DeviceBuffer, so deleting by base pointer in DeleteBuffer also releases the
    // bytes, in the category UpdateBuffer allocated them from.
    ~NullBuffer() override { FreeTagged(bytes, kGraphicsDeviceCategory); }
    uint8_t* bytes = nullptr;
    // What bytes holds (the common capacity field is the owner's to set).
    int32_t storageSize = 0;
};

// A program without code.
class NullProgram : public DeviceProgram
{
};

} // namespace

void FillNullDeviceCaps(GraphicsCaps& caps)
{
    caps.rendererName = "Null Device";
    caps.texturesUpdateThroughPixelCopy = 0;
    caps.vendorName = "Gannet";
    caps.apiVersionText = "NULL 1.0";
    caps.apiDescription = "NULL 1.0 [emulated]";
    caps.driverVersionText = "1.0";
    caps.vendorId = 0;
    caps.deviceId = 0;
    caps.videoMemoryMB = kNullVideoMemoryMB;
    caps.shaderLevel = 30;
    caps.maxAnisotropy = 8;
    caps.maxSimultaneousTextures = 8;
    caps.maxTextureUnits = 16;
    caps.maxTextureSize = 4096;
    caps.maxCubemapSize = 512;
    caps.maxRenderTextureSize = 4096;
    caps.supportsMultisampling = false;
    caps.supportsSeparateAlphaBlend = true;
    caps.supportsIndependentBlend = true;
    for (bool& supported : caps.textureFormatSupported)
        supported = true;
    // Cleared before single formats are turned on below; in the other order the loop would wipe
    // them.
    for (bool& supported : caps.renderTextureFormatSupported)
        supported = false;
    caps.renderTextureFormatSupported[0] = true;
    // Shadow maps too (format 3; the flags that say shadows can be drawn
    // keep their defaults): without them a run would try to make a shadow
    // map every frame, log its refusal and skip the casters a real device
    // draws. The map is no more real than any other null target.
    caps.renderTextureFormatSupported[3] = true;
    caps.nonPowerOfTwoTextures = 1;
    caps.nonPowerOfTwoRenderTextures = 1;
    LogFormat("Renderer: %s\nVendor: %s\nVersion: %s\nDriver: %s\n", caps.rendererName.c_str(),
              caps.vendorName.c_str(), caps.apiVersionText.c_str(), caps.driverVersionText.c_str());
}

GraphicsDevice* CreateNullGraphicsDevice()
{
    // The global capabilities are overwritten first, so they describe the null device even when
    // the allocation below fails.
    FillNullDeviceCaps(GetGraphicsCaps());
    void* memory = AllocateTagged(sizeof(NullGraphicsDevice), kGraphicsDeviceCategory, 32, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    return new (memory) NullGraphicsDevice();
}

NullGraphicsDevice::NullGraphicsDevice()
{
    // Frames go on from those of any device before this one (chunks kept from
    // its frame of the same number would pass as current).
    m_DeviceFrame = DynamicVertexBuffer::GetRenderFrameStamp();
    ResetStateCache();
    ResetFrameStats();
    for (Matrix4x4& matrix : m_Matrices)
        matrix.SetIdentity();
    SetDepthRangeFactors(0.0f, 0.0f);
    SetDeviceType(kDeviceTypeNull);
    SetDeviceRevision(-1);
    SetBackBufferSurfaces(&s_BackBufferColor, &s_BackBufferDepth);
}

NullGraphicsDevice::~NullGraphicsDevice()
{
    // Done while the object is still a NullGraphicsDevice: the buffer was made with a reference to
    // it, and virtual calls from the base destructor no longer reach the overrides here.
    DestroyDynamicVertexBuffer();
}

DeviceProgram* NullGraphicsDevice::CreateGpuProgram(int32_t, const uint8_t*, int32_t)
{
    return NewTagged<NullProgram>(kGraphicsDeviceCategory);
}

DynamicVertexBuffer* NullGraphicsDevice::CreateDynamicVertexBuffer()
{
    return NewTagged<DeviceDynamicVertexBuffer>(kGraphicsDeviceCategory, *this, GetNullDeviceDynamicBufferConfig());
}

DeviceBlendState* NullGraphicsDevice::CreateBlendState(const BlendStateDescription&)
{
    return &s_BlendState;
}

DeviceDepthState* NullGraphicsDevice::CreateDepthState(const DepthStateDescription&)
{
    return &s_DepthState;
}

DeviceStencilState* NullGraphicsDevice::CreateStencilState(const StencilStateDescription&)
{
    return &s_StencilState;
}

DeviceRasterState* NullGraphicsDevice::CreateRasterState(const RasterStateDescription&)
{
    return &s_RasterState;
}

void NullGraphicsDevice::SetRenderTargetsDesc(const RenderTargetSetup& targets)
{
    // A count outside 0..kMaxRenderTargets is clamped, so the loop below never reads past the
    // description's array.
    const int32_t count = targets.colorCount < 0 ? 0 : (targets.colorCount > kMaxRenderTargets ? kMaxRenderTargets
                                                                                                : targets.colorCount);
    // Runs over the unused slots too: after binding two colours and then one, slot 1 is null again
    // instead of keeping the old surface.
    for (int32_t i = 0; i < kMaxRenderTargets; ++i)
        m_Colors[i] = i < count ? targets.colors[i] : nullptr;
    m_ColorCount = count;
    m_Depth = targets.depth;
    m_MipLevel = targets.mipLevel;
    m_CubeFace = targets.cubeFace;
}

void NullGraphicsDevice::SetRenderTargets(RenderSurface* color, RenderSurface* depth)
{
    RenderTargetSetup targets = {};
    targets.colors[0] = color;
    targets.depth = depth;
    // The count is 1 even for a null colour; GetActiveColorSurface then answers with the back
    // buffer.
    targets.colorCount = 1;
    targets.cubeFace = -1;
    SetRenderTargetsDesc(targets);
}

void NullGraphicsDevice::GetActiveColorSurface(RenderSurface*& out, int32_t index)
{
    // An index out of range is treated like an empty slot and also yields the back buffer.
    out = index >= 0 && index < kMaxRenderTargets ? m_Colors[index] : nullptr;
    if (!out)
        GetBackBufferColorSurface(out);
}

void NullGraphicsDevice::GetActiveDepthSurface(RenderSurface*& out)
{
    out = m_Depth;
    if (!out)
        GetBackBufferDepthSurface(out);
}

DeviceBuffer* NullGraphicsDevice::CreateVertexBuffer()
{
    return NewTagged<NullBuffer>(kGraphicsDeviceCategory, kDeviceBufferVertex);
}

DeviceBuffer* NullGraphicsDevice::CreateIndexBuffer()
{
    return NewTagged<NullBuffer>(kGraphicsDeviceCategory, kDeviceBufferIndex);
}

void NullGraphicsDevice::DeleteBuffer(DeviceBuffer* buffer)
{
    DeleteTagged(buffer, kGraphicsDeviceCategory);
}

void NullGraphicsDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                                      int32_t)
{
    if (!buffer || size < 0 || offset < 0)
        return;
    // Recorded before the storage is touched, so the new usage stays even if growing fails.
    buffer->usage = usage;
    // Devices derived from this one may hand in buffers of their own making.
    auto* storage = dynamic_cast<NullBuffer*>(buffer);
    // Summed in 64 bits: offset 2147483000 plus size 1000 gives 2147484000, which would overflow
    // int32_t.
    const int64_t end = int64_t(offset) + size;
    if (!storage || end > INT32_MAX)
    {
        // Without storage of this class only the reported size is kept; it never shrinks here and
        // is capped at INT32_MAX.
        buffer->size = std::max(buffer->size, int32_t(std::min<int64_t>(end, INT32_MAX)));
        buffer->lost = false;
        return;
    }
    // Storage grows to exactly the end of the write. With 100 bytes held, offset 80 and size 50
    // give 130: the old 100 are copied, then bytes 80 to 129 are written.
    if (end > storage->storageSize)
    {
        // The old block is released only once the new one exists, so a failed allocation leaves
        // contents, size and lost flag as they were.
        auto* grown = static_cast<uint8_t*>(AllocateTagged(uint32_t(end), kGraphicsDeviceCategory, 16, __FILE__, __LINE__));
        if (!grown)
            return;
        if (storage->bytes && storage->storageSize > 0)
            std::memcpy(grown, storage->bytes, size_t(std::min(storage->storageSize, storage->size)));
        FreeTagged(storage->bytes, kGraphicsDeviceCategory);
        storage->bytes = grown;
        storage->storageSize = int32_t(end);
    }
    // Null bytes only reserve room, and fresh storage is left uninitialised. From offset 0 this
    // also resets the size: a buffer of 100 given null and 40 reports 40 but keeps its 100 bytes
    // of storage, while real data of 40 leaves the size at 100.
    if (bytes && size > 0)
        std::memcpy(storage->bytes + offset, bytes, size_t(size));
    // New storage from the start has exactly the new size.
    buffer->size = offset == 0 && !bytes ? int32_t(end) : std::max(buffer->size, int32_t(end));
    buffer->lost = false;
}

void* NullGraphicsDevice::LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size)
{
    auto* storage = dynamic_cast<NullBuffer*>(buffer);
    // Bounded by the smaller of reported size and storage, because the size may be below the
    // storage after a reset. The returned address lasts until UpdateBuffer grows the buffer or it
    // is deleted.
    if (!storage || !storage->bytes || offset < 0 || size < 0 || int64_t(offset) + size > std::min(storage->size, storage->storageSize))
        return nullptr;
    return storage->bytes + offset;
}

bool NullGraphicsDevice::ReadPixels(intptr_t image, intptr_t, intptr_t, intptr_t width, intptr_t height)
{
    // The integer argument carries the address of an ImageRef. A missing image still counts as
    // success here, unlike in CaptureScreen.
    const auto* target = reinterpret_cast<const ImageRef*>(image);
    if (!target || !target->HasData())
        return true;
    const int64_t bytesPerPixel = GetTextureFormatBytesPerPixel(target->GetFormat());
    const int64_t columns = std::clamp<int64_t>(width, 0, target->GetWidth());
    const int64_t rows = std::clamp<int64_t>(height, 0, target->GetHeight());
    // Limited to the row's own bytes, so clearing one row cannot run into the next.
    const int64_t rowBytes = std::min<int64_t>(columns * bytesPerPixel, target->GetRowBytes());
    if (rowBytes <= 0)
        return true;
    for (int32_t y = 0; y < int32_t(rows); ++y)
        std::memset(target->GetRowPtr(y), 0, size_t(rowBytes));
    return true;
}

bool NullGraphicsDevice::CaptureScreen(intptr_t image, intptr_t, intptr_t, intptr_t width, intptr_t height,
                                       intptr_t destinationX, intptr_t destinationY)
{
    const auto* target = reinterpret_cast<const ImageRef*>(image);
    if (!target || !target->HasData())
        return false;
    const int64_t left = std::clamp<int64_t>(destinationX, 0, target->GetWidth());
    const int64_t bottom = std::clamp<int64_t>(destinationY, 0, target->GetHeight());
    // Both edges are clamped separately, which cuts off what lies outside. In an image 100 wide,
    // destination -10 with width 30 gives left 0 and right 20, so 20 columns are cleared.
    const int64_t right = std::clamp<int64_t>(int64_t(destinationX) + std::max<int64_t>(width, 0), 0,
                                              target->GetWidth());
    const int64_t top = std::clamp<int64_t>(int64_t(destinationY) + std::max<int64_t>(height, 0), 0,
                                            target->GetHeight());
    const int64_t bytesPerPixel = GetTextureFormatBytesPerPixel(target->GetFormat());
    const int64_t offset = left * bytesPerPixel;
    const int64_t rowBytes = std::min<int64_t>((right - left) * bytesPerPixel, target->GetRowBytes() - offset);
    // A rectangle wholly outside the image, or of zero width, leaves nothing to clear and still
    // succeeds.
    if (rowBytes <= 0)
        return true;
    for (int64_t y = bottom; y < top; ++y)
        std::memset(target->GetRowPtr(int32_t(y)) + offset, 0, size_t(rowBytes));
    return true;
}

void NullGraphicsDevice::BeginFrame()
{
    // The cast gives null when there is no dynamic buffer or it is of another class. The buffer
    // gets the number before the increment: at 7 it starts frame 7 and the counter moves to 8.
    if (auto* dynamic = dynamic_cast<DeviceDynamicVertexBuffer*>(PeekDynamicVertexBuffer()))
        dynamic->BeginFrame(m_DeviceFrame);
    ++m_DeviceFrame;
    SetInsideFrame(true);
}

void NullGraphicsDevice::EndFrame()
{
    SetInsideFrame(false);
}
