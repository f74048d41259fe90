/*
 * Declares a binary interface, so the layout of the records and the order of the virtual methods
 * must match what the loaded runtime was built with. Control starts at a factory made through the
 * exported creation function; the factory yields adapters and swap chains, and adapters yield
 * outputs. Each interface derives from its published parent, so its own methods follow the
 * inherited ones in the method table. Results come back as signed codes, objects through out
 * pointers that carry a counted reference, which the holder gives back through SafeRelease.
 */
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

#include "platform/d3d/DxgiFormats.h"

using UINT = uint32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using WCHAR = char16_t;
using SIZE_T = size_t;

constexpr HRESULT S_OK = 0;
// A success code that is not S_OK: Succeeded(S_FALSE) is true, so code that cares about the
// difference has to compare with S_OK itself.
constexpr HRESULT S_FALSE = 1;
// The failure codes have the top bit set, so the cast to a signed type makes them negative;
// E_FAIL, 0x80004005, becomes -2147467259.
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = HRESULT(0x887A0001u);
// Also the normal end of an enumeration: EnumAdapters and EnumOutputs return it for the first
// index past the last item, so a loop stops on it without reporting an error.
constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004u);
// Once the device is lost this way, retrying the call does not help; the device and what was made
// from it have to be created again.
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = HRESULT(0x887A0005u);

// Tests the sign alone, so zero and positive codes count as success and negative ones as failure.
inline bool Succeeded(HRESULT result)
{
    return result >= 0;
}

// Sixteen bytes without padding (4 + 2 + 2 + 8), passed by address to the runtime, which compares
// it with the ids it knows.
struct GUID
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
// Compares by value, since equal ids may live at different addresses. A QueryInterface written
// against this header can use it to pick the interface asked for.
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;
    return true;
}

// A 64-bit adapter id split in two halves. Both have to match for two ids to be equal, and it is
// unique only until the system restarts.
struct LUID
{
    uint32_t lowPart;
    int32_t highPart;
};

// The right and bottom edges lie outside the area, so width is right - left: a monitor from 1920
// to 3840 is 1920 wide. Left and top can be negative for a monitor placed before the primary one.
struct RECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct DXGI_ADAPTER_DESC
{
    // 128 units of 16 bits, 256 bytes in all. On Linux wchar_t is 32 bits wide, which is why the
    // text type is char16_t; using wchar_t there would move every field below.
    WCHAR description[128];
    UINT vendorId;
    UINT deviceId;
    UINT subSysId;
    UINT revision;
    // The memory sizes are in bytes and as wide as a pointer, so this record differs in size
    // between 32-bit and 64-bit builds.
    SIZE_T dedicatedVideoMemory;
    SIZE_T dedicatedSystemMemory;
    SIZE_T sharedSystemMemory;
    LUID adapterLuid;
};

struct DXGI_OUTPUT_DESC
{
    WCHAR deviceName[32];
    RECT desktopCoordinates;
    // BOOL is four bytes wide. A C++ bool here would change the layout.
    BOOL attachedToDesktop;
    UINT rotation;
    void* monitor;
};

// Count 1 with quality 0 means no multisampling. A count of 0 is not a valid way to say so.
struct DXGI_SAMPLE_DESC
{
    UINT count;
    UINT quality;
};

// Keeps rates exact that a whole number cannot: 60000 / 1001 is about 59.94 Hz. A zero denominator
// can occur in an unspecified rate, so check it before dividing.
struct DXGI_RATIONAL
{
    UINT numerator;
    UINT denominator;
};

using DXGI_MODE_SCANLINE_ORDER = int32_t;
using DXGI_MODE_SCALING = int32_t;
// Serves both as a display mode from an output and as the back buffer part of
// DXGI_SWAP_CHAIN_DESC.
struct DXGI_MODE_DESC
{
    UINT width;
    UINT height;
    DXGI_RATIONAL refreshRate;
    DXGI_FORMAT format;
    DXGI_MODE_SCANLINE_ORDER scanlineOrdering;
    DXGI_MODE_SCALING scaling;
};

// Swap chains: buffer usage, swap effects, flags and window association.
using DXGI_USAGE = UINT;
// Usage values are bits and may be joined: 0x10 | 0x20 = 0x30 makes buffers that can be drawn to
// and also sampled.
constexpr DXGI_USAGE DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
using DXGI_SWAP_EFFECT = int32_t;
// The first two effects copy the back buffer to the window; the two FLIP ones hand the buffer over
// to the compositor, and need at least two buffers and no multisampling. The values are not
// consecutive, so they cannot be used as a dense index.
constexpr DXGI_SWAP_EFFECT DXGI_SWAP_EFFECT_DISCARD = 0;
constexpr DXGI_SWAP_EFFECT DXGI_SWAP_EFFECT_SEQUENTIAL = 1;
constexpr DXGI_SWAP_EFFECT DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3;
constexpr DXGI_SWAP_EFFECT DXGI_SWAP_EFFECT_FLIP_DISCARD = 4;
using DXGI_SCALING = int32_t;
// Not the same set as DXGI_MODE_SCALING. Both are aliases of int32_t, so the compiler will not
// object if one is stored in place of the other.
constexpr DXGI_SCALING DXGI_SCALING_STRETCH = 0;
using DXGI_ALPHA_MODE = int32_t;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
// These two are bits for MakeWindowAssociation, not for the swap chain's flags field, though both
// are plain UINT. Together they make 3.
constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 2;

