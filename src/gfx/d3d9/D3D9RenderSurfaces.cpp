/*
 * Creates, binds, copies and reads back the Direct3D 9 surfaces behind the engine's render-surface
 * records. A record holds a texture, a surface or both, each with its own reference, and
 * destroying it first moves a bound record off the device. Binding goes through BindRenderTargets,
 * which resolves the engine's records to those with real surfaces and remembers the result in
 * m_Targets. The back buffer is represented by placeholder records without Direct3D objects, kept
 * in step with the current back-buffer records. Read-back copies the target into system memory,
 * locks a rectangle there and converts it row by row, turning the top-first rows into the engine's
 * bottom-first order.
 */
#include "gfx/d3d9/D3D9RenderSurfaces.h"

#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/textures/DisplayManager.h"
#include "images/HalfConversion.h"
#include "images/Image.h"
#include "images/ImageTables.h"

#include <algorithm>
#include <cstring>

namespace
{

void Log(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

// Render-texture formats 0..22: colour, depth, high range, shadow map, the
// 16-bit ones, the default, 10-bit, default high range, wide, float and
// integer targets. Depth and shadow-map records keep their depth in a depth
// texture; their colour surface (when they need one) is a float target.
constexpr D3DFORMAT kRenderTextureFormats[kRenderTextureFormatCount] = {
    D3DFMT_A8R8G8B8,      D3DFMT_R32F,    D3DFMT_A16B16G16R16F, D3DFMT_R32F,    D3DFMT_R5G6B5,
    D3DFMT_A4R4G4B4,      D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8,     D3DFMT_A2R10G10B10,
    D3DFMT_A16B16G16R16F, 36 /* A16B16G16R16 */, D3DFMT_A32B32G32R32F, D3DFMT_G32R32F, D3DFMT_G16R16F,
    D3DFMT_R32F,          D3DFMT_R16F,    D3DFMT_L8,            D3DFMT_UNKNOWN, D3DFMT_UNKNOWN,
    D3DFMT_UNKNOWN,       D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN,      34 /* G16R16 */,
};

// Clears the pointer as well as releasing, so a second call on the same field does nothing.
void ReleaseObject(void*& object)
{
    if (object)
        static_cast<IUnknown*>(object)->Release();
    object = nullptr;
}

// An unchecked downcast: the record must have been allocated as a D3D9RenderSurface, with the size
// GetRenderSurfaceSize reports. Null stays null.
D3D9RenderSurface* AsRecord(RenderSurface* record)
{
    return static_cast<D3D9RenderSurface*>(record);
}

// The three 5- or 6-bit channels of a 16-bit pixel, in their top bits.
void Expand565(uint16_t value, uint8_t& r, uint8_t& g, uint8_t& b)
{
    // The low bits are left at zero, not filled by repetition, so full white 0xffff becomes 248,
    // 252, 248 and not 255 three times.
    r = uint8_t(((value >> 11) & 0x1f) << 3);
    g = uint8_t(((value >> 5) & 0x3f) << 2);
    b = uint8_t((value & 0x1f) << 3);
}

void Expand1555(uint16_t value, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    r = uint8_t(((value >> 10) & 0x1f) << 3);
    g = uint8_t(((value >> 5) & 0x1f) << 3);
    b = uint8_t((value & 0x1f) << 3);
    // The single alpha bit is placed in the top bit like the colours, so a set bit reads as 128.
    a = (value & 0x8000) ? 0x80 : 0;
}

// Writes one pixel in memory order and touches three bytes for R8G8B8, four otherwise. The last
// branch takes every remaining format as R, G, B, A, so callers check IsByteOutput first.
void WriteBytes(uint8_t* out, TextureFormat format, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (format == kTexFormatR8G8B8)
    {
        out[0] = r;
        out[1] = g;
        out[2] = b;
    }
    else if (format == kTexFormatA8R8G8B8)
    {
        out[0] = a;
        out[1] = r;
        out[2] = g;
        out[3] = b;
    }
    else
    {
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
    }
}

bool IsByteOutput(TextureFormat format)
{
    return format == kTexFormatR8G8B8 || format == kTexFormatR8G8B8A8 || format == kTexFormatA8R8G8B8;
}

} // namespace

D3DFORMAT GetD3D9RenderTextureFormat(RenderTextureFormat format)
{
    // A format outside the table is answered with D3DFMT_UNKNOWN, the same value the table holds
    // for formats without a Direct3D 9 counterpart.
    return format >= 0 && format < kRenderTextureFormatCount ? kRenderTextureFormats[format] : D3DFMT_UNKNOWN;
}

// Finds the highest sample count the adapter accepts for this format, at or below the request. A
// request for 8 tries 8, 7, 6 and so on down to 2 and settles for no multisampling when all are
// refused; requests above 16 start at 16.
D3DMULTISAMPLE_TYPE FindSupportedSampleType(int32_t samples, D3DFORMAT format)
{
    IDirect3D9* d3d = GetD3D9Object();
    if (samples <= 1 || !d3d)
        return D3DMULTISAMPLE_NONE;
    const DisplayManager* display = GetDisplayManager();
    // Support can differ between windowed and full-screen use, so the check is asked for the
    // present mode. Without a display manager windowed is assumed.
    const BOOL windowed = display && display->IsFullScreen() ? 0 : 1;
    const D3D9Api& api = GetD3D9Api();
    // The loop stops above 1 because the enumeration's value 1 is the non-maskable type and not a
    // count of one sample.
    for (int32_t n = std::min(samples, 16); n > 1; --n)
        if (Succeeded(d3d->CheckDeviceMultiSampleType(api.adapter, api.deviceType, format, windowed,
                                                      D3DMULTISAMPLE_TYPE(n), nullptr)))
            return D3DMULTISAMPLE_TYPE(n);
    return D3DMULTISAMPLE_NONE;
}

void ConvertFloatsToHalf(int32_t count, const float* floats, uint16_t* halves)
{
    // The tables have to be set up before FloatToHalf is used. Doing it here spares callers that
    // duty, also when they convert one pixel at a time.
    InitImageTables();
    for (int32_t i = 0; i < count; ++i)
        halves[i] = FloatToHalf(floats[i]);
}

// Converts one row of a locked surface into an image format. A pair without a conversion returns
// false before anything is written, and the answer depends on the formats alone, so the first row
// of a rectangle decides for all of them. Pixels go through memcpy because neither pointer has to
// be aligned for the wider types.
bool ConvertD3D9ReadbackRow(const uint8_t* source, D3DFORMAT surfaceFormat, uint8_t* destination,
                            TextureFormat outputFormat, int32_t width)
{
    const int32_t outBytes = GetTextureFormatBytesPerPixel(outputFormat);
    switch (surfaceFormat)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        if (!IsByteOutput(outputFormat))
            return false;
        // Memory order B, G, R, A; one loop per output, as this is the
        // common read of a whole screen.
        if (outputFormat == kTexFormatR8G8B8A8)
            for (int32_t i = 0; i < width; ++i, source += 4, destination += 4)
            {
                uint32_t bgra;
                std::memcpy(&bgra, source, 4);
                // Green and alpha already sit in the right bytes, so red and blue are exchanged
                // around them. Bytes 11 22 33 44 (B, G, R, A) load as 0x44332211 on a
                // little-endian machine, become 0x44112233, and are stored as 33 22 11 44, which
                // is R, G, B, A.
                const uint32_t rgba = (bgra & 0xff00ff00u) | ((bgra >> 16) & 0xffu) | ((bgra & 0xffu) << 16);
                std::memcpy(destination, &rgba, 4);
            }
        else if (outputFormat == kTexFormatA8R8G8B8)
            for (int32_t i = 0; i < width; ++i, source += 4, destination += 4)
            {
                uint32_t bgra;
                std::memcpy(&bgra, source, 4);
                // A, R, G, B is the exact reverse of the source order, so one byte swap does it:
                // 0x44332211 becomes 0x11223344, stored as 44 33 22 11.
                const uint32_t argb = __builtin_bswap32(bgra);
                std::memcpy(destination, &argb, 4);
            }
        else
            for (int32_t i = 0; i < width; ++i, source += 4, destination += outBytes)
                WriteBytes(destination, outputFormat, source[2], source[1], source[0], source[3]);
        return true;
    case D3DFMT_R5G6B5:
        if (!IsByteOutput(outputFormat))
            return false;
        for (int32_t i = 0; i < width; ++i, source += 2, destination += outBytes)
        {
            uint16_t value;
            std::memcpy(&value, source, 2);
            uint8_t r, g, b;
            Expand565(value, r, g, b);
            // The source has no alpha, so the pixel is written as opaque.
            WriteBytes(destination, outputFormat, r, g, b, 0xff);
        }
        return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        if (!IsByteOutput(outputFormat))
            return false;
        for (int32_t i = 0; i < width; ++i, source += 2, destination += outBytes)
        {
            uint16_t value;
            std::memcpy(&value, source, 2);
            uint8_t r, g, b, a;
            Expand1555(value, r, g, b, a);
            WriteBytes(destination, outputFormat, r, g, b, a);
        }
        return true;
    case D3DFMT_A16B16G16R16F:
        // Memory order R, G, B, A halves.
        if (outputFormat == kTexFormatR16G16B16A16F)
        {
            // Both sides hold four halves in the same order, eight bytes per pixel, so the row is
            // copied as it is.
            std::memcpy(destination, source, size_t(width) * 8);
            return true;
        }
        if (outputFormat != kTexFormatA32R32G32B32F && outputFormat != kTexFormatR32G32B32A32F)
            return false;
        // Widening the halves needs the conversion tables, which the plain copy above does not.
        InitImageTables();
        for (int32_t i = 0; i < width; ++i, source += 8, destination += 16)
        {
            uint16_t halves[4];
            std::memcpy(halves, source, 8);
            const float rgba[4] = {HalfToFloat(halves[0]), HalfToFloat(halves[1]), HalfToFloat(halves[2]),
                                   HalfToFloat(halves[3])};
            // The same four values with alpha moved to the front, for the output format that
            // stores it first.
            const float argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
            std::memcpy(destination, outputFormat == kTexFormatA32R32G32B32F ? argb : rgba, 16);
        }
        return true;
    case D3DFMT_A32B32G32R32F:
        if (outputFormat == kTexFormatR32G32B32A32F)
        {
            // Sixteen bytes per pixel in the same channel order on both sides, so no conversion is
            // needed.
            std::memcpy(destination, source, size_t(width) * 16);
            return true;
        }
        if (outputFormat == kTexFormatR16G16B16A16F)
        {
            float rgba[4];
            for (int32_t i = 0; i < width; ++i, source += 16, destination += 8)
            {
                std::memcpy(rgba, source, 16);
                uint16_t halves[4];
                ConvertFloatsToHalf(4, rgba, halves);
                std::memcpy(destination, halves, 8);
            }
            return true;
        }
        if (outputFormat != kTexFormatA32R32G32B32F)
            return false;
        for (int32_t i = 0; i < width; ++i, source += 16, destination += 16)
        {
            float rgba[4];
            std::memcpy(rgba, source, 16);
            const float argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
            std::memcpy(destination, argb, 16);
        }
        return true;
    default:
        return false;
    }
}

