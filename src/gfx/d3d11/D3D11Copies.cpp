/*
 * Copies between render surfaces and textures, and reads render targets and compute buffers back
 * into processor memory. A read-back takes the bound colour surface, resolves it if it is
 * multisampled, copies the wanted rectangle into a staging texture, then maps that and converts
 * its rows. Read and grab rectangles count y from the bottom, so they are flipped to Direct3D's
 * top-down rows on the way. A grab whose formats differ in element size is drawn with built-in
 * blit programs instead of copied. AsTexture2D and ResolveForRead hand out references that the
 * caller must release.
 */
#include "gfx/d3d11/D3D11Copies.h"

#include "core/log/LogMessage.h"
#include "gfx/d3d/DxgiFormatSizes.h"
#include "gfx/d3d/DxgiReadback.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11Formats.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

#include "BlitPixel.inc"
#include "BlitVertex.inc"

// Program kinds of the vertex and pixel stages, and the blob's format byte
// in front of the bytecode.
constexpr int32_t kVertexProgramKind = 16;
constexpr int32_t kPixelProgramKind = 18;

// The line is passed in so that the log shows where the caller failed, not this helper.
void LogCopyError(const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 1);
}

void LogCopyWarning(const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 0x200);
}

// The resource as a two-dimensional texture with a reference of its own, or null.
ID3D11Texture2D* AsTexture2D(ID3D11Resource* resource)
{
    if (!resource)
        return nullptr;
    D3D11_RESOURCE_DIMENSION dimension = 0;
    resource->GetType(&dimension);
    if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
        return nullptr;
    void* texture = nullptr;
    if (((resource->QueryInterface(IID_ID3D11Texture2D, &texture)) < 0))
        return nullptr;
    return static_cast<ID3D11Texture2D*>(texture);
}

// The colour surface the last target bind gave Direct3D, with its texture.
D3D11RenderSurface* BoundColorSurface()
{
    RenderSurface* color = GetActiveD3D11Color();
    if (!color || color->kind != kRenderSurfaceColor)
        return nullptr;
    // The kind test above is what makes this cast valid. A surface without a texture counts as no
    // surface at all.
    auto* surface = static_cast<D3D11RenderSurface*>(color);
    return surface->texture ? surface : nullptr;
}

D3D11DepthSurface* BoundDepthSurface()
{
    RenderSurface* depth = GetBoundD3D11Depth();
    // The placeholder stands in for the back buffer's depth and is exchanged for the current
    // surface before the kind test and the cast.
    if (depth && depth == GetBackBufferDepthPlaceholder())
        depth = GetCurrentD3D11BackBufferDepth();
    if (!depth || depth->kind != kRenderSurfaceDepth)
        return nullptr;
    auto* surface = static_cast<D3D11DepthSurface*>(depth);
    return surface->texture ? surface : nullptr;
}

bool IsSRGBFormat(DXGI_FORMAT format)
{
    return format == 29 || format == 91;
}

// Both records must exist with a resource, and of one typeless family.
bool CheckTextureCopy(const D3D11TextureRecord* source, const D3D11TextureRecord* destination, int32_t sourceId,
                      int32_t destinationId)
{
    char text[160];
    if (!source || !source->resource || !destination || !destination->resource)
    {
        std::snprintf(text, sizeof text, "Texture copy from %d to %d: %s has no texture", sourceId, destinationId,
                      !source || !source->resource ? "the source" : "the destination");
        LogCopyError(text, __LINE__);
        return false;
    }
    // A Direct3D copy accepts formats that differ only within one typeless family, so the families
    // are compared instead of the formats.
    const uint32_t from = GetDxgiTypelessFamily(source->format);
    const uint32_t to = GetDxgiTypelessFamily(destination->format);
    if (from != to)
    {
        std::snprintf(text, sizeof text,
                      "Texture copy from %d to %d: the formats are of different families (%u and %u)", sourceId,
                      destinationId, from, to);
        LogCopyError(text, __LINE__);
        return false;
    }
    return true;
}