// The older description, which carries the window and the windowed state itself. It goes to
// CreateSwapChain through a non-const pointer.
struct DXGI_SWAP_CHAIN_DESC
{
    DXGI_MODE_DESC bufferDesc;
    DXGI_SAMPLE_DESC sampleDesc;
    DXGI_USAGE bufferUsage;
    UINT bufferCount;
    void* outputWindow;
    BOOL windowed;
    DXGI_SWAP_EFFECT swapEffect;
    UINT flags;
};

// Used by the CreateSwapChainFor... calls. It has no window field, because the window is an
// argument of the call, and no refresh rate or windowed state, which sit in the separate
// fullscreen description.
struct DXGI_SWAP_CHAIN_DESC1
{
    // Zero for width or height asks the runtime to take the size from the window when the chain is
    // made for one.
    UINT width;
    UINT height;
    DXGI_FORMAT format;
    BOOL stereo;
    DXGI_SAMPLE_DESC sampleDesc;
    DXGI_USAGE bufferUsage;
    UINT bufferCount;
    DXGI_SCALING scaling;
    DXGI_SWAP_EFFECT swapEffect;
    DXGI_ALPHA_MODE alphaMode;
    UINT flags;
};

// Optional companion of DXGI_SWAP_CHAIN_DESC1: passing null for it to CreateSwapChainForHwnd
// creates a windowed chain.
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC
{
    DXGI_RATIONAL refreshRate;
    DXGI_MODE_SCANLINE_ORDER scanlineOrdering;
    DXGI_MODE_SCALING scaling;
    BOOL windowed;
};

// Descriptions the Parts of this piece do not read yet.
struct DXGI_FRAME_STATISTICS;
struct DXGI_SURFACE_DESC;
struct DXGI_SHARED_RESOURCE;
struct DXGI_MAPPED_RECT;

// Named ahead of their definitions because the method lists refer to each other's interfaces: a
// factory returns adapters, and an output takes a surface. Pointers need no more than this.
struct IUnknown;
struct IDXGIAdapter;
struct IDXGIAdapter1;
struct IDXGIOutput;
struct IDXGISurface;
struct IDXGISwapChain;
struct IDXGISwapChain1;

// Turns one list entry into a declaration: X(uint32_t, AddRef, ()) becomes "virtual uint32_t
// AddRef () = 0;". The parameters stay inside their own parentheses so that their commas do not
// split the macro's arguments.
#define GANNET_COM_PURE_METHOD(Result, Name, Parameters) virtual Result Name Parameters = 0;

// These three take slots 0 to 2 of every method table here. Entries in any list must not be
// reordered, inserted or removed: callers reach a method by its position, so a shift would call a
// different function with the wrong arguments.
#define IUNKNOWN_METHODS(X)                                       \
    X(HRESULT, QueryInterface, (const GUID& iid, void** object)) \
    X(uint32_t, AddRef, ())                                       \
    X(uint32_t, Release, ())

// GetParent walks upwards: from an adapter it gives the factory that listed it. This is how code
// that holds only a device reaches the matching factory, by way of IDXGIDevice and GetAdapter.
#define IDXGIOBJECT_METHODS(X)                                                                \
    X(HRESULT, SetPrivateData, (const GUID& name, UINT size, const void* data))               \
    X(HRESULT, SetPrivateDataInterface, (const GUID& name, const IUnknown* object))          \
    X(HRESULT, GetPrivateData, (const GUID& name, UINT* size, void* data))                    \
    X(HRESULT, GetParent, (const GUID& iid, void** parent))

// MakeWindowAssociation takes effect on the factory that created the swap chain, so call it on
// that one and not on a newly made factory.
#define IDXGIFACTORY_METHODS(X)                                                               \
    X(HRESULT, EnumAdapters, (UINT index, IDXGIAdapter** adapter))                            \
    X(HRESULT, MakeWindowAssociation, (void* window, UINT flags))                             \
    X(HRESULT, GetWindowAssociation, (void** window))                                         \
    X(HRESULT, CreateSwapChain, (IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain)) \
    X(HRESULT, CreateSoftwareAdapter, (void* module, IDXGIAdapter** adapter))

// IsCurrent turns false when the set of adapters has changed since the factory was made; a new
// factory is then needed to see the change.
#define IDXGIFACTORY1_METHODS(X)                                      \
    X(HRESULT, EnumAdapters1, (UINT index, IDXGIAdapter1** adapter)) \
    X(BOOL, IsCurrent, ())

// The Register calls hand out a cookie, and the matching Unregister call needs that same value to
// end the notification.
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