// Records and creation.

int32_t D3D9GraphicsDevice::GetRenderSurfaceSize(int32_t)
{
    // The size is the same for every argument, since one record type serves colour and depth.
    return int32_t(sizeof(D3D9RenderSurface));
}

bool D3D9GraphicsDevice::CreateColorSurface(RenderSurface* surface, int32_t format)
{
    if (!surface || surface->kind != kRenderSurfaceColor)
        return false;
    D3D9RenderSurface& record = *AsRecord(surface);
    // The format is stored before it is checked, so a refused record still shows what was asked
    // for.
    record.engineFormat = format;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The range test comes first because the format then indexes the capability array.
    if (format < 0 || format >= kRenderTextureFormatCount || !caps.renderTextureFormatSupported[format])
    {
        Log(FormatString("Render-texture format %d is not supported by this Direct3D 9 device.", format), __LINE__);
        return false;
    }
    return CreateColourSurfaceObjects(record);
}

bool D3D9GraphicsDevice::CreateDepthSurface(RenderSurface* surface, int32_t depthFormat)
{
    if (!surface || surface->kind != kRenderSurfaceDepth)
        return false;
    D3D9RenderSurface& record = *AsRecord(surface);
    record.engineFormat = depthFormat;
    return CreateDepthSurfaceObjects(record);
}