// Makes a texture of one level, one element and one sample that the processor can read. It is
// sized to the rectangle to be read, so the copy lands at 0, 0. The caller releases it; null means
// the failure has been logged.
ID3D11Texture2D* CreateStagingTexture(int32_t width, int32_t height, DXGI_FORMAT format)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.width = UINT(width);
    desc.height = UINT(height);
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = format;
    desc.sampleDesc = {1, 0};
    desc.usage = D3D11_USAGE_STAGING;
    desc.cpuAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* texture = nullptr;
    const HRESULT result = GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture);
    if (((result) < 0))
    {
        char text[96];
        std::snprintf(text, sizeof text, "Read-back: could not make a staging texture (0x%08x)", unsigned(result));
        LogCopyError(text, __LINE__);
        return nullptr;
    }
    return texture;
}

// The sums are taken in 64 bits so that they cannot overflow. On a target 1920 wide, x 1900 with
// width 20 just fits and width 21 is refused. The vertical test also covers the flipped rectangle:
// if y + height is at most the texture height, the flipped top is not negative.
bool RectangleInside(int32_t x, int32_t y, int32_t width, int32_t height, const D3D11_TEXTURE2D_DESC& desc)
{
    if (x >= 0 && y >= 0 && width > 0 && height > 0 && int64_t(x) + width <= int64_t(desc.width) &&
        int64_t(y) + height <= int64_t(desc.height))
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "Read-back rectangle (%d, %d, %d x %d) lies outside the %u x %u render target", x,
                  y, width, height, desc.width, desc.height);
    LogCopyError(text, __LINE__);
    return false;
}

} // namespace

// Fills a free entry or replaces the oldest. The returned pointer leads into the cache, which owns
// the texture and view; a later Create may reuse the entry, so whoever keeps the texture longer
// needs a reference of its own.
D3D11TempTexture* D3D11TempTextureCache::Create(int32_t width, int32_t height, int32_t format, uint8_t srgbByte,
                                                uint32_t now)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    D3D11TempTexture* chosen = nullptr;
    // A width of 0 marks a free entry, which is why empty sizes are refused above.
    for (D3D11TempTexture& entry : m_Entries)
        if (entry.width == 0)
        {
            chosen = &entry;
            break;
        }
    if (!chosen)
    {
        chosen = &m_Entries[0];
        // Ages are compared instead of stamps, so a wrapped counter does no harm: with now at 5, a
        // stamp of 0xFFFFFFFE has age 7 and counts as older than a stamp of 3, whose age is 2.
        for (D3D11TempTexture& entry : m_Entries)
            if (now - entry.stamp > now - chosen->stamp)
                chosen = &entry;
    }
    // The entry is emptied before anything is created, so a failure below leaves no trace of the
    // released texture in it.
    SafeRelease(chosen->texture);
    SafeRelease(chosen->view);
    *chosen = {};

    const bool level10 = GetD3D11FeatureLevelIndex() >= kD3DLevelIndex10_0;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.width = UINT(width);
    desc.height = UINT(height);
    desc.mipLevels = 1;
    desc.arraySize = 1;
    // From level 10.0 up the texture takes the resource format and the view decides on sRGB. Below
    // that the texture takes the render texture format itself, and srgbByte has no effect on the
    // view.
    desc.format = level10 ? GetD3D11RenderTextureResourceFormat(format) : GetD3D11RenderTextureFormat(format, false);
    desc.sampleDesc = {1, 0};
    desc.usage = D3D11_USAGE_DEFAULT;
    desc.bindFlags = D3D11_BIND_SHADER_RESOURCE | (level10 ? 0 : D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* texture = nullptr;
    if (((GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture)) < 0))
        return nullptr;
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
    viewDesc.format = GetD3D11RenderTextureViewFormat(format, level10 && srgbByte);
    viewDesc.viewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.texture2D = {0, 1};
    ID3D11ShaderResourceView* view = nullptr;
    // The entry is filled in only once texture and view both exist, so here the texture has to be
    // released by hand.
    if (((GetD3D11Device()->CreateShaderResourceView(texture, &viewDesc, &view)) < 0))
    {
        texture->Release();
        return nullptr;
    }
    SetD3D11DebugName(texture, "TempTexture");
    SetD3D11DebugName(view, "TempTextureView");
    *chosen = {width, height, format, srgbByte, texture, view, now};
    return chosen;
}

