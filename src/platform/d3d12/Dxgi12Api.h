/*
 * Gives C++ code the binary shape of DXGI: plain structures, flag values and abstract interfaces
 * whose vtables both callers and implementers must share. A caller gets a factory through a
 * function of the pointer type at the end, enumerates adapters and their outputs from it, and has
 * it build swap chains for a window. Later versions of an interface derive from earlier ones and
 * are reached through QueryInterface with the ids tied to the types near the end. No code runs
 * here, so a wrong order or width is not caught by the compiler; it shows up as a call to the
 * wrong method or a misread field.
 */
#pragma once

// Our own declarations of the DXGI interfaces the Direct3D 12 back end uses,
// in the published method order, with the published interface ids. vkd3d
// ships only DXGI's base types and formats; these build on its IUnknown and
// calling convention, so that the same objects pass to and from vkd3d.
// Include platform/d3d12/D3D12Api.h, not this header.

struct IDXGIAdapter;
// The factories come before the adapters and outputs they hand out; pointers to incomplete types
// are enough for their signatures.
struct IDXGIAdapter1;
struct IDXGIOutput;

// The caller owns this structure and GetDesc fills it, so the order and width of the fields are
// part of the binary contract.
struct DXGI_ADAPTER_DESC
{
    // Counted in UTF-16 units with the terminating zero included, which leaves 127 for the name.
    // On Linux wchar_t is wider, so the wide string functions do not fit this text.
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    // The three memory sizes are in bytes and as wide as a pointer.
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    // Identifies the adapter while the system runs; it is the value to compare with a device's
    // GetAdapterLuid or to pass to EnumAdapterByLuid. It is not a lasting id to store on disk.
    LUID AdapterLuid;
};
// Inheritance keeps the shared fields first. In a 64-bit build the base takes 256 + 16 + 24 + 8 =
// 304 bytes with no padding at its end, so Flags lands at offset 304, just as if all the fields
// were listed in one structure.
struct DXGI_ADAPTER_DESC1 : DXGI_ADAPTER_DESC
{
    UINT Flags;
};
// A bit to test in DXGI_ADAPTER_DESC1::Flags with &, since other bits may be set beside it: 3 & 2
// is non-zero, while 3 == 2 is false.
constexpr UINT DXGI_ADAPTER_FLAG_SOFTWARE = 2;

struct DXGI_OUTPUT_DESC
{
    WCHAR DeviceName[32];
    // In desktop coordinates, with right and bottom exclusive: a 1920 by 1080 output to the right
    // of another of that size has left 1920 and right 3840, so its width is right - left.
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    // Here and in the structures below, a plain UINT stands in for DXGI's enumerations, which have
    // the same four bytes, so the layout is unchanged.
    UINT Rotation;
    void* Monitor;
};

// On an adapter with its own memory, local is that memory and non-local is system memory the GPU
// can reach. On one that shares system memory, the local group carries the budget.
enum DXGI_MEMORY_SEGMENT_GROUP
{
    DXGI_MEMORY_SEGMENT_GROUP_LOCAL = 0,
    DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL = 1
};
struct DXGI_QUERY_VIDEO_MEMORY_INFO
{
    // The system may lower the budget at any time, even below CurrentUsage. Both are unsigned, so
    // compare before subtracting: 100 - 120 would wrap to a huge amount of free memory.
    UINT64 Budget;
    UINT64 CurrentUsage;
    UINT64 AvailableForReservation;
    UINT64 CurrentReservation;
};

enum DXGI_FEATURE
{
    // CheckFeatureSupport answers this one into a BOOL, so the size passed with it is
    // sizeof(BOOL), four bytes, not that of a C++ bool.
    DXGI_FEATURE_PRESENT_ALLOW_TEARING = 0
};
constexpr UINT DXGI_CREATE_FACTORY_DEBUG = 1;

