#pragma once

#include "images/TextureFormat.h"
#include "platform/d3d/D3D9Api.h"

#include <cstddef>
#include <cstdint>

// What the device-layer texture-id map holds for a Direct3D 9 texture: the
// texture (an IDirect3DBaseTexture9, one reference) and the sampler settings
// that every bind sends with it.
struct D3D9NativeTexture
{
    void* texture = nullptr;
    DWORD address = 3;
    DWORD minFilter = 1;
    DWORD magFilter = 1;
    DWORD mipFilter = 0;
    DWORD maxAnisotropy = 1;
    float lodBias = 0.0f;
    DWORD srgbRead = 0;
    // The engine format its pixels were uploaded in (what region updates
    // bring too); 0 for a texture made elsewhere.
    TextureFormat format = 0;
};

// Fixed-size pages of records, so that textures do not go through the
// general allocator one by one; a page chains its free records in order.
class D3D9NativeTexturePool
{
public:
    static constexpr int kRecordsPerPage = 255;

    D3D9NativeTexturePool() = default;
    ~D3D9NativeTexturePool();
    D3D9NativeTexturePool(const D3D9NativeTexturePool&) = delete;
    D3D9NativeTexturePool& operator=(const D3D9NativeTexturePool&) = delete;

    // A record with the default settings; null when no page can be made.
    D3D9NativeTexture* Allocate();
    void Free(D3D9NativeTexture* record);
    int32_t GetPageCount() const;
    int32_t GetLiveCount() const;

private:
    struct Page;
    Page* NewPage();

    Page* m_First = nullptr;
    Page* m_Current = nullptr;
};

// One row of the format table: the Direct3D format of an engine texture
// format and the engine format that describes its memory (0 when the data
// is copied unchanged).
struct D3D9FormatRow
{
    TextureFormat engine;
    D3DFORMAT format;
    TextureFormat layout;
};

constexpr D3DFORMAT kD3D9FormatATI1 = MakeD3D9FourCC('A', 'T', 'I', '1');
constexpr D3DFORMAT kD3D9FormatATI2 = MakeD3D9FourCC('A', 'T', 'I', '2');
constexpr D3DFORMAT D3DFMT_G8R8_G8B8 = MakeD3D9FourCC('G', 'R', 'G', 'B');

// The row a format uploads with, after the substitutions for what the
// hardware lacks; `forceRow4` (alpha-scaled data) always gives row 4.
const D3D9FormatRow& GetD3D9FormatRow(TextureFormat format, bool forceRow4);
// The Direct3D format of the table alone (no substitution); unknown for a
// format without a row.
D3DFORMAT GetD3D9TextureFormat(TextureFormat format);
// The levels of a 4 x 4 block chain whose sides are both at least 4 (at
// least 1), no more than asked for.
int32_t ClampBlockMipCount(int32_t width, int32_t height, int32_t mipCount);
// Copies 16-byte blocks with their two 8-byte halves exchanged.
void SwapBC5BlockHalves(const uint8_t* source, uint8_t* destination, size_t bytes);
// Copies rows between two locked levels: the smaller pitch per row, a row of
// 4 x 4 blocks per step for the DXT formats.
void CopyLockedRows(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                    int32_t rows, D3DFORMAT format);

// Sampler units: 32 pixel units, then 4 vertex units in the state block.
constexpr int32_t kD3D9PixelSamplerCount = 32;
constexpr int32_t kD3D9VertexSamplerCount = 4;

// The Direct3D values of the engine's sampler settings.
DWORD GetD3D9AddressMode(int32_t wrap);
DWORD GetD3D9Filter(int32_t filter);
DWORD GetD3D9MipFilter(int32_t filter);

// The order in which the faces of a cube's data are filled.
extern const D3DCUBEMAP_FACES kD3D9CubeFaceOrder[6];