void D3D11TempTextureCache::Clear()
{
    for (D3D11TempTexture& entry : m_Entries)
    {
        SafeRelease(entry.texture);
        SafeRelease(entry.view);
        entry = {};
    }
}

void D3D11GraphicsDevice::CopyRenderSurfaceContents(RenderSurface* source, RenderSurface* destination)
{
    if (!source || !destination)
        return;
    // The order of these tests matters: the format comparison casts both surfaces, which is valid
    // only after the kind test. Only the first difference found is reported.
    const char* differs = nullptr;
    if (source->kind != kRenderSurfaceColor || destination->kind != kRenderSurfaceColor)
        differs = "kind";
    else if (source->dimension != destination->dimension)
        differs = "dimension";
    else if (static_cast<D3D11RenderSurface*>(source)->format != static_cast<D3D11RenderSurface*>(destination)->format)
        differs = "format";
    else if (source->width != destination->width || source->height != destination->height)
        differs = "size";
    if (differs)
    {
        char text[96];
        std::snprintf(text, sizeof text, "Render surface copy refused: the surfaces differ in %s", differs);
        LogCopyWarning(text, __LINE__);
        return;
    }
    auto* from = static_cast<D3D11RenderSurface*>(source);
    auto* to = static_cast<D3D11RenderSurface*>(destination);
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context || !from->texture || !to->texture)
        return;
    // A plain copy needs both surfaces to be single-sampled; otherwise the samples are resolved
    // below.
    if (from->samples <= 1 && to->samples <= 1)
    {
        context->CopyResource(to->texture, from->texture);
        return;
    }
    // The resolve is given an explicit format, because the textures themselves may be typeless. It
    // writes subresource 0 alone.
    context->ResolveSubresource(to->texture, 0, from->texture, 0,
                                GetD3D11RenderTextureFormat(to->format, (to->flags & kD3D11SurfaceSRGB) != 0));
    // The resolve filled just the top level, so the lower ones are rebuilt if the surface keeps
    // automatic mips and has the view GenerateMips works through.
    if ((to->flags & kD3D11SurfaceMips) && (to->flags & kD3D11SurfaceAutoMips) && to->alternateView)
        context->GenerateMips(to->alternateView);
}

void D3D11GraphicsDevice::ResolveColorSurface(RenderSurface* color, RenderSurface* resolve)
{
    CopyRenderSurfaceContents(color, resolve);
}

void D3D11GraphicsDevice::CopyTexture(int32_t sourceId, int32_t destinationId)
{
    const D3D11TextureRecord* source = FindD3D11Texture(sourceId);
    const D3D11TextureRecord* destination = FindD3D11Texture(destinationId);
    if (!CheckTextureCopy(source, destination, sourceId, destinationId))
        return;
    // Copies the whole resource with all its mip levels and elements.
    GetD3D11Context()->CopyResource(destination->resource, source->resource);
}

void D3D11GraphicsDevice::CopyTextureElement(const TextureElementCopy& copy)
{
    const D3D11TextureRecord* source = FindD3D11Texture(copy.sourceId);
    const D3D11TextureRecord* destination = FindD3D11Texture(copy.destinationId);
    if (!CheckTextureCopy(source, destination, copy.sourceId, copy.destinationId))
        return;
    // Each side uses its own mip count, since Direct3D numbers subresources as mip + element * mip
    // count: mip 1 of element 2 is 11 in a texture with 5 levels but 7 in one with 3. The null box
    // copies the entire subresource.
    GetD3D11Context()->CopySubresourceRegion(
        destination->resource, D3D11Subresource(copy.destinationMip, copy.destinationElement, copy.destinationMipCount),
        0, 0, 0, source->resource, D3D11Subresource(copy.sourceMip, copy.sourceElement, copy.sourceMipCount), nullptr);
}

