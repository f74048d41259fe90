#pragma once

#include "gfx/d3d/D3DFeatureLevels.h"
#include "gfx/device/GraphicsCaps.h"
#include "platform/d3d/DxgiApi.h"

// Fills the capabilities from the Direct3D 11 device, its adapter and its
// feature level; after the format table is built.
void FillD3D11Caps(GraphicsCaps& caps);
// The device's feature level as an index of the shared level table
// (kD3DLevelIndex10_0 and the others), from the capabilities.
inline int32_t GetD3D11FeatureLevelIndex()
{
    return GetGraphicsCaps().direct3D11.featureLevelIndex;
}
// Whether the format's linear DXGI format can be a 2D texture; false when the
// query fails.
bool IsD3D11TextureFormatSupported(TextureFormat format);
// Adapter memory in MiB by the adapter's three figures (bytes), raised to the
// lower bound.
float ComputeD3D11VideoMemoryMB(SIZE_T dedicatedVideo, SIZE_T dedicatedSystem, SIZE_T sharedSystem);
constexpr float kD3D11MinimumVideoMemoryMB = 64.0f;
