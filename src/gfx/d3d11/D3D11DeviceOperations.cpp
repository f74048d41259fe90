/*
 * Carries out target clears, in-place texture updates, random-write slots, outside and sparse
 * textures, and debug names for the device. Most methods are thin: they find a record by texture
 * id, or cast a surface by its kind, and pass the work to the texture store, the target functions
 * or the immediate context. Sampler changes, outside textures and sparse textures first unbind the
 * id everywhere, while region updates write into the existing resource and leave its bindings in
 * place. Clear and UpdateTextureRegion hold most of the logic of their own, namely the depth
 * reversal and the checks of size and pitch.
 */
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/DxgiFormatSizes.h"
#include "gfx/d3d11/D3D11Buffers.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"

// The clear of the bound targets, the texture operations that only unbind and
// hand over, the outside textures and the debug names.

void D3D11GraphicsDevice::Clear(uint32_t flags, const Color& color, float depth, int32_t stencil)
{
    // This comes before the views are read, so the clear works on whatever binding it leaves.
    ApplySRGBWrite();
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context)
        return;
    ID3D11RenderTargetView* const* views = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    // Slots below count may be empty, hence the null test in the loop. The view clears ignore
    // viewport and scissor and fill the whole view.
    const int32_t count = GetBoundD3D11Views(views, depthView);
    if (flags & kClearColor)
    {
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        for (int32_t i = 0; i < count; ++i)
            if (views[i])
                context->ClearRenderTargetView(views[i], rgba);
    }
    UINT depthFlags = 0;
    if (flags & kClearDepth)
        depthFlags |= D3D11_CLEAR_DEPTH;
    if (flags & kClearStencil)
        depthFlags |= D3D11_CLEAR_STENCIL;
    if (depthFlags != 0 && depthView)
    {
        // Callers pass depth in the usual sense, with 1 as far. On a reversed device a clear to
        // 1.0 writes 0.0, and 0.25 writes 0.75. The stencil value keeps its low 8 bits, so -1
        // becomes 255.
        const float value = GetGraphicsCaps().usesReversedDepth ? 1.0f - depth : depth;
        context->ClearDepthStencilView(depthView, depthFlags, value, uint8_t(stencil));
    }
}

// The kind is tested before each cast because static_cast checks nothing at run time. A surface of
// the wrong kind reaches the target code as null, though the base class still gets the pointer as
// given.
void D3D11GraphicsDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth)
{
    GraphicsDevice::SetBackBufferSurfaces(color, depth);
    SetCurrentD3D11BackBufferSurfaces(
        color && color->kind == kRenderSurfaceColor ? static_cast<D3D11RenderSurface*>(color) : nullptr,
        depth && depth->kind == kRenderSurfaceDepth ? static_cast<D3D11DepthSurface*>(depth) : nullptr);
}

void D3D11GraphicsDevice::SetTextureSampler(int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap,
                                            int32_t anisotropy, float mipBias, bool hasMipMaps, int32_t colorSpace,
                                            int32_t extra)
{
    // Unbinding comes first, so that no slot still holds the texture while the store changes its
    // settings.
    UnbindTextureEverywhere(textureId);
    m_TextureStore.SetSamplerParams(textureId, dimension, filter, wrap, anisotropy, mipBias, hasMipMaps, colorSpace,
                                    extra);
}

// Writes from the top-left corner: x and y are passed as 0, in the places where
// UpdateTextureRegion passes its own offsets.
void D3D11GraphicsDevice::UploadTextureSubImage2D(int32_t textureId, const TextureUploadParameters& p,
                                                  const uint8_t* pixels)
{
    // A region update leaves the bindings alone: the texture keeps its
    // resource and views.
    m_TextureStore.UpdateTexture2DRegion(textureId, pixels, 0, 0, 0, p.width, p.height, p.format, 0);
}

