#pragma once

#include "gfx/device/DeviceTypes.h"
#include "platform/d3d/D3D11Api.h"

#include <cstdint>

class GraphicsDevice;

// Usage modes of a vertex or index buffer.
constexpr int32_t kD3D11BufferStatic = 0;
constexpr int32_t kD3D11BufferDynamic = 1;
// Dynamic, written in pieces: a lock past offset 0 keeps what the GPU reads.
constexpr int32_t kD3D11BufferDynamicPieces = 2;
// A stream-output target (vertex buffers only): never locked by the CPU.
constexpr int32_t kD3D11BufferStreamOut = 3;
constexpr int32_t kD3D11BufferReleased = 5;

// The API's usage, CPU access and map type of a mode.
D3D11_USAGE GetD3D11BufferUsage(int32_t mode);
UINT GetD3D11BufferCpuAccess(int32_t mode);
D3D11_MAP GetD3D11BufferMapType(int32_t mode, bool atOffset);

// A mesh's, dynamic geometry's or skinning output's vertex or index buffer.
// Index data is 16-bit. The device's statistics (when on) count uploads.
class D3D11Buffer final : public DeviceBuffer
{
public:
    // kind is kDeviceBufferIndex or kDeviceBufferVertex.
    D3D11Buffer(int32_t kind, GraphicsDevice* statsDevice);
    ~D3D11Buffer() override;

    bool IsIndexBuffer() const { return kind == kDeviceBufferIndex; }
    // Creates, or refills in place when the size and a dynamic mode stay;
    // data may be null (no contents).
    void Update(int32_t mode, int32_t elementValue, uint32_t byteSize, const void* data);
    // The mapped memory at offset, or null (logged) when there is no API
    // buffer, the range does not lie inside the buffer or the map fails.
    void* Lock(uint32_t offset, uint32_t count);
    void Unlock();
    // Lets go of the API buffer: mode 5, size 0.
    void Release() override;
    // The ID3D11Buffer; null before the first update made one.
    void* GetNativeBuffer() const override { return m_Buffer; }

    int32_t GetMode() const { return m_Mode; }
    int32_t GetElementValue() const { return m_ElementValue; }
    uint32_t GetByteSize() const { return m_ByteSize; }
    ID3D11Buffer* GetBuffer() const { return m_Buffer; }

private:
    void Create(int32_t mode, uint32_t byteSize, const void* data);
    void CountUpload(uint32_t bytes);

    GraphicsDevice* m_StatsDevice;
    int32_t m_Mode = kD3D11BufferStatic;
    int32_t m_ElementValue = 0;
    uint32_t m_ByteSize = 0;
    ID3D11Buffer* m_Buffer = nullptr;
};
