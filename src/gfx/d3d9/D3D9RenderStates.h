#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "platform/d3d/D3D9Api.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>

// The engine's four state descriptions interned into handles: one stored
// copy per distinct description (keyed by its raw bytes, the handle the
// address of the stored value) with the Direct3D values worked out once.

template <size_t N> using D3D9StateKey = std::array<uint8_t, N>;

template <class T> D3D9StateKey<sizeof(T)> MakeD3D9StateKey(const T& value)
{
    D3D9StateKey<sizeof(T)> key;
    std::memcpy(key.data(), &value, sizeof(T));
    return key;
}

// What a blend bind turns into: the write mask, the four factors, the two
// operations and alpha to coverage, compared as one block.
struct D3D9BlendValues
{
    DWORD colourWriteMask;
    DWORD sourceColour, destinationColour, sourceAlpha, destinationAlpha;
    DWORD colourOperation, alphaOperation;
    DWORD alphaToCoverage;

    // Equal with the given write mask in place of this one's: the words are
    // read where they lie, so nothing waits on a fresh copy.
    bool SameWithMask(DWORD mask, const D3D9BlendValues& other) const
    {
        const auto* a = reinterpret_cast<const uint8_t*>(&sourceColour);
        const auto* b = reinterpret_cast<const uint8_t*>(&other.sourceColour);
        uint64_t x[3], y[3];
        uint32_t u, v;
        std::memcpy(x, a, 24);
        std::memcpy(y, b, 24);
        std::memcpy(&u, a + 24, 4);
        std::memcpy(&v, b + 24, 4);
        return mask == other.colourWriteMask && ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (u ^ v)) == 0;
    }
};

// Only target 0 is applied: Direct3D 9 blends every target alike.
struct D3D9BlendState
{
    BlendStateDescription description;
    D3D9BlendValues values;
};

struct D3D9DepthState
{
    DepthStateDescription description;
    DWORD compare;
};

// Each face as compare, fail, depth-fail and pass.
struct D3D9StencilState
{
    StencilStateDescription description;
    DWORD front[4];
    DWORD back[4];
};

struct D3D9RasterState
{
    RasterStateDescription description;
};

struct D3D9RenderStateObjects
{
    std::map<D3D9StateKey<sizeof(BlendStateDescription)>, D3D9BlendState> blend;
    std::map<D3D9StateKey<sizeof(DepthStateDescription)>, D3D9DepthState> depth;
    std::map<D3D9StateKey<sizeof(StencilStateDescription)>, D3D9StencilState> stencil;
    std::map<D3D9StateKey<sizeof(RasterStateDescription)>, D3D9RasterState> raster;
};

// The render states this back end sends.
constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFAIL = 53;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILZFAIL = 54;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILPASS = 55;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFUNC = 56;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILREF = 57;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILMASK = 58;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILWRITEMASK = 59;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
constexpr D3DRENDERSTATETYPE D3DRS_SLOPESCALEDEPTHBIAS = 175;
constexpr D3DRENDERSTATETYPE D3DRS_ADAPTIVETESS_Y = 181;
constexpr D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = 185;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFAIL = 186;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILZFAIL = 187;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILPASS = 188;
constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFUNC = 189;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE1 = 190;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE2 = 191;
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE3 = 192;
constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;

constexpr DWORD D3DFILL_WIREFRAME = 2;
constexpr DWORD D3DFILL_SOLID = 3;
constexpr DWORD D3DBLEND_ZERO = 1;
constexpr DWORD D3DBLEND_ONE = 2;
constexpr DWORD D3DBLENDOP_ADD = 1;
constexpr DWORD D3DBLENDOP_SUBTRACT = 2;
constexpr DWORD D3DBLENDOP_REVSUBTRACT = 3;
constexpr DWORD D3DBLENDOP_MIN = 4;
constexpr DWORD D3DBLENDOP_MAX = 5;
constexpr DWORD D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;
constexpr DWORD D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x02000000;
constexpr DWORD D3DPRASTERCAPS_DEPTHBIAS = 0x04000000;

// The driver codes of the two vendor alpha-to-coverage paths.
constexpr DWORD kD3D9AlphaToMaskOn = MakeD3D9FourCC('A', '2', 'M', '1');
constexpr DWORD kD3D9AlphaToMaskOff = MakeD3D9FourCC('A', '2', 'M', '0');
// The engine's integer depth bias in units of a 24-bit depth buffer.
constexpr float kD3D9DepthBiasScale = 1.0f / 16777216.0f;

// The engine codes' Direct3D 9 values; codes outside a table get a safe
// entry (one, add, always, keep).
DWORD GetD3D9BlendFactor(int32_t code);
DWORD GetD3D9BlendOperation(int32_t code);
DWORD GetD3D9CompareFunction(int32_t code);
DWORD GetD3D9StencilOperation(int32_t code);
// Engine write mask (red 8 .. alpha 1) to Direct3D's (red 1 .. alpha 8).
DWORD ConvertD3D9WriteMask(uint8_t mask);