void D3D11GraphicsDevice::CopyTextureRegion(const TextureRegionCopy& copy)
{
    const D3D11TextureRecord* source = FindD3D11Texture(copy.sourceId);
    const D3D11TextureRecord* destination = FindD3D11Texture(copy.destinationId);
    if (!CheckTextureCopy(source, destination, copy.sourceId, copy.destinationId))
        return;
    // Negative values would turn into huge ones in the unsigned box below.
    if (copy.sourceX < 0 || copy.sourceY < 0 || copy.width <= 0 || copy.height <= 0 || copy.destinationX < 0 ||
        copy.destinationY < 0)
    {
        LogCopyError("Texture region copy with a negative or empty rectangle", __LINE__);
        return;
    }
    // The box excludes its right and bottom edges: x 16 with width 32 gives 16 to 48 and copies
    // columns 16 to 47. No flip takes place here, unlike in the read-backs; y is passed on as
    // given.
    const D3D11_BOX box = {UINT(copy.sourceX),         UINT(copy.sourceY), 0, UINT(copy.sourceX + copy.width),
                           UINT(copy.sourceY + copy.height), 1};
    GetD3D11Context()->CopySubresourceRegion(
        destination->resource, D3D11Subresource(copy.destinationMip, copy.destinationElement, copy.destinationMipCount),
        UINT(copy.destinationX), UINT(copy.destinationY), 0, source->resource,
        D3D11Subresource(copy.sourceMip, copy.sourceElement, copy.sourceMipCount), &box);
}

// The source is the depth surface currently bound, not the first argument. If it or the
// destination texture is missing, nothing is copied and nothing is logged.
void D3D11GraphicsDevice::CopyDepthToTexture(RenderSurface*, RenderSurface* destination)
{
    if (!destination)
        return;
    const D3D11TextureRecord* record = FindD3D11Texture(destination->textureId);
    const D3D11DepthSurface* depth = BoundDepthSurface();
    if (record && record->resource && depth)
        GetD3D11Context()->CopyResource(record->resource, depth->texture);
}

void D3D11GraphicsDevice::GenerateSurfaceMips(RenderSurface* color)
{
    if (color && color->kind == kRenderSurfaceColor)
        if (ID3D11ShaderResourceView* view = static_cast<D3D11RenderSurface*>(color)->alternateView)
            GetD3D11Context()->GenerateMips(view);
}

D3D11TempTexture* D3D11GraphicsDevice::GetTempTexture(int32_t width, int32_t height, int32_t format, bool srgb)
{
    return m_TempTextures.Get(width, height, format, srgb);
}

// Returns a single-sampled texture to read from, or null. Either way out adds a reference, so the
// caller releases the result without asking whether it is the bound texture or a temporary one.
ID3D11Texture2D* D3D11GraphicsDevice::ResolveForRead(ID3D11Texture2D* bound, const D3D11_TEXTURE2D_DESC& desc,
                                                     bool srgb)
{
    if (desc.sampleDesc.count <= 1)
    {
        bound->AddRef();
        return bound;
    }
    const D3D11RenderSurface* color = BoundColorSurface();
    D3D11TempTexture* temp = color ? GetTempTexture(int32_t(desc.width), int32_t(desc.height), color->format,
                                                    m_SRGBWriteApplied)
                                   : nullptr;
    if (!temp)
        return nullptr;
    // A multisampled texture cannot be copied by rectangle into a single-sampled staging texture,
    // so the whole target is resolved first.
    GetD3D11Context()->ResolveSubresource(temp->texture, 0, bound, 0, GetD3D11RenderTextureFormat(color->format, srgb));
    // The cache keeps its own reference; this one belongs to the caller and keeps the texture
    // alive even if its entry is replaced.
    temp->texture->AddRef();
    return temp->texture;
}

