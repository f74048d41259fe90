#pragma once

#include "images/TextureFormat.h"
#include "platform/d3d/DxgiFormats.h"

#include <cstdint>

// The DXGI formats behind the engine's texture, render-texture and depth
// formats. Answers that depend on the feature level read the capabilities'
// feature-level index (3 is level 10.0), which device creation sets before
// anything asks.

struct D3D11TextureFormatEntry
{
    // The row's own engine format; -1 marks a row without a DXGI format.
    int32_t engineFormat;
    DXGI_FORMAT linear;
    DXGI_FORMAT srgb;
};

// Writes rows 1..27 of the texture format table (the others stay all zero);
// device creation calls it before the capabilities, whose format tests read
// the table.
void FillD3D11TextureFormatTable();
// The table's 62 rows, for the code that replaces rows.
D3D11TextureFormatEntry* GetD3D11TextureFormatTable();
// The row to use for a format: the substitutes for format 1 below level 10.0,
// for format 9 at level 9.1 and for format 14 always, else the table's row.
// A row without a DXGI format (engine format -1) logs an error and is still
// returned; a format outside 0..61 logs an error and gets the empty row.
const D3D11TextureFormatEntry& GetD3D11TextureFormatEntry(TextureFormat format);

// Render-texture format 0..22, its linear or its sRGB format.
DXGI_FORMAT GetD3D11RenderTextureFormat(RenderTextureFormat format, bool srgb);
// The format of a shader view of a render texture: the depth formats 1 and 3
// are read through their colour forms.
DXGI_FORMAT GetD3D11RenderTextureViewFormat(RenderTextureFormat format, bool srgb);
// The resource format of a colour render texture: typeless from level 10.0,
// so that linear and sRGB views can share it, the linear format below.
DXGI_FORMAT GetD3D11RenderTextureResourceFormat(RenderTextureFormat format);

// Depth kind 0 none, 1 16-bit, 2 24-bit with stencil (32-bit float with
// stencil from level 10.0): the texture format and the shader view format.
DXGI_FORMAT GetD3D11DepthTextureFormat(int32_t depthKind);
DXGI_FORMAT GetD3D11DepthViewFormat(int32_t depthKind);

// Render-surface flag of depth surfaces drawn as shadow maps.
constexpr uint32_t kD3D11SurfaceShadowMap = 0x8;

struct D3D11DepthFormats
{
    DXGI_FORMAT texture;
    DXGI_FORMAT depthStencilView;
    DXGI_FORMAT shaderView;
};
// The three formats of a depth surface from its flags and depth kind; shadow
// maps take 16-bit formats when the settings ask for 16-bit shadow maps or the
// level is below 10.0, 32-bit float ones otherwise.
D3D11DepthFormats GetD3D11DepthSurfaceFormats(uint32_t surfaceFlags, int32_t depthKind, bool sixteenBitShadowMaps);

// Converts width x height pixels of an engine format (rows at the format's
// row size) into 32-bit RGBA rows `destinationPitch` bytes apart. Format 9 is
// spread into grey from its high byte; others go through the image layer.
void ConvertPixelsToRGBA32(const void* source, void* destination, int32_t width, int32_t height,
                           int32_t destinationPitch, TextureFormat sourceFormat);
