/*
 * Makes and tears down the one Direct3D 11 device the back end shares, and hands out its
 * interfaces through small accessors over a single static state. CreateD3D11Device loads the
 * runtime library, picks an adapter and output, has the feature levels tried in list order and, in
 * batch mode, falls back to the WARP software device when the hardware refuses. It then asks the
 * device and context for their newer interfaces, which may be absent on older runtimes. The swap
 * chain slots are filled by callers through references, yet it is ShutdownD3D11 that releases
 * them. The state has no lock of its own.
 */
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11Present.h"

#include "app/CommandLineOptions.h"
#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d/DxgiAdapters.h"
#include "gfx/device/DeviceSelection.h"
#include "platform/common/CommandLine.h"
#include "platform/d3d/D3DRuntimeLibraries.h"

namespace
{

constexpr const char* kCreateDeviceEntry = "D3D11CreateDevice";
// Source lines of the three creation failures.
constexpr int kLibraryMissingLine = 101;
constexpr int kEntryMissingLine = 102;
constexpr int kCreationFailedLine = 103;
// Tags a notice rather than a failure: creation goes on with the default adapter after it.
constexpr int kAdapterLuidMissingLine = 104;

// Each object pointer holds a reference that is dropped by hand. The struct has no destructor, so
// whatever is not released explicitly lives until the process ends.
struct D3D11State
{
    IDXGIFactory2* factory2 = nullptr;
    IDXGIOutput* output = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11Device1* device1 = nullptr;
    ID3D11Device2* device2 = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11DeviceContext2* context2 = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    IDXGISwapChain1* swapChain1 = nullptr;
    int32_t requestedAdapter = 0;
    int32_t requestedOutput = 0;
};
D3D11State s_State;

// The clean-up of a failed creation, reached through Fail. It neither flushes the context nor
// touches the swap chain; ShutdownD3D11 does both for a device that has been in use.
void ReleaseAllObjects()
{
    SafeRelease(s_State.output);
    ReleaseDXGIFactory();
    SafeRelease(s_State.factory2);
    SafeRelease(s_State.device2);
    SafeRelease(s_State.device1);
    SafeRelease(s_State.device);
    SafeRelease(s_State.context);
    SafeRelease(s_State.context2);
    ResetCountedUploadBytes();
}

// Replaces out with the interface iid of from. The old reference goes first, so asking again for a
// device that already exists does not pile up references. A null from, or one without the
// interface, stores nothing new.
template <typename T>
void Requery(IUnknown* from, const GUID& iid, T*& out)
{
    SafeRelease(out);
    void* object = nullptr;
    if (from && Succeeded(from->QueryInterface(iid, &object)))
        out = static_cast<T*>(object);
}

// The factory of a device made without one: through its DXGI device, that
// device's adapter and the adapter's parent.
void ReachFactoryThroughDevice()
{
    void* dxgiDevice = nullptr;
    if (!Succeeded(s_State.device->QueryInterface(IID_IDXGIDevice, &dxgiDevice)) || !dxgiDevice)
        return;
    IDXGIDevice* device = static_cast<IDXGIDevice*>(dxgiDevice);
    void* adapter = nullptr;
    if (Succeeded(device->GetParent(IID_IDXGIAdapter, &adapter)) && adapter)
    {
        IDXGIAdapter* parent = static_cast<IDXGIAdapter*>(adapter);
        // GetParent adds a reference to what it returns. Those of the adapter and the DXGI device
        // are released below, while the factory's is handed over to AdoptDXGIFactory.
        void* factory = nullptr;
        if (Succeeded(parent->GetParent(IID_IDXGIFactory, &factory)) && factory)
            AdoptDXGIFactory(static_cast<IDXGIFactory*>(factory));
        parent->Release();
    }
    device->Release();
}

// A non-null result carries a reference that the caller releases. A headset that reports a LUID
// takes precedence over the requested index, and a null result is allowed: creation then uses the
// default hardware adapter.
IDXGIAdapter* ChooseAdapter()
{
    if (VrModuleInterface* vr = GetVrModule())
    {
        uint32_t low = 0;
        int32_t high = 0;
        if (vr->GetAdapterLuid(low, high))
        {
            IDXGIAdapter* adapter = FindAdapterByLuid(LUID{low, high});
            // The headset's adapter is gone: any adapter beats none at all.
            if (!adapter)
                LogMessage(FormatString("The VR device's graphics adapter (LUID %08x:%08x) was not found; creating "
                                        "the Direct3D 11 device on the default adapter.",
                                        unsigned(high), low)
                               .c_str(),
                           0, __FILE__, kAdapterLuidMissingLine, 512);
            return adapter;
        }
    }
    return FindAdapterByIndex(s_State.requestedAdapter);
}

HRESULT Create(PFN_D3D11_CREATE_DEVICE create, IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, UINT flags,
               const DynamicArray<D3D_FEATURE_LEVEL>& levels)
{
    D3D_FEATURE_LEVEL level = 0;
    // Direct3D tries the levels in list order and takes the first one the adapter supports, so the
    // order of the list is a ranking.
    HRESULT result = create(adapter, type, nullptr, flags, levels.data(), UINT(levels.size()), D3D11_SDK_VERSION,
                            &s_State.device, &level, &s_State.context);
    // A runtime without 11.1 refuses the whole list when it names 11.1; the
    // other levels may still give a perfectly good device.
    if (result == E_INVALIDARG && !levels.empty())
    {
        DynamicArray<D3D_FEATURE_LEVEL> without(MemoryCategory(68));
        for (D3D_FEATURE_LEVEL entry : levels)
            if (entry != D3D_FEATURE_LEVEL_11_1)
                without.PushBack(entry);
        // For the default list of 11.1, 11.0, 10.1 and 10.0, three entries remain; 3 differs from
        // 4, so the call is repeated. Equal sizes would mean that 11.1 was not the cause and the
        // same call would be refused again.
        if (without.size() != levels.size() && !without.empty())
            result = create(adapter, type, nullptr, flags, without.data(), UINT(without.size()), D3D11_SDK_VERSION,
                            &s_State.device, &level, &s_State.context);
    }
    // A success code without a device counts as a failure, because the later steps rely on the
    // pointer being there.
    if (Succeeded(result) && !s_State.device)
        result = E_FAIL;
    return result;
}

// Returns false so that a caller can log, clean up and leave in one statement. The adapter comes
// by reference because its local reference must go too.
bool Fail(HRESULT result, IDXGIAdapter*& adapter)
{
    LogMessage(FormatString("Creating the Direct3D 11 device failed (result 0x%08x).", uint32_t(result)).c_str(), 0,
               __FILE__, kCreationFailedLine, 1);
    SafeRelease(adapter);
    ReleaseAllObjects();
    return false;
}

} // namespace