// Takes one of two paths. A record with a texture id but no texture yet gets a render texture, and
// for a 2D one its top level as the surface. Any other record gets a separate render target:
// either it has no texture at all, or its texture exists and a possibly multisampled surface is
// wanted beside it. Without a device, or when creation fails, the result is false.
bool D3D9GraphicsDevice::CreateColourSurfaceObjects(D3D9RenderSurface& record)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device)
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const D3DFORMAT format = GetD3D9RenderTextureFormat(record.engineFormat);
    // Direct3D refuses a zero extent, so an unset or negative size is raised to one pixel.
    const UINT width = UINT(std::max(record.width, 1));
    const UINT height = UINT(std::max(record.height, 1));
    if (record.textureId != 0 && !record.texture)
    {
        DWORD usage = D3DUSAGE_RENDERTARGET;
        UINT levels = 1;
        // Depth formats stay at one level. For the others, automatic generation keeps a single
        // visible level and lets the driver fill the rest, while manual mips need the whole chain
        // allocated so that each level can be bound.
        if ((record.flags & kD3D9SurfaceHasMips) && !IsDepthRenderTextureFormat(record.engineFormat))
        {
            if (record.flags & kD3D9SurfaceAutoMips)
                usage |= D3DUSAGE_AUTOGENMIPMAP;
            else
                levels = UINT(CalculateMipCount(record.width, record.height, 1));
        }
        HRESULT result = D3D_OK;
        if (record.dimension == kTexDim2D)
        {
            result = device->CreateTexture(width, height, levels, usage, format, D3DPOOL_DEFAULT, &record.texture,
                                           nullptr);
            if (Succeeded(result))
            {
                // GetSurfaceLevel hands out a reference of its own, so the record now owns one on
                // the texture and one on the level, and destruction releases both. A cube texture
                // gets no surface here, because BindRenderTargets fetches the wanted face at each
                // bind.
                IDirect3DSurface9* level = nullptr;
                static_cast<IDirect3DTexture9*>(record.texture)->GetSurfaceLevel(0, &level);
                record.surface = level;
            }
        }
        else if (record.dimension == kTexDimCube)
            result = device->CreateCubeTexture(width, levels, usage, format, D3DPOOL_DEFAULT, &record.texture, nullptr);
        else
        {
            Log(FormatString("A Direct3D 9 render texture cannot have dimension %d.", record.dimension), __LINE__);
            return false;
        }
        if (!Succeeded(result))
        {
            Log(FormatString("Creating a %d x %d Direct3D 9 render texture failed (%s).", record.width, record.height,
                             D3D9ErrorText(result)),
                __LINE__);
            record.texture = nullptr;
            return false;
        }
    }
    else
    {
        // A target of its own: a record without a texture, or one whose
        // texture exists and wants a (multisampled) surface to render into.
        D3DFORMAT targetFormat = format;
        D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE;
        // A pass that needs no colour still has to have a target. The NULL format is used where
        // the device offers it, and an ordinary 32-bit target stands in elsewhere.
        if (record.flags & kD3D9SurfaceNoColour)
            targetFormat = caps.direct3D9.flags[kD3D9HasNullRenderTarget] ? kD3D9FormatNULL : D3DFMT_A8R8G8B8;
        else
            samples = FindSupportedSampleType(record.samples, format);
        void* surface = nullptr;
        const HRESULT result =
            device->CreateRenderTarget(width, height, targetFormat, samples, 0, 0, &surface, nullptr);
        if (!Succeeded(result))
        {
            Log(FormatString("Creating a %d x %d Direct3D 9 render target failed (%s).", record.width, record.height,
                             D3D9ErrorText(result)),
                __LINE__);
            return false;
        }
        record.surface = surface;
        record.format = targetFormat;
        if (record.textureId != 0)
            RegisterD3D9NativeTexture(record.textureId, record.texture);
        return true;
    }
    record.format = format;
    RegisterD3D9NativeTexture(record.textureId, record.texture);
    return true;
}

