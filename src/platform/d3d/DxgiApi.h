#pragma once

// Our own declarations of the DXGI interfaces the Direct3D back ends use, in
// the published method order, with the published numbers (result codes,
// formats, interface ids). They are written here, not taken from any system
// header; on Linux no runtime implements them, and the tests load a fake one.
//
// Every interface's methods are listed once as an X-macro
// (X(Result, Name, (parameters))) and expanded into pure virtual methods, so
// a test double can expand the same list into default bodies.

#include <cstddef>
#include <cstdint>

using UINT = uint32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using WCHAR = char16_t;
using SIZE_T = size_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = HRESULT(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = HRESULT(0x887A0005u);

inline bool Succeeded(HRESULT result)
{
    return result >= 0;
}

struct GUID
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;
    return true;
}

struct LUID
{
    uint32_t lowPart;
    int32_t highPart;
};

struct RECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The DXGI formats the back ends name (the published numbering).
using DXGI_FORMAT = uint32_t;
constexpr DXGI_FORMAT DXGI_FORMAT_UNKNOWN = 0;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_FLOAT = 6;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_UNORM = 11;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_FLOAT = 16;
constexpr DXGI_FORMAT DXGI_FORMAT_R10G10B10A2_UNORM = 24;
constexpr DXGI_FORMAT DXGI_FORMAT_R11G11B10_FLOAT = 26;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_FLOAT = 34;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_TYPELESS = 39;
constexpr DXGI_FORMAT DXGI_FORMAT_D32_FLOAT = 40;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_FLOAT = 41;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_SINT = 43;
constexpr DXGI_FORMAT DXGI_FORMAT_R24G8_TYPELESS = 44;
constexpr DXGI_FORMAT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8_UNORM = 49;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_TYPELESS = 53;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_FLOAT = 54;
constexpr DXGI_FORMAT DXGI_FORMAT_D16_UNORM = 55;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_UNORM = 56;
constexpr DXGI_FORMAT DXGI_FORMAT_R8_UNORM = 61;
constexpr DXGI_FORMAT DXGI_FORMAT_A8_UNORM = 65;
constexpr DXGI_FORMAT DXGI_FORMAT_BC1_UNORM = 71;
constexpr DXGI_FORMAT DXGI_FORMAT_BC1_UNORM_SRGB = 72;
constexpr DXGI_FORMAT DXGI_FORMAT_BC2_UNORM = 74;
constexpr DXGI_FORMAT DXGI_FORMAT_BC2_UNORM_SRGB = 75;
constexpr DXGI_FORMAT DXGI_FORMAT_BC3_UNORM = 77;
constexpr DXGI_FORMAT DXGI_FORMAT_BC3_UNORM_SRGB = 78;
constexpr DXGI_FORMAT DXGI_FORMAT_BC4_UNORM = 80;
constexpr DXGI_FORMAT DXGI_FORMAT_BC5_UNORM = 83;
constexpr DXGI_FORMAT DXGI_FORMAT_B5G6R5_UNORM = 85;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM = 87;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91;
constexpr DXGI_FORMAT DXGI_FORMAT_BC6H_UF16 = 95;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM = 98;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM_SRGB = 99;
constexpr DXGI_FORMAT DXGI_FORMAT_B4G4R4A4_UNORM = 115;

struct DXGI_ADAPTER_DESC
{
    WCHAR description[128];
    UINT vendorId;
    UINT deviceId;
    UINT subSysId;
    UINT revision;
    SIZE_T dedicatedVideoMemory;
    SIZE_T dedicatedSystemMemory;
    SIZE_T sharedSystemMemory;
    LUID adapterLuid;
};

struct DXGI_OUTPUT_DESC
{
    WCHAR deviceName[32];
    RECT desktopCoordinates;
    BOOL attachedToDesktop;
    UINT rotation;
    void* monitor;
};

// Descriptions the Parts of this piece do not read yet.
struct DXGI_MODE_DESC;
struct DXGI_SWAP_CHAIN_DESC;
struct DXGI_SWAP_CHAIN_DESC1;
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC;
struct DXGI_FRAME_STATISTICS;
struct DXGI_SURFACE_DESC;
struct DXGI_SHARED_RESOURCE;
struct DXGI_MAPPED_RECT;

struct IUnknown;
struct IDXGIAdapter;
struct IDXGIAdapter1;
struct IDXGIOutput;
struct IDXGISurface;
struct IDXGISwapChain;
struct IDXGISwapChain1;

