#pragma once

#include "images/TextureFormat.h"
#include "platform/d3d12/D3D12Api.h"

#include <cstdint>

struct GraphicsCaps;

// A texture format's row: the format itself (-1 when this back end cannot
// hold it, 0 for a row left empty), its DXGI format and its sRGB format.
struct D3D12FormatRow
{
    int32_t format;
    uint32_t dxgiFormat;
    uint32_t dxgiSrgbFormat;
};

// The texture formats of the engine (0..61) on DXGI formats.
class D3D12FormatTable
{
public:
    void Fill();
    // A row marked -1 is logged as unsupported at every look-up and still
    // returned. Format 14 answers its own row.
    const D3D12FormatRow& Get(TextureFormat format) const;

    D3D12FormatRow rows[kTextureFormatCount] = {};
};
D3D12FormatTable& GetD3D12FormatTable();

// The feature-level index on the Direct3D 11 scale: 11.0 is 5, 11.1 6, 12.0
// 7, 12.1 8, and any other level 5.
int32_t GetD3D12FeatureLevelIndex(uint32_t level);

// Whether textures of the format can be made: the row is not marked and the
// device reports 2D, 3D or cube use of its DXGI format.
bool IsD3D12TextureFormatSupported(TextureFormat format);
// Whether textures of the view format can be sampled with filtering; false
// when the device cannot say.
bool CanD3D12FormatFilter(DXGI_FORMAT format);

// Describes the started adapter into the caps and logs it (after the format
// table is filled).
void DescribeD3D12Adapter(GraphicsCaps& caps);

constexpr uint32_t kBasicRenderDriverVendor = 0x1414;
constexpr uint32_t kBasicRenderDriverDevice = 0x8c;