bool D3D9GraphicsDevice::CreateDepthSurfaceObjects(D3D9RenderSurface& record)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device)
        return false;
    GraphicsCaps& caps = GetGraphicsCaps();
    const UINT width = UINT(std::max(record.width, 1));
    const UINT height = UINT(std::max(record.height, 1));
    // A texture id means the depth must be readable in shaders, so it becomes a depth texture. An
    // explicit 16-bit request is honoured first, then INTZ is preferred over DF16.
    if (record.textureId != 0)
    {
        D3DFORMAT format = D3DFMT_UNKNOWN;
        if (record.flags & kD3D9SurfaceDepth16)
            format = D3DFMT_D16;
        else if (D3D9Flag(caps, kD3D9HasINTZ))
            format = kD3D9FormatINTZ;
        else if (D3D9Flag(caps, kD3D9HasDF16))
            format = kD3D9FormatDF16;
        const HRESULT result = device->CreateTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, format,
                                                     D3DPOOL_DEFAULT, &record.texture, nullptr);
        if (!Succeeded(result))
        {
            Log(FormatString("Creating a %d x %d Direct3D 9 depth texture failed (%s).", record.width, record.height,
                             D3D9ErrorText(result)),
                __LINE__);
            record.texture = nullptr;
            return false;
        }
        // As with colour textures, the level carries its own reference, which the record keeps for
        // binding.
        IDirect3DSurface9* level = nullptr;
        static_cast<IDirect3DTexture9*>(record.texture)->GetSurfaceLevel(0, &level);
        record.surface = level;
        record.format = format;
        RegisterD3D9NativeTexture(record.textureId, record.texture);
        return true;
    }
    // No depth was asked for, which counts as success. The record keeps a null surface, and
    // BindRenderTargets then unbinds depth.
    if (record.engineFormat == kDepthFormatNone)
        return true;
    const D3DFORMAT format = record.engineFormat == kDepthFormat16 ? D3DFMT_D16 : D3DFMT_D24S8;
    // The argument before the output pointer turns discarding on, so the contents need not survive
    // once another depth surface is bound. The sample type is looked up for the depth format
    // itself.
    const HRESULT result = device->CreateDepthStencilSurface(
        width, height, format, FindSupportedSampleType(record.samples, format), 0, 1, &record.surface, nullptr);
    if (!Succeeded(result))
    {
        Log(FormatString("Creating a %d x %d Direct3D 9 depth surface failed (%s).", record.width, record.height,
                         D3D9ErrorText(result)),
            __LINE__);
        record.surface = nullptr;
        return false;
    }
    record.format = format;
    return true;
}

// Takes the record out of use before its references go. The order matters: while the device still
// has the surface bound, the placeholders must be bound first and the objects released last.
void D3D9GraphicsDevice::DestroyRenderSurfaceObjects(D3D9RenderSurface& record)
{
    // A record may have been copied byte for byte, as CopyRenderSurfaceDesc does, so the address
    // alone is not enough. A copy counts as the same when texture id, back-buffer mark, kind and
    // surface all agree.
    const auto sameAs = [&record](const D3D9RenderSurface* current) {
        return current && (current == &record ||
                           (current->textureId == record.textureId && current->backBuffer == record.backBuffer &&
                            current->kind == record.kind && current->surface == record.surface));
    };
    if (sameAs(m_CurrentColour) || sameAs(m_CurrentDepth))
        m_CurrentColour = m_CurrentDepth = nullptr;

    // This compares addresses with the remembered binding, which holds the records passed in by
    // the engine and placeholders in place of real back-buffer records.
    bool bound = m_Targets.depth == &record;
    for (int32_t i = 0; i < m_Targets.colourCount; ++i)
        bound = bound || m_Targets.colours[i] == &record;
    if (bound)
    {
        Log("A bound Direct3D 9 render target is being destroyed; the back buffer is bound in its place.", __LINE__);
        RenderSurface* colour = m_PlaceholderColour;
        BindRenderTargets(1, &colour, m_PlaceholderDepth, 0, -1, false);
    }
    ReleaseObject(record.surface);
    ReleaseObject(record.texture);
}

void D3D9GraphicsDevice::DestroySurfaceResources(RenderSurface* surface)
{
    if (!surface)
        return;
    D3D9RenderSurface& record = *AsRecord(surface);
    // The Direct3D objects go first; the texture id is dropped afterwards, and just for records
    // that have one.
    DestroyRenderSurfaceObjects(record);
    if (record.textureId != 0)
        ForgetNativeTexture(record.textureId);
}

// Adds one reference to each object the record holds, the counterpart of the one release each that
// DestroyRenderSurfaceObjects makes. A plain copy of a record adds none by itself.
void D3D9GraphicsDevice::AddRefRenderSurface(RenderSurface* surface)
{
    if (!surface)
        return;
    D3D9RenderSurface& record = *AsRecord(surface);
    if (record.texture)
        static_cast<IUnknown*>(record.texture)->AddRef();
    if (record.surface)
        static_cast<IUnknown*>(record.surface)->AddRef();
}

// Back-buffer placeholders.

void D3D9GraphicsDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth)
{
    // The base class call comes first, because the placeholders are then read back from it.
    GraphicsDevice::SetBackBufferSurfaces(color, depth);
    RenderSurface* placeholderColour = nullptr;
    RenderSurface* placeholderDepth = nullptr;
    GraphicsDevice::GetBackBufferColorSurface(placeholderColour);
    GraphicsDevice::GetBackBufferDepthSurface(placeholderDepth);
    m_PlaceholderColour = AsRecord(placeholderColour);
    m_PlaceholderDepth = AsRecord(placeholderDepth);
    // A record that is not the placeholder itself is a real back buffer and becomes the current
    // one. Null or the placeholder leaves the current record alone.
    if (color && color != placeholderColour)
        m_CurrentColour = AsRecord(color);
    if (depth && depth != placeholderDepth)
        m_CurrentDepth = AsRecord(depth);
    SyncBackBufferPlaceholders();
}

void D3D9GraphicsDevice::SyncBackBufferPlaceholders()
{
    const auto sync = [](D3D9RenderSurface* placeholder, const D3D9RenderSurface* current, uint8_t kind) {
        if (!placeholder)
            return;
        // Without a current record the old size and format are kept, while the ownership fields
        // below are reset in either case.
        if (current)
        {
            placeholder->width = current->width;
            placeholder->height = current->height;
            placeholder->format = current->format;
            placeholder->engineFormat = current->engineFormat;
        }
        // The placeholder never owns Direct3D objects: binding it binds the
        // current record's.
        placeholder->texture = nullptr;
        placeholder->surface = nullptr;
        placeholder->textureId = 0;
        placeholder->samples = 1;
        placeholder->dimension = kTexDim2D;
        placeholder->kind = kind;
        placeholder->backBuffer = 1;
    };
    sync(m_PlaceholderColour, m_CurrentColour, kRenderSurfaceColor);
    sync(m_PlaceholderDepth, m_CurrentDepth, kRenderSurfaceDepth);
}

