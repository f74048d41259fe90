#pragma once

#include "images/TextureFormat.h"
#include "platform/d3d/DxgiApi.h"

// The DXGI formats behind the engine's texture, render-texture and depth
// formats.

struct D3D11TextureFormatEntry
{
    DXGI_FORMAT linear;
    DXGI_FORMAT srgb;
};

// Fills the table once the device exists (before the capabilities, whose
// format tests read it).
void BuildD3D11FormatTable();
// Format 0..61; DXGI_FORMAT_UNKNOWN for formats the device does not sample.
const D3D11TextureFormatEntry& GetD3D11TextureFormatEntry(TextureFormat format);
// Render-texture format 0..22, its linear or its sRGB format.
DXGI_FORMAT GetD3D11RenderTextureFormat(RenderTextureFormat format, bool srgb);
// Depth kind 1 (16-bit) or 2 (24-bit with stencil); UNKNOWN for 0.
DXGI_FORMAT GetD3D11DepthTextureFormat(int32_t depthKind);