// Writes width * height * 4 bytes to destination, tightly packed. False means that nothing was
// written.
bool D3D11GraphicsDevice::ReadPixelsRGBA(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination)
{
    ApplySRGBWrite();
    const D3D11RenderSurface* color = BoundColorSurface();
    ID3D11Texture2D* bound = color ? AsTexture2D(color->texture) : nullptr;
    // The texture may have been found while destination is null, so its reference is given back on
    // this path too.
    if (!bound || !destination)
    {
        SafeRelease(bound);
        return false;
    }
    D3D11_TEXTURE2D_DESC desc;
    bound->GetDesc(&desc);
    const bool bgra = desc.format == 87 || desc.format == 90;
    const bool rgba = desc.format == 27 || desc.format == 28 || desc.format == 29;
    // A rectangle outside the target would make the copy a no-op and hand back
    // whatever the staging texture held.
    if ((!bgra && !rgba) || !RectangleInside(x, y, width, height, desc))
    {
        SafeRelease(bound);
        return false;
    }
    ID3D11Texture2D* source = ResolveForRead(bound, desc, m_SRGBWriteApplied);
    // The source holds a reference of its own, so this one can go at once, even when both are the
    // same texture.
    SafeRelease(bound);
    if (!source)
        return false;
    // One staging format serves each channel order, as the copy accepts any format of the same
    // family. The bgra flag goes on to the row conversion.
    ID3D11Texture2D* staging = CreateStagingTexture(width, height, bgra ? DXGI_FORMAT(87) : DXGI_FORMAT(28));
    bool done = false;
    if (staging)
    {
        const int32_t targetHeight = GetCurrentTargetHeight();
        // Turns the bottom-up y into top-down rows. With a target 720 high, y 100 and height 50
        // give rows 570 to 620.
        const D3D11_BOX box = {UINT(x), UINT(targetHeight - y - height), 0, UINT(x + width), UINT(targetHeight - y), 1};
        ID3D11DeviceContext* context = GetD3D11Context();
        context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        // Without a flag against waiting, this map blocks until the graphics processor has
        // finished the copy.
        if (((context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)) >= 0))
        {
            const ImageRef image(width, height, width * 4, kTexFormatR8G8B8A8, destination);
            // Mapped rows may be padded, so the source advances by rowPitch and not by width * 4.
            ConvertReadbackRows(image, width, height, 0, 0, static_cast<const uint8_t*>(mapped.data),
                                mapped.rowPitch, bgra, false);
            context->Unmap(staging, 0);
            done = true;
        }
    }
    SafeRelease(staging);
    SafeRelease(source);
    return done;
}

// Differs from ReadPixelsRGBA in accepting more formats, reading the bound cube face, and writing
// at an offset in the image.
bool D3D11GraphicsDevice::ReadPixelsToImage(const ImageRef& image, int32_t x, int32_t y, int32_t width,
                                            int32_t height, int32_t destinationX, int32_t destinationY)
{
    ApplySRGBWrite();
    const D3D11RenderSurface* color = BoundColorSurface();
    ID3D11Texture2D* bound = color ? AsTexture2D(color->texture) : nullptr;
    if (!bound)
        return false;
    D3D11_TEXTURE2D_DESC desc;
    bound->GetDesc(&desc);
    if (!RectangleInside(x, y, width, height, desc))
    {
        SafeRelease(bound);
        return false;
    }
    DXGI_FORMAT stagingFormat = 0;
    // Folds the variants of a format into the one the staging texture uses; 0 remains for formats
    // that cannot be read back.
    switch (desc.format)
    {
    case 1: case 2: stagingFormat = 2; break;
    case 9: case 10: stagingFormat = 10; break;
    case 27: case 28: case 29: stagingFormat = 28; break;
    case 87: case 90: case 91: stagingFormat = 87; break;
    default: break;
    }
    if (stagingFormat == 0)
    {
        SafeRelease(bound);
        return false;
    }
    // Here the texture's own format decides on sRGB, not the applied write state that
    // ReadPixelsRGBA passes.
    ID3D11Texture2D* source = ResolveForRead(bound, desc, IsSRGBFormat(desc.format));
    SafeRelease(bound);
    if (!source)
        return false;
    ID3D11Texture2D* staging = CreateStagingTexture(width, height, stagingFormat);
    bool done = false;
    if (staging)
    {
        const int32_t textureHeight = int32_t(desc.height);
        // The flip uses the texture's own height. In a texture 256 high, y 0 with height 64 reads
        // rows 192 to 256.
        const D3D11_BOX box = {UINT(x), UINT(textureHeight - y - height), 0, UINT(x + width), UINT(textureHeight - y),
                               1};
        // The clamp keeps an out-of-range face from selecting a subresource beyond the six cube
        // faces.
        const int32_t face = std::clamp(GetBoundD3D11Face(), 0, 5);
        ID3D11DeviceContext* context = GetD3D11Context();
        // A resolved copy has one subresource.
        const UINT subresource = source == color->texture ? UINT(face) * desc.mipLevels : 0;
        context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, subresource, &box);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (((context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)) >= 0))
        {
            ConvertReadbackRows(image, width, height, destinationX, destinationY,
                                static_cast<const uint8_t*>(mapped.data), mapped.rowPitch, stagingFormat == 87,
                                stagingFormat == 10);
            context->Unmap(staging, 0);
            done = true;
        }
    }
    SafeRelease(staging);
    SafeRelease(source);
    return done;
}

