#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/d3d/D3D11Resources.h"

#include <cstdint>

class D3D11TextureStore;

// Surface flags this back end reads.
constexpr uint32_t kD3D11SurfaceMips = 0x2;
constexpr uint32_t kD3D11SurfaceSRGB = 0x4;
constexpr uint32_t kD3D11SurfaceShadow = 0x8;
constexpr uint32_t kD3D11SurfaceRandomWrite = 0x10;
constexpr uint32_t kD3D11SurfaceNoDepthView = 0x20;
constexpr uint32_t kD3D11SurfaceAutoMips = 0x80;
constexpr uint32_t kD3D11SurfaceVr = 0x400;

constexpr MemoryCategory kD3D11ViewListCategory = MemoryCategory(68);

// One render-target view of a colour surface under its key:
// ((slice & 0xFFFF) << 8) | (mip << 4) | (8 for the linear view) | face.
struct D3D11RenderTargetViewEntry
{
    uint32_t key;
    ID3D11RenderTargetView* view;
};
constexpr uint32_t kD3D11AllSlices = 0xFFFF;
constexpr uint32_t kD3D11LinearViewKey = 0x8;
inline uint32_t D3D11RenderTargetViewKey(uint32_t face, uint32_t mip, uint32_t slice, bool linear)
{
    return ((slice & 0xFFFF) << 8) | ((mip & 0xF) << 4) | (linear ? kD3D11LinearViewKey : 0) | (face & 0x7);
}

// The colour surface record of this back end.
struct D3D11RenderSurface : RenderSurface
{
    D3D11RenderSurface() : RenderSurface()
    {
        samples = 1;
        dimension = 2;
        kind = kRenderSurfaceColor;
    }
    ID3D11Resource* texture = nullptr;
    ID3D11ShaderResourceView* shaderView = nullptr;
    // The view in the other colour space, through which mips are generated.
    ID3D11ShaderResourceView* alternateView = nullptr;
    ID3D11UnorderedAccessView* randomWriteView = nullptr;
    DynamicArray<D3D11RenderTargetViewEntry> views{kD3D11ViewListCategory};
    // Engine render-texture format.
    int32_t format = 0;
};

// The depth surface record of this back end.
struct D3D11DepthSurface : RenderSurface
{
    D3D11DepthSurface() : RenderSurface()
    {
        samples = 1;
        dimension = 2;
        kind = kRenderSurfaceDepth;
    }
    ID3D11Resource* texture = nullptr;
    ID3D11ShaderResourceView* shaderView = nullptr;
    ID3D11DepthStencilView* depthStencilView = nullptr;
    // 0 none, 1 16-bit, 2 24-bit (32-bit float from level 10.0) with stencil.
    int32_t depthKind = 0;
};

// The view of a key, or null.
ID3D11RenderTargetView* FindD3D11RenderTargetView(const D3D11RenderSurface& surface, uint32_t key);

// The sample count the device makes for a format: halved while above 1 and
// the device reports no quality level for it.
int32_t GetSupportedSampleCount(int32_t samples, DXGI_FORMAT format);
// The surface's texture (a volume for dimension 3); null after a log line.
ID3D11Resource* CreateD3D11SurfaceTexture(RenderSurface& surface, int32_t depthOrSlices, int32_t mipCount,
                                          DXGI_FORMAT format, UINT bindFlags);

// Colour surfaces: false when the format is not supported or an object
// could not be made (the surface then holds none).
bool CreateD3D11ColorSurface(D3D11RenderSurface& surface, int32_t dimension, int32_t format, D3D11TextureStore& store);
bool CreateD3D11ColorSurfaceObjects(D3D11RenderSurface& surface, D3D11TextureStore& store);
bool CreateD3D11RenderTargetViews(D3D11RenderSurface& surface, int32_t mipCount);

// Depth surfaces: false after a log line when the texture could not be
// made; failed views stay null.
bool CreateD3D11DepthSurface(D3D11DepthSurface& surface, int32_t dimension, int32_t depthKind, bool registerTexture);
bool CreateD3D11DepthSurfaceObjects(D3D11DepthSurface& surface, bool registerTexture, bool noView);

// Releases a record's Direct3D objects (and a colour record's views) and
// clears them; nothing else of the record changes.
void ReleaseD3D11ColorObjects(D3D11RenderSurface& surface);
void ReleaseD3D11DepthObjects(D3D11DepthSurface& surface);
// Releases the surface's objects; the store forgets its texture id.
void ReleaseD3D11SurfaceObjects(RenderSurface& surface, D3D11TextureStore& store);
// Registers the surface's objects under its texture id with references of
// the record's own.
void RegisterD3D11SurfaceTexture(RenderSurface& surface, D3D11TextureStore& store);

// Copies a record as it is (no references are added): a colour destination
// takes the source's fields, its view list entry by entry and its format; a
// depth destination the whole record. Both must be of the same kind.
void CopyRenderSurface(RenderSurface& destination, const RenderSurface& source);
// The same, with a back-buffer placeholder source replaced by the current
// window surface of its kind.
void CopyD3D11RenderSurfaceDesc(RenderSurface& destination, const RenderSurface& source);

// The window's colour and depth surfaces before the swap chain exists: marked
// as back-buffer placeholders, with no Direct3D objects. Null on a failed
// allocation.
void CreateBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth);
void DestroyBackBufferPlaceholders(RenderSurface*& color, RenderSurface*& depth);
// True when the size changed.
bool SetBackBufferPlaceholderSize(int32_t width, int32_t height);
void SetCurrentD3D11BackBufferSurfaces(D3D11RenderSurface* color, D3D11DepthSurface* depth);
D3D11RenderSurface* GetBackBufferColorPlaceholder();
D3D11DepthSurface* GetBackBufferDepthPlaceholder();
D3D11RenderSurface* GetCurrentD3D11BackBufferColor();
D3D11DepthSurface* GetCurrentD3D11BackBufferDepth();
