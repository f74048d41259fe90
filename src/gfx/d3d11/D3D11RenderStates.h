#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "platform/d3d/D3D11Api.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>

// The engine's state descriptions interned into handles (keyed by their raw
// bytes, the handle the address of the stored value), and the Direct3D
// rasterizer and depth-stencil objects made from the combination in force at
// draw time, each kept for the life of the device.

template <size_t N> using D3D11StateKey = std::array<uint8_t, N>;

template <class T> D3D11StateKey<sizeof(T)> MakeD3D11StateKey(const T& value)
{
    D3D11StateKey<sizeof(T)> key;
    std::memcpy(key.data(), &value, sizeof(T));
    return key;
}

struct D3D11BlendEntry
{
    BlendStateDescription description;
    ID3D11BlendState* state;
};

// The rasterizer object's inputs, 16 bytes.
struct D3D11RasterizerKey
{
    int32_t cullMode;
    int32_t depthBias;
    float slopeScaledDepthBias;
    uint8_t flippedWinding;
    uint8_t frontCounterClockwise;
    uint8_t wireframe;
    uint8_t scissor;
};
static_assert(sizeof(D3D11RasterizerKey) == 16);

// The depth-stencil object's inputs, 16 bytes: zeros where a handle is absent.
struct D3D11DepthStencilKey
{
    uint8_t stencil[12];
    uint8_t depth[2];
    uint8_t flippedStencilFaces;
    uint8_t zero;
};
static_assert(sizeof(D3D11DepthStencilKey) == 16);

struct D3D11RenderStateObjects
{
    std::map<D3D11StateKey<sizeof(BlendStateDescription)>, D3D11BlendEntry> blend;
    std::map<D3D11StateKey<sizeof(DepthStateDescription)>, DepthStateDescription> depth;
    std::map<D3D11StateKey<sizeof(StencilStateDescription)>, StencilStateDescription> stencil;
    std::map<D3D11StateKey<sizeof(RasterStateDescription)>, RasterStateDescription> raster;
    std::map<D3D11StateKey<16>, ID3D11RasterizerState*> rasterizers;
    std::map<D3D11StateKey<16>, ID3D11DepthStencilState*> depthStencils;
};

// The engine codes' Direct3D 11 values; codes outside a table get its last
// safe entry.
D3D11_BLEND GetD3D11ColorBlendFactor(int32_t code);
D3D11_BLEND GetD3D11AlphaBlendFactor(int32_t code);
D3D11_BLEND_OP GetD3D11BlendOperation(int32_t code);
// Colour operations 5..20 are logic operations.
D3D11_LOGIC_OP GetD3D11LogicOperation(int32_t code);
D3D11_COMPARISON_FUNC GetD3D11CompareFunction(int32_t code);
D3D11_STENCIL_OP GetD3D11StencilOperation(int32_t code);
// Engine write mask (bit 3 red .. bit 0 alpha) to Direct3D's (red 1 .. alpha 8).
uint8_t ConvertD3D11WriteMask(uint8_t mask);
// Reversed depth swaps each comparison with its mirror: 2 and 5, 4 and 7.
uint8_t MirrorD3D11DepthCompare(uint8_t code);
// The factor the slope-scaled bias gets under reversed depth.
constexpr float kD3D11ReversedSlopeFactor = -1.0f;
