/*
 * Lays out the records and abstract interfaces through which Direct3D 11 textures, views,
 * samplers, stream output and tiled resources are described. The description structs are passed by
 * address across the runtime's binary interface, so field order and width are part of the
 * contract. In a view description, viewDimension picks the union member that counts. Each
 * interface gets its methods by expanding a method-list macro with GANNET_COM_PURE_METHOD, on top
 * of the methods it inherits, and the order of both fixes the vtable.
 */
#pragma once

// Our own declarations of the Direct3D 11 resource, view and sampler
// interfaces and the descriptions the texture paths read, in the published
// method order with the published numbers.

#include "platform/d3d/D3D11Api.h"
// Usage, CPU access, mapping, comparison and the resource interface are
// declared with the buffers in D3D11Api.h.

using D3D11_RESOURCE_DIMENSION = uint32_t;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3;
constexpr D3D11_RESOURCE_DIMENSION D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4;

constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr UINT D3D11_BIND_UNORDERED_ACCESS = 0x80;

// arraySize counts 2D slices, so a single cube map has 6 here, not 1, together with the
// TEXTURECUBE misc flag. A mipLevels of 0 at creation asks for the full chain; GetDesc then
// reports the real count.
struct D3D11_TEXTURE2D_DESC
{
    UINT width;
    UINT height;
    UINT mipLevels;
    UINT arraySize;
    DXGI_FORMAT format;
    DXGI_SAMPLE_DESC sampleDesc;
    D3D11_USAGE usage;
    UINT bindFlags;
    UINT cpuAccessFlags;
    UINT miscFlags;
};

constexpr UINT D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
constexpr UINT D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10;
constexpr UINT D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20;
constexpr UINT D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40;

struct D3D11_TEXTURE3D_DESC
{
    UINT width;
    UINT height;
    UINT depth;
    UINT mipLevels;
    DXGI_FORMAT format;
    D3D11_USAGE usage;
    UINT bindFlags;
    UINT cpuAccessFlags;
    UINT miscFlags;
};

// Pitches are in bytes. A 256-texel row of a four-byte format needs at least 1024; for
// block-compressed data the pitch spans one row of blocks. sysMemSlicePitch matters for 3D
// textures alone.
struct D3D11_SUBRESOURCE_DATA
{
    const void* sysMem;
    UINT sysMemPitch;
    UINT sysMemSlicePitch;
};