#define GANNET_COM_PURE_METHOD(Result, Name, Parameters) virtual Result Name Parameters = 0;

#define IUNKNOWN_METHODS(X)                                       \
    X(HRESULT, QueryInterface, (const GUID& iid, void** object)) \
    X(uint32_t, AddRef, ())                                       \
    X(uint32_t, Release, ())

#define IDXGIOBJECT_METHODS(X)                                                                \
    X(HRESULT, SetPrivateData, (const GUID& name, UINT size, const void* data))               \
    X(HRESULT, SetPrivateDataInterface, (const GUID& name, const IUnknown* object))          \
    X(HRESULT, GetPrivateData, (const GUID& name, UINT* size, void* data))                    \
    X(HRESULT, GetParent, (const GUID& iid, void** parent))

#define IDXGIFACTORY_METHODS(X)                                                               \
    X(HRESULT, EnumAdapters, (UINT index, IDXGIAdapter** adapter))                            \
    X(HRESULT, MakeWindowAssociation, (void* window, UINT flags))                             \
    X(HRESULT, GetWindowAssociation, (void** window))                                         \
    X(HRESULT, CreateSwapChain, (IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain)) \
    X(HRESULT, CreateSoftwareAdapter, (void* module, IDXGIAdapter** adapter))

#define IDXGIFACTORY1_METHODS(X)                                      \
    X(HRESULT, EnumAdapters1, (UINT index, IDXGIAdapter1** adapter)) \
    X(BOOL, IsCurrent, ())

#define IDXGIFACTORY2_METHODS(X)                                                                                   \
    X(BOOL, IsWindowedStereoEnabled, ())                                                                           \
    X(HRESULT, CreateSwapChainForHwnd,                                                                             \
      (IUnknown * device, void* window, const DXGI_SWAP_CHAIN_DESC1* desc,                                        \
       const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput* restrictToOutput,                      \
       IDXGISwapChain1** swapChain))                                                                               \
    X(HRESULT, CreateSwapChainForCoreWindow,                                                                       \
      (IUnknown * device, IUnknown* window, const DXGI_SWAP_CHAIN_DESC1* desc, IDXGIOutput* restrictToOutput,     \
       IDXGISwapChain1** swapChain))                                                                               \
    X(HRESULT, GetSharedResourceAdapterLuid, (void* resource, LUID* luid))                                         \
    X(HRESULT, RegisterStereoStatusWindow, (void* window, UINT message, uint32_t* cookie))                         \
    X(HRESULT, RegisterStereoStatusEvent, (void* event, uint32_t* cookie))                                         \
    X(void, UnregisterStereoStatus, (uint32_t cookie))                                                             \
    X(HRESULT, RegisterOcclusionStatusWindow, (void* window, UINT message, uint32_t* cookie))                      \
    X(HRESULT, RegisterOcclusionStatusEvent, (void* event, uint32_t* cookie))                                      \
    X(void, UnregisterOcclusionStatus, (uint32_t cookie))                                                          \
    X(HRESULT, CreateSwapChainForComposition,                                                                      \
      (IUnknown * device, const DXGI_SWAP_CHAIN_DESC1* desc, IDXGIOutput* restrictToOutput,                       \
       IDXGISwapChain1** swapChain))

#define IDXGIADAPTER_METHODS(X)                                          \
    X(HRESULT, EnumOutputs, (UINT index, IDXGIOutput** output))          \
    X(HRESULT, GetDesc, (DXGI_ADAPTER_DESC * desc))                      \
    X(HRESULT, CheckInterfaceSupport, (const GUID& iid, int64_t* umdVersion))

#define IDXGIOUTPUT_METHODS(X)                                                                            \
    X(HRESULT, GetDesc, (DXGI_OUTPUT_DESC * desc))                                                        \
    X(HRESULT, GetDisplayModeList, (DXGI_FORMAT format, UINT flags, UINT* count, DXGI_MODE_DESC* modes))  \
    X(HRESULT, FindClosestMatchingMode,                                                                   \
      (const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest, IUnknown* device))                            \
    X(HRESULT, WaitForVBlank, ())                                                                         \
    X(HRESULT, TakeOwnership, (IUnknown * device, BOOL exclusive))                                        \
    X(void, ReleaseOwnership, ())                                                                         \
    X(HRESULT, GetGammaControlCapabilities, (void* capabilities))                                         \
    X(HRESULT, SetGammaControl, (const void* gamma))                                                      \
    X(HRESULT, GetGammaControl, (void* gamma))                                                            \
    X(HRESULT, SetDisplaySurface, (IDXGISurface * surface))                                               \
    X(HRESULT, GetDisplaySurfaceData, (IDXGISurface * surface))                                           \
    X(HRESULT, GetFrameStatistics, (DXGI_FRAME_STATISTICS * statistics))

