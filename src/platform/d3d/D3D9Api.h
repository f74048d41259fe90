#pragma once

// Our own declarations of the Direct3D 9 interfaces the back end uses, in the
// published method order, with the published numbers (formats, result codes,
// capability bits). They are written here, not taken from any system header;
// on Linux no runtime implements them, and the tests load a fake one. The
// method lists are X-macros, as in DxgiApi.h, so a test double can expand the
// same list.

#include "platform/d3d/DxgiApi.h"

using DWORD = uint32_t;
using D3DFORMAT = uint32_t;
using D3DDEVTYPE = uint32_t;
using D3DRESOURCETYPE = uint32_t;
using D3DMULTISAMPLE_TYPE = uint32_t;

constexpr D3DFORMAT MakeD3D9FourCC(char a, char b, char c, char d)
{
    return D3DFORMAT(uint8_t(a)) | (D3DFORMAT(uint8_t(b)) << 8) | (D3DFORMAT(uint8_t(c)) << 16) |
           (D3DFORMAT(uint8_t(d)) << 24);
}

constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
constexpr D3DFORMAT D3DFMT_A8 = 28;
constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
constexpr D3DFORMAT D3DFMT_L8 = 50;
constexpr D3DFORMAT D3DFMT_A8L8 = 51;
constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
constexpr D3DFORMAT D3DFMT_D32 = 71;
constexpr D3DFORMAT D3DFMT_D15S1 = 73;
constexpr D3DFORMAT D3DFMT_D24S8 = 75;
constexpr D3DFORMAT D3DFMT_D24X8 = 77;
constexpr D3DFORMAT D3DFMT_D24X4S4 = 79;
constexpr D3DFORMAT D3DFMT_D16 = 80;
constexpr D3DFORMAT D3DFMT_L16 = 81;
constexpr D3DFORMAT D3DFMT_R16F = 111;
constexpr D3DFORMAT D3DFMT_G16R16F = 112;
constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
constexpr D3DFORMAT D3DFMT_R32F = 114;
constexpr D3DFORMAT D3DFMT_G32R32F = 115;
constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
constexpr D3DFORMAT D3DFMT_DXT1 = MakeD3D9FourCC('D', 'X', 'T', '1');
constexpr D3DFORMAT D3DFMT_DXT3 = MakeD3D9FourCC('D', 'X', 'T', '3');
constexpr D3DFORMAT D3DFMT_DXT5 = MakeD3D9FourCC('D', 'X', 'T', '5');
// Driver formats named by their four characters.
constexpr D3DFORMAT kD3D9FormatINTZ = MakeD3D9FourCC('I', 'N', 'T', 'Z');
constexpr D3DFORMAT kD3D9FormatDF16 = MakeD3D9FourCC('D', 'F', '1', '6');
constexpr D3DFORMAT kD3D9FormatNULL = MakeD3D9FourCC('N', 'U', 'L', 'L');
constexpr D3DFORMAT kD3D9FormatRESZ = MakeD3D9FourCC('R', 'E', 'S', 'Z');
constexpr D3DFORMAT kD3D9FormatATOC = MakeD3D9FourCC('A', 'T', 'O', 'C');

constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;

constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_QUERY_SRGBREAD = 0x10000;
constexpr DWORD D3DUSAGE_QUERY_SRGBWRITE = 0x40000;
constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;

constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;

constexpr UINT D3D_SDK_VERSION = 32;

constexpr DWORD D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr DWORD D3DPRESENT_INTERVAL_TWO = 0x2;
constexpr DWORD D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr DWORD D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
constexpr DWORD D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING = 0x80000;
constexpr DWORD D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr DWORD D3DPRASTERCAPS_ANISOTROPY = 0x20000;
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr DWORD D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr DWORD D3DDTCAPS_FLOAT16_2 = 0x100;
constexpr DWORD D3DDTCAPS_FLOAT16_4 = 0x200;