// A fraction keeps rates exact that a whole number cannot hold: 60000 / 1001 is about 59.94 Hz.
// Both parts may be zero when no rate is asked for, so check the denominator before dividing.
struct DXGI_RATIONAL
{
    UINT Numerator;
    UINT Denominator;
};
struct DXGI_MODE_DESC
{
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering;
    UINT Scaling;
};
typedef UINT DXGI_USAGE;
// Usage values are bits to combine: a buffer both sampled and rendered to has 0x10 | 0x20 = 0x30.
constexpr DXGI_USAGE DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
struct DXGI_SWAP_CHAIN_DESC
{
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    void* OutputWindow;
    BOOL Windowed;
    UINT SwapEffect;
    UINT Flags;
};
// Used by the CreateSwapChainFor... methods and GetDesc1. Unlike DXGI_SWAP_CHAIN_DESC it holds
// neither window nor refresh rate; those travel as separate arguments.
struct DXGI_SWAP_CHAIN_DESC1
{
    // For a swap chain made for a window, zero in Width or Height takes that dimension from the
    // window's client area.
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    // Flip-model swap chains need at least two buffers, and a SampleDesc.Count of 1.
    UINT BufferCount;
    UINT Scaling;
    UINT SwapEffect;
    UINT AlphaMode;
    UINT Flags;
};
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC
{
    DXGI_RATIONAL RefreshRate;
    UINT ScanlineOrdering;
    UINT Scaling;
    BOOL Windowed;
};
struct DXGI_PRESENT_PARAMETERS
{
    // Zero means the whole frame changed, and pDirtyRects is then null.
    UINT DirtyRectsCount;
    RECT* pDirtyRects;
    RECT* pScrollRect;
    void* pScrollOffset; // a POINT, never read here
};
struct DXGI_RGBA
{
    float r, g, b, a;
};
// Three rows of two, the last being the translation: x' = x * _11 + y * _21 + _31. With _11 = 0.5,
// _21 = 0 and _31 = 10, x = 100 becomes 60.
struct DXGI_MATRIX_3X2_F
{
    float _11, _12, _21, _22, _31, _32;
};
// Stays incomplete in this header: the methods below take a pointer to it, but code that wants the
// numbers must define the structure first.
struct DXGI_FRAME_STATISTICS;
struct IDXGISwapChain;
struct IDXGISwapChain1;
struct IDXGISurface;

constexpr UINT DXGI_SCALING_STRETCH = 0;
constexpr UINT DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3;
constexpr UINT DXGI_ALPHA_MODE_UNSPECIFIED = 0;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
// Given when the swap chain is created, and again in each ResizeBuffers call, which cannot add or
// drop it. It permits tearing; DXGI_PRESENT_ALLOW_TEARING then asks for it on a single Present,
// with a sync interval of 0. The two values differ and are not interchangeable.
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING = 0x800;
constexpr UINT DXGI_PRESENT_RESTART = 4;
constexpr UINT DXGI_PRESENT_ALLOW_TEARING = 0x200;
constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 2;
// The top bit is set, so the cast gives a negative HRESULT and D3D12Succeeded answers false.
constexpr HRESULT kDXGIInvalidCall = HRESULT(0x887A0001u);

// IUnknown fills vtable slots 0 to 2 and these methods 3 to 6, so each direct child starts at slot
// 7. Adding, removing or reordering a method here shifts every interface derived from it.
struct IDXGIObject : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) = 0;

protected:
    // Protected, so that nobody deletes an object through an interface pointer; lifetime goes
    // through Release. Not virtual, because a virtual destructor would take vtable slots and push
    // later methods out of place. The other interfaces repeat this for the same reason.
    ~IDXGIObject() = default;
};

