/*
 * Starts Direct3D 12 for the process and keeps what start-up obtains in one file-local record,
 * which the getters read. InitializeD3D12 fills the record in order of dependency, from the
 * libraries through factory, adapter and device to the queues and the capabilities. A step that
 * cannot be done without ends in Fail, which logs it, undoes the steps before it through
 * ShutdownD3D12 and returns false. Shutdown puts the record back to its defaults, so the getters
 * then answer null, zero or false. The adapter and output indices lie outside the record and must
 * be set before start-up to have an effect. No lock guards any of this.
 */
#include "gfx/d3d12/D3D12Globals.h"

#include "core/log/LogMessage.h"
#include "core/text/UnicodeConversion.h"
#include "gfx/d3d/DxgiLookups.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/common/CommandLine.h"
#include "platform/d3d12/D3D12Library.h"

#include <cstring>

namespace
{

// The member defaults are the state before start-up, and ShutdownD3D12 restores them by assigning
// a fresh record. The record has no destructor that releases anything, so the interface pointers
// must be released before such an assignment.
struct D3D12GlobalState
{
    void* d3d12Library = nullptr;
    void* dxgiLibrary = nullptr;
    bool debugLayer = false;
    bool warp = false;
    bool software = false;
    bool tearing = false;
    IDXGIFactory4* factory = nullptr;
    IDXGIAdapter3* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* directQueue = nullptr;
    ID3D12CommandQueue* copyQueue = nullptr;
    ID3D12InfoQueue* infoQueue = nullptr;
    PFN_D3D12_SERIALIZE_ROOT_SIGNATURE serializer = nullptr;
    // Indexed by descriptor heap type, 0 to 3.
    uint32_t increments[4] = {};
    // The numeric value of a D3D_FEATURE_LEVEL, for example 0xb000 for 11.0.
    uint32_t maxFeatureLevel = 0;
    uint32_t bindingTier = 0;
    // In bytes: the reservation, the allocation headroom and the restore threshold, in that order.
    // Start-up sets 64, 64 and 128 MiB.
    uint64_t budget[3] = {};
};

D3D12GlobalState s_State;
// Kept apart from s_State so that the reset in ShutdownD3D12, which a failed start-up also runs,
// does not lose the chosen indices.
int32_t s_AdapterIndex = 0;
int32_t s_OutputIndex = 0;

// Returns false so that a step can log, clean up and leave in one statement. The shutdown copes
// with a record filled only part of the way.
bool Fail(const char* step)
{
    LogFormat("Direct3D 12 start-up failed: %s\n", step);
    ShutdownD3D12();
    return false;
}

// A call that reports success but hands back no object is logged with its success code, so
// 0x00000000 here means that the pointer was null.
bool Fail(const char* step, HRESULT result)
{
    LogFormat("Direct3D 12 start-up failed: %s (0x%08x)\n", step, uint32_t(result));
    ShutdownD3D12();
    return false;
}

void* Export(void* library, const char* name)
{
    return GetD3D12LibrarySeam().getExport(library, name);
}

// On failure the caller clears the queue pointer before it calls Fail, and result keeps the code
// for the log line.
bool CreateQueue(D3D12_COMMAND_LIST_TYPE type, ID3D12CommandQueue*& queue, HRESULT& result)
{
    D3D12_COMMAND_QUEUE_DESC desc = {};
    desc.Type = type;
    desc.Priority = 0;
    // Without this flag the system may reset the GPU when work on the queue runs longer than its
    // time-out.
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT;
    desc.NodeMask = 0;
    result = s_State.device->CreateCommandQueue(&desc, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue));
    return D3D12Succeeded(result) && queue;
}

} // namespace

IDXGIAdapter* FindD3D12Adapter(int32_t index)
{
    return FindFactoryAdapter<IDXGIAdapter>(index, s_State.factory);
}

// Must run before the device is created, because turning the layer on afterwards makes the runtime
// remove an existing device. The debugLayer flag set here later selects the debug factory and
// makes the info queue a requirement.
bool EnableD3D12DebugLayer()
{
    auto get = reinterpret_cast<PFN_D3D12_GET_DEBUG_INTERFACE>(Export(s_State.d3d12Library, "D3D12GetDebugInterface"));
    if (!get)
    {
        LogFormat("Direct3D 12: the library has no D3D12GetDebugInterface\n");
        return false;
    }
    ID3D12Debug* debug = nullptr;
    const HRESULT result = get(__uuidof(ID3D12Debug), reinterpret_cast<void**>(&debug));
    if (!D3D12Succeeded(result) || !debug)
    {
        LogFormat("Direct3D 12: the debug layer cannot be had (0x%08x)\n", uint32_t(result));
        return false;
    }
    debug->EnableDebugLayer();
    // The layer stays on for the process after this interface is released.
    debug->Release();
    s_State.debugLayer = true;
    return true;
}