#define IDXGIDEVICE_METHODS(X)                                                                            \
    X(HRESULT, GetAdapter, (IDXGIAdapter * *adapter))                                                     \
    X(HRESULT, CreateSurface,                                                                             \
      (const DXGI_SURFACE_DESC* desc, UINT count, UINT usage, const DXGI_SHARED_RESOURCE* shared,         \
       IDXGISurface** surface))                                                                           \
    X(HRESULT, QueryResourceResidency, (IUnknown* const* resources, int32_t* status, UINT count))         \
    X(HRESULT, SetGPUThreadPriority, (int32_t priority))                                                  \
    X(HRESULT, GetGPUThreadPriority, (int32_t * priority))

#define IDXGIDEVICESUBOBJECT_METHODS(X) X(HRESULT, GetDevice, (const GUID& iid, void** device))

#define IDXGISWAPCHAIN_METHODS(X)                                                                         \
    X(HRESULT, Present, (UINT syncInterval, UINT flags))                                                  \
    X(HRESULT, GetBuffer, (UINT buffer, const GUID& iid, void** surface))                                 \
    X(HRESULT, SetFullscreenState, (BOOL fullscreen, IDXGIOutput* target))                                \
    X(HRESULT, GetFullscreenState, (BOOL * fullscreen, IDXGIOutput** target))                             \
    X(HRESULT, GetDesc, (DXGI_SWAP_CHAIN_DESC * desc))                                                    \
    X(HRESULT, ResizeBuffers, (UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags))      \
    X(HRESULT, ResizeTarget, (const DXGI_MODE_DESC* mode))                                                \
    X(HRESULT, GetContainingOutput, (IDXGIOutput * *output))                                              \
    X(HRESULT, GetFrameStatistics, (DXGI_FRAME_STATISTICS * statistics))                                  \
    X(HRESULT, GetLastPresentCount, (UINT * count))

// The interfaces. Their destructors are not part of the interface: an object
// goes away through Release only.
struct IUnknown
{
    IUNKNOWN_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IUnknown() = default;
};
struct IDXGIObject : IUnknown
{
    IDXGIOBJECT_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIObject() = default;
};
struct IDXGIFactory : IDXGIObject
{
    IDXGIFACTORY_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIFactory() = default;
};
struct IDXGIFactory1 : IDXGIFactory
{
    IDXGIFACTORY1_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIFactory1() = default;
};
struct IDXGIFactory2 : IDXGIFactory1
{
    IDXGIFACTORY2_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIFactory2() = default;
};
struct IDXGIAdapter : IDXGIObject
{
    IDXGIADAPTER_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIAdapter() = default;
};
struct IDXGIOutput : IDXGIObject
{
    IDXGIOUTPUT_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIOutput() = default;
};
struct IDXGIDevice : IDXGIObject
{
    IDXGIDEVICE_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIDevice() = default;
};
struct IDXGIDeviceSubObject : IDXGIObject
{
    IDXGIDEVICESUBOBJECT_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIDeviceSubObject() = default;
};
struct IDXGISwapChain : IDXGIDeviceSubObject
{
    IDXGISWAPCHAIN_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGISwapChain() = default;
};

// Interface ids (the published values).
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IDXGIObject = {0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
constexpr GUID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
constexpr GUID IID_IDXGIFactory1 = {0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
constexpr GUID IID_IDXGIFactory2 = {0x50c83a1c, 0xe072, 0x4c48, {0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0}};
constexpr GUID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
constexpr GUID IID_IDXGIOutput = {0xae02eedb, 0xc735, 0x4690, {0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
constexpr GUID IID_IDXGIDevice = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
constexpr GUID IID_IDXGISwapChain = {0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};

// CreateDXGIFactory and CreateDXGIFactory1 have this shape.
using PFN_CREATE_DXGI_FACTORY = HRESULT (*)(const GUID& iid, void** factory);

// Releases a counted reference and clears the pointer; null is left alone.
template <typename T>
inline void SafeRelease(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}
