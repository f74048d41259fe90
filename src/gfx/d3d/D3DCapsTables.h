#pragma once

#include <cstdint>

// The capability tables the Direct3D 11 and Direct3D 12 back ends share. The
// header speaks plain numbers (DXGI formats included), so that either back
// end's API declarations can sit beside it.

// The adapter vendor's name, or null for an id the table does not know.
const char* FindD3DVendorName(uint32_t vendorId);

// Adapter memory in MB from its three figures in bytes: the dedicated video
// memory (with half the shared memory on top below 512 MB), else the
// dedicated system memory when it reaches 1 MB, else the shared memory.
uint64_t ComputeD3DVideoMemoryMB(uint64_t dedicatedVideo, uint64_t dedicatedSystem, uint64_t sharedSystem);

// The three sample counts tested per format.
constexpr uint32_t kD3DTestedSampleCounts[3] = {2, 4, 8};

// The lowest feature-level index at which each render-texture format (0..22)
// renders.
extern const int32_t kD3DRenderTextureMinimumLevels[23];

// Render-texture formats 0..22: the typeless resource format, the linear and
// the sRGB view formats; zero for a number outside the table.
struct D3DRenderTextureFormats
{
    uint32_t typeless;
    uint32_t linear;
    uint32_t srgb;
};
const D3DRenderTextureFormats& GetD3DRenderTextureFormats(int32_t format);