// Asks the device for its own info queue reference and does not use s_State.infoQueue, so it works
// whenever a device exists. A device created without the debug layer has no such interface, and
// the method then does nothing.
void FilterD3D12DebugMessages()
{
    if (!s_State.device)
        return;
    ID3D12InfoQueue* queue = nullptr;
    if (!D3D12Succeeded(s_State.device->QueryInterface(__uuidof(ID3D12InfoQueue), reinterpret_cast<void**>(&queue))) ||
        !queue)
        return;
    // A local copy, since the filter takes a pointer to ids that are not const.
    int denied[3] = {kD3D12FilteredMessageIds[0], kD3D12FilteredMessageIds[1], kD3D12FilteredMessageIds[2]};
    D3D12_INFO_QUEUE_FILTER filter = {};
    filter.DenyList.NumIDs = 3;
    filter.DenyList.pIDList = denied;
    queue->AddStorageFilterEntries(&filter);
    queue->Release();
}

// The three values are stored even when no adapter exists yet. The reservation also goes to the
// system, for the adapter's local memory on node 0; a refusal is not reported and the stored value
// stays.
void SetD3D12MemoryBudget(uint64_t reservation, uint64_t headroom, uint64_t restoreThreshold)
{
    s_State.budget[0] = reservation;
    s_State.budget[1] = headroom;
    s_State.budget[2] = restoreThreshold;
    if (s_State.adapter)
        s_State.adapter->SetVideoMemoryReservation(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, reservation);
}