// Describes the real record behind a placeholder where there is one, and the given record
// otherwise.
void D3D9GraphicsDevice::CopyRenderSurfaceDesc(RenderSurface& out, const RenderSurface& record)
{
    const D3D9RenderSurface* source = Resolve(const_cast<RenderSurface*>(&record));
    if (!source)
        source = AsRecord(const_cast<RenderSurface*>(&record));
    // The destination must have room for a whole D3D9RenderSurface, although its type is the base.
    // The object pointers are copied without adding references, so the copy owns nothing until
    // AddRefRenderSurface is called.
    std::memcpy(static_cast<void*>(&out), source, sizeof(D3D9RenderSurface));
}

// Binding.

RenderSurface* D3D9GraphicsDevice::GetBoundColourTarget(int32_t index) const
{
    return index >= 0 && index < m_Targets.colourCount ? m_Targets.colours[index] : nullptr;
}

void D3D9GraphicsDevice::SetActiveSurfaces(D3D9RenderSurface* colour, D3D9RenderSurface* depth)
{
    m_ActiveColor = colour;
    m_ActiveDepth = depth;
}

// Takes a texture off every sampler, since Direct3D 9 does not allow a surface to be sampled and
// drawn to at the same time. Setting the cached unit to -1 keeps a later bind of the same texture
// from being mistaken for a repeat.
void D3D9GraphicsDevice::UnbindTextureEverywhere(int32_t textureId)
{
    if (textureId == 0)
        return;
    IDirect3DDevice9* device = GetD3D9Device();
    for (int32_t unit = 0; unit < 36; ++unit)
    {
        if (m_State.textures[unit] != textureId)
            continue;
        // Vertex samplers follow the 32 pixel ones in the state block.
        const DWORD stage = unit < 32 ? DWORD(unit) : DWORD(D3DVERTEXTEXTURESAMPLER0 + (unit - 32));
        if (device)
            device->SetTexture(stage, nullptr);
        m_State.textures[unit] = -1;
    }
}

// Binds up to kMaxRenderTargets colour targets and one depth target, and returns true if it went
// through with the bind, false if everything matched the remembered one. A failed call to Direct3D
// is logged but does not change the result. The caller's records are remembered and their resolved
// forms are sent.
bool D3D9GraphicsDevice::BindRenderTargets(int32_t count, RenderSurface* const* colours, RenderSurface* depth,
                                           int32_t mip, int32_t face, bool force)
{
    count = std::clamp(count, 0, kMaxRenderTargets);
    // The comparison is made on the engine's records, not on Direct3D surfaces. A caller that
    // needs the device calls repeated for equal records passes force.
    if (!force && count == m_Targets.colourCount && depth == m_Targets.depth && mip == m_Targets.mip &&
        face == m_Targets.face && std::equal(colours, colours + count, m_Targets.colours))
        return false;
    // Back-buffer binds are left out of the statistics.
    if (IsFrameStatsEnabled() && count > 0 && colours[0] && !colours[0]->backBuffer)
        ++m_RenderTargetChanges;

    IDirect3DDevice9* device = GetD3D9Device();
    // Placeholders hold no surface, so each record is first turned into the one that does.
    D3D9RenderSurface* resolved[kMaxRenderTargets] = {};
    for (int32_t i = 0; i < count; ++i)
        resolved[i] = Resolve(colours[i]);
    D3D9RenderSurface* resolvedDepth = Resolve(depth);

    if (device)
    {
        // Slots the new setup no longer uses would otherwise stay bound. Going from three targets
        // to one clears slots 1 and 2.
        for (int32_t i = count; i < m_Targets.colourCount; ++i)
            device->SetRenderTarget(DWORD(i), nullptr);
        for (int32_t i = 0; i < count; ++i)
        {
            D3D9RenderSurface* record = resolved[i];
            if (!record)
            {
                device->SetRenderTarget(DWORD(i), nullptr);
                continue;
            }
            // Done before the bind, so the texture is off the samplers by the time it becomes a
            // target.
            UnbindTextureEverywhere(record->textureId);
            IDirect3DSurface9* obtained = nullptr;
            void* surface = record->surface;
            if (record->texture && record->dimension == kTexDimCube)
            {
                // A face of -1, the value for no particular face, is clamped to 0, and anything
                // above 5 to the last face.
                const D3DCUBEMAP_FACES cubeFace = D3DCUBEMAP_FACES(std::clamp(face, 0, 5));
                static_cast<IDirect3DCubeTexture9*>(record->texture)->GetCubeMapSurface(cubeFace, UINT(mip), &obtained);
                surface = obtained;
            }
            else if (record->texture && mip != 0)
            {
                static_cast<IDirect3DTexture9*>(record->texture)->GetSurfaceLevel(UINT(mip), &obtained);
                surface = obtained;
            }
            if (!surface)
                Log(FormatString("Direct3D 9 colour target %d has no surface to bind.", i), __LINE__);
            else
            {
                const HRESULT result = device->SetRenderTarget(DWORD(i), surface);
                if (!Succeeded(result))
                    Log(FormatString("Binding Direct3D 9 colour target %d failed (%s).", i, D3D9ErrorText(result)),
                        __LINE__);
            }
            // The device holds its own reference to a bound target, so the one obtained for this
            // call is given back.
            if (obtained)
                obtained->Release();
        }
        D3D9Api& api = GetD3D9Api();
        if (resolvedDepth && resolvedDepth->surface)
        {
            UnbindTextureEverywhere(resolvedDepth->textureId);
            const HRESULT result = device->SetDepthStencilSurface(resolvedDepth->surface);
            if (!Succeeded(result))
                Log(FormatString("Binding the Direct3D 9 depth target failed (%s).", D3D9ErrorText(result)), __LINE__);
            api.depthBound = true;
            // The format is asked of the surface itself and published with the bound flag in the
            // shared D3D9Api record.
            D3DSURFACE_DESC desc = {};
            static_cast<IDirect3DSurface9*>(resolvedDepth->surface)->GetDesc(&desc);
            api.boundDepthFormat = desc.format;
        }
        else
        {
            device->SetDepthStencilSurface(nullptr);
            api.depthBound = false;
            api.boundDepthFormat = D3DFMT_UNKNOWN;
        }
    }

    m_Targets.colourCount = count;
    // The whole array is cleared first, so no record beyond the new count lingers for a later
    // comparison or for the destruction check.
    std::fill(std::begin(m_Targets.colours), std::end(m_Targets.colours), nullptr);
    std::copy(colours, colours + count, m_Targets.colours);
    m_Targets.depth = depth;
    m_Targets.mip = mip;
    m_Targets.face = face;
    // A real back-buffer record becomes the current one, and the binding
    // remembers the placeholders instead.
    if (count > 0 && colours[0] && colours[0]->backBuffer && colours[0] != m_PlaceholderColour)
    {
        m_CurrentColour = AsRecord(colours[0]);
        m_Targets.colours[0] = m_PlaceholderColour;
        if (depth && depth != m_PlaceholderDepth)
        {
            m_CurrentDepth = AsRecord(depth);
            m_Targets.depth = m_PlaceholderDepth;
        }
        SyncBackBufferPlaceholders();
    }
    // The active surfaces are the resolved records, whereas m_Targets may name placeholders for
    // the same bind.
    SetActiveSurfaces(count > 0 ? resolved[0] : nullptr, resolvedDepth);
    return true;
}