// Takes its arguments as pointer-sized integers: image carries the address of an ImageRef, and the
// rest are narrowed to 32 bits. A null image gives false.
bool D3D11GraphicsDevice::ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height)
{
    const auto* destination = reinterpret_cast<const ImageRef*>(image);
    return destination &&
           ReadPixelsToImage(*destination, int32_t(x), int32_t(y), int32_t(width), int32_t(height), 0, 0);
}

// Copies a rectangle of the bound colour target into the texture of colorSurface. A direct copy is
// tried for equal element sizes; otherwise the rectangle is drawn, with depthSurface serving as
// the depth target of that draw.
void D3D11GraphicsDevice::GrabIntoSurface(RenderSurface* colorSurface, RenderSurface* depthSurface, int32_t x, int32_t y,
                                          int32_t width, int32_t height)
{
    const D3D11RenderSurface* bound = BoundColorSurface();
    RenderSurface* current = nullptr;
    GetActiveColorSurface(current, 0);
    if (!colorSurface || !bound || !current)
        return;
    const D3D11TextureRecord* destination = FindD3D11Texture(colorSurface->textureId);
    if (!destination || !destination->resource)
        return;
    const bool srgb =
        GetD3D11FeatureLevelIndex() >= kD3DLevelIndex10_0 && (current->flags & kD3D11SurfaceSRGB) != 0;
    ApplySRGBWrite();
    ID3D11Texture2D* texture = AsTexture2D(bound->texture);
    if (!texture)
        return;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    // The description is all that was needed; the surface still holds the texture used below.
    texture->Release();
    const int32_t targetHeight = GetCurrentTargetHeight();
    // Tests the flipped rectangle: with a target 600 high, y 500 and height 200 put the top at
    // -100, which is refused.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t(x) + width > int64_t(desc.width) ||
        targetHeight - y - height < 0 || targetHeight - y > int32_t(desc.height))
    {
        LogCopyError("Grab into a texture: the rectangle lies outside the render target", __LINE__);
        return;
    }
    ID3D11Resource* source = bound->texture;
    ID3D11ShaderResourceView* sourceView = bound->shaderView;
    if (desc.sampleDesc.count > 1)
    {
        const int32_t format = current->kind == kRenderSurfaceColor ? static_cast<D3D11RenderSurface*>(current)->format
                                                                    : bound->format;
        D3D11TempTexture* temp = GetTempTexture(int32_t(desc.width), int32_t(desc.height), format, srgb);
        if (!temp)
            return;
        GetD3D11Context()->ResolveSubresource(temp->texture, 0, source, 0, GetD3D11RenderTextureFormat(format, srgb));
        // Texture and view are replaced together, because the copy below reads the first and the
        // blit the second.
        source = temp->texture;
        sourceView = temp->view;
    }
    if (FormatBitsPerPixel(DXGI_FORMAT(destination->format)) == FormatBitsPerPixel(desc.format))
    {
        const D3D11_BOX box = {UINT(x), UINT(targetHeight - y - height), 0, UINT(x + width), UINT(targetHeight - y),
                               1};
        GetD3D11Context()->CopySubresourceRegion(destination->resource, 0, 0, 0, 0, source, 0, &box);
        return;
    }

    // Element sizes differ: the rectangle is drawn into the destination.
    RectInt viewport = {};
    // The draw needs its own viewport, targets and no scissor, so the present ones are saved here
    // and put back after it.
    GetViewport(viewport);
    const bool scissor = IsScissorEnabled();
    RectInt scissorRect = {};
    GetScissorRect(scissorRect);
    RenderSurface* savedColor = nullptr;
    RenderSurface* savedDepth = nullptr;
    GetActiveColorSurface(savedColor, 0);
    GetActiveDepthSurface(savedDepth);
    DisableScissor();
    SetRenderTargets(colorSurface, depthSurface);
    SetViewport(RectInt{0, 0, colorSurface->width, colorSurface->height});
    const float W = float(desc.width);
    const float H = float(targetHeight);
    // Texture coordinates run top-down, so the bottom edge has the larger v. With H 600, y 150 and
    // height 300, the bottom is 450 / 600 = 0.75 and the top 150 / 600 = 0.25.
    BlitTexturedQuad(float(x) / W, float(targetHeight - y) / H, float(x + width) / W,
                     float(targetHeight - y - height) / H, sourceView);
    SetRenderTargets(savedColor, savedDepth);
    SetViewport(viewport);
    // The rectangle is set again only if scissoring was on; otherwise it stays disabled.
    if (scissor)
        SetScissorRect(scissorRect);
}