ID3D11Device* GetD3D11Device()
{
    return s_State.device;
}

ID3D11Device1* GetD3D11Device1()
{
    return s_State.device1;
}

ID3D11Device2* GetD3D11Device2()
{
    return s_State.device2;
}

ID3D11DeviceContext* GetD3D11Context()
{
    return s_State.context;
}

ID3D11DeviceContext2* GetD3D11Context2()
{
    return s_State.context2;
}

IDXGIFactory* GetD3D11Factory()
{
    return GetDXGIFactory();
}

IDXGIFactory2* GetD3D11Factory2()
{
    return s_State.factory2;
}

IDXGIOutput* GetD3D11Output()
{
    return s_State.output;
}

// Gives out the slot itself, so that the code making the swap chain can store it here.
IDXGISwapChain*& D3D11SwapChainSlot()
{
    return s_State.swapChain;
}

IDXGISwapChain1*& D3D11SwapChain1Slot()
{
    return s_State.swapChain1;
}

// The index from the device options, recorded before ChooseAdapter runs; an adapter found by a
// headset's LUID does not change it.
int32_t GetD3D11RequestedAdapter()
{
    return s_State.requestedAdapter;
}

void BuildFeatureLevelList(DynamicArray<D3D_FEATURE_LEVEL>& levels)
{
    levels.ResizeUninitialized(0);
    constexpr D3D_FEATURE_LEVEL kForced[7] = {D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_3,
                                              D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0,
                                              D3D_FEATURE_LEVEL_11_1};
    // The table runs parallel to kOptionD3D11FeatureLevels, so both must keep the same order.
    // Forcing 10-0 gives 10.0, 11.1, 11.0, 10.1, 10.0: the forced level is tried first and the
    // others remain as fallbacks. Forcing 9-1 and 11-0 together puts 9.1 in front.
    for (int i = 0; i < 7; ++i)
        if (HasCommandLineOption(kOptionD3D11FeatureLevels[i]))
            levels.PushBack(kForced[i]);
    for (D3D_FEATURE_LEVEL level :
         {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0})
        levels.PushBack(level);
}