// Takes one of two ways. A record with an engine format goes through the texture store; one with a
// negative engine format is written straight into its Direct3D resource, with the row layout
// worked out here.
void D3D11GraphicsDevice::UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data)
{
    // New bytes, in the texture's own format, for a rectangle of its top
    // level; the bindings stay.
    ID3D11DeviceContext* context = GetD3D11Context();
    const D3D11TextureRecord* record = FindD3D11Texture(update.textureId);
    if (!context || !record || !record->resource || !data)
        return;
    // An uploaded texture takes the bytes in its engine format, converted
    // as its uploads are; the store refuses a rectangle outside the level.
    if (record->engineFormat >= 0)
    {
        const TextureFormat format = TextureFormat(record->engineFormat);
        // A width or height of zero or less makes this 0, which the next test refuses along with
        // data that is too short. In a format of four bytes per pixel, a 16x16 region needs 1024
        // bytes, so 1000 are refused and nothing is written.
        const int64_t needed = update.width > 0 && update.height > 0
                                   ? int64_t(CalculateImageByteSize(update.width, update.height, format))
                                   : 0;
        if (needed <= 0 || int64_t(update.dataSize) < needed)
        {
            LogMessage(FormatString("Direct3D 11: %u bytes cannot fill the region %dx%d of texture %d",
                                    update.dataSize, update.width, update.height, update.textureId)
                           .c_str(),
                       0, __FILE__, __LINE__, 1);
            return;
        }
        m_TextureStore.UpdateTexture2DRegion(update.textureId, data, 0, update.x, update.y, update.width,
                                             update.height, format, 0);
        return;
    }
    D3D11_TEXTURE2D_DESC desc = {};
    const bool texture = GetD3D11Texture2DDesc(record->resource, desc);
    // Formats in these two ranges are counted in blocks of 4x4 pixels, the others in single
    // pixels.
    const bool blocks = (desc.format >= 70 && desc.format <= 84) || (desc.format >= 94 && desc.format <= 99);
    const int64_t rows = blocks ? (int64_t(update.height) + 3) / 4 : update.height;
    // A block has 16 pixels, so its bytes are bits per pixel * 16 / 8, or twice the bits. At 4
    // bits per pixel, a region 10 wide spans (10 + 3) / 4 = 3 blocks of 8 bytes, 24 in all. At 32
    // bits without blocks, the same width takes 40 bytes.
    const int64_t rowBytes = blocks ? (int64_t(update.width) + 3) / 4 * FormatBitsPerPixel(desc.format) * 2
                                    : int64_t(update.width) * FormatBitsPerPixel(desc.format) / 8;
    // The caller gives no pitch, so it is derived from the total size, which allows evenly padded
    // rows: 1024 bytes over 4 rows give 256, enough for 60 pixels of 4 bytes (240).
    const int64_t pitch = rows > 0 ? int64_t(update.dataSize) / rows : 0;
    // The sums are made in 64 bits, so a huge offset cannot wrap round and pass. Once they pass,
    // the 32-bit sums in the box below stay within the texture. A rowBytes of 0 means no usable
    // pixel size and is refused too.
    if (!texture || update.x < 0 || update.y < 0 || update.width <= 0 || update.height <= 0 ||
        int64_t(update.x) + update.width > int64_t(desc.width) ||
        int64_t(update.y) + update.height > int64_t(desc.height) || rowBytes == 0 || pitch < rowBytes)
    {
        LogMessage(FormatString("Direct3D 11: the region %d,%d %dx%d of %u bytes does not fit texture %d",
                                update.x, update.y, update.width, update.height, update.dataSize, update.textureId)
                       .c_str(),
                   0, __FILE__, __LINE__, 1);
        return;
    }
    // Right, bottom and back are exclusive: x = 8 with width 16 gives 8 to 24, and a 2D texture
    // has the depth range 0 to 1.
    const D3D11_BOX box = {UINT(update.x), UINT(update.y), 0, UINT(update.x + update.width),
                           UINT(update.y + update.height), 1};
    context->UpdateSubresource(record->resource, 0, &box, data, UINT(pitch), 0);
}