// Builds the two programs on first use and keeps them. A failure is remembered, so later blits
// give up at once instead of trying and logging again.
bool D3D11GraphicsDevice::MakeBlitPrograms()
{
    if (m_BlitProgramsFailed)
        return false;
    if (m_BlitPrograms[0] && m_BlitPrograms[1])
        return true;
    // The order is relied on elsewhere: BlitTexturedQuad takes index 0 as the vertex program and
    // index 1 as the pixel program.
    const struct
    {
        int32_t kind;
        const unsigned char* bytes;
        size_t size;
    } programs[2] = {{kVertexProgramKind, kBlitVertexProgram, sizeof kBlitVertexProgram},
                     {kPixelProgramKind, kBlitPixelProgram, sizeof kBlitPixelProgram}};
    for (int i = 0; i < 2; ++i)
    {
        // The program blob: a format byte of 0, then the bytecode.
        DynamicArray<uint8_t> blob(kD3D11GrowableCategory);
        blob.ResizeUninitialized(uint32_t(programs[i].size + 1));
        blob[0] = 0;
        std::memcpy(blob.data() + 1, programs[i].bytes, programs[i].size);
        DeviceProgram* made = CreateGpuProgram(programs[i].kind, blob.data(), int32_t(blob.size()));
        // A program object can exist without a shader, so both are checked.
        if (!made || !static_cast<D3D11GpuProgram*>(made)->GetShader())
        {
            LogCopyError(i == 0 ? "Direct3D 11: the built-in blit vertex program could not be made"
                                : "Direct3D 11: the built-in blit pixel program could not be made",
                         __LINE__);
            // The failed program is not in m_BlitPrograms yet and has to be deleted separately;
            // the next call then drops a vertex program made in the first round.
            DeleteGpuProgram(made);
            ReleaseBlitPrograms();
            m_BlitProgramsFailed = true;
            return false;
        }
        m_BlitPrograms[i] = made;
    }
    return true;
}

void D3D11GraphicsDevice::ReleaseBlitPrograms()
{
    for (DeviceProgram*& program : m_BlitPrograms)
    {
        DeleteGpuProgram(program);
        // The null lets MakeBlitPrograms see that the program must be built again.
        program = nullptr;
    }
}