// The order of the steps matters: the debug layer comes before factory and device, the adapter
// before the budget, and the device before everything that is read from it.
bool InitializeD3D12()
{
    const D3D12LibrarySeam& seam = GetD3D12LibrarySeam();
    // 1. The libraries.
    s_State.d3d12Library = seam.loadLibrary(kD3D12LibraryName);
    if (!s_State.d3d12Library)
        return Fail("the Direct3D 12 library cannot be loaded");
    LogFormat("Direct3D 12: loading the DXGI library\n");
    s_State.dxgiLibrary = seam.loadLibrary(kDXGILibraryName);
    if (!s_State.dxgiLibrary)
        return Fail("the DXGI library cannot be loaded");

    // 2. The debug layer, when asked for.
    if (HasCommandLineOption(kOptionD3D12DebugLayer) && !EnableD3D12DebugLayer())
        return Fail("the debug layer cannot be enabled");

    // 3. The factory.
    auto createFactory = reinterpret_cast<PFN_CREATE_DXGI_FACTORY2>(Export(s_State.dxgiLibrary, "CreateDXGIFactory2"));
    if (!createFactory)
        return Fail("the DXGI library has no CreateDXGIFactory2");
    // Relies on step 2 having set debugLayer; without the option the factory is an ordinary one.
    HRESULT result = createFactory(s_State.debugLayer ? DXGI_CREATE_FACTORY_DEBUG : 0, __uuidof(IDXGIFactory4),
                                   reinterpret_cast<void**>(&s_State.factory));
    if (!D3D12Succeeded(result) || !s_State.factory)
    {
        // The pointer is cleared before Fail so that the shutdown does not release something a
        // failed call left in it. The later steps that fill the record do the same.
        s_State.factory = nullptr;
        return Fail("the DXGI factory cannot be created", result);
    }

    // 4. The adapter, and the output it drives.
    IDXGIAdapter* adapter = nullptr;
    if (HasCommandLineOption(kOptionD3D12Warp))
    {
        result = s_State.factory->EnumWarpAdapter(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(&adapter));
        // If the call succeeded without giving an adapter, its own code would read as success, so
        // kD3D12Unexpected is logged in its place.
        if (!D3D12Succeeded(result) || !adapter)
            return Fail("there is no WARP adapter", D3D12Succeeded(result) ? kD3D12Unexpected : result);
        s_State.warp = true;
    }
    else
    {
        adapter = FindD3D12Adapter(s_AdapterIndex);
        if (!adapter)
            return Fail("there is no adapter at the requested index", kD3D12Unexpected);
        // No output is no failure: the pointer may be null here, and it stays null on the WARP
        // path.
        s_State.output = FindAdapterOutput<IDXGIOutput>(s_OutputIndex, adapter);
    }

    // 5. The adapter's newer interface.
    result = adapter->QueryInterface(__uuidof(IDXGIAdapter3), reinterpret_cast<void**>(&s_State.adapter));
    // The first reference goes whether or not the query worked; s_State.adapter holds a reference
    // of its own.
    adapter->Release();
    if (!D3D12Succeeded(result) || !s_State.adapter)
    {
        s_State.adapter = nullptr;
        return Fail("the adapter has no IDXGIAdapter3", result);
    }
    DXGI_ADAPTER_DESC1 description = {};
    // If the description cannot be read, the adapter counts as a hardware one, and start-up goes
    // on.
    if (D3D12Succeeded(s_State.adapter->GetDesc1(&description)))
        s_State.software = (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;

    // 6. The device.
    auto createDevice = reinterpret_cast<PFN_D3D12_CREATE_DEVICE>(Export(s_State.d3d12Library, "D3D12CreateDevice"));
    if (!createDevice)
        return Fail("the Direct3D 12 library has no D3D12CreateDevice");
    // The level given is the least the device must support, not the level it is limited to; step
    // 13 asks how far it reaches.
    result = createDevice(s_State.adapter, D3D_FEATURE_LEVEL(kD3D12MinimumFeatureLevel), __uuidof(ID3D12Device),
                          reinterpret_cast<void**>(&s_State.device));
    if (!D3D12Succeeded(result) || !s_State.device)
    {
        s_State.device = nullptr;
        return Fail("the device cannot be created", result);
    }

    // 7. The memory budget.
    SetD3D12MemoryBudget(kD3D12VideoMemoryReservation, kD3D12AllocationHeadroom, kD3D12RestoreThreshold);

    // 8. The debug layer's message queue.
    if (s_State.debugLayer)
    {
        // Needed only with the debug layer on, and then its absence ends the start-up.
        result = s_State.device->QueryInterface(__uuidof(ID3D12InfoQueue), reinterpret_cast<void**>(&s_State.infoQueue));
        if (!D3D12Succeeded(result) || !s_State.infoQueue)
        {
            s_State.infoQueue = nullptr;
            return Fail("the device has no info queue", result);
        }
    }

    // 9. The root-signature serializer.
    s_State.serializer =
        reinterpret_cast<PFN_D3D12_SERIALIZE_ROOT_SIGNATURE>(Export(s_State.d3d12Library, "D3D12SerializeRootSignature"));
    if (!s_State.serializer)
        return Fail("the Direct3D 12 library has no D3D12SerializeRootSignature");

    // 10. The queues.
    if (!CreateQueue(D3D12_COMMAND_LIST_TYPE_DIRECT, s_State.directQueue, result))
    {
        s_State.directQueue = nullptr;
        return Fail("the direct queue cannot be created", result);
    }
    if (!CreateQueue(D3D12_COMMAND_LIST_TYPE_COPY, s_State.copyQueue, result))
    {
        s_State.copyQueue = nullptr;
        return Fail("the copy queue cannot be created", result);
    }

    // 11. The descriptor increments.
    for (uint32_t type = 0; type < 4; ++type)
        s_State.increments[type] = s_State.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE(type));

    // 12. The binding tier.
    D3D12_FEATURE_DATA_D3D12_OPTIONS options = {};
    // CheckFeatureSupport is told this size and refuses one it does not expect, so a structure
    // declared with the wrong fields is caught at compile time.
    static_assert(sizeof(options) == 60, "the options structure has its published size");
    result = s_State.device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options));
    if (!D3D12Succeeded(result))
        return Fail("the device's options cannot be read", result);
    s_State.bindingTier = uint32_t(options.ResourceBindingTier);

    // 13. The highest feature level; 11.0 when the device does not say.
    static const D3D_FEATURE_LEVEL kLevels[7] = {D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_3,
                                                 D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0,
                                                 D3D_FEATURE_LEVEL_11_1};
    D3D12_FEATURE_DATA_FEATURE_LEVELS levels = {};
    // Must equal the length of kLevels. The answer is the highest level within the list, so a
    // device that supports 12.0 is still recorded as 11.1 (0xb100).
    levels.NumFeatureLevels = 7;
    levels.pFeatureLevelsRequested = kLevels;
    result = s_State.device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &levels, sizeof(levels));
    if (D3D12Succeeded(result))
        s_State.maxFeatureLevel = uint32_t(levels.MaxSupportedFeatureLevel);
    else
    {
        LogFormat("Direct3D 12: the feature levels cannot be read (0x%08x); taking 11.0\n", uint32_t(result));
        s_State.maxFeatureLevel = kD3D12MinimumFeatureLevel;
    }

    // 14. The debug messages nobody wants.
    FilterD3D12DebugMessages();

    // 15. Tearing, when the factory offers it.
    IDXGIFactory5* factory5 = nullptr;
    // A system whose factory lacks IDXGIFactory5 simply keeps tearing at false.
    if (D3D12Succeeded(s_State.factory->QueryInterface(__uuidof(IDXGIFactory5), reinterpret_cast<void**>(&factory5))) &&
        factory5)
    {
        // The query expects the four-byte BOOL; a C++ bool would have another size and be refused.
        BOOL allow = 0;
        if (D3D12Succeeded(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof(allow))) &&
            allow)
            s_State.tearing = true;
        factory5->Release();
    }
    return true;
}

