/*
 * Declares the Direct3D 9 binary interface as records, number constants and abstract interfaces.
 * Control starts at the entry point, which returns an IDirect3D9; that object answers questions
 * about adapters, modes, formats and capabilities and creates the device, and the device creates
 * the textures, surfaces, buffers, declarations and queries. Each interface expands its method
 * list after that of its base, so a list's position in the inheritance chain fixes the vtable
 * slots. Many device parameters are untyped pointers, which means that the caller alone vouches
 * for the object kind. Objects are reference counted and end through Release.
 */
#pragma once

// Our own declarations of the Direct3D 9 interfaces the back end uses, in the
// published method order, with the published numbers (formats, result codes,
// capability bits). They are written here, not taken from any system header;
// on Linux no runtime implements them, and the tests load a fake one. The
// method lists are X-macros, as in DxgiApi.h, so a test double can expand the
// same list.

#include "platform/d3d/D3D9Caps.h"
#include "platform/d3d/DxgiApi.h"

using DWORD = uint32_t;
using D3DFORMAT = uint32_t;
using D3DDEVTYPE = uint32_t;
using D3DRESOURCETYPE = uint32_t;
using D3DMULTISAMPLE_TYPE = uint32_t;

// Packs the characters with the first in the lowest byte, so that the number reads as text in
// little-endian memory: 'D', 'X', 'T', '1' (0x44, 0x58, 0x54, 0x31) gives 0x31545844.
constexpr D3DFORMAT MakeD3D9FourCC(char a, char b, char c, char d)
{
    // The cast to uint8_t comes first, since a plain char may be signed and a value above 0x7f
    // would smear ones into the higher bytes. The widening to 32 bits then keeps the shift by 24
    // out of signed int.
    return D3DFORMAT(uint8_t(a)) | (D3DFORMAT(uint8_t(b)) << 8) | (D3DFORMAT(uint8_t(c)) << 16) |
           (D3DFORMAT(uint8_t(d)) << 24);
}

// The names list channels from the highest bit down, the reverse of DXGI names. A8R8G8B8 lies in
// memory as blue, green, red, alpha and corresponds to DXGI's B8G8R8A8; A8B8G8R8 corresponds to
// R8G8B8A8. Mixing them up swaps red and blue.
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
// Channels absent from a float format read as 1 in Direct3D 9, so R16F samples as (r, 1, 1, 1).
// Direct3D 11 fills absent green and blue with 0, so a shader shared between the two can rely on
// the stored channels alone.
constexpr D3DFORMAT D3DFMT_R16F = 111;
constexpr D3DFORMAT D3DFMT_G16R16F = 112;
constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
constexpr D3DFORMAT D3DFMT_R32F = 114;
constexpr D3DFORMAT D3DFMT_G32R32F = 115;
constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// DXT blocks cover 4 x 4 texels, 8 bytes for DXT1 and 16 for DXT3 and DXT5. A 256 x 256 DXT1 level
// is 64 * 64 * 8 = 32768 bytes, and sizes round up to whole blocks.
constexpr D3DFORMAT D3DFMT_DXT1 = MakeD3D9FourCC('D', 'X', 'T', '1');
constexpr D3DFORMAT D3DFMT_DXT3 = MakeD3D9FourCC('D', 'X', 'T', '3');
constexpr D3DFORMAT D3DFMT_DXT5 = MakeD3D9FourCC('D', 'X', 'T', '5');
// Driver formats named by their four characters.
constexpr D3DFORMAT kD3D9FormatINTZ = MakeD3D9FourCC('I', 'N', 'T', 'Z');
constexpr D3DFORMAT kD3D9FormatDF16 = MakeD3D9FourCC('D', 'F', '1', '6');
// A color target without real storage, for depth-only passes: Direct3D 9 requires a color target
// in slot 0 even when nothing is written to it.
constexpr D3DFORMAT kD3D9FormatNULL = MakeD3D9FourCC('N', 'U', 'L', 'L');
// RESZ and ATOC are not storage formats but names for driver features, depth resolve and alpha to
// coverage. Asking CheckDeviceFormat about them tells whether the driver has the feature.
constexpr D3DFORMAT kD3D9FormatRESZ = MakeD3D9FourCC('R', 'E', 'S', 'Z');
constexpr D3DFORMAT kD3D9FormatATOC = MakeD3D9FourCC('A', 'T', 'O', 'C');

constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;

constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
// The QUERY bits are questions for CheckDeviceFormat, added to the usage being asked about, and
// are not usages a resource can be created with.
constexpr DWORD D3DUSAGE_QUERY_SRGBREAD = 0x10000;
constexpr DWORD D3DUSAGE_QUERY_SRGBWRITE = 0x40000;
constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;

constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
// 1 is not a sample count of one. With this type the quality level picks the driver's mode,
// whereas the types from 2 upward are sample counts themselves.
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;

// Behaviour flags of CreateDevice.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

// Handed to the entry point, which returns null when the runtime does not accept the version.
constexpr UINT D3D_SDK_VERSION = 32;

constexpr DWORD D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr DWORD D3DPRESENT_INTERVAL_TWO = 0x2;
constexpr DWORD D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Capability bits have meaning only in their own word of the capability record, which the prefix
// names, because values repeat: 0x2000 is both MIPMAPLODBIAS among the raster bits and VOLUMEMAP
// among the texture bits.
constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr DWORD D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
constexpr DWORD D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING = 0x80000;
constexpr DWORD D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr DWORD D3DPRASTERCAPS_ANISOTROPY = 0x20000;
// Read together with NONPOW2CONDITIONAL. Neither bit: any size works. POW2 alone: sizes must be
// powers of two. Both: other sizes work with limits, namely clamped addressing and a single mip
// level.
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr DWORD D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr DWORD D3DDTCAPS_FLOAT16_2 = 0x100;
constexpr DWORD D3DDTCAPS_FLOAT16_4 = 0x200;

// Shader versions carry a kind in the high word; the low word is
// major << 8 | minor.
constexpr uint32_t D3D9ShaderVersionNumber(uint32_t version)
{
    // Dropping the kind lets vertex and pixel versions be compared alike: 0xfffe0300 and
    // 0xffff0300 both give 0x0300, version 3.0, which is greater than 0x0200 for 2.0.
    return version & 0xffff;
}

constexpr HRESULT D3D_OK = 0;
// A success code, since its top bit is clear: the texture was created but will not generate its
// mip levels. A test for failure misses it, so it has to be compared by value.
constexpr HRESULT D3DOK_NOAUTOGEN = HRESULT(0x0876086Fu);
// The failure codes share the upper half 0x8876, whose top bit marks an error; the low half tells
// them apart. The unsigned literal is cast because it does not fit a signed 32-bit value.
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
// The device is lost and cannot be reset yet, so TestCooperativeLevel has to be polled until it
// returns DEVICENOTRESET.
constexpr HRESULT D3DERR_DEVICELOST = HRESULT(0x88760868u);
// The device can be brought back now: release the resources in D3DPOOL_DEFAULT, call Reset, then
// create them again and set the state anew, as Reset clears it.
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
// The fields add up to 1100: 512 + 512 + 32 for the strings, 8 for the version, 4 * 4 for the ids,
// 16 for the GUID and 4 more. Where int64_t is aligned to 8, padding at the end rounds this up to
// 1104. The version itself starts at 1056, a multiple of 8, so no gap appears inside.
static_assert(sizeof(D3DADAPTER_IDENTIFIER9) == 1100 || sizeof(D3DADAPTER_IDENTIFIER9) == 1104);

// The device capability record (D3D9Caps.h).

using D3DSWAPEFFECT = uint32_t;
// The back buffer's contents are undefined after Present, so each frame has to draw it in full.
// Multisampled back buffers require this swap effect.
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
constexpr DWORD D3DPRESENT_INTERVAL_DEFAULT = 0;

// Goes in and comes out: CreateDevice and Reset take it through a non-const pointer and fill in
// values that were left open, such as the back buffer size. A caller that reuses the record for a
// later Reset passes those values on instead of the open ones.
struct D3DPRESENT_PARAMETERS
{
    UINT backBufferWidth;
    UINT backBufferHeight;
    D3DFORMAT backBufferFormat;
    UINT backBufferCount;
    D3DMULTISAMPLE_TYPE multiSampleType;
    DWORD multiSampleQuality;
    D3DSWAPEFFECT swapEffect;
    void* deviceWindow;
    BOOL windowed;
    BOOL enableAutoDepthStencil;
    D3DFORMAT autoDepthStencilFormat;
    DWORD flags;
    UINT fullScreenRefreshRate;
    UINT presentationInterval;
};

struct IDirect3DDevice9;
struct IDirect3DQuery9;
struct IDirect3DSurface9;

using D3DPOOL = uint32_t;
// DEFAULT resources live in memory the device draws from and must be released before Reset, which
// otherwise fails. MANAGED ones keep a system copy and survive. SYSTEMMEM ones survive too, but
// the device cannot draw with them; they are the source of UpdateSurface and UpdateTexture and the
// destination of GetRenderTargetData.
constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;

constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
// The runtime owns the smaller levels: GetLevelCount then reports 1, and a level other than 0
// cannot be locked or fetched.
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
constexpr DWORD D3DLOCK_READONLY = 0x10;

using D3DCUBEMAP_FACES = uint32_t;
// The sampler numbers of the four vertex-texture samplers start here.
constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;

struct D3DSURFACE_DESC
{
    D3DFORMAT format;
    D3DRESOURCETYPE type;
    DWORD usage;
    D3DPOOL pool;
    D3DMULTISAMPLE_TYPE multiSampleType;
    DWORD multiSampleQuality;
    UINT width;
    UINT height;
};

// pitch is the distance in bytes between rows and may exceed the width times the texel size, so
// rows are stepped by it: row y starts at bits + y * pitch. For DXT formats a step covers a row of
// blocks, four texel rows. With a rectangle given, bits points at its top left corner.
struct D3DLOCKED_RECT
{
    int32_t pitch;
    void* bits;
};

// Eight methods that follow the three of IUnknown, so they fill slots 3 to 10, and a derived
// interface's own list starts at slot 11. Adding or moving an entry would shift the slots behind
// it, and calls would land on the wrong method.
#define IDIRECT3DRESOURCE9_METHODS(X)                                                              \
    X(HRESULT, GetDevice, (IDirect3DDevice9 * *device))                                            \
    X(HRESULT, SetPrivateData, (const GUID& guid, const void* data, DWORD size, DWORD flags))      \
    X(HRESULT, GetPrivateData, (const GUID& guid, void* data, DWORD* size))                        \
    X(HRESULT, FreePrivateData, (const GUID& guid))                                                \
    X(DWORD, SetPriority, (DWORD priority))                                                        \
    X(DWORD, GetPriority, ())                                                                      \
    X(void, PreLoad, ())                                                                           \
    X(D3DRESOURCETYPE, GetType, ())

#define IDIRECT3DSURFACE9_METHODS(X)                                                               \
    X(HRESULT, GetContainer, (const GUID& iid, void** container))                                  \
    X(HRESULT, GetDesc, (D3DSURFACE_DESC * desc))                                                  \
    X(HRESULT, LockRect, (D3DLOCKED_RECT * locked, const RECT* rect, DWORD flags))                 \
    X(HRESULT, UnlockRect, ())                                                                     \
    X(HRESULT, GetDC, (void** dc))                                                                 \
    X(HRESULT, ReleaseDC, (void* dc))

#define IDIRECT3DBASETEXTURE9_METHODS(X)                                                           \
    X(DWORD, SetLOD, (DWORD lod))                                                                  \
    X(DWORD, GetLOD, ())                                                                           \
    X(DWORD, GetLevelCount, ())                                                                    \
    X(HRESULT, SetAutoGenFilterType, (uint32_t filter))                                            \
    X(uint32_t, GetAutoGenFilterType, ())                                                          \
    X(void, GenerateMipSubLevels, ())

// Levels are locked and unlocked one by one, and the level in UnlockRect must be that of the lock.
// GetSurfaceLevel returns a counted reference, which keeps the texture alive until it is released.
// A null rectangle means the whole level.
#define IDIRECT3DTEXTURE9_METHODS(X)                                                               \
    X(HRESULT, GetLevelDesc, (UINT level, D3DSURFACE_DESC * desc))                                 \
    X(HRESULT, GetSurfaceLevel, (UINT level, IDirect3DSurface9 * *surface))                        \
    X(HRESULT, LockRect, (UINT level, D3DLOCKED_RECT * locked, const RECT* rect, DWORD flags))     \
    X(HRESULT, UnlockRect, (UINT level))                                                           \
    X(HRESULT, AddDirtyRect, (const RECT* rect))

// As for 2D textures, but the face comes before the level. Faces run 0 to 5 as +X, -X, +Y, -Y, +Z,
// -Z, and AddDirtyRect marks one face, so a change to the whole cube takes six calls.
#define IDIRECT3DCUBETEXTURE9_METHODS(X)                                                           \
    X(HRESULT, GetLevelDesc, (UINT level, D3DSURFACE_DESC * desc))                                 \
    X(HRESULT, GetCubeMapSurface, (D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 * *surface)) \
    X(HRESULT, LockRect, (D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT * locked, const RECT* rect, \
                          DWORD flags))                                                            \
    X(HRESULT, UnlockRect, (D3DCUBEMAP_FACES face, UINT level))                                    \
    X(HRESULT, AddDirtyRect, (D3DCUBEMAP_FACES face, const RECT* rect))

