#pragma once

#include "gfx/device/DeviceTypes.h"
#include "platform/d3d12/D3D12Api.h"

#include <atomic>
#include <cstdint>

class D3D12DeviceCore;

// Usage modes of a buffer: 0 static, 1 dynamic, 2 dynamic written in pieces,
// 3 a stream-output target, 5 released.
constexpr int32_t kD3D12BufferStatic = 0;
constexpr int32_t kD3D12BufferDynamic = 1;
constexpr int32_t kD3D12BufferDynamicPieces = 2;
constexpr int32_t kD3D12BufferStreamOut = 3;
constexpr int32_t kD3D12BufferReleased = 5;

// A buffer resource description: one row-major element array of the width.
D3D12_RESOURCE_DESC BufferResourceDesc(uint64_t width, D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE,
                                       uint64_t alignment = 0);
D3D12_RESOURCE_DESC Texture2DResourceDesc(DXGI_FORMAT format, uint64_t width, uint32_t height, uint16_t arraySize,
                                          uint16_t mipLevels, uint32_t sampleCount, uint32_t quality,
                                          D3D12_RESOURCE_FLAGS flags, D3D12_TEXTURE_LAYOUT layout, uint64_t alignment);
// A committed buffer of the size in a read-back heap, made in COPY_DEST;
// null when it cannot be had.
ID3D12Resource* CreateReadbackBuffer(uint64_t size);
// The heap for a resource of the type; a default-heap resource that would
// leave less than the headroom of the local memory budget goes to a custom
// heap in system memory instead.
D3D12_HEAP_PROPERTIES ChooseHeapProperties(const D3D12_RESOURCE_DESC& desc, D3D12_HEAP_TYPE type);

// A vertex (kind vertex) or index buffer of the device. Static buffers live
// in the default heap and are filled through upload memory; dynamic ones
// live in an upload heap and are mapped, and get a fresh resource instead of
// waiting when the GPU may still read the old one.
class D3D12Buffer final : public DeviceBuffer
{
public:
    D3D12Buffer(D3D12DeviceCore& device, int32_t bufferKind);
    ~D3D12Buffer() override;

    bool CreateResource(uint32_t bytes);
    void Update(int32_t mode, int32_t elementValue, uint32_t bytes, const void* data);
    // Null (logged) without a resource or when mapping fails; offset 0 with
    // length 0 maps the whole buffer.
    void* Map(uint32_t offset, uint32_t length);
    void Unmap();
    // Gives the resource to the deferred release: mode 5, size 0.
    void Release() override;
    // The ID3D12Resource; null before the first update made one.
    void* GetNativeBuffer() const override { return m_Resource; }

    // The frame-fence value of the last frame that read the buffer; recording
    // clones mark the buffers they draw from on their job threads.
    void MarkUsed(uint64_t frameFenceValue) { m_LastUse.store(frameFenceValue, std::memory_order_relaxed); }

    ID3D12Resource* GetResource() const { return m_Resource; }
    int32_t GetMode() const { return usage; }
    int32_t GetElementValue() const { return m_ElementValue; }
    uint32_t GetByteSize() const { return uint32_t(size); }
    bool IsIndexBuffer() const { return kind == kDeviceBufferIndex; }
    // The state the buffer is kept in between uses.
    uint32_t SteadyState() const;
    uint64_t GetGpuAddress() const { return m_Resource ? m_Resource->GetGPUVirtualAddress() : 0; }

private:
    void CountUpload(uint32_t bytes);

    D3D12DeviceCore& m_Device;
    int32_t m_ElementValue = 0;
    ID3D12Resource* m_Resource = nullptr;
    std::atomic<uint64_t> m_LastUse{0};
    uint32_t m_WrittenBegin = 0;
    uint32_t m_WrittenEnd = 0;
};

// The full-screen quad of the blits: four vertices of position and texture
// coordinate, two triangles; made on first use, gone with ReleaseQuad.
D3D12_VERTEX_BUFFER_VIEW GetQuadVertexBufferView();
D3D12_INDEX_BUFFER_VIEW GetQuadIndexBufferView();
void ReleaseQuadBuffers();
// The quad's vertex or index buffer; null before first use.
const D3D12Buffer* GetQuadBuffer(int32_t bufferKind);