struct IDXGIFactory : public IDXGIObject
{
    // Callers count up from 0 until the answer is kDXGINotFound. Each adapter returned carries a
    // reference the caller must release.
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(void* window, UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWindowAssociation(void** window) = 0;
    // For Direct3D 12 the device argument is the command queue that will present, not the
    // ID3D12Device; the same holds for the other swap chain creation methods.
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                                      IDXGISwapChain** swapChain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(void* module, IDXGIAdapter** adapter) = 0;

protected:
    ~IDXGIFactory() = default;
};
struct IDXGIFactory1 : public IDXGIFactory
{
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
    // Turns false once the set of adapters has changed; a new factory is then needed to see the
    // new set.
    virtual BOOL STDMETHODCALLTYPE IsCurrent() = 0;

protected:
    ~IDXGIFactory1() = default;
};
struct IDXGIFactory2 : public IDXGIFactory1
{
    virtual BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, void* window,
                                                             const DXGI_SWAP_CHAIN_DESC1* desc,
                                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                                             IDXGIOutput* restrictToOutput,
                                                             IDXGISwapChain1** swapChain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown* device, IUnknown* window,
                                                                   const DXGI_SWAP_CHAIN_DESC1* desc,
                                                                   IDXGIOutput* restrictToOutput,
                                                                   IDXGISwapChain1** swapChain) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE resource, LUID* luid) = 0;
    // The cookie written here is what the matching Unregister method takes back; the occlusion and
    // budget notifications pair up in the same way.
    virtual HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(void* window, UINT message, DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE event, DWORD* cookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(void* window, UINT message, DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE event, DWORD* cookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown* device,
                                                                    const DXGI_SWAP_CHAIN_DESC1* desc,
                                                                    IDXGIOutput* restrictToOutput,
                                                                    IDXGISwapChain1** swapChain) = 0;

protected:
    ~IDXGIFactory2() = default;
};
struct IDXGIFactory3 : public IDXGIFactory2
{
    virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;

protected:
    ~IDXGIFactory3() = default;
};
struct IDXGIFactory4 : public IDXGIFactory3
{
    virtual HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID iid, void** adapter) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID iid, void** adapter) = 0;

protected:
    ~IDXGIFactory4() = default;
};
struct IDXGIFactory5 : public IDXGIFactory4
{
    virtual HRESULT STDMETHODCALLTYPE CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) = 0;

protected:
    ~IDXGIFactory5() = default;
};

struct IDXGIAdapter : public IDXGIObject
{
    // Indexed like EnumAdapters. An adapter that drives no display answers kDXGINotFound at index
    // 0.
    virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID iid, INT64* umdVersion) = 0;

protected:
    ~IDXGIAdapter() = default;
};
struct IDXGIAdapter1 : public IDXGIAdapter
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;

protected:
    ~IDXGIAdapter1() = default;
};
struct IDXGIAdapter2 : public IDXGIAdapter1
{
    // The second description is not read by this back end.
    virtual HRESULT STDMETHODCALLTYPE GetDesc2(void* desc) = 0;

protected:
    ~IDXGIAdapter2() = default;
};
// The content protection methods must stay even if nobody calls them: they hold slots 12 and 13,
// which puts QueryVideoMemoryInfo at slot 14.
struct IDXGIAdapter3 : public IDXGIAdapter2
{
    virtual HRESULT STDMETHODCALLTYPE RegisterHardwareContentProtectionTeardownStatusEvent(HANDLE event,
                                                                                           DWORD* cookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterHardwareContentProtectionTeardownStatus(DWORD cookie) = 0;
    // The node is an index, 0 on a single-GPU adapter, not a bit mask like Direct3D 12's node
    // masks.
    virtual HRESULT STDMETHODCALLTYPE QueryVideoMemoryInfo(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                                           DXGI_QUERY_VIDEO_MEMORY_INFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoMemoryReservation(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                                                UINT64 reservation) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterVideoMemoryBudgetChangeNotificationEvent(HANDLE event,
                                                                                       DWORD* cookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterVideoMemoryBudgetChangeNotification(DWORD cookie) = 0;

protected:
    ~IDXGIAdapter3() = default;
};

struct IDXGIOutput : public IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
    // Usually called twice: with null modes to learn the count, then with an array of that size.
    // The list can grow in between, so the second call may fail too.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* count,
                                                         DXGI_MODE_DESC* modes) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest,
                                                              IUnknown* device) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForVBlank() = 0;
    virtual HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown* device, BOOL exclusive) = 0;
    virtual void STDMETHODCALLTYPE ReleaseOwnership() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(void* capabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGammaControl(const void* gamma) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGammaControl(void* gamma) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface* surface) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface* surface) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* statistics) = 0;

protected:
    ~IDXGIOutput() = default;
};

struct IDXGIDeviceSubObject : public IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) = 0;

protected:
    ~IDXGIDeviceSubObject() = default;
};
struct IDXGISwapChain : public IDXGIDeviceSubObject
{
    virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
    // Adds a reference to the buffer. All references to the buffers must be released, and the GPU
    // done with them, before ResizeBuffers can succeed.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID iid, void** surface) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
    // Zero for count and DXGI_FORMAT_UNKNOWN for format keep the present values; zero for width or
    // height takes the window's size.
    virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                                    UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* statistics) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* count) = 0;