// Handle 0 empties a slot, and with no slot in use there is nothing to undo, so the rebind is
// skipped. Otherwise the targets must be bound again, since Direct3D 11 sets render targets and
// the output stage's random-write views in one call.
void D3D11GraphicsDevice::SetRandomWriteTarget(int32_t index, int32_t bufferHandle)
{
    // The slots reach the API with the next bind of the targets, made here.
    if (bufferHandle == 0 && !HasD3D11RandomWriteTargets())
        return;
    SetRandomWriteBuffer(index, bufferHandle);
    RebindD3D11RenderTargets(m_TextureStore);
}

int32_t D3D11GraphicsDevice::GetActiveCubeFace()
{
    return GetBoundD3D11Face();
}

// The pointer is borrowed: no reference is added, so a caller that keeps it must add its own. An
// unknown id gives null.
void* D3D11GraphicsDevice::GetNativeTexturePointer(int32_t textureId)
{
    const D3D11TextureRecord* record = FindD3D11Texture(textureId);
    return record ? record->resource : nullptr;
}

// The native pointer must be a shader resource view, not a texture; the cast from void* cannot
// check that.
void D3D11GraphicsDevice::RegisterExternalTexture(int32_t textureId, void* native, int32_t)
{
    // The record wraps the caller's view without a reference of its own, so
    // such an id is let go with UnregisterExternalTexture, which forgets it.
    UnbindTextureEverywhere(textureId);
    m_TextureStore.SetExternalTexture(textureId, static_cast<ID3D11ShaderResourceView*>(native));
}

void D3D11GraphicsDevice::UnregisterExternalTexture(int32_t textureId)
{
    UnbindTextureEverywhere(textureId);
    m_TextureStore.ForgetTexture(textureId);
}

void D3D11GraphicsDevice::CreateSparseTexture(int32_t textureId, int32_t width, int32_t height, int32_t format,
                                              int32_t mipCount, int32_t colorSpace, int32_t* tileWidth,
                                              int32_t* tileHeight)
{
    // The tile size is known once the store has made the texture, and either out pointer may be
    // null.
    UnbindTextureEverywhere(textureId);
    const D3D11TileSize size =
        m_TextureStore.CreateSparseTexture(textureId, width, height, TextureFormat(format), mipCount, colorSpace);
    if (tileWidth)
        *tileWidth = size.width;
    if (tileHeight)
        *tileHeight = size.height;
}

// Unlike a region update, a tile update unbinds the texture before writing.
void D3D11GraphicsDevice::UpdateSparseTile(int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip,
                                           const uint8_t* data, int32_t byteSize, int32_t rowPitch)
{
    UnbindTextureEverywhere(textureId);
    m_TextureStore.UpdateSparseTexturePage(textureId, tileX, tileY, mip, data, byteSize, rowPitch);
}

// ---- debug names ----

void D3D11GraphicsDevice::SetTextureName(int32_t textureId, const char* name)
{
    // The name sits on the Direct3D resource itself, so a resource made later for the same id
    // starts without it.
    if (const D3D11TextureRecord* record = FindD3D11Texture(textureId))
        SetD3D11DebugName(record->resource, name);
}

void D3D11GraphicsDevice::SetBufferName(DeviceBuffer* buffer, const char* name)
{
    if (buffer)
        SetD3D11DebugName(static_cast<D3D11Buffer*>(buffer)->GetBuffer(), name);
}

void D3D11GraphicsDevice::SetSurfaceName(RenderSurface* surface, const char* name)
{
    if (!surface)
        return;
    // The kind decides the cast, as the texture member belongs to the derived types; a surface of
    // another kind is left unnamed.
    if (surface->kind == kRenderSurfaceColor)
        SetD3D11DebugName(static_cast<D3D11RenderSurface*>(surface)->texture, name);
    else if (surface->kind == kRenderSurfaceDepth)
        SetD3D11DebugName(static_cast<D3D11DepthSurface*>(surface)->texture, name);
}

void D3D11GraphicsDevice::SetProgramName(DeviceProgram* program, const char* name)
{
    if (program)
        SetD3D11DebugName(static_cast<D3D11GpuProgram*>(program)->GetShader(), name);
}