// The box is half open: 16 texels from x 32 are left 32, right 48, and a 2D copy uses front 0,
// back 1. front comes third here but fifth in D3DBOX, so the two must not be cast into each other.
struct D3D11_BOX
{
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

constexpr D3D11_MAP D3D11_MAP_READ = 1;
constexpr D3D11_MAP D3D11_MAP_WRITE = 2;

using D3D11_SRV_DIMENSION = uint32_t;
// These numbers are not shared across view kinds: a plain 2D texture is 4 here and for render
// targets, but 3 for depth-stencil views.
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2D = 4;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2DMS = 6;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURE3D = 8;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURECUBE = 9;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_TEXTURECUBEARRAY = 10;

// mipLevels counts from mostDetailedMip: 2 and 3 expose levels 2, 3 and 4. All bits set means
// every level from there down.
struct D3D11_TEX_MIPS_SRV
{
    UINT mostDetailedMip;
    UINT mipLevels;
};
struct D3D11_TEX_ARRAY_SRV
{
    UINT mostDetailedMip;
    UINT mipLevels;
    UINT firstArraySlice;
    UINT arraySize;
};
// first2DArrayFace counts faces while numCubes counts cubes, so a view of the second cube alone
// has 6 and 1.
struct D3D11_TEXCUBE_ARRAY_SRV
{
    UINT mostDetailedMip;
    UINT mipLevels;
    UINT first2DArrayFace;
    UINT numCubes;
};
struct D3D11_TEX2DMS_ARRAY_SRV
{
    UINT firstArraySlice;
    UINT arraySize;
};
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_BUFFER = 1;
constexpr D3D11_SRV_DIMENSION D3D11_SRV_DIMENSION_BUFFEREX = 11;
constexpr UINT D3D11_BUFFEREX_SRV_FLAG_RAW = 0x1;
struct D3D11_BUFFER_SRV
{
    UINT firstElement;
    UINT numElements;
};
struct D3D11_BUFFEREX_SRV
{
    UINT firstElement;
    UINT numElements;
    UINT flags;
};
// viewDimension must be set to match the union member filled in, because nothing else marks which
// one is live. TEXTURE2DMS has no member: a multisampled non-array texture has no level or slice
// to choose.
struct D3D11_SHADER_RESOURCE_VIEW_DESC
{
    DXGI_FORMAT format;
    D3D11_SRV_DIMENSION viewDimension;
    union
    {
        D3D11_BUFFER_SRV buffer;
        D3D11_BUFFEREX_SRV bufferEx;
        D3D11_TEX_MIPS_SRV texture2D;
        D3D11_TEX_ARRAY_SRV texture2DArray;
        D3D11_TEX2DMS_ARRAY_SRV texture2DMSArray;
        D3D11_TEX_MIPS_SRV texture3D;
        D3D11_TEX_MIPS_SRV textureCube;
        D3D11_TEXCUBE_ARRAY_SRV textureCubeArray;
    };
};

using D3D11_RTV_DIMENSION = uint32_t;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE2D = 4;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE2DMS = 6;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7;
constexpr D3D11_RTV_DIMENSION D3D11_RTV_DIMENSION_TEXTURE3D = 8;
struct D3D11_TEX_MIP_SLICE
{
    UINT mipSlice;
};
struct D3D11_TEX_ARRAY_SLICE
{
    UINT mipSlice;
    UINT firstArraySlice;
    UINT arraySize;
};
struct D3D11_TEX_MS_ARRAY_SLICE
{
    UINT firstArraySlice;
    UINT arraySize;
};
// Slices are counted at the chosen level, where depth has already halved per step: a texture 32
// deep has 8 slices at mipSlice 2.
struct D3D11_TEX3D_SLICE
{
    UINT mipSlice;
    UINT firstWSlice;
    UINT wSize;
};
struct D3D11_RENDER_TARGET_VIEW_DESC
{
    DXGI_FORMAT format;
    D3D11_RTV_DIMENSION viewDimension;
    union
    {
        D3D11_TEX_MIP_SLICE texture2D;
        D3D11_TEX_ARRAY_SLICE texture2DArray;
        D3D11_TEX_MS_ARRAY_SLICE texture2DMSArray;
        D3D11_TEX3D_SLICE texture3D;
    };
};

using D3D11_DSV_DIMENSION = uint32_t;
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2D = 3;
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4;
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2DMS = 5;
constexpr D3D11_DSV_DIMENSION D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6;
struct D3D11_DEPTH_STENCIL_VIEW_DESC
{
    DXGI_FORMAT format;
    D3D11_DSV_DIMENSION viewDimension;
    UINT flags;
    union
    {
        D3D11_TEX_MIP_SLICE texture2D;
        D3D11_TEX_ARRAY_SLICE texture2DArray;
        D3D11_TEX_MS_ARRAY_SLICE texture2DMSArray;
    };
};

using D3D11_UAV_DIMENSION = uint32_t;
constexpr D3D11_UAV_DIMENSION D3D11_UAV_DIMENSION_BUFFER = 1;
// Buffer view flags: raw, append, counter.
constexpr UINT D3D11_BUFFER_UAV_FLAG_RAW = 0x1;
constexpr UINT D3D11_BUFFER_UAV_FLAG_APPEND = 0x2;
constexpr UINT D3D11_BUFFER_UAV_FLAG_COUNTER = 0x4;
struct D3D11_BUFFER_UAV
{
    UINT firstElement;
    UINT numElements;
    UINT flags;
};
constexpr D3D11_UAV_DIMENSION D3D11_UAV_DIMENSION_TEXTURE2D = 4;
constexpr D3D11_UAV_DIMENSION D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5;
constexpr D3D11_UAV_DIMENSION D3D11_UAV_DIMENSION_TEXTURE3D = 8;
struct D3D11_UNORDERED_ACCESS_VIEW_DESC
{
    DXGI_FORMAT format;
    D3D11_UAV_DIMENSION viewDimension;
    union
    {
        D3D11_BUFFER_UAV buffer;
        D3D11_TEX_MIP_SLICE texture2D;
        D3D11_TEX_ARRAY_SLICE texture2DArray;
        D3D11_TEX3D_SLICE texture3D;
    };
};

using D3D11_FILTER = uint32_t;
// The values are bit sums: the linear mip step adds 0x1 (0x14 to 0x15) and a comparison filter
// adds 0x80 (0x14 to 0x94).
constexpr D3D11_FILTER D3D11_FILTER_MIN_MAG_MIP_POINT = 0x0;
constexpr D3D11_FILTER D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14;
constexpr D3D11_FILTER D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15;
constexpr D3D11_FILTER D3D11_FILTER_ANISOTROPIC = 0x55;
constexpr D3D11_FILTER D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80;
constexpr D3D11_FILTER D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94;
constexpr D3D11_FILTER D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95;

using D3D11_TEXTURE_ADDRESS_MODE = uint32_t;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_WRAP = 1;
constexpr D3D11_TEXTURE_ADDRESS_MODE D3D11_TEXTURE_ADDRESS_CLAMP = 3;

// comparisonFunc takes effect with the comparison filters and maxAnisotropy with the anisotropic
// one.
struct D3D11_SAMPLER_DESC
{
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE addressU;
    D3D11_TEXTURE_ADDRESS_MODE addressV;
    D3D11_TEXTURE_ADDRESS_MODE addressW;
    float mipLODBias;
    UINT maxAnisotropy;
    D3D11_COMPARISON_FUNC comparisonFunc;
    float borderColor[4];
    float minLOD;
    float maxLOD;
};

// X receives return type, name and parenthesised parameters. A list holds only the interface's own
// methods, since inherited slots come from the base struct.
#define ID3D11TEXTURE2D_METHODS(X) X(void, GetDesc, (D3D11_TEXTURE2D_DESC * desc))
#define ID3D11TEXTURE3D_METHODS(X) X(void, GetDesc, (D3D11_TEXTURE3D_DESC * desc))
#define ID3D11VIEW_METHODS(X) X(void, GetResource, (ID3D11Resource * *resource))
#define ID3D11SHADERRESOURCEVIEW_METHODS(X) X(void, GetDesc, (D3D11_SHADER_RESOURCE_VIEW_DESC * desc))
#define ID3D11UNORDEREDACCESSVIEW_METHODS(X) X(void, GetDesc, (D3D11_UNORDERED_ACCESS_VIEW_DESC * desc))
#define ID3D11RENDERTARGETVIEW_METHODS(X) X(void, GetDesc, (D3D11_RENDER_TARGET_VIEW_DESC * desc))
#define ID3D11DEPTHSTENCILVIEW_METHODS(X) X(void, GetDesc, (D3D11_DEPTH_STENCIL_VIEW_DESC * desc))
#define ID3D11SAMPLERSTATE_METHODS(X) X(void, GetDesc, (D3D11_SAMPLER_DESC * desc))

// The destructor is protected so that nobody deletes through an interface pointer; lifetime ends
// through Release. It is not declared virtual, because a virtual destructor would add vtable
// entries and shift the slots behind it.
struct ID3D11Texture2D : ID3D11Resource
{
    ID3D11TEXTURE2D_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Texture2D() = default;
};
struct ID3D11Texture3D : ID3D11Resource
{
    ID3D11TEXTURE3D_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Texture3D() = default;
};
struct ID3D11View : ID3D11DeviceChild
{
    ID3D11VIEW_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11View() = default;
};
struct ID3D11ShaderResourceView : ID3D11View
{
    ID3D11SHADERRESOURCEVIEW_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11ShaderResourceView() = default;
};
struct ID3D11UnorderedAccessView : ID3D11View
{
    ID3D11UNORDEREDACCESSVIEW_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11UnorderedAccessView() = default;
};
struct ID3D11RenderTargetView : ID3D11View
{
    ID3D11RENDERTARGETVIEW_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11RenderTargetView() = default;
};
struct ID3D11DepthStencilView : ID3D11View
{
    ID3D11DEPTHSTENCILVIEW_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11DepthStencilView() = default;
};
struct ID3D11SamplerState : ID3D11DeviceChild
{
    ID3D11SAMPLERSTATE_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11SamplerState() = default;
};

// Passed to QueryInterface, for example to get from the ID3D11Resource of a view to its texture
// type; one wrong byte and the query finds nothing.
constexpr GUID IID_ID3D11Resource = {0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
constexpr GUID IID_ID3D11Texture2D = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
constexpr GUID IID_ID3D11Texture3D = {0x037e866e, 0xf56d, 0x4357, {0xa8, 0xaf, 0x9d, 0xab, 0xbe, 0x6e, 0x25, 0x0e}};

// Clears of a depth-stencil view.
constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

// Tiled resources (Direct3D 11.2): a texture made with the tiled flag has no
// memory of its own; its 64 KiB tiles are mapped onto tiles of a tile pool.
constexpr UINT D3D11_RESOURCE_MISC_TILE_POOL = 0x20000;
constexpr UINT D3D11_RESOURCE_MISC_TILED = 0x40000;
constexpr UINT D3D11_TILE_RANGE_NULL = 0x1;
constexpr UINT D3D11_TILE_RANGE_SKIP = 0x2;
constexpr UINT D3D11_TILE_RANGE_REUSE_SINGLE_TILE = 0x4;
constexpr UINT D3D11_TILE_MAPPING_NO_OVERWRITE = 0x1;
constexpr UINT D3D11_TILE_SIZE_IN_BYTES = 0x10000;

struct D3D11_PACKED_MIP_DESC
{
    uint8_t numStandardMips;
    uint8_t numPackedMips;
    UINT numTilesForPackedMips;
    UINT startTileIndexInOverallResource;
};
// Depends on the format, as a tile is always 65536 bytes: for a 2D texture of four-byte texels it
// is 128 x 128.
struct D3D11_TILE_SHAPE
{
    UINT widthInTexels;
    UINT heightInTexels;
    UINT depthInTexels;
};
struct D3D11_SUBRESOURCE_TILING
{
    UINT widthInTiles;
    uint16_t heightInTiles;
    uint16_t depthInTiles;
    UINT startTileIndexInOverallResource;
};
// x, y and z count tiles, not texels: with tiles 128 wide, texel 300 lies in tile x 2.
struct D3D11_TILED_RESOURCE_COORDINATE
{
    UINT x;
    UINT y;
    UINT z;
    UINT subresource;
};
// Without useBox, numTiles run on in tile order across rows. With it, numTiles must equal width *
// height * depth, such as 4 * 2 * 1 = 8.
struct D3D11_TILE_REGION_SIZE
{
    UINT numTiles;
    BOOL useBox;
    UINT width;
    uint16_t height;
    uint16_t depth;
};

// Stream output: one entry of the declaration that names which components
// of which output semantic go to which output buffer.
struct D3D11_SO_DECLARATION_ENTRY
{
    // A null semanticName writes nothing and leaves a gap of componentCount components in the
    // output.
    UINT stream;
    const char* semanticName;
    UINT semanticIndex;
    uint8_t startComponent;
    uint8_t componentCount;
    uint8_t outputSlot;
};
constexpr UINT D3D11_SO_NO_RASTERIZED_STREAM = 0xffffffff;