// Draws view over the whole viewport, mapping left, bottom, right and top to the quad's edges.
// Does nothing if there is no context or the programs cannot be made.
void D3D11GraphicsDevice::BlitTexturedQuad(float left, float bottom, float right, float top,
                                           ID3D11ShaderResourceView* view)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context || !MakeBlitPrograms())
        return;
    BlendStateDescription blend = {};
    for (BlendStateDescription::Target& target : blend.targets)
    {
        target.writeMask = 0xF;
        target.sourceColor = 1;
        target.sourceAlpha = 1;
    }
    const DepthStateDescription depth = {0, 8, {0, 0}};
    const RasterStateDescription raster = {0, 0, 0.0f};
    SetBlendState(CreateBlendState(blend));
    SetDepthState(CreateDepthState(depth));
    SetRasterState(CreateRasterState(raster));

    // The remaining stages are null, so no other stage's program takes part in the draw.
    DeviceProgram* programs[kD3D11StageCount] = {m_BlitPrograms[0], m_BlitPrograms[1]};
    SetGpuPrograms(programs, nullptr, nullptr);
    // The vertex layout has to match the signature of the vertex program just set.
    SetCurrentInputSignature(static_cast<D3D11VertexProgram*>(m_BlitPrograms[0])->GetInputSignature());
    ID3D11SamplerState* sampler = m_TextureStore.GetBuiltinSampler(0);
    // View and sampler go straight to the context behind the texture store's back, which is why
    // its caches are reset at the end.
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetSamplers(0, 1, &sampler);

    const uint32_t channels = 1u << 0 | 1u << 3;
    ImmediateBegin(kPrimitiveQuads, &channels);
    // Each row holds x, y, u, v; positions run from 0 to 1, with y 0 at the bottom edge.
    const float corners[4][4] = {
        {0.0f, 0.0f, left, bottom}, {0.0f, 1.0f, left, top}, {1.0f, 1.0f, right, top}, {1.0f, 0.0f, right, bottom}};
    for (const float* corner : corners)
    {
        // The coordinate comes first, since in immediate mode the vertex call completes the vertex
        // with the values set before it.
        ImmediateTexCoord(corner[2], corner[3], 0.0f);
        ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    ImmediateEnd();

    // The slot is the store's again: the next draw binds its textures anew.
    ID3D11ShaderResourceView* none = nullptr;
    // Unbinding also matters to GrabIntoSurface, which next makes the source's surface a render
    // target again; Direct3D does not allow a resource to be shader input and target at once.
    context->PSSetShaderResources(0, 1, &none);
    m_BoundTextures[0][kProgramStageFragment][0] = -1;
    m_BoundTextures[1][kProgramStageFragment][0] = -1;
    m_TextureStore.ResetBindingCaches();
}

// Returns the number of bytes copied, which is either size or 0. Reading fewer bytes than the
// buffer holds is allowed and yields its beginning.
int32_t D3D11GraphicsDevice::GetComputeBufferBytes(int32_t handle, void* destination, int32_t size)
{
    const D3D11ComputeBufferRecord* record = m_TextureStore.FindComputeBuffer(handle);
    if (!record || !record->buffer || !destination || size <= 0)
        return 0;
    D3D11_BUFFER_DESC desc;
    record->buffer->GetDesc(&desc);
    if (uint32_t(size) > desc.byteWidth)
    {
        char text[128];
        std::snprintf(text, sizeof text, "Compute buffer read of %d bytes refused: the buffer holds %u", size,
                      desc.byteWidth);
        LogCopyError(text, __LINE__);
        return 0;
    }
    // The description is reused so that the byte width matches, as CopyResource demands. Bind and
    // misc flags are cleared because a staging buffer cannot be bound to the pipeline.
    desc.usage = D3D11_USAGE_STAGING;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.miscFlags = 0;
    ID3D11Buffer* staging = nullptr;
    if (((GetD3D11Device()->CreateBuffer(&desc, nullptr, &staging)) < 0))
    {
        LogCopyError("Compute buffer read: could not make a staging buffer", __LINE__);
        return 0;
    }
    ID3D11DeviceContext* context = GetD3D11Context();
    context->CopyResource(staging, record->buffer);
    int32_t copied = 0;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Waits for the copy to finish, so the caller stalls until the graphics processor has caught
    // up. If the map fails, copied stays 0 and destination is untouched.
    if (((context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)) >= 0))
    {
        std::memcpy(destination, mapped.data, size_t(size));
        context->Unmap(staging, 0);
        copied = size;
    }
    staging->Release();
    return copied;
}