bool CreateD3D11Device()
{
    DynamicArray<D3D_FEATURE_LEVEL> levels(MemoryCategory(68));
    BuildFeatureLevelList(levels);

    String error;
    void* library = LoadD3D11RuntimeLibrary(error);
    if (!library)
    {
        LogMessage(FormatString("The Direct3D 11 library %s was not found (%s).", GetD3D11LibraryName(),
                                error.c_str())
                       .c_str(),
                   0, __FILE__, kLibraryMissingLine, 1);
        return false;
    }
    auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(GetD3DRuntimeExport(library, kCreateDeviceEntry));
    if (!create)
    {
        LogMessage(FormatString("The Direct3D 11 library has no %s entry point.", kCreateDeviceEntry).c_str(), 0,
                   __FILE__, kEntryMissingLine, 1);
        return false;
    }

    UINT flags = 0;
    // With this flag Direct3D does no locking of its own, so calls from several threads at once
    // need the multithreaded option.
    if (!HasCommandLineOption(kOptionD3D11MultiThreaded))
        flags |= D3D11_CREATE_DEVICE_SINGLETHREADED;
    if (HasCommandLineOption(kOptionD3D11NoThreadingOptimizations))
        flags |= D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS;

    s_State.requestedAdapter = GetGraphicsDeviceOptions().adapterIndex;
    const int32_t monitor = GetCommandLineStartupOptions().monitor;
    s_State.requestedOutput = monitor == kOptionNotGiven ? 0 : monitor;
    IDXGIAdapter* adapter = ChooseAdapter();
    if (adapter)
    {
        SafeRelease(s_State.output);
        s_State.output = FindOutputByIndex(s_State.requestedOutput, adapter);
    }
    const bool warp = HasCommandLineOption(kOptionD3D11Warp);

    // An existing device is kept; a repeated call just refreshes the output and the interfaces
    // below.
    if (!s_State.device)
    {
        HRESULT result = S_OK;
        bool tryWarp = warp;
        if (!warp)
        {
            // Direct3D 11 rejects an explicit adapter together with the hardware driver type, so
            // an adapter goes with UNKNOWN and a null one with HARDWARE.
            result = Create(create, adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, flags,
                            levels);
            if (!Succeeded(result))
            {
                // Outside batch mode a hardware failure is final; a batch run may go on with the
                // software device.
                if (!IsBatchMode())
                    return Fail(result, adapter);
                tryWarp = true;
            }
        }
        if (tryWarp)
        {
            // WARP is created without an adapter, and the output found above belongs to the
            // hardware adapter, so both are dropped first.
            SafeRelease(adapter);
            SafeRelease(s_State.output);
            result = Create(create, nullptr, D3D_DRIVER_TYPE_WARP, flags, levels);
            if (!Succeeded(result))
                return Fail(result, adapter);
        }
    }

    SafeRelease(adapter);
    Requery(s_State.device, IID_ID3D11Device1, s_State.device1);
    Requery(s_State.device, IID_ID3D11Device2, s_State.device2);
    Requery(s_State.context, IID_ID3D11DeviceContext2, s_State.context2);
    if (!GetDXGIFactory())
        ReachFactoryThroughDevice();
    Requery(GetDXGIFactory(), IID_IDXGIFactory2, s_State.factory2);
    return true;
}

void ShutdownD3D11()
{
    if (!s_State.device || !s_State.context || !GetDXGIFactory())
        return;
    // DXGI requires a swap chain to leave full screen before it is released.
    if (s_State.swapChain)
        s_State.swapChain->SetFullscreenState(0, nullptr);
    SafeRelease(s_State.swapChain1);
    SafeRelease(s_State.swapChain);
    // Direct3D 11 destroys objects late: ClearState drops the bindings that keep them alive, and
    // Flush lets pending destruction happen while the context still exists.
    s_State.context->ClearState();
    s_State.context->Flush();
    ResetCountedUploadBytes();
    SafeRelease(s_State.context);
    SafeRelease(s_State.context2);
    SafeRelease(s_State.device1);
    SafeRelease(s_State.device2);
    SafeRelease(s_State.device);
    SafeRelease(s_State.output);
    ReleaseDXGIFactory();
    SafeRelease(s_State.factory2);
}
