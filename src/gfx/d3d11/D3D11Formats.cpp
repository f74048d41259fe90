/*
 * Translates the engine's texture, render-texture and depth formats into DXGI formats for the
 * current feature level. Texture formats come from a static table that is filled once; the lookup
 * then swaps in constant substitute rows where the level or the format calls for them, without
 * changing the table. Render-texture formats are read from the D3D capability tables, and depth
 * formats are chosen by switches on the level. The fill and the feature-level index must both be
 * in place before a lookup. The pixel converter at the end produces the RGBA data that widened
 * formats need.
 */
#include "gfx/d3d11/D3D11Formats.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/D3DCapsTables.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/Image.h"

#include <cstring>

namespace
{

constexpr int kLogUnsupportedFormatLine = 1;

// Indexed directly by engine format. Static storage starts as zero, which is DXGI_FORMAT_UNKNOWN
// in both format fields, so a lookup before the fill finds no usable format.
D3D11TextureFormatEntry s_TextureFormats[kTextureFormatCount];

// Level 9.x has no A8 and 9.1 no R16 textures: both are widened to RGBA on
// upload. BGRA is optional before 11.1 (the table row stays empty), and the
// swizzled upload is the cheaper one where it exists.
constexpr D3D11TextureFormatEntry kAlpha8Below10 = {kTexFormatA8, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB};
constexpr D3D11TextureFormatEntry kR16At9_1 = {kTexFormatR16, DXGI_FORMAT_R8G8B8A8_UNORM,
                                               DXGI_FORMAT_R8G8B8A8_UNORM_SRGB};
constexpr D3D11TextureFormatEntry kBGRA = {kTexFormatB8G8R8A8, DXGI_FORMAT_B8G8R8A8_UNORM,
                                           DXGI_FORMAT_B8G8R8A8_UNORM_SRGB};
constexpr D3D11TextureFormatEntry kNoFormat = {0, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN};

// Writes the row without a range check, so callers pass only valid table formats. The row also
// records its own index, and a later call for the same format replaces the earlier one.
void Set(TextureFormat format, DXGI_FORMAT linear, DXGI_FORMAT srgb)
{
    s_TextureFormats[format] = {format, linear, srgb};
}

// Keeps no record of what it has reported, so a caller that repeats a bad lookup asks for the
// message again each time.
void LogUnsupported(TextureFormat format)
{
    LogMessage(FormatString("Texture format %d has no Direct3D 11 format.", format).c_str(), 0, __FILE__,
               kLogUnsupportedFormatLine, 1);
}

} // namespace

