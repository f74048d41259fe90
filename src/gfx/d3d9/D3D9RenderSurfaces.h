#pragma once

#include "images/TextureFormat.h"
#include "platform/d3d/D3D9Api.h"

#include <cstdint>

// The Direct3D 9 format of each render-texture format; unknown numbers give
// D3DFMT_UNKNOWN. Formats the API has no colour target for are unknown too,
// so the capabilities mark them unsupported.
D3DFORMAT GetD3D9RenderTextureFormat(RenderTextureFormat format);

// The largest multisample type from `samples` down that the adapter accepts
// for the format (windowed as the display manager says); none for 1 or less.
D3DMULTISAMPLE_TYPE FindSupportedSampleType(int32_t samples, D3DFORMAT format);

// Each float becomes a half through the shared narrowing tables.
void ConvertFloatsToHalf(int32_t count, const float* floats, uint16_t* halves);

// One row of read-back pixels from a surface format into an output format
// (image formats 3, 4, 5, 6, 17 and 20; 4 is also the RGBA bytes of a
// read into memory). False, writing nothing, for a pair it does not convert.
bool ConvertD3D9ReadbackRow(const uint8_t* source, D3DFORMAT surfaceFormat, uint8_t* destination,
                            TextureFormat outputFormat, int32_t width);