void D3D9GraphicsDevice::SetRenderTargets(RenderSurface* color, RenderSurface* depth)
{
    RenderTargetSetup targets = {};
    targets.colors[0] = color;
    targets.depth = depth;
    targets.colorCount = 1;
    // The rest of the setup is zero from the initialiser: mip level 0 and no forced bind.
    targets.cubeFace = -1;
    SetRenderTargetsDesc(targets);
}

void D3D9GraphicsDevice::SetRenderTargetsDesc(const RenderTargetSetup& targets)
{
    RenderSurface* colours[kMaxRenderTargets] = {};
    // The count is clamped before the copy so that it cannot run past the local array.
    const int32_t count = std::clamp(targets.colorCount, 0, kMaxRenderTargets);
    std::copy(targets.colors, targets.colors + count, colours);
    if (BindRenderTargets(count, colours, targets.depth, targets.mipLevel, targets.cubeFace,
                          (targets.flags & kD3D9ForceTargetBind) != 0))
        // The colour write mask depends on the target: the next blend state
        // is applied afresh.
        m_State.blendState = nullptr;
    // Runs even when the bind was skipped; it sends nothing if the outcome is unchanged.
    ApplySRGBWriteForTargets();
}

// Works out whether linear-to-sRGB conversion on write may be on, from the request and the bound
// targets. It is forbidden when no target carries the sRGB flag and the first is not the back
// buffer. With a request of 1, an sRGB texture or the back buffer gives 1, and a plain off-screen
// target gives 0.
void D3D9GraphicsDevice::ApplySRGBWriteForTargets()
{
    bool anySRGB = false;
    for (int32_t i = 0; i < m_Targets.colourCount; ++i)
    {
        const D3D9RenderSurface* record = Resolve(m_Targets.colours[i]);
        anySRGB = anySRGB || (record && (record->flags & kD3D9SurfaceSRGB));
    }
    const RenderSurface* first = GetBoundColourTarget(0);
    const bool firstIsBackBuffer = first && first->backBuffer;
    m_State.srgbWriteForbidden = !anySRGB && !firstIsBackBuffer ? 1 : 0;
    const int32_t applied = m_State.srgbWriteRequested == 1 && !m_State.srgbWriteForbidden ? 1 : 0;
    if (applied == m_State.srgbWriteApplied)
        return;
    m_State.srgbWriteApplied = applied;
    if (IDirect3DDevice9* device = GetD3D9Device())
        device->SetRenderState(D3DRS_SRGBWRITEENABLE, DWORD(applied));
}

void D3D9GraphicsDevice::SetSRGBWrite(bool value)
{
    // The request is stored apart from what is applied, so it survives a switch to a plain target
    // and takes effect again on return to an sRGB one.
    m_State.srgbWriteRequested = value ? 1 : 0;
    ApplySRGBWriteForTargets();
}

void D3D9GraphicsDevice::GetActiveColorSurface(RenderSurface*& out, int32_t index)
{
    // With no colour target bound, index 0 answers with the back-buffer placeholder and every
    // other index with null.
    out = m_Targets.colourCount > 0 ? GetBoundColourTarget(index) : (index == 0 ? m_PlaceholderColour : nullptr);
}

void D3D9GraphicsDevice::GetActiveDepthSurface(RenderSurface*& out)
{
    out = m_Targets.colourCount > 0 ? m_Targets.depth : m_PlaceholderDepth;
}

int32_t D3D9GraphicsDevice::GetActiveColorSurfaceCount()
{
    // Before the first bind the device draws into its back buffer.
    return m_Targets.colourCount > 0 ? m_Targets.colourCount : 1;
}

int32_t D3D9GraphicsDevice::GetActiveMipLevel()
{
    return m_Targets.mip;
}

int32_t D3D9GraphicsDevice::GetActiveCubeFace()
{
    return m_Targets.face;
}

// Copies and read-back.