// Interfaces are released before the libraries are freed, because the code that runs in their
// Release lies in those libraries. With nothing started it releases nothing and returns 0, so a
// second call does no harm.
int ShutdownD3D12()
{
    ReleaseD3D12Object(s_State.directQueue);
    ReleaseD3D12Object(s_State.copyQueue);
    ReleaseD3D12Object(s_State.infoQueue);
    ReleaseD3D12Object(s_State.output);
    ReleaseD3D12Object(s_State.adapter);
    ReleaseD3D12Object(s_State.factory);
    ReleaseD3D12Object(s_State.device);
    const D3D12LibrarySeam& seam = GetD3D12LibrarySeam();
    if (s_State.d3d12Library)
        seam.freeLibrary(s_State.d3d12Library);
    int result = 0;
    if (s_State.dxgiLibrary)
        result = seam.freeLibrary(s_State.dxgiLibrary);
    // Last, since the library handles are read from the record up to here.
    s_State = D3D12GlobalState();
    return result;
}

// Read by the next InitializeD3D12; a running device keeps its adapter. The WARP option makes
// start-up pass over both indices.
void SetD3D12AdapterIndex(int32_t index)
{
    s_AdapterIndex = index;
}

void SetD3D12OutputIndex(int32_t index)
{
    s_OutputIndex = index;
}

int32_t GetD3D12AdapterIndex()
{
    return s_AdapterIndex;
}

int32_t GetD3D12OutputIndex()
{
    return s_OutputIndex;
}

// The interface getters add no reference. The caller must not release what it gets, and the
// pointer is dead after ShutdownD3D12 unless the caller has added a reference.
ID3D12Device* GetD3D12Device()
{
    return s_State.device;
}

ID3D12CommandQueue* GetD3D12DirectQueue()
{
    return s_State.directQueue;
}

ID3D12CommandQueue* GetD3D12CopyQueue()
{
    return s_State.copyQueue;
}

IDXGIFactory4* GetDXGIFactory4()
{
    return s_State.factory;
}

IDXGIAdapter3* GetDXGIAdapter()
{
    return s_State.adapter;
}

IDXGIOutput* GetD3D12Output()
{
    return s_State.output;
}

ID3D12InfoQueue* GetD3D12InfoQueue()
{
    return s_State.infoQueue;
}

PFN_D3D12_SERIALIZE_ROOT_SIGNATURE GetD3D12RootSignatureSerializer()
{
    return s_State.serializer;
}

bool IsD3D12DebugLayerOn()
{
    return s_State.debugLayer;
}

bool IsD3D12WarpAdapter()
{
    return s_State.warp;
}

bool IsD3D12SoftwareAdapter()
{
    // The warp flag is tested as well because it is known from the choice of adapter, even when
    // the description could not be read.
    return s_State.warp || s_State.software;
}

bool IsTearingSupported()
{
    return s_State.tearing;
}

uint32_t GetD3D12MaxFeatureLevel()
{
    return s_State.maxFeatureLevel;
}

uint32_t GetD3D12ResourceBindingTier()
{
    return s_State.bindingTier;
}

uint32_t GetDescriptorIncrementSize(uint32_t heapType)
{
    return heapType < 4 ? s_State.increments[heapType] : 0;
}

uint64_t GetD3D12VideoMemoryReservation()
{
    return s_State.budget[0];
}

uint64_t GetD3D12AllocationHeadroom()
{
    return s_State.budget[1];
}

uint64_t GetD3D12RestoreThreshold()
{
    return s_State.budget[2];
}

bool IsD3D12LibraryLoaded()
{
    return s_State.d3d12Library != nullptr;
}

bool IsDXGILibraryLoaded()
{
    return s_State.dxgiLibrary != nullptr;
}

bool SetD3D12DebugName(ID3D12Object* object, const char* name)
{
    if (!object || !name)
        return false;
    Utf16Array wide(kGraphicsDeviceCategory);
    if (!Utf8ToUtf16Array(name, uint32_t(std::strlen(name)), wide))
        return false;
    // The length passed above leaves out the terminator, which SetName needs to find the end:
    // "Quad" becomes four units and a zero.
    wide.PushBack(0);
    // Some platforms have a wide character of four bytes, and the cast below would then misread
    // the two-byte units.
    static_assert(sizeof(WCHAR) == sizeof(uint16_t), "the runtime takes UTF-16 names");
    return D3D12Succeeded(object->SetName(reinterpret_cast<const WCHAR*>(wide.data())));
}