// GetDisplayModeList is called twice: with null modes it writes the number of modes to count, then
// with an array of that size it fills the array. The list can grow in between, so the second
// result needs checking too.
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

// An existing Direct3D device gives out this interface through QueryInterface; GetAdapter then
// tells which adapter it runs on.
#define IDXGIDEVICE_METHODS(X)                                                                            \
    X(HRESULT, GetAdapter, (IDXGIAdapter * *adapter))                                                     \
    X(HRESULT, CreateSurface,                                                                             \
      (const DXGI_SURFACE_DESC* desc, UINT count, UINT usage, const DXGI_SHARED_RESOURCE* shared,         \
       IDXGISurface** surface))                                                                           \
    X(HRESULT, QueryResourceResidency, (IUnknown* const* resources, int32_t* status, UINT count))         \
    X(HRESULT, SetGPUThreadPriority, (int32_t priority))                                                  \
    X(HRESULT, GetGPUThreadPriority, (int32_t * priority))

#define IDXGIDEVICESUBOBJECT_METHODS(X) X(HRESULT, GetDevice, (const GUID& iid, void** device))

// GetBuffer adds a reference to the buffer. ResizeBuffers fails while such references, or views of
// the buffers, are still held, so release them first and fetch the buffers again afterwards. A
// chain also has to leave fullscreen before its last reference goes.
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

// Present1 is Present with an extra block of parameters, such as the changed rectangles, and that
// block must not be null.
#define IDXGISWAPCHAIN1_METHODS(X)                                                                        \
    X(HRESULT, GetDesc1, (DXGI_SWAP_CHAIN_DESC1 * desc))                                                  \
    X(HRESULT, GetFullscreenDesc, (DXGI_SWAP_CHAIN_FULLSCREEN_DESC * desc))                               \
    X(HRESULT, GetHwnd, (void** window))                                                                  \
    X(HRESULT, GetCoreWindow, (const GUID& iid, void** window))                                           \
    X(HRESULT, Present1, (UINT syncInterval, UINT flags, const void* parameters))                         \
    X(BOOL, IsTemporaryMonoSupported, ())                                                                 \
    X(HRESULT, GetRestrictToOutput, (IDXGIOutput * *output))                                              \
    X(HRESULT, SetBackgroundColor, (const void* color))                                                   \
    X(HRESULT, GetBackgroundColor, (void* color))                                                         \
    X(HRESULT, SetRotation, (int32_t rotation))                                                           \
    X(HRESULT, GetRotation, (int32_t * rotation))

// The interfaces. Their destructors are not part of the interface: an object
// goes away through Release only.
struct IUnknown
{
    IUNKNOWN_METHODS(GANNET_COM_PURE_METHOD)
protected:
    // Protected, so deleting through an interface pointer does not compile, and not virtual,
    // because a virtual destructor would add entries to the method table and push the derived
    // methods out of place.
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
// Slots 0 to 11 are inherited (3 + 4 + 5), so EnumAdapters1 sits at 12.
struct IDXGIFactory1 : IDXGIFactory
{
    IDXGIFACTORY1_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGIFactory1() = default;
};
// Ask for it with QueryInterface; a runtime that lacks it answers E_NOINTERFACE, and the older
// CreateSwapChain remains available.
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
// Holds a single method, yet the level must stay: it puts GetDevice at slot 7 and so Present at
// slot 8.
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

// Its own methods start at slot 18, after 8 inherited ones and the 10 of IDXGISwapChain.
struct IDXGISwapChain1 : IDXGISwapChain
{
    IDXGISWAPCHAIN1_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~IDXGISwapChain1() = default;
};

// Interface ids (the published values).
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The id and the type of the receiving pointer have to agree. The result travels through void**,
// so the compiler cannot notice that the id of one interface was paired with a pointer to another.
constexpr GUID IID_IDXGIObject = {0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
constexpr GUID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
constexpr GUID IID_IDXGIFactory1 = {0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
constexpr GUID IID_IDXGIFactory2 = {0x50c83a1c, 0xe072, 0x4c48, {0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0}};
constexpr GUID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
constexpr GUID IID_IDXGIOutput = {0xae02eedb, 0xc735, 0x4690, {0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
constexpr GUID IID_IDXGIDevice = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
constexpr GUID IID_IDXGISwapChain = {0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};
constexpr GUID IID_IDXGISwapChain1 = {0x790a45f7, 0x0d42, 0x4876, {0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa}};

// CreateDXGIFactory and CreateDXGIFactory1 have this shape.
using PFN_CREATE_DXGI_FACTORY = HRESULT (*)(const GUID& iid, void** factory);

// Releases a counted reference and clears the pointer; null is left alone.
template <typename T>
inline void SafeRelease(T*& object)
{
    if (object)
    {
        // Gives back one reference only; the object lives on if others still hold it, and the
        // remaining count is not looked at.
        object->Release();
        // The pointer came in by reference, so the caller's own variable is cleared and a second
        // call on it does nothing. Other copies of the pointer are not changed.
        object = nullptr;
    }
}