// Buffers and vertex declarations.
constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
// Promises that data the GPU may still read stays untouched, so the lock need not wait. DISCARD
// gives up the old contents for fresh memory. Together they make a ring: append with NOOVERWRITE,
// and once the next block would not fit, restart at offset 0 with DISCARD.
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
// Draw calls count primitives, not vertices: 6 vertices make 2 triangles as a list (6 / 3) but 4
// as a strip (6 - 2).
constexpr uint32_t D3DPT_LINELIST = 2;
constexpr uint32_t D3DPT_LINESTRIP = 3;
constexpr uint32_t D3DPT_TRIANGLELIST = 4;
constexpr uint32_t D3DPT_TRIANGLESTRIP = 5;

// offset is in bytes from the start of the vertex within its stream. An array of these has no
// count; it ends with an element whose stream is 0xff and whose type is D3DDECLTYPE_UNUSED.
struct D3DVERTEXELEMENT9
{
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
// 2 + 2 + 4 * 1 bytes. CreateVertexDeclaration takes the array as const void*, so the compiler
// would not catch a record of another size.
static_assert(sizeof(D3DVERTEXELEMENT9) == 8);
constexpr uint8_t D3DDECLTYPE_FLOAT1 = 0;
constexpr uint8_t D3DDECLTYPE_FLOAT4 = 3;
// Four bytes stored as blue, green, red, alpha and read as red, green, blue, alpha scaled to 0..1:
// the bytes 0, 0, 255, 255 arrive as (1, 0, 0, 1).
constexpr uint8_t D3DDECLTYPE_D3DCOLOR = 4;
constexpr uint8_t D3DDECLTYPE_FLOAT16_2 = 15;
constexpr uint8_t D3DDECLTYPE_FLOAT16_4 = 16;
constexpr uint8_t D3DDECLTYPE_UNUSED = 17;
constexpr uint8_t D3DDECLUSAGE_POSITION = 0;
constexpr uint8_t D3DDECLUSAGE_NORMAL = 3;
constexpr uint8_t D3DDECLUSAGE_TEXCOORD = 5;
constexpr uint8_t D3DDECLUSAGE_TANGENT = 6;
constexpr uint8_t D3DDECLUSAGE_COLOR = 10;

#define IDIRECT3DBUFFER9_METHODS(X)                                                                \
    X(HRESULT, Lock, (UINT offset, UINT size, void** data, DWORD flags))                           \
    X(HRESULT, Unlock, ())                                                                         \
    X(HRESULT, GetDesc, (void* desc))

// The vertex and index buffers share their method list.
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;

// This interface derives from IUnknown and not from the resource, so GetDevice is listed again.
// GetDeclaration with null elements reports the count alone, terminator included, so that the
// array can be sized first.
#define IDIRECT3DVERTEXDECLARATION9_METHODS(X)                                                     \
    X(HRESULT, GetDevice, (IDirect3DDevice9 * *device))                                            \
    X(HRESULT, GetDeclaration, (D3DVERTEXELEMENT9 * elements, UINT * count))

// The protected destructor stops code from deleting through the pointer, as objects end through
// Release, and leaving out virtual keeps destructor entries out of the vtable. The other
// interfaces do the same.
struct IDirect3DResource9 : IUnknown
{
    IDIRECT3DRESOURCE9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DResource9() = default;
};

struct IDirect3DSurface9 : IDirect3DResource9
{
    IDIRECT3DSURFACE9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DSurface9() = default;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9
{
    IDIRECT3DBUFFER9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DVertexBuffer9() = default;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9
{
    IDIRECT3DBUFFER9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DIndexBuffer9() = default;
};

struct IDirect3DVertexDeclaration9 : IUnknown
{
    IDIRECT3DVERTEXDECLARATION9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DVertexDeclaration9() = default;
};

constexpr uint32_t D3DBACKBUFFER_TYPE_MONO = 0;

#define IDIRECT3DSWAPCHAIN9_METHODS(X)                                                             \
    X(HRESULT, Present, (const RECT* source, const RECT* destination, void* window, const void* dirty, DWORD flags)) \
    X(HRESULT, GetFrontBufferData, (void* destination))                                            \
    X(HRESULT, GetBackBuffer, (UINT index, uint32_t type, IDirect3DSurface9 * *surface))           \
    X(HRESULT, GetRasterStatus, (void* status))                                                    \
    X(HRESULT, GetDisplayMode, (D3DDISPLAYMODE * mode))                                            \
    X(HRESULT, GetDevice, (IDirect3DDevice9 * *device))                                            \
    X(HRESULT, GetPresentParameters, (D3DPRESENT_PARAMETERS * parameters))

struct IDirect3DSwapChain9 : IUnknown
{
    IDIRECT3DSWAPCHAIN9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DSwapChain9() = default;
};

struct IDirect3DBaseTexture9 : IDirect3DResource9
{
    IDIRECT3DBASETEXTURE9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DBaseTexture9() = default;
};

// Half open like D3D11_BOX, but the edges in x and y come before those in z. The thinnest box has
// back equal to front + 1.
struct D3DBOX
{
    UINT left;
    UINT top;
    UINT right;
    UINT bottom;
    UINT front;
    UINT back;
};

struct D3DVOLUME_DESC
{
    D3DFORMAT format;
    D3DRESOURCETYPE type;
    DWORD usage;
    D3DPOOL pool;
    UINT width;
    UINT height;
    UINT depth;
};

// Texel (x, y, z) is at bits + z * slicePitch + y * rowPitch + x * texel size. Both pitches may
// include padding, so slicePitch need not be rowPitch * height.
struct D3DLOCKED_BOX
{
    int32_t rowPitch;
    int32_t slicePitch;
    void* bits;
};

#define IDIRECT3DVOLUMETEXTURE9_METHODS(X)                                                         \
    X(HRESULT, GetLevelDesc, (UINT level, D3DVOLUME_DESC * desc))                                  \
    X(HRESULT, GetVolumeLevel, (UINT level, void** volume))                                        \
    X(HRESULT, LockBox, (UINT level, D3DLOCKED_BOX * locked, const D3DBOX* box, DWORD flags))      \
    X(HRESULT, UnlockBox, (UINT level))                                                            \
    X(HRESULT, AddDirtyBox, (const D3DBOX* box))

// Own methods start at slot 17: IUnknown 0 to 2, resource 3 to 10, base texture 11 to 16. The
// volume and cube textures start theirs at the same slot with different methods, so a pointer cast
// to the wrong kind calls the wrong one.
struct IDirect3DTexture9 : IDirect3DBaseTexture9
{
    IDIRECT3DTEXTURE9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DTexture9() = default;
};

struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9
{
    IDIRECT3DVOLUMETEXTURE9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DVolumeTexture9() = default;
};

struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9
{
    IDIRECT3DCUBETEXTURE9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DCubeTexture9() = default;
};

using D3DCOLOR = uint32_t;
using D3DRENDERSTATETYPE = uint32_t;
constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
// Render state values are DWORDs, so a float such as the point size is passed by its bit pattern:
// 1.0f goes in as 0x3f800000, not as 1.
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
constexpr D3DRENDERSTATETYPE D3DRS_SRGBWRITEENABLE = 194;
// Primitive types of the draw calls.
constexpr uint32_t D3DPT_POINTLIST = 1;
constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
// Names the winding that is thrown away: CCW drops triangles that appear counter-clockwise and
// keeps clockwise ones. It is the device's default.
constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;

// Not the numbers of Direct3D 11: depth is 0x2 here and 0x1 there, stencil 0x4 and 0x2. Asking for
// a buffer that is not bound, or for stencil on a format without it, makes Clear fail.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;
// Filters of StretchRect.
constexpr uint32_t D3DTEXF_NONE = 0;
constexpr uint32_t D3DTEXF_POINT = 1;
constexpr uint32_t D3DTEXF_LINEAR = 2;

constexpr DWORD D3DPRASTERCAPS_SCISSORTEST = 0x1000;

using D3DQUERYTYPE = uint32_t;
// An event reports that the GPU has passed the point where it was issued. Timestamps are in ticks
// and need the value of TIMESTAMPFREQ to become time: 5000 ticks at 1000000 per second are 5 ms.
constexpr D3DQUERYTYPE D3DQUERYTYPE_EVENT = 8;
constexpr D3DQUERYTYPE D3DQUERYTYPE_TIMESTAMP = 10;
constexpr D3DQUERYTYPE D3DQUERYTYPE_TIMESTAMPFREQ = 16;
constexpr DWORD D3DISSUE_END = 0x1;
constexpr DWORD D3DGETDATA_FLUSH = 0x1;

// SetRenderTarget for index 0 resets the viewport to the whole target, so a smaller one has to be
// set after it, not before.
struct D3DVIEWPORT9
{
    DWORD x;
    DWORD y;
    DWORD width;
    DWORD height;
    float minZ;
    float maxZ;
};

// x2 and y2 are exclusive. Clear takes a count and an array of these; a count of 0 with a null
// array clears the whole viewport.
struct D3DRECT
{
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// Adapter numbers run from 0 to GetAdapterCount - 1, and mode numbers from 0 to
// GetAdapterModeCount - 1 for the same adapter and format. The Check methods need no device, so
// support can be settled before CreateDevice. deviceType and adapterFormat must be those the
// device will really use, as the answer holds for that pair. CheckDeviceMultiSampleType reports
// the number of quality levels, so valid ones are 0 to that number - 1.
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

// The device: every method in the published order. Parameters of methods the
// back end does not call yet are left untyped.
#define IDIRECT3DDEVICE9_METHODS(X)                                                                            \
    X(HRESULT, TestCooperativeLevel, ())                                                                       \
    X(UINT, GetAvailableTextureMem, ())                                                                        \
    X(HRESULT, EvictManagedResources, ())                                                                      \
    X(HRESULT, GetDirect3D, (IDirect3D9 * *d3d))                                                               \
    X(HRESULT, GetDeviceCaps, (D3DCAPS9 * caps))                                                               \
    X(HRESULT, GetDisplayMode, (UINT swapChain, D3DDISPLAYMODE * mode))                                        \
    X(HRESULT, GetCreationParameters, (void* parameters))                                                      \
    X(HRESULT, SetCursorProperties, (UINT x, UINT y, void* bitmap))                                            \
    X(void, SetCursorPosition, (int x, int y, DWORD flags))                                                    \
    X(BOOL, ShowCursor, (BOOL show))                                                                           \
    X(HRESULT, CreateAdditionalSwapChain, (D3DPRESENT_PARAMETERS * parameters, void** swapChain))              \
    X(HRESULT, GetSwapChain, (UINT index, void** swapChain))                                                   \
    X(UINT, GetNumberOfSwapChains, ())                                                                         \
    X(HRESULT, Reset, (D3DPRESENT_PARAMETERS * parameters))                                                    \
    X(HRESULT, Present, (const RECT* source, const RECT* destination, void* window, const void* dirtyRegion))  \
    X(HRESULT, GetBackBuffer, (UINT swapChain, UINT index, uint32_t type, void** surface))                     \
    X(HRESULT, GetRasterStatus, (UINT swapChain, void* status))                                                \
    X(HRESULT, SetDialogBoxMode, (BOOL enable))                                                                \
    X(void, SetGammaRamp, (UINT swapChain, DWORD flags, const void* ramp))                                     \
    X(void, GetGammaRamp, (UINT swapChain, void* ramp))                                                        \
    X(HRESULT, CreateTexture, (UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, uint32_t pool,      \
                               void** texture, void** shared))                                                 \
    X(HRESULT, CreateVolumeTexture, (UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT format,       \
                                     uint32_t pool, void** texture, void** shared))                            \
    X(HRESULT, CreateCubeTexture, (UINT edge, UINT levels, DWORD usage, D3DFORMAT format, uint32_t pool,       \
                                   void** texture, void** shared))                                             \
    X(HRESULT, CreateVertexBuffer, (UINT length, DWORD usage, DWORD fvf, uint32_t pool, void** buffer,         \
                                    void** shared))                                                            \
    X(HRESULT, CreateIndexBuffer, (UINT length, DWORD usage, D3DFORMAT format, uint32_t pool, void** buffer,   \
                                   void** shared))                                                             \
    X(HRESULT, CreateRenderTarget, (UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,             \
                                    DWORD quality, BOOL lockable, void** surface, void** shared))              \
    X(HRESULT, CreateDepthStencilSurface, (UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,      \
                                           DWORD quality, BOOL discard, void** surface, void** shared))        \
    X(HRESULT, UpdateSurface, (void* source, const RECT* sourceRect, void* destination, const void* point))    \
    X(HRESULT, UpdateTexture, (void* source, void* destination))                                               \
    X(HRESULT, GetRenderTargetData, (void* renderTarget, void* destination))                                   \
    X(HRESULT, GetFrontBufferData, (UINT swapChain, void* destination))                                        \
    X(HRESULT, StretchRect, (void* source, const RECT* sourceRect, void* destination,                          \
                             const RECT* destinationRect, uint32_t filter))                                    \
    X(HRESULT, ColorFill, (void* surface, const RECT* rect, D3DCOLOR color))                                   \
    X(HRESULT, CreateOffscreenPlainSurface, (UINT w, UINT h, D3DFORMAT format, uint32_t pool, void** surface,  \
                                             void** shared))                                                   \
    X(HRESULT, SetRenderTarget, (DWORD index, void* surface))                                                  \
    X(HRESULT, GetRenderTarget, (DWORD index, void** surface))                                                 \
    X(HRESULT, SetDepthStencilSurface, (void* surface))                                                        \
    X(HRESULT, GetDepthStencilSurface, (void** surface))                                                       \
    X(HRESULT, BeginScene, ())                                                                                 \
    X(HRESULT, EndScene, ())                                                                                   \
    X(HRESULT, Clear, (DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)) \
    X(HRESULT, SetTransform, (uint32_t state, const void* matrix))                                             \
    X(HRESULT, GetTransform, (uint32_t state, void* matrix))                                                   \
    X(HRESULT, MultiplyTransform, (uint32_t state, const void* matrix))                                        \
    X(HRESULT, SetViewport, (const D3DVIEWPORT9* viewport))                                                    \
    X(HRESULT, GetViewport, (D3DVIEWPORT9 * viewport))                                                         \
    X(HRESULT, SetMaterial, (const void* material))                                                            \
    X(HRESULT, GetMaterial, (void* material))                                                                  \
    X(HRESULT, SetLight, (DWORD index, const void* light))                                                     \
    X(HRESULT, GetLight, (DWORD index, void* light))                                                           \
    X(HRESULT, LightEnable, (DWORD index, BOOL enable))                                                        \
    X(HRESULT, GetLightEnable, (DWORD index, BOOL * enable))                                                   \
    X(HRESULT, SetClipPlane, (DWORD index, const float* plane))                                                \
    X(HRESULT, GetClipPlane, (DWORD index, float* plane))                                                      \
    X(HRESULT, SetRenderState, (D3DRENDERSTATETYPE state, DWORD value))                                        \
    X(HRESULT, GetRenderState, (D3DRENDERSTATETYPE state, DWORD * value))                                      \
    X(HRESULT, CreateStateBlock, (uint32_t type, void** block))                                                \
    X(HRESULT, BeginStateBlock, ())                                                                            \
    X(HRESULT, EndStateBlock, (void** block))                                                                  \
    X(HRESULT, SetClipStatus, (const void* status))                                                            \
    X(HRESULT, GetClipStatus, (void* status))                                                                  \
    X(HRESULT, GetTexture, (DWORD stage, void** texture))                                                      \
    X(HRESULT, SetTexture, (DWORD stage, void* texture))                                                       \
    X(HRESULT, GetTextureStageState, (DWORD stage, uint32_t type, DWORD * value))                              \
    X(HRESULT, SetTextureStageState, (DWORD stage, uint32_t type, DWORD value))                                \
    X(HRESULT, GetSamplerState, (DWORD sampler, uint32_t type, DWORD * value))                                 \
    X(HRESULT, SetSamplerState, (DWORD sampler, uint32_t type, DWORD value))                                   \
    X(HRESULT, ValidateDevice, (DWORD * passes))                                                               \
    X(HRESULT, SetPaletteEntries, (UINT palette, const void* entries))                                         \
    X(HRESULT, GetPaletteEntries, (UINT palette, void* entries))                                               \
    X(HRESULT, SetCurrentTexturePalette, (UINT palette))                                                       \
    X(HRESULT, GetCurrentTexturePalette, (UINT * palette))                                                     \
    X(HRESULT, SetScissorRect, (const RECT* rect))                                                             \
    X(HRESULT, GetScissorRect, (RECT * rect))                                                                  \
    X(HRESULT, SetSoftwareVertexProcessing, (BOOL software))                                                   \
    X(BOOL, GetSoftwareVertexProcessing, ())                                                                   \
    X(HRESULT, SetNPatchMode, (float segments))                                                                \
    X(float, GetNPatchMode, ())                                                                                \
    X(HRESULT, DrawPrimitive, (uint32_t type, UINT start, UINT count))                                         \
    X(HRESULT, DrawIndexedPrimitive, (uint32_t type, int base, UINT minIndex, UINT vertices, UINT start,       \
                                      UINT count))                                                             \
    X(HRESULT, DrawPrimitiveUP, (uint32_t type, UINT count, const void* data, UINT stride))                    \
    X(HRESULT, DrawIndexedPrimitiveUP, (uint32_t type, UINT minIndex, UINT vertices, UINT count,               \
                                        const void* indices, D3DFORMAT indexFormat, const void* data,          \
                                        UINT stride))                                                          \
    X(HRESULT, ProcessVertices, (UINT source, UINT destination, UINT count, void* buffer, void* declaration,   \
                                 DWORD flags))                                                                 \
    X(HRESULT, CreateVertexDeclaration, (const void* elements, void** declaration))                            \
    X(HRESULT, SetVertexDeclaration, (void* declaration))                                                      \
    X(HRESULT, GetVertexDeclaration, (void** declaration))                                                     \
    X(HRESULT, SetFVF, (DWORD fvf))                                                                            \
    X(HRESULT, GetFVF, (DWORD * fvf))                                                                          \
    X(HRESULT, CreateVertexShader, (const DWORD* function, void** shader))                                     \
    X(HRESULT, SetVertexShader, (void* shader))                                                                \
    X(HRESULT, GetVertexShader, (void** shader))                                                               \
    X(HRESULT, SetVertexShaderConstantF, (UINT start, const float* data, UINT count))                          \
    X(HRESULT, GetVertexShaderConstantF, (UINT start, float* data, UINT count))                                \
    X(HRESULT, SetVertexShaderConstantI, (UINT start, const int* data, UINT count))                            \
    X(HRESULT, GetVertexShaderConstantI, (UINT start, int* data, UINT count))                                  \
    X(HRESULT, SetVertexShaderConstantB, (UINT start, const BOOL* data, UINT count))                           \
    X(HRESULT, GetVertexShaderConstantB, (UINT start, BOOL * data, UINT count))                                \
    X(HRESULT, SetStreamSource, (UINT stream, void* buffer, UINT offset, UINT stride))                         \
    X(HRESULT, GetStreamSource, (UINT stream, void** buffer, UINT * offset, UINT * stride))                    \
    X(HRESULT, SetStreamSourceFreq, (UINT stream, UINT setting))                                               \
    X(HRESULT, GetStreamSourceFreq, (UINT stream, UINT * setting))                                             \
    X(HRESULT, SetIndices, (void* buffer))                                                                     \
    X(HRESULT, GetIndices, (void** buffer))                                                                    \
    X(HRESULT, CreatePixelShader, (const DWORD* function, void** shader))                                      \
    X(HRESULT, SetPixelShader, (void* shader))                                                                 \
    X(HRESULT, GetPixelShader, (void** shader))                                                                \
    X(HRESULT, SetPixelShaderConstantF, (UINT start, const float* data, UINT count))                           \
    X(HRESULT, GetPixelShaderConstantF, (UINT start, float* data, UINT count))                                 \
    X(HRESULT, SetPixelShaderConstantI, (UINT start, const int* data, UINT count))                             \
    X(HRESULT, GetPixelShaderConstantI, (UINT start, int* data, UINT count))                                   \
    X(HRESULT, SetPixelShaderConstantB, (UINT start, const BOOL* data, UINT count))                            \
    X(HRESULT, GetPixelShaderConstantB, (UINT start, BOOL * data, UINT count))                                 \
    X(HRESULT, DrawRectPatch, (UINT handle, const float* segments, const void* info))                          \
    X(HRESULT, DrawTriPatch, (UINT handle, const float* segments, const void* info))                           \
    X(HRESULT, DeletePatch, (UINT handle))                                                                     \
    X(HRESULT, CreateQuery, (D3DQUERYTYPE type, IDirect3DQuery9 * *query))

struct IDirect3DDevice9 : IUnknown
{
    IDIRECT3DDEVICE9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DDevice9() = default;
};

// GetData returns S_FALSE while the result is pending. That is a success code, so the caller has
// to compare with S_OK before it reads data. GetDataSize gives the bytes to provide, and a size of
// 0 with null data just asks whether the query is done.
#define IDIRECT3DQUERY9_METHODS(X)                                 \
    X(HRESULT, GetDevice, (IDirect3DDevice9 * *device))            \
    X(D3DQUERYTYPE, GetType, ())                                   \
    X(DWORD, GetDataSize, ())                                      \
    X(HRESULT, Issue, (DWORD flags))                               \
    X(HRESULT, GetData, (void* data, DWORD size, DWORD flags))

// The order is Issue with D3DISSUE_END first and GetData after it; issuing again before the result
// was read drops that result.
struct IDirect3DQuery9 : IUnknown
{
    IDIRECT3DQUERY9_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDirect3DQuery9() = default;
};
