#pragma once

#include "gfx/d3d12/D3D12Descriptors.h"
#include "gfx/d3d12/D3D12StateApplication.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>
#include <vector>

// Surface flags read here.
constexpr uint32_t kD3D12SurfaceMipmapped = 0x2;
constexpr uint32_t kD3D12SurfaceSrgb = 0x4;
constexpr uint32_t kD3D12SurfaceShadowMap = 0x8;
constexpr uint32_t kD3D12SurfaceRandomWrite = 0x10;
constexpr uint32_t kD3D12SurfaceAutoMips = 0x80;
constexpr uint32_t kD3D12SurfaceVrEye = 0x400;

// A render surface of the Direct3D 12 device: the device layer's fields,
// then the resource with its kept views (the targets bind `views`), the
// shader-resource and unordered-access descriptors when the surface is a
// texture, and the per-mip views that mip generation renders from.
struct D3D12RenderSurface : RenderSurface
{
    D3D12SurfaceViews views = {};
    int32_t format = 0;
    int32_t depthFormat = 0;
    int32_t mipCount = 1;
    // A surface not owned (a back buffer) only lets its resource go.
    bool owned = true;
    DescriptorHandle shaderView;
    DescriptorHandle unorderedView;
    std::vector<DescriptorHandle> mipViews;
    D3D12_SHADER_RESOURCE_VIEW_DESC shaderViewDesc = {};

    D3D12RenderSurface();
};

// The view dimensions of an engine texture dimension (2 2D, 3 3D, 4 cube,
// 5 2D array, 6 cube array); 0 (logged) for any other.
D3D12_RTV_DIMENSION GetD3D12RenderTargetViewDimension(int32_t dimension, bool multisampled);
D3D12_SRV_DIMENSION GetD3D12ShaderViewDimension(int32_t dimension, bool multisampled);

// The three formats of a depth surface: resource, depth view, shader view.
struct D3D12DepthFormats
{
    DXGI_FORMAT resource;
    DXGI_FORMAT depthView;
    DXGI_FORMAT shaderView;
};
D3D12DepthFormats GetD3D12DepthFormats(bool shadowMap, int32_t depthFormat);

// The built-in blit programs: the quad's vertex program, and the pixel
// program sampling a 2D view or (slice) the first slice of a 2D array view.
const D3D12_SHADER_BYTECODE& GetD3D12BlitVertexProgram();
const D3D12_SHADER_BYTECODE& GetD3D12BlitPixelProgram(bool slice);

// A committed texture for a surface in the default heap, made in COMMON and
// registered in that state; null when it cannot be made.
ID3D12Resource* CreateD3D12SurfaceResource(int32_t width, int32_t height, int32_t slices,
                                           D3D12_RESOURCE_FLAGS flags, int32_t dimension, int32_t samples,
                                           const D3D12_CLEAR_VALUE* clear, int32_t mipCount, DXGI_FORMAT format);