// Shader versions carry a kind in the high word; the low word is
// major << 8 | minor.
constexpr uint32_t D3D9ShaderVersionNumber(uint32_t version)
{
    return version & 0xffff;
}

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DOK_NOAUTOGEN = HRESULT(0x0876086Fu);
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = HRESULT(0x88760818u);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = HRESULT(0x88760819u);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = HRESULT(0x8876081Au);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = HRESULT(0x8876081Bu);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = HRESULT(0x8876081Cu);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = HRESULT(0x8876081Du);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = HRESULT(0x8876081Eu);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = HRESULT(0x8876081Fu);
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = HRESULT(0x88760821u);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = HRESULT(0x88760822u);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = HRESULT(0x88760826u);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = HRESULT(0x88760827u);
constexpr HRESULT D3DERR_NOTFOUND = HRESULT(0x88760866u);
constexpr HRESULT D3DERR_MOREDATA = HRESULT(0x88760867u);
constexpr HRESULT D3DERR_DEVICELOST = HRESULT(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = HRESULT(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = HRESULT(0x8876086Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = HRESULT(0x8876017Cu);
constexpr HRESULT D3DERR_INVALIDDEVICE = HRESULT(0x8876086Bu);
constexpr HRESULT D3DERR_INVALIDCALL = HRESULT(0x8876086Cu);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = HRESULT(0x8876086Du);
constexpr HRESULT D3DERR_WASSTILLDRAWING = HRESULT(0x8876021Cu);

struct D3DDISPLAYMODE
{
    UINT width;
    UINT height;
    UINT refreshRate;
    D3DFORMAT format;
};

struct D3DADAPTER_IDENTIFIER9
{
    char driver[512];
    char description[512];
    char deviceName[32];
    // High part in the upper 32 bits.
    int64_t driverVersion;
    DWORD vendorId;
    DWORD deviceId;
    DWORD subSysId;
    DWORD revision;
    GUID deviceIdentifier;
    DWORD whqlLevel;
};
static_assert(sizeof(D3DADAPTER_IDENTIFIER9) == 1100 || sizeof(D3DADAPTER_IDENTIFIER9) == 1104);

// The device capability record, in the published field order.
struct D3DCAPS9
{
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps;
    uint32_t caps2;
    uint32_t caps3;
    uint32_t presentationIntervals;
    uint32_t cursorCaps;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps;
    uint32_t rasterCaps;
    uint32_t zCompareCaps;
    uint32_t sourceBlendCaps;
    uint32_t destinationBlendCaps;
    uint32_t alphaCompareCaps;
    uint32_t shadeCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t cubeTextureFilterCaps;
    uint32_t volumeTextureFilterCaps;
    uint32_t textureAddressCaps;
    uint32_t volumeTextureAddressCaps;
    uint32_t lineCaps;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxVolumeExtent;
    uint32_t maxTextureRepeat;
    uint32_t maxTextureAspectRatio;
    uint32_t maxAnisotropy;
    float maxVertexW;
    float guardBandLeft;
    float guardBandTop;
    float guardBandRight;
    float guardBandBottom;
    float extentsAdjust;
    uint32_t stencilCaps;
    uint32_t fvfCaps;
    uint32_t textureOpCaps;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t vertexProcessingCaps;
    uint32_t maxActiveLights;
    uint32_t maxUserClipPlanes;
    uint32_t maxVertexBlendMatrices;
    uint32_t maxVertexBlendMatrixIndex;
    float maxPointSize;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint32_t maxStreams;
    uint32_t maxStreamStride;
    uint32_t vertexShaderVersion;
    uint32_t maxVertexShaderConstants;
    uint32_t pixelShaderVersion;
    float pixelShader1xMaxValue;
    uint32_t devCaps2;
    float maxNPatchTessellationLevel;
    uint32_t reserved5;
    uint32_t masterAdapterOrdinal;
    uint32_t adapterOrdinalInGroup;
    uint32_t numberOfAdaptersInGroup;
    uint32_t declarationTypes;
    uint32_t simultaneousRenderTargets;
    uint32_t stretchRectFilterCaps;
    // Vertex shader 2.0 capabilities.
    uint32_t vs20Caps;
    int32_t vs20DynamicFlowControlDepth;
    int32_t vs20TemporaryCount;
    int32_t vs20StaticFlowControlDepth;
    // Pixel shader 2.0 capabilities.
    uint32_t ps20Caps;
    int32_t ps20DynamicFlowControlDepth;
    int32_t ps20TemporaryCount;
    int32_t ps20StaticFlowControlDepth;
    int32_t ps20InstructionSlots;
    uint32_t vertexTextureFilterCaps;
    uint32_t maxVertexShaderInstructionsExecuted;
    uint32_t maxPixelShaderInstructionsExecuted;
    uint32_t maxVertexShader30InstructionSlots;
    uint32_t maxPixelShader30InstructionSlots;
};
static_assert(sizeof(D3DCAPS9) == 304);

struct D3DPRESENT_PARAMETERS;
struct IDirect3DDevice9;

#define IDIRECT3D9_METHODS(X)                                                                                  \
    X(HRESULT, RegisterSoftwareDevice, (void* initializeFunction))                                             \
    X(UINT, GetAdapterCount, ())                                                                               \
    X(HRESULT, GetAdapterIdentifier, (UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9 * identifier))         \
    X(UINT, GetAdapterModeCount, (UINT adapter, D3DFORMAT format))                                             \
    X(HRESULT, EnumAdapterModes, (UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE * displayMode))    \
    X(HRESULT, GetAdapterDisplayMode, (UINT adapter, D3DDISPLAYMODE * displayMode))                            \
    X(HRESULT, CheckDeviceType,                                                                                \
      (UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL windowed)) \
    X(HRESULT, CheckDeviceFormat,                                                                              \
      (UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,         \
       D3DFORMAT checkFormat))                                                                                 \
    X(HRESULT, CheckDeviceMultiSampleType,                                                                     \
      (UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,                            \
       D3DMULTISAMPLE_TYPE multiSampleType, DWORD * qualityLevels))                                            \
    X(HRESULT, CheckDepthStencilMatch,                                                                         \
      (UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,             \
       D3DFORMAT depthStencilFormat))                                                                          \
    X(HRESULT, CheckDeviceFormatConversion,                                                                    \
      (UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat, D3DFORMAT targetFormat))                   \
    X(HRESULT, GetDeviceCaps, (UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9 * caps))                          \
    X(void*, GetAdapterMonitor, (UINT adapter))                                                                \
    X(HRESULT, CreateDevice,                                                                                   \
      (UINT adapter, D3DDEVTYPE deviceType, void* focusWindow, DWORD behaviorFlags,                            \
       D3DPRESENT_PARAMETERS * presentationParameters, IDirect3DDevice9 * *device))

struct IDirect3D9 : IUnknown
{
    IDIRECT3D9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3D9() = default;
};

// The runtime's one entry point.
using PFN_DIRECT3D_CREATE9 = IDirect3D9* (*)(UINT sdkVersion);
