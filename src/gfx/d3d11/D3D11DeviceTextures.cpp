/*
 * Forwards the device's texture uploads and render-surface calls to the texture store and the
 * surface functions. Uploads and deletions first unbind the texture id everywhere, so no slot
 * holds on to a resource that is about to be replaced or released. Render surfaces are made in two
 * steps, a proxy object and then its Direct3D objects, and their kind decides each cast. The last
 * two functions connect the surface code to the device's unbinding through a hook and must be used
 * as a pair around the device's life.
 */
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"

// The device's texture and render-surface operations: the texture store
// and the surface functions do the work.

void D3D11GraphicsDevice::UploadTexture2D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    UnbindTextureEverywhere(textureId);
    m_TextureStore.UploadTexture2D(textureId, 2, pixels, p.width, p.height, p.format, p.mipCount, 0,
                                   int32_t(p.uploadFlags), p.colorSpace);
}

void D3D11GraphicsDevice::UploadTexture3D(int32_t textureId, const TextureUploadParameters& p, const uint8_t* pixels)
{
    UnbindTextureEverywhere(textureId);
    m_TextureStore.UploadTexture3D(textureId, pixels, p.width, p.height, p.depth, p.format, p.mipCount, 0);
}

void D3D11GraphicsDevice::UploadTexture2DArray(int32_t textureId, const TextureUploadParameters& p,
                                               const uint8_t* pixels)
{
    UnbindTextureEverywhere(textureId);
    // Slices follow each other with their whole mip chains.
    const int32_t stride = CalculateMipLevelsByteSize(p.width, p.height, p.format, p.mipCount);
    // The depth field serves as the slice count here. With 4x4 slices of four-byte pixels and 3
    // mips, the stride is 64 + 16 + 4 = 84 bytes, so slice 2 starts at byte 168.
    m_TextureStore.UploadTexture2DArray(textureId, pixels, stride, p.width, p.height, p.depth, p.format, p.mipCount, 0,
                                        p.colorSpace);
}

void D3D11GraphicsDevice::UploadCubemap(int32_t textureId, const uint8_t* pixels, int32_t, int32_t faceBytes,
                                        int32_t width, int32_t format, int32_t mipCount, uint32_t, int32_t colorSpace)
{
    UnbindTextureEverywhere(textureId);
    m_TextureStore.UploadTextureCube(textureId, pixels, faceBytes, width, format, mipCount, 0, colorSpace);
}

void D3D11GraphicsDevice::UploadCubemapArray(int32_t textureId, const uint8_t* pixels, int32_t faceBytes,
                                             int32_t faceSize, int32_t cubeCount, int32_t format, int32_t mipCount,
                                             int32_t, int32_t colorSpace)
{
    UnbindTextureEverywhere(textureId);
    m_TextureStore.UploadTextureCubeArray(textureId, pixels, faceBytes, faceSize, cubeCount, format, mipCount, 0,
                                          colorSpace);
}

void D3D11GraphicsDevice::DeleteTexture(int32_t textureId)
{
    // A bound view keeps its resource alive in Direct3D, so the bindings go before the store lets
    // go of the texture.
    UnbindTextureEverywhere(textureId);
    m_TextureStore.DeleteTexture(textureId);
}

// A kind other than color is sized as a depth surface, so callers must pass one of the two.
int32_t D3D11GraphicsDevice::GetRenderSurfaceSize(int32_t kind)
{
    return kind == kRenderSurfaceColor ? int32_t(sizeof(D3D11RenderSurface)) : int32_t(sizeof(D3D11DepthSurface));
}

// The proxy must be freed through DeleteRenderSurface, which uses the same memory category and
// casts back to the type made here.
RenderSurface* D3D11GraphicsDevice::CreateRenderSurfaceProxy(bool color)
{
    if (color)
        return NewTagged<D3D11RenderSurface>(kGraphicsDeviceCategory);
    return NewTagged<D3D11DepthSurface>(kGraphicsDeviceCategory);
}

void D3D11GraphicsDevice::DeleteRenderSurface(RenderSurface* surface)
{
    if (!surface)
        return;
    if (surface->kind == kRenderSurfaceColor)
        DeleteTagged(static_cast<D3D11RenderSurface*>(surface), kGraphicsDeviceCategory);
    else
        DeleteTagged(static_cast<D3D11DepthSurface*>(surface), kGraphicsDeviceCategory);
}

// Fills in a proxy made earlier. A null or depth surface is refused before the cast, which would
// otherwise treat it as the wrong type.
bool D3D11GraphicsDevice::CreateColorSurface(RenderSurface* surface, int32_t format)
{
    if (!surface || surface->kind != kRenderSurfaceColor)
        return false;
    return CreateD3D11ColorSurface(*static_cast<D3D11RenderSurface*>(surface), surface->dimension, format,
                                   m_TextureStore);
}

bool D3D11GraphicsDevice::CreateDepthSurface(RenderSurface* surface, int32_t depthFormat)
{
    if (!surface || surface->kind != kRenderSurfaceDepth)
        return false;
    return CreateD3D11DepthSurface(*static_cast<D3D11DepthSurface*>(surface), surface->dimension, depthFormat, true);
}

void D3D11GraphicsDevice::DestroySurfaceResources(RenderSurface* surface)
{
    if (!surface)
        return;
    // A texture id of 0 means there is nothing to unbind. The unbinding needs the id, so it runs
    // before the surface's objects are released.
    if (surface->textureId != 0)
        UnbindTextureEverywhere(surface->textureId);
    ReleaseD3D11SurfaceObjects(*surface, m_TextureStore);
}

// The hook keeps a plain pointer to the device, passed back as data because a lambda without
// captures is what converts to a function pointer. The device must therefore outlive the hook.
void InstallD3D11TargetHooks(D3D11GraphicsDevice& device)
{
    ResetD3D11RenderTargets();
    SetD3D11UnbindTextureHook(
        [](int32_t textureId, void* data) { static_cast<D3D11GraphicsDevice*>(data)->UnbindTextureEverywhere(textureId); },
        &device);
}

void RemoveD3D11TargetHooks()
{
    // Clearing the hook first means the reset that follows cannot call back into the device.
    SetD3D11UnbindTextureHook(nullptr, nullptr);
    ResetD3D11RenderTargets();
}