bool D3D9GraphicsDevice::CopyRenderSurfaceContents(RenderSurface* sourceRecord, RenderSurface* destinationRecord)
{
    const D3D9RenderSurface* source = Resolve(sourceRecord);
    const D3D9RenderSurface* destination = Resolve(destinationRecord);
    bool fits = true;
    // This test returns at once because the checks after it read both records. The later ones
    // collect their results instead, so that each mismatch is logged in one call.
    if (!source || !destination || source->kind != kRenderSurfaceColor || destination->kind != kRenderSurfaceColor)
    {
        Log("A Direct3D 9 surface copy needs two colour surfaces.", __LINE__);
        return false;
    }
    if (!source->surface || !destination->surface)
    {
        Log("A Direct3D 9 surface copy needs surfaces on both sides.", __LINE__);
        fits = false;
    }
    if (source->dimension != destination->dimension)
    {
        Log("A Direct3D 9 surface copy between different dimensions is refused.", __LINE__);
        fits = false;
    }
    if (source->format != destination->format)
    {
        Log("A Direct3D 9 surface copy between different formats is refused.", __LINE__);
        fits = false;
    }
    if (source->width != destination->width || source->height != destination->height)
    {
        Log("A Direct3D 9 surface copy between different sizes is refused.", __LINE__);
        fits = false;
    }
    IDirect3DDevice9* device = GetD3D9Device();
    if (!fits || !device)
        return false;
    // Null rectangles stand for the whole surface, and with equal sizes no filter is needed.
    // StretchRect also resolves a multisampled source into a single-sampled destination, which
    // ResolveColorSurface relies on.
    const HRESULT result = device->StretchRect(source->surface, nullptr, destination->surface, nullptr, D3DTEXF_NONE);
    if (!Succeeded(result))
        Log(FormatString("Copying a Direct3D 9 surface failed (%s).", D3D9ErrorText(result)), __LINE__);
    return Succeeded(result);
}

void D3D9GraphicsDevice::ResolveColorSurface(RenderSurface* color, RenderSurface* resolve)
{
    CopyRenderSurfaceContents(color, resolve);
}

// Asks the device for target 0 instead of using the remembered binding. GetRenderTarget adds a
// reference, so the caller must release the returned surface; on null the description is not
// filled in.
IDirect3DSurface9* D3D9GraphicsDevice::GetColourTarget0(D3DSURFACE_DESC& desc)
{
    IDirect3DDevice9* device = GetD3D9Device();
    if (!device)
        return nullptr;
    void* target = nullptr;
    if (!Succeeded(device->GetRenderTarget(0, &target)) || !target)
        return nullptr;
    auto* surface = static_cast<IDirect3DSurface9*>(target);
    desc = {};
    surface->GetDesc(&desc);
    return surface;
}

void D3D9GraphicsDevice::GrabIntoTexture(int32_t textureId, int32_t x, int32_t y, int32_t width, int32_t height)
{
    IDirect3DDevice9* device = GetD3D9Device();
    auto* texture = static_cast<IDirect3DTexture9*>(static_cast<IUnknown*>(GetD3D9TextureForId(textureId)));
    if (!device || !texture)
        return;
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* source = GetColourTarget0(desc);
    if (!source)
        return;
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    if (level)
    {
        const int32_t H = int32_t(desc.height);
        // The engine counts y from the bottom and Direct3D from the top. In a target 100 high, y =
        // 10 and height = 20 give the rows from 70 to 90.
        const RECT rect = {x, H - y - height, x + width, H - y};
        // The null destination rectangle means all of level 0, so the grabbed region fills the
        // texture.
        const HRESULT result = device->StretchRect(source, &rect, level, nullptr, D3DTEXF_NONE);
        if (!Succeeded(result))
            Log(FormatString("Grabbing the Direct3D 9 target into a texture failed (%s).", D3D9ErrorText(result)),
                __LINE__);
        level->Release();
    }
    source->Release();
}

void D3D9GraphicsDevice::GrabIntoSurface(RenderSurface* color, RenderSurface*, int32_t x, int32_t y, int32_t width,
                                         int32_t height)
{
    // The pixels come from bound colour target 0; the record just names the texture to fill.
    if (color)
        GrabIntoTexture(color->textureId, x, y, width, height);
}

// Copies colour target 0 into system memory and returns the copy with the requested rectangle
// locked. On success the caller must unlock and release it; on failure the result is null, a
// message is logged and nothing stays held. The locked rows run from the top down, so the first
// one is the highest row of the region.
IDirect3DSurface9* D3D9GraphicsDevice::LockReadback(int32_t x, int32_t y, int32_t width, int32_t height,
                                                    D3DLOCKED_RECT& locked, D3DFORMAT& format)
{
    IDirect3DDevice9* device = GetD3D9Device();
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* target = device ? GetColourTarget0(desc) : nullptr;
    if (!target)
    {
        Log("Reading pixels back: Direct3D 9 has no colour target.", __LINE__);
        return nullptr;
    }
    // A multisampled target is resolved into a single-sample copy first.
    if (desc.multiSampleType > D3DMULTISAMPLE_NONMASKABLE)
    {
        // GetRenderTargetData does not accept a multisampled source, hence the detour. The
        // original is released right after the resolve and the copy takes over its variable, so
        // the code below has one surface to release in either case.
        void* resolved = nullptr;
        HRESULT result = device->CreateRenderTarget(desc.width, desc.height, desc.format, D3DMULTISAMPLE_NONE, 0, 0,
                                                    &resolved, nullptr);
        if (Succeeded(result))
            result = device->StretchRect(target, nullptr, resolved, nullptr, D3DTEXF_NONE);
        target->Release();
        target = static_cast<IDirect3DSurface9*>(resolved);
        if (!Succeeded(result))
        {
            Log(FormatString("Reading pixels back: resolving the Direct3D 9 target failed (%s).",
                             D3D9ErrorText(result)),
                __LINE__);
            if (target)
                target->Release();
            return nullptr;
        }
    }
    const int32_t W = int32_t(desc.width), H = int32_t(desc.height);
    // The sums are taken in 64 bits: x = 2147483647 with width 1 would overflow 32 bits, but here
    // gives 2147483648 and is refused.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > W || int64_t(y) + height > H)
    {
        Log(FormatString("Reading pixels back: the rectangle %d x %d at %d, %d is outside the %d x %d target.", width,
                         height, x, y, W, H),
            __LINE__);
        target->Release();
        return nullptr;
    }
    void* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format, so the whole
    // target is copied even when one pixel is wanted. The rectangle narrows just the lock.
    HRESULT result =
        device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (Succeeded(result))
        result = device->GetRenderTargetData(target, copy);
    // The target is no longer needed whether the copy worked or not, so it is released before the
    // result is looked at.
    target->Release();
    auto* memory = static_cast<IDirect3DSurface9*>(copy);
    const RECT rect = {x, H - y - height, x + width, H - y};
    if (Succeeded(result))
        result = memory->LockRect(&locked, &rect, D3DLOCK_READONLY);
    if (!Succeeded(result))
    {
        Log(FormatString("Reading pixels back from Direct3D 9 failed (%s).", D3D9ErrorText(result)), __LINE__);
        // The copy may exist although a later step failed, and must then be released; it is null
        // when its creation failed.
        if (memory)
            memory->Release();
        return nullptr;
    }
    format = desc.format;
    return memory;
}