protected:
    ~IDXGISwapChain() = default;
};
struct IDXGISwapChain1 : public IDXGISwapChain
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHwnd(void** window) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID iid, void** window) = 0;
    virtual HRESULT STDMETHODCALLTYPE Present1(UINT syncInterval, UINT flags,
                                               const DXGI_PRESENT_PARAMETERS* parameters) = 0;
    virtual BOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput** output) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA* color) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA* color) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRotation(UINT rotation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRotation(UINT* rotation) = 0;

protected:
    ~IDXGISwapChain1() = default;
};
struct IDXGISwapChain2 : public IDXGISwapChain1
{
    virtual HRESULT STDMETHODCALLTYPE SetSourceSize(UINT width, UINT height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSourceSize(UINT* width, UINT* height) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT latency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* latency) = 0;
    // The caller owns the returned handle and must close it.
    virtual HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F* matrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F* matrix) = 0;

protected:
    ~IDXGISwapChain2() = default;
};
struct IDXGISwapChain3 : public IDXGISwapChain2
{
    // Ask again after each Present and after a resize rather than counting frames, as the index
    // need not follow a private counter.
    virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(UINT colorSpace, UINT* support) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColorSpace1(UINT colorSpace) = 0;
    // Both arrays hold one entry per buffer, so their length follows count.
    virtual HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                                     UINT flags, const UINT* nodeMasks,
                                                     IUnknown* const* presentQueues) = 0;

protected:
    ~IDXGISwapChain3() = default;
};

// Each line ties an id to its type, which is what __uuidof(type) looks up. An id must change with
// neither its interface's name nor its place here: one wrong digit still compiles, but
// QueryInterface then fails to recognise the interface.
__CRT_UUID_DECL(IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e)
__CRT_UUID_DECL(IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69)
__CRT_UUID_DECL(IDXGIFactory1, 0x770aae78, 0xf26f, 0x4dba, 0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87)
__CRT_UUID_DECL(IDXGIFactory2, 0x50c83a1c, 0xe072, 0x4c48, 0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0)
__CRT_UUID_DECL(IDXGIFactory3, 0x25483823, 0xcd46, 0x4c7d, 0x86, 0xca, 0x47, 0xaa, 0x95, 0xb8, 0x37, 0xbd)
__CRT_UUID_DECL(IDXGIFactory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a)
__CRT_UUID_DECL(IDXGIFactory5, 0x7632e1f5, 0xee65, 0x4dca, 0x87, 0xfd, 0x84, 0xcd, 0x75, 0xf8, 0x83, 0x8d)
__CRT_UUID_DECL(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0)
__CRT_UUID_DECL(IDXGIAdapter1, 0x29038f61, 0x3839, 0x4626, 0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05)
__CRT_UUID_DECL(IDXGIAdapter2, 0x0aa1ae0a, 0xfa0e, 0x4b84, 0x86, 0x44, 0xe0, 0x5f, 0xf8, 0xe5, 0xac, 0xb5)
__CRT_UUID_DECL(IDXGIAdapter3, 0x645967a4, 0x1392, 0x4310, 0xa7, 0x98, 0x80, 0x53, 0xce, 0x3e, 0x93, 0xfd)
__CRT_UUID_DECL(IDXGIDeviceSubObject, 0x3d3e0379, 0xf9de, 0x4d58, 0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6)
__CRT_UUID_DECL(IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a)
__CRT_UUID_DECL(IDXGISwapChain1, 0x790a45f7, 0x0d42, 0x4876, 0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa)
__CRT_UUID_DECL(IDXGISwapChain2, 0xa8be2ac4, 0x199f, 0x4946, 0xb3, 0x31, 0x79, 0x59, 0x9f, 0xb9, 0x8d, 0xe7)
__CRT_UUID_DECL(IDXGISwapChain3, 0x94d99bdb, 0xf1f8, 0x4ab0, 0xb2, 0x36, 0x7d, 0xa0, 0x17, 0x0e, 0xda, 0xb1)
__CRT_UUID_DECL(IDXGIOutput, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa)

// CreateDXGIFactory2's shape.
typedef HRESULT(STDMETHODCALLTYPE* PFN_CREATE_DXGI_FACTORY2)(UINT flags, REFIID iid, void** factory);