void FillD3D11TextureFormatTable()
{
    for (D3D11TextureFormatEntry& entry : s_TextureFormats)
        entry = kNoFormat;
    // Formats without a DXGI twin are widened or swizzled to RGBA on upload.
    Set(kTexFormatA8, DXGI_FORMAT_A8_UNORM, DXGI_FORMAT_A8_UNORM);
    // These formats share one row value, so the row alone does not tell that the source pixels
    // need converting. An R5G6B5 pixel, for example, grows from 2 bytes to 4, and upload sizes
    // must follow the DXGI format.
    for (TextureFormat rgba : {kTexFormatA4R4G4B4, kTexFormatR8G8B8, kTexFormatR8G8B8A8, kTexFormatA8R8G8B8,
                               kTexFormatR5G6B5, kTexFormatR8G8B8Alt, kTexFormatR4G4B4A4})
        Set(rgba, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    // Formats without an sRGB twin repeat the linear format in the second field. An sRGB request
    // then still gets a usable format, but the sampler does no sRGB decoding.
    Set(kTexFormatA32R32G32B32F, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT);
    Set(kTexFormatR16, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UNORM);
    Set(kTexFormatBC1, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM_SRGB);
    Set(kTexFormatBC2, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM_SRGB);
    Set(kTexFormatBC3, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM_SRGB);
    // Never read: the substitute row stands in for it.
    Set(kTexFormatB8G8R8A8, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN);
    Set(kTexFormatR16F, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT);
    Set(kTexFormatR16G16F, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT);
    Set(kTexFormatR16G16B16A16F, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT);
    Set(kTexFormatR32F, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT);
    Set(kTexFormatR32G32F, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT);
    Set(kTexFormatR32G32B32A32F, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT);
    Set(kTexFormatPacked422, DXGI_FORMAT_G8R8_G8B8_UNORM, DXGI_FORMAT_G8R8_G8B8_UNORM);
    Set(kTexFormatR32G32B32F, DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT);
    // UF16 is the unsigned half-float variant, which cannot represent negative values.
    Set(kTexFormatBC6H, DXGI_FORMAT_BC6H_UF16, DXGI_FORMAT_BC6H_UF16);
    Set(kTexFormatBC7, DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB);
    Set(kTexFormatBC4, DXGI_FORMAT_BC4_UNORM, DXGI_FORMAT_BC4_UNORM);
    Set(kTexFormatBC5, DXGI_FORMAT_BC5_UNORM, DXGI_FORMAT_BC5_UNORM);
}

// Hands out the live rows: a change is seen by the next lookup unless a substitute row is used for
// that format, and another fill overwrites it.
D3D11TextureFormatEntry* GetD3D11TextureFormatTable()
{
    return s_TextureFormats;
}

// The reference points at static storage, either a table row or a constant substitute, so it stays
// valid but shows later changes to a table row.
const D3D11TextureFormatEntry& GetD3D11TextureFormatEntry(TextureFormat format)
{
    // Must come before the table is indexed; a negative format is caught here as well.
    if (format < 0 || format >= kTextureFormatCount)
    {
        LogUnsupported(format);
        return kNoFormat;
    }
    const int32_t level = GetD3D11FeatureLevelIndex();
    const D3D11TextureFormatEntry* entry = &s_TextureFormats[format];
    // At level 9.3 A8 takes the RGBA substitute while R16 keeps its table row; at 9.1 both are
    // substituted; from 10.0 neither is.
    if (format == kTexFormatA8 && level < kD3DLevelIndex10_0)
        entry = &kAlpha8Below10;
    else if (format == kTexFormatR16 && level == kD3DLevelIndex9_1)
        entry = &kR16At9_1;
    else if (format == kTexFormatB8G8R8A8)
        entry = &kBGRA;
    // Format 0 is exempt, so a row marked -1 there is returned without a message.
    if (entry->engineFormat == -1 && format > 0)
        LogUnsupported(format);
    return *entry;
}

DXGI_FORMAT GetD3D11RenderTextureFormat(RenderTextureFormat format, bool srgb)
{
    const D3DRenderTextureFormats& row = GetD3DRenderTextureFormats(format);
    return srgb ? row.srgb : row.linear;
}

DXGI_FORMAT GetD3D11RenderTextureViewFormat(RenderTextureFormat format, bool srgb)
{
    // A shader cannot read through a depth-stencil format, so these views name the depth bits and
    // leave the stencil bits out. The srgb argument has no effect on the two depth cases.
    if (format == kRTFormatDepth)
        return GetD3D11FeatureLevelIndex() < kD3DLevelIndex10_0 ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS
                                                                : DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    if (format == kRTFormatShadowMap)
        return DXGI_FORMAT_R16_UNORM;
    return GetD3D11RenderTextureFormat(format, srgb);
}

DXGI_FORMAT GetD3D11RenderTextureResourceFormat(RenderTextureFormat format)
{
    const D3DRenderTextureFormats& row = GetD3DRenderTextureFormats(format);
    return GetD3D11FeatureLevelIndex() >= kD3DLevelIndex10_0 ? row.typeless : row.linear;
}

DXGI_FORMAT GetD3D11DepthTextureFormat(int32_t depthKind)
{
    const bool full = GetD3D11FeatureLevelIndex() >= kD3DLevelIndex10_0;
    // From level 10.0 the texture is typeless so that a depth-stencil view and a shader view can
    // both be opened on it. Kind 2 then takes 8 bytes per texel instead of the 4 of D24S8.
    switch (depthKind)
    {
    case kDepthFormat16:
        return full ? DXGI_FORMAT_R16_TYPELESS : DXGI_FORMAT_D16_UNORM;
    case kDepthFormat24Stencil:
        return full ? DXGI_FORMAT_R32G8X24_TYPELESS : DXGI_FORMAT_D24_UNORM_S8_UINT;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

DXGI_FORMAT GetD3D11DepthViewFormat(int32_t depthKind)
{
    const bool full = GetD3D11FeatureLevelIndex() >= kD3DLevelIndex10_0;
    switch (depthKind)
    {
    case kDepthFormat16:
        return full ? DXGI_FORMAT_R16_UNORM : DXGI_FORMAT_D16_UNORM;
    case kDepthFormat24Stencil:
        return full ? DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS : DXGI_FORMAT_D24_UNORM_S8_UINT;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

D3D11DepthFormats GetD3D11DepthSurfaceFormats(uint32_t surfaceFlags, int32_t depthKind, bool sixteenBitShadowMaps)
{
    const bool full = GetD3D11FeatureLevelIndex() >= kD3DLevelIndex10_0;
    // The shadow-map flag wins over the depth kind, which is not looked at in this branch.
    if (surfaceFlags & kD3D11SurfaceShadowMap)
    {
        if (sixteenBitShadowMaps || !full)
            return {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM};
        return {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT};
    }
    DXGI_FORMAT depthStencilView = DXGI_FORMAT_UNKNOWN;
    if (depthKind == kDepthFormat16)
        depthStencilView = DXGI_FORMAT_D16_UNORM;
    else if (depthKind == kDepthFormat24Stencil)
        depthStencilView = full ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : DXGI_FORMAT_D24_UNORM_S8_UINT;
    // The three formats must belong to one typeless family or the views cannot be created. Kind 2
    // at level 10.0 gives R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT and R32_FLOAT_X8X24_TYPELESS;
    // kind 0 gives UNKNOWN three times.
    return {GetD3D11DepthTextureFormat(depthKind), depthStencilView, GetD3D11DepthViewFormat(depthKind)};
}

void ConvertPixelsToRGBA32(const void* source, void* destination, int32_t width, int32_t height,
                           int32_t destinationPitch, TextureFormat sourceFormat)
{
    // Missing pointers or an empty size leave the destination untouched.
    if (!source || !destination || width <= 0 || height <= 0)
        return;
    const int32_t sourceRowBytes = GetTextureRowBytes(width, sourceFormat);
    if (sourceFormat != kTexFormatR16)
    {
        // The cast is needed because ImageRef takes a mutable pointer; this image serves only as
        // the source of the copy.
        const ImageRef from(width, height, sourceRowBytes, sourceFormat, const_cast<void*>(source));
        const ImageRef to(width, height, destinationPitch, kTexFormatR8G8B8A8, destination);
        to.CopyPixelsFrom(from, 0);
        return;
    }
    // The low byte is dropped: 0xABCD becomes grey 0xAB with full alpha, and values below 0x0100
    // become black. The destination pitch must be at least 4 * width, or each row overwrites the
    // end of the one before.
    const uint8_t* sourceRow = static_cast<const uint8_t*>(source);
    uint8_t* destinationRow = static_cast<uint8_t*>(destination);
    for (int32_t y = 0; y < height; ++y)
    {
        for (int32_t x = 0; x < width; ++x)
        {
            // Little-endian 16-bit values: the high byte is the second.
            const uint8_t high = sourceRow[2 * x + 1];
            uint8_t* out = destinationRow + 4 * x;
            out[0] = high;
            out[1] = high;
            out[2] = high;
            out[3] = 0xFF;
        }
        sourceRow += sourceRowBytes;
        destinationRow += destinationPitch;
    }
}
