#pragma once

#include "gfx/device/GraphicsCaps.h"

#include <cstdint>

// The Direct3D 9 flags of the capability record's private area, by index.
enum D3D9CapsFlag
{
    kD3D9HasA8Textures,
    kD3D9HasL8Textures,
    kD3D9HasA8L8Textures,
    kD3D9HasL16Textures,
    kD3D9HasDF16,
    kD3D9HasINTZ,
    kD3D9HasNullRenderTarget,
    kD3D9HasRESZ,
    kD3D9HasAlphaToCoverageATOC,
    kD3D9HasAlphaToCoverageA2M,
    kD3D9UseRESZResolve,
    kD3D9NoMultisampleInFullScreen,
    kD3D9CapsFlagCount
};
static_assert(kD3D9CapsFlagCount == sizeof(GraphicsCaps::Direct3D9Area::flags));

inline bool& D3D9Flag(GraphicsCaps& caps, D3D9CapsFlag flag)
{
    return caps.direct3D9.flags[flag];
}

constexpr uint32_t kD3D9VendorNVIDIA = 0x10de;
constexpr uint32_t kD3D9VendorATI = 0x1002;
// The reference rasteriser has no memory of its own to ask about.
constexpr float kD3D9ReferenceVideoMemoryMB = 128.0f;

// Fills the record from the adapter's capabilities, identifier and format
// checks (Direct3D 9 must be initialised), then applies the driver quirks and
// the size limits.
void FillD3D9Caps(GraphicsCaps& caps);
// Known vendor and driver faults: the driver version as its high and low
// 32-bit parts (6.14.10.9147 is 0x0006000E, 0x000A23BB).
void ApplyD3D9DriverQuirks(GraphicsCaps& caps, uint32_t vendorId, uint32_t driverHigh, uint32_t driverLow);
