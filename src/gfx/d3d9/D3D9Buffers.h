#pragma once

#include "gfx/device/DeviceTypes.h"
#include "platform/d3d/D3D9Api.h"

#include <cstdint>

// A vertex or index buffer of this back end: the device layer's head with
// the Direct3D buffer behind it. The device layer's usage field is the usage
// mode of the last update (0 and 3 managed; 1 and 2 dynamic, default pool).
struct D3D9Buffer final : DeviceBuffer
{
    explicit D3D9Buffer(int32_t bufferKind) { kind = bufferKind; }
    ~D3D9Buffer() override { ReleaseNative(); }
    // A device reset takes the default-pool buffers away: the next update
    // makes the Direct3D buffer again.
    void Release() override { ReleaseNative(); }
    // The Direct3D vertex or index buffer; null before the first update.
    void* GetNativeBuffer() const override { return native; }
    void ReleaseNative();
    bool NeedsRecreate() const { return size != 0 && !native; }

    // Stored from the last update for the device layer.
    int32_t value = 0;
    // IDirect3DVertexBuffer9 or IDirect3DIndexBuffer9, one reference.
    void* native = nullptr;
};

// The Direct3D usage, pool and lock flags of a usage mode (a lock at a
// non-zero offset of mode 2 appends without overwriting).
DWORD GetD3D9BufferUsage(int32_t mode);
D3DPOOL GetD3D9BufferPool(int32_t mode);
DWORD GetD3D9BufferLockFlags(int32_t mode, int32_t offset);

// The primitive type and count of a topology's element count.
uint32_t GetD3D9PrimitiveType(int32_t topology);
UINT GetD3D9PrimitiveCount(int32_t topology, int32_t count);

// The Direct3D declaration type of a channel's component format and
// dimension.
uint8_t GetD3D9DeclarationType(uint8_t format, uint8_t dimension);

// A vertex declaration: the channel layout it was made from (first, as the
// device layer reads it) and the Direct3D declaration.
struct D3D9VertexDeclaration
{
    VertexChannelLayout layout;
    IDirect3DVertexDeclaration9* declaration = nullptr;

    D3D9VertexDeclaration() = default;
    ~D3D9VertexDeclaration();
    D3D9VertexDeclaration(const D3D9VertexDeclaration&) = delete;
    D3D9VertexDeclaration& operator=(const D3D9VertexDeclaration&) = delete;
};