// Fills out with width * height * 4 bytes, tightly packed, bottom row first.
bool D3D9GraphicsDevice::ReadPixelsRGBA(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out)
{
    D3DLOCKED_RECT locked = {};
    D3DFORMAT format = D3DFMT_UNKNOWN;
    IDirect3DSurface9* memory = LockReadback(x, y, width, height, locked, format);
    if (!memory)
        return false;
    bool converted = true;
    const auto* rows = static_cast<const uint8_t*>(locked.bits);
    for (int32_t row = 0; row < height && converted; ++row)
        converted = ConvertD3D9ReadbackRow(rows + intptr_t(height - 1 - row) * locked.pitch, format,
                                           out + intptr_t(row) * width * 4, kTexFormatR8G8B8A8, width);
    memory->UnlockRect();
    memory->Release();
    return converted;
}

bool D3D9GraphicsDevice::ReadPixelsToImage(const ImageRef& image, int32_t x, int32_t y, int32_t width,
                                           int32_t height, int32_t destinationX, int32_t destinationY)
{
    // A script can ask for any rectangle: it must fit the image.
    if (width <= 0 || height <= 0 || destinationX < 0 || destinationY < 0 ||
        int64_t(destinationX) + width > image.GetWidth() || int64_t(destinationY) + height > image.GetHeight() ||
        !image.HasData())
    {
        Log(FormatString("Reading pixels back: the region %d x %d at %d, %d does not fit the %d x %d image.", width,
                         height, destinationX, destinationY, image.GetWidth(), image.GetHeight()),
            __LINE__);
        return false;
    }
    D3DLOCKED_RECT locked = {};
    D3DFORMAT format = D3DFMT_UNKNOWN;
    IDirect3DSurface9* memory = LockReadback(x, y, width, height, locked, format);
    if (!memory)
        return false;
    // The pixel size of the image format places the left edge: destinationX pixels into the row.
    const int32_t bytes = GetTextureFormatBytesPerPixel(image.GetFormat());
    const auto* rows = static_cast<const uint8_t*>(locked.bits);
    bool converted = true;
    for (int32_t row = 0; row < height && converted; ++row)
        converted = ConvertD3D9ReadbackRow(rows + intptr_t(row) * locked.pitch, format,
                                           image.GetRowPtr(destinationY + height - 1 - row) +
                                               intptr_t(destinationX) * bytes,
                                           image.GetFormat(), width);
    memory->UnlockRect();
    memory->Release();
    if (!converted)
        Log(FormatString("Reading pixels back: Direct3D 9 format %u cannot be read into image format %d.",
                         unsigned(format), image.GetFormat()),
            __LINE__);
    return converted;
}

// The image arrives as an ImageRef pointer in integer form. The region is written from the image's
// corner at 0, 0.
bool D3D9GraphicsDevice::ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height)
{
    const auto* target = reinterpret_cast<const ImageRef*>(image);
    if (!target)
        return false;
    return ReadPixelsToImage(*target, int32_t(x), int32_t(y), int32_t(width), int32_t(height), 0, 0);
}

// Copies the bound depth buffer into a texture through a driver extension that is triggered by a
// special point-size value. The texture must be on sampler 0 when the value is set.
void D3D9GraphicsDevice::ResolveDepthRESZ(int32_t textureId)
{
    IDirect3DDevice9* device = GetD3D9Device();
    void* texture = GetD3D9TextureForId(textureId);
    if (!device || !texture)
        return;
    device->SetRenderState(D3DRS_POINTSIZE, 0);
    device->SetTexture(0, texture);
    // The texture was set directly on the device, so the cache is told, or a later bind to unit 0
    // could be skipped wrongly.
    m_State.textures[0] = textureId;
    const float point[3] = {0.0f, 0.0f, 0.0f};
    // Device state can be held back until something is drawn, so one dummy point makes the texture
    // binding take effect before the trigger below.
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(point));
    device->SetRenderState(D3DRS_POINTSIZE, kD3D9RESZResolveCode);
    // The point size also carries one vendor's alpha-to-coverage switch.
    m_LastBlendValid = false;
    // With -1 neither on nor off matches, so the next SendAlphaToCoverage sends its value again.
    m_State.alphaToCoverage = -1;
}

void D3D9GraphicsDevice::CopyDepthToTexture(RenderSurface* color, RenderSurface* depth)
{
    // Only the vendor resolve copies depth on this back end.
    if (!D3D9Flag(GetGraphicsCaps(), kD3D9UseRESZResolve))
        return;
    // The depth record's texture is preferred and the colour record's is the fallback. If neither
    // has an id, nothing is copied.
    const int32_t textureId = depth && depth->textureId != 0 ? depth->textureId : (color ? color->textureId : 0);
    if (textureId != 0)
        ResolveDepthRESZ(textureId);
}
