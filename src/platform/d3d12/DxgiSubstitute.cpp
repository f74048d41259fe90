/*
 * Shows the Vulkan physical devices of one vkd3d instance as DXGI adapters and the monitor table
 * as their outputs. CreateSubstituteDXGIFactory2 loads Vulkan, makes the instance and hands it to
 * a factory, which lists the devices once and builds a new adapter object for each enumeration.
 * References run upward: an output holds its adapter, an adapter holds its factory, and the
 * factory releases the instance when it goes. A private interface id leads from an adapter pointer
 * back to its Vulkan handles. The script and tearing settings are shared by all factories and
 * adapters and read at query time, so a change also shows in existing objects.
 */
#include "platform/d3d12/DxgiSubstitute.h"

#include "platform/d3d12/DxgiObject.h"
#include "platform/d3d12/DxgiSwapChain.h"
#include "platform/d3d12/Vkd3dBridge.h"
#include "platform/vulkan/VulkanLoader.h"
#include "platform/windows/MonitorTable.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace
{

constexpr HRESULT kNotImplemented = kD3D12NotImplemented;
// Decides both which adapters carry DXGI_ADAPTER_FLAG_SOFTWARE and which device EnumWarpAdapter
// picks, so the two answers agree.
constexpr int32_t kCpuDeviceType = 4; // VK_PHYSICAL_DEVICE_TYPE_CPU

// Asked by device creation for the adapter behind an interface pointer.
const GUID kSubstituteAdapterId = {0x6a1e0f37, 0x52b4, 0x4c0e, {0x9a, 0x61, 0x0d, 0x3c, 0x7e, 0x24, 0xb1, 0x58}};

// A GUID is 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing the raw bytes compares every
// field.
bool SameId(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Atomic, so the store in SetSubstituteTearingSupported may overlap a load in CheckFeatureSupport.
// The script variables below are plain and depend on the rule given with them.
std::atomic<bool> s_TearingSupported{false};

// Set and cleared by tests while no adapter is being described.
bool s_Scripted = false;
SubstituteAdapterScript s_Script = {};
// Independent of s_Scripted: ids and sizes can be scripted without the memory report, and the
// other way round.
bool s_MemoryScripted = false;
SubstituteMemoryScript s_MemoryScript = {};

// Works on the copy that goes to the caller, so the adapter's own m_Desc keeps the real values and
// they are back as soon as the script ends.
void ApplyScript(DXGI_ADAPTER_DESC& desc)
{
    if (!s_Scripted)
        return;
    desc.VendorId = s_Script.vendorId;
    desc.DeviceId = s_Script.deviceId;
    desc.DedicatedVideoMemory = s_Script.dedicatedVideoMemory;
    desc.DedicatedSystemMemory = s_Script.dedicatedSystemMemory;
    desc.SharedSystemMemory = s_Script.sharedSystemMemory;
}

// UTF-8 to UTF-16, cut to fit count units with the terminator.
void CopyUtf16(const char* text, WCHAR* out, size_t count)
{
    // Counts the UTF-16 units written so far, without the terminator.
    size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // One unit stays free for the terminator: with count 32 at most 31 units are written. The
    // terminator itself is stored unconditionally, so count must be at least 1.
    while (*p && n + 1 < count)
    {
        uint32_t c = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits. For 0xC3 0xA9, more is 1, the mask 0x3F >> 1 = 0x1F leaves 3, and the loop below
        // makes (3 << 6) | 0x29 = 0xE9.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            c &= 0x3F >> more;
        // Stops at the first byte that is not a continuation byte. The terminating zero is such a
        // byte, so text cut off inside a character is not read past its end.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            c = (c << 6) | (*p++ & 0x3F);
        // Characters above 0xFFFF need a surrogate pair. 0x1F600 becomes 0xF600 after the
        // subtraction, which gives 0xD83D and 0xDE00. If both halves and the terminator do not
        // fit, the text ends before the character, never between the halves.
        if (c >= 0x10000)
        {
            if (n + 2 >= count)
                break;
            c -= 0x10000;
            out[n++] = WCHAR(0xD800 | (c >> 10));
            out[n++] = WCHAR(0xDC00 | (c & 0x3FF));
        }
        else
            out[n++] = WCHAR(c);
    }
    out[n] = 0;
}

// The instance commands the substitute reads, fetched for vkd3d's instance.
struct InstanceCommands
{
    PFN_vkEnumeratePhysicalDevices enumerate = nullptr;
    PFN_vkGetPhysicalDeviceProperties properties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties memory = nullptr;
    PFN_vkEnumerateDeviceExtensionProperties extensions = nullptr;
    // Kept as an untyped function because its structures are declared only below;
    // QueryVideoMemoryInfo casts it to MemoryProperties2Call. It stays null when the instance
    // offers it under neither name.
    PFN_vkVoidFunction memory2 = nullptr;
};

// The two structures of the memory-budget query (Vulkan 1.1 and
// VK_EXT_memory_budget), which our Vulkan declarations do not carry.
constexpr int32_t kMemoryProperties2Type = 1000059006;
constexpr int32_t kMemoryBudgetType = 1000237000;
// The driver fills this through the pNext chain, so field order and array lengths must match
// Vulkan's own structure. Both arrays are indexed by heap, in step with memoryHeaps.
struct MemoryBudgetProperties
{
    int32_t sType;
    void* pNext;
    VkDeviceSize heapBudget[VK_MAX_MEMORY_HEAPS];
    VkDeviceSize heapUsage[VK_MAX_MEMORY_HEAPS];
};
struct MemoryProperties2
{
    int32_t sType;
    void* pNext;
    VkPhysicalDeviceMemoryProperties memoryProperties;
};
using MemoryProperties2Call = void (*)(VkPhysicalDevice, MemoryProperties2*);

class SubstituteFactory;

// A snapshot of one monitor record, taken when EnumOutputs makes the object. Later changes in the
// monitor table show only in an output enumerated afterwards.
class SubstituteOutput final : public ComObject<IDXGIOutput>
{
public:
    SubstituteOutput(IDXGIAdapter* adapter, const MonitorRecord& monitor) : m_Adapter(adapter)
    {
        m_Adapter->AddRef();
        CopyUtf16(monitor.deviceName, m_Desc.DeviceName, 32);
        // The rectangle is left, top, right, bottom, so the size has to be added to the origin: a
        // monitor at left 1920 with native width 2560 ends at 4480.
        m_Desc.DesktopCoordinates = {monitor.left, monitor.top, monitor.left + monitor.nativeWidth,
                                     monitor.top + monitor.nativeHeight};
        m_Desc.AttachedToDesktop = monitor.present ? 1 : 0;
        m_Desc.Rotation = 1; // DXGI_MODE_ROTATION_IDENTITY
        m_Desc.Monitor = monitor.window;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return kD3D12InvalidArgument;
        *object = nullptr;
        // Only the first version of the output interface is offered; a request for a later one
        // gets kD3D12NoInterface.
        if (SameId(iid, __uuidof(IUnknown)) || SameId(iid, __uuidof(IDXGIObject)) ||
            SameId(iid, __uuidof(IDXGIOutput)))
            return Answer(object);
        return kD3D12NoInterface;
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override
    {
        return m_Adapter->QueryInterface(iid, parent);
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        if (!desc)
            return kD3D12InvalidArgument;
        *desc = m_Desc;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT, UINT, UINT*, DXGI_MODE_DESC*) override
    {
        return kNotImplemented;
    }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC*, DXGI_MODE_DESC*, IUnknown*) override
    {
        return kNotImplemented;
    }
    HRESULT STDMETHODCALLTYPE WaitForVBlank() override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown*, BOOL) override { return kNotImplemented; }
    void STDMETHODCALLTYPE ReleaseOwnership() override {}
    HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(void*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE SetGammaControl(const void*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE GetGammaControl(void*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return kNotImplemented; }

private:
    // Private, so the object goes only through its last Release, which also returns the adapter
    // reference taken in the constructor.
    ~SubstituteOutput() override { m_Adapter->Release(); }
    IDXGIAdapter* m_Adapter;
    DXGI_OUTPUT_DESC m_Desc = {};
};

// One physical device in DXGI's terms. Name, ids, sizes and LUID are read once in the constructor,
// while QueryVideoMemoryInfo asks Vulkan again at each call.
class SubstituteAdapter final : public ComObject<IDXGIAdapter3>
{
public:
    SubstituteAdapter(IDXGIFactory* factory, void* instance, VkPhysicalDevice device, const InstanceCommands& vkc,
                      uint32_t index);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return kD3D12InvalidArgument;
        *object = nullptr;
        // This id is private to the substitute. GetSubstituteAdapterDevice uses it to tell these
        // adapters from foreign objects, and since the answer is not counted it must not release
        // what it gets.
        if (SameId(iid, kSubstituteAdapterId))
        {
            *object = this;
            return kD3D12Ok; // not counted: asked only while the caller holds it
        }
        if (SameId(iid, __uuidof(IUnknown)) || SameId(iid, __uuidof(IDXGIObject)) ||
            SameId(iid, __uuidof(IDXGIAdapter)) || SameId(iid, __uuidof(IDXGIAdapter1)) ||
            SameId(iid, __uuidof(IDXGIAdapter2)) || SameId(iid, __uuidof(IDXGIAdapter3)))
            return Answer(object);
        return kD3D12NoInterface;
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override;
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        if (!output)
            return kD3D12InvalidArgument;
        *output = nullptr;
        // The index goes straight to the monitor table and does not depend on the device, so with
        // two adapters and two monitors both adapters list both monitors. The output holds a
        // reference to this adapter from its constructor on.
        const MonitorRecord* monitor = GetMonitorInfo(int(index));
        if (!monitor || index >= UINT(GetMonitorCount()))
            return kDXGINotFound;
        *output = new (std::nothrow) SubstituteOutput(this, *monitor);
        return *output ? kD3D12Ok : kD3D12OutOfMemory;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        if (!desc)
            return kD3D12InvalidArgument;
        *desc = m_Desc;
        ApplyScript(*desc);
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, INT64*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override
    {
        if (!desc)
            return kD3D12InvalidArgument;
        *desc = m_Desc;
        ApplyScript(*desc);
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetDesc2(void*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE RegisterHardwareContentProtectionTeardownStatusEvent(HANDLE, DWORD*) override
    {
        return kNotImplemented;
    }
    void STDMETHODCALLTYPE UnregisterHardwareContentProtectionTeardownStatus(DWORD) override {}
    HRESULT STDMETHODCALLTYPE QueryVideoMemoryInfo(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                                   DXGI_QUERY_VIDEO_MEMORY_INFO* info) override;
    HRESULT STDMETHODCALLTYPE SetVideoMemoryReservation(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                                        UINT64 reservation) override
    {
        if (node != 0 || group > DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL)
            return kD3D12InvalidArgument;
        // The check above limits group to the two array entries, local 0 and non-local 1. The
        // value is only remembered and reported back by QueryVideoMemoryInfo; no Vulkan memory is
        // set aside.
        m_Reservation[group] = reservation;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE RegisterVideoMemoryBudgetChangeNotificationEvent(HANDLE, DWORD*) override
    {
        return kNotImplemented;
    }
    void STDMETHODCALLTYPE UnregisterVideoMemoryBudgetChangeNotification(DWORD) override {}

    bool IsSoftware() const { return (m_Desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0; }
    void* Instance() const { return m_Instance; }
    VkPhysicalDevice Device() const { return m_Device; }
    const LUID& Luid() const { return m_Desc.AdapterLuid; }

private:
    ~SubstituteAdapter() override { m_Factory->Release(); }

    IDXGIFactory* m_Factory;
    // The vkd3d instance, not the Vulkan one. It is borrowed: the factory owns it, and the
    // reference in m_Factory keeps that owner alive.
    void* m_Instance;
    VkPhysicalDevice m_Device;
    InstanceCommands m_Vk;
    // True only when memory2 is present and the device lists VK_EXT_memory_budget, so
    // QueryVideoMemoryInfo may call memory2 without testing it.
    bool m_HasBudget = false;
    DXGI_ADAPTER_DESC1 m_Desc = {};
    UINT64 m_Reservation[2] = {};
};

// Owner of the vkd3d instance. The device list is fixed in the constructor, so an index means the
// same physical device for the factory's whole life.
class SubstituteFactory final : public ComObject<IDXGIFactory5>
{
public:
    SubstituteFactory(UINT flags, const Vkd3dInstanceRef& instance) : m_Flags(flags), m_Instance(instance)
    {
        // Needs the Vulkan library loaded already; CreateSubstituteDXGIFactory2 sees to that
        // before it makes a factory.
        auto get = vk().vkGetInstanceProcAddr;
        auto instanceHandle = static_cast<VkInstance>(m_Instance.vkInstance);
        m_Vk.enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get(instanceHandle, "vkEnumeratePhysicalDevices"));
        m_Vk.properties =
            reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(get(instanceHandle, "vkGetPhysicalDeviceProperties"));
        m_Vk.memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
            get(instanceHandle, "vkGetPhysicalDeviceMemoryProperties"));
        m_Vk.extensions = reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(
            get(instanceHandle, "vkEnumerateDeviceExtensionProperties"));
        // The extension and the core version have the same signature, so whichever name the
        // instance knows can be called the same way.
        m_Vk.memory2 = get(instanceHandle, "vkGetPhysicalDeviceMemoryProperties2KHR");
        if (!m_Vk.memory2)
            m_Vk.memory2 = get(instanceHandle, "vkGetPhysicalDeviceMemoryProperties2");
        uint32_t count = 0;
        // Devices are listed only when these three commands exist. A non-empty m_Devices therefore
        // implies that properties and memory can be called, and the adapter code does so without
        // further tests. Without them the factory still works but has no adapters.
        if (m_Vk.enumerate && m_Vk.properties && m_Vk.memory &&
            m_Vk.enumerate(instanceHandle, &count, nullptr) == 0 && count)
        {
            m_Devices.resize(count);
            // Only negative results are errors; VK_INCOMPLETE is positive and still delivers
            // devices. The resize after it drops entries that were not filled: if the first call
            // counted 3 and the second wrote 2, two remain.
            if (m_Vk.enumerate(instanceHandle, &count, m_Devices.data()) < 0)
                count = 0;
            m_Devices.resize(count);
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return kD3D12InvalidArgument;
        *object = nullptr;
        if (SameId(iid, __uuidof(IUnknown)) || SameId(iid, __uuidof(IDXGIObject)) ||
            SameId(iid, __uuidof(IDXGIFactory)) || SameId(iid, __uuidof(IDXGIFactory1)) ||
            SameId(iid, __uuidof(IDXGIFactory2)) || SameId(iid, __uuidof(IDXGIFactory3)) ||
            SameId(iid, __uuidof(IDXGIFactory4)) || SameId(iid, __uuidof(IDXGIFactory5)))
            return Answer(object);
        return kD3D12NoInterface;
    }
    // The factory is the top of the object tree, so there is no parent to give.
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override
    {
        if (parent)
            *parent = nullptr;
        return kD3D12NoInterface;
    }
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) override
    {
        // The cast holds because the id passed along names the very type that adapter points to.
        return Enumerate(index, __uuidof(IDXGIAdapter), reinterpret_cast<void**>(adapter));
    }
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(void*, UINT) override { return kD3D12Ok; }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(void** window) override
    {
        if (window)
            *window = nullptr;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**) override
    {
        return kNotImplemented;
    }
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(void*, IDXGIAdapter**) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override
    {
        return Enumerate(index, __uuidof(IDXGIAdapter1), reinterpret_cast<void**>(adapter));
    }
    // Consistent with a device list that is not read again after construction.
    BOOL STDMETHODCALLTYPE IsCurrent() override { return 1; }
    BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() override { return 0; }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* queue, void* window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                     const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                                     IDXGIOutput* output, IDXGISwapChain1** swapChain) override
    {
        return CreateSubstituteSwapChain(this, queue, window, desc, fullscreenDesc, output, swapChain);
    }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown*, IUnknown*, const DXGI_SWAP_CHAIN_DESC1*,
                                                           IDXGIOutput*, IDXGISwapChain1**) override
    {
        return kNotImplemented;
    }
    HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE, LUID*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(void*, UINT, DWORD*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE, DWORD*) override { return kNotImplemented; }
    void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD) override {}
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(void*, UINT, DWORD*) override { return kNotImplemented; }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE, DWORD*) override { return kNotImplemented; }
    void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD) override {}
    HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown*, const DXGI_SWAP_CHAIN_DESC1*, IDXGIOutput*,
                                                            IDXGISwapChain1**) override
    {
        return kNotImplemented;
    }
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return m_Flags; }
    HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID iid, void** adapter) override
    {
        if (!adapter)
            return kD3D12InvalidArgument;
        *adapter = nullptr;
        // The LUID is rebuilt from each index instead of being stored. Index 2 has LowPart
        // 0x47410002 and HighPart 0, so a LUID with any other HighPart matches nothing.
        for (UINT i = 0; i < m_Devices.size(); ++i)
            if (AdapterLuid(i).LowPart == luid.LowPart && luid.HighPart == 0)
                return Enumerate(i, iid, adapter);
        return kDXGINotFound;
    }
    HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID iid, void** adapter) override
    {
        if (!adapter)
            return kD3D12InvalidArgument;
        *adapter = nullptr;
        // The first device that Vulkan reports as a CPU stands in for the WARP adapter; without
        // such a device the answer is kDXGINotFound.
        for (UINT i = 0; i < m_Devices.size(); ++i)
        {
            VkPhysicalDeviceProperties properties = {};
            m_Vk.properties(m_Devices[i], &properties);
            if (properties.deviceType == kCpuDeviceType)
                return Enumerate(i, iid, adapter);
        }
        return kDXGINotFound;
    }
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) override
    {
        // Tearing is the one feature known here. The size must be exactly that of a BOOL, since
        // that is what gets written.
        if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || !data || size != sizeof(BOOL))
            return kD3D12InvalidArgument;
        *static_cast<BOOL*>(data) = s_TearingSupported.load() ? 1 : 0;
        return kD3D12Ok;
    }

    // Made from the index, not asked of the driver: distinct within a factory, and equal for every
    // adapter object made for the same index, so callers can match adapters across enumerations.
    static LUID AdapterLuid(UINT index) { return LUID{0x47410000u + index, 0}; }

private:
    ~SubstituteFactory() override { ReleaseVkd3dInstance(m_Instance); }

    // Shared end of all the enumeration methods. Each call makes a fresh adapter, so two calls
    // with the same index give different objects, each with its own reservations.
    HRESULT Enumerate(UINT index, REFIID iid, void** adapter)
    {
        if (!adapter)
            return kD3D12InvalidArgument;
        *adapter = nullptr;
        if (index >= m_Devices.size())
            return kDXGINotFound;
        auto* made = new (std::nothrow) SubstituteAdapter(this, m_Instance.instance, m_Devices[index], m_Vk, index);
        if (!made)
            return kD3D12OutOfMemory;
        // The new adapter starts with one reference. A successful query adds the caller's, and the
        // Release then drops the first; after a failed query the Release deletes the adapter.
        const HRESULT result = made->QueryInterface(iid, adapter);
        made->Release();
        return result;
    }

    UINT m_Flags;
    Vkd3dInstanceRef m_Instance;
    InstanceCommands m_Vk;
    std::vector<VkPhysicalDevice> m_Devices;
};

// Defined after SubstituteFactory because AdapterLuid needs the complete class. The factory passes
// in devices only when the properties and memory commands were found.
SubstituteAdapter::SubstituteAdapter(IDXGIFactory* factory, void* instance, VkPhysicalDevice device,
                                     const InstanceCommands& vkc, uint32_t index)
    : m_Factory(factory), m_Instance(instance), m_Device(device), m_Vk(vkc)
{
    m_Factory->AddRef();
    VkPhysicalDeviceProperties properties = {};
    m_Vk.properties(device, &properties);
    CopyUtf16(properties.deviceName, m_Desc.Description, 128);
    m_Desc.VendorId = properties.vendorID;
    m_Desc.DeviceId = properties.deviceID;
    VkPhysicalDeviceMemoryProperties memory = {};
    m_Vk.memory(device, &memory);
    // Adds heap sizes onto the zeroed description. Heaps of 8 GiB device-local and 16 GiB other
    // memory give DedicatedVideoMemory 8 GiB and SharedSystemMemory 16 GiB; DedicatedSystemMemory
    // stays 0 unless scripted.
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
    {
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            m_Desc.DedicatedVideoMemory += SIZE_T(memory.memoryHeaps[i].size);
        else
            m_Desc.SharedSystemMemory += SIZE_T(memory.memoryHeaps[i].size);
    }
    m_Desc.AdapterLuid = SubstituteFactory::AdapterLuid(index);
    m_Desc.Flags = properties.deviceType == kCpuDeviceType ? DXGI_ADAPTER_FLAG_SOFTWARE : 0;
    uint32_t count = 0;
    // The budget structure may be chained only if the device has the extension, so its list is
    // searched first. A failed call leaves m_HasBudget false, and memory reports then fall back to
    // plain heap sizes.
    if (m_Vk.memory2 && m_Vk.extensions && m_Vk.extensions(device, nullptr, &count, nullptr) == 0 && count)
    {
        std::vector<VkExtensionProperties> extensions(count);
        if (m_Vk.extensions(device, nullptr, &count, extensions.data()) >= 0)
            for (uint32_t i = 0; i < count; ++i)
                if (std::strcmp(extensions[i].extensionName, "VK_EXT_memory_budget") == 0)
                    m_HasBudget = true;
    }
}

HRESULT STDMETHODCALLTYPE SubstituteAdapter::GetParent(REFIID iid, void** parent)
{
    return m_Factory->QueryInterface(iid, parent);
}

// Sums the heaps of one segment: device-local heaps for the local group, the rest for the other.
// Without the budget extension an 8 GiB device-local heap reports Budget 8 GiB, CurrentUsage 0 and
// AvailableForReservation 4 GiB.
HRESULT STDMETHODCALLTYPE SubstituteAdapter::QueryVideoMemoryInfo(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                                                  DXGI_QUERY_VIDEO_MEMORY_INFO* info)
{
    if (node != 0 || group > DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL || !info)
        return kD3D12InvalidArgument;
    const bool local = group == DXGI_MEMORY_SEGMENT_GROUP_LOCAL;
    MemoryBudgetProperties budget = {kMemoryBudgetType, nullptr, {}, {}};
    // The budget structure hangs on pNext only when the extension is there. Either branch below
    // fills memoryProperties, so the loop reads heaps from the same place.
    MemoryProperties2 memory = {kMemoryProperties2Type, m_HasBudget ? &budget : nullptr, {}};
    if (m_HasBudget)
        reinterpret_cast<MemoryProperties2Call>(m_Vk.memory2)(m_Device, &memory);
    else
        m_Vk.memory(m_Device, &memory.memoryProperties);
    *info = {};
    for (uint32_t i = 0; i < memory.memoryProperties.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
    {
        const VkMemoryHeap& heap = memory.memoryProperties.memoryHeaps[i];
        if (((heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) != local)
            continue;
        info->Budget += m_HasBudget ? budget.heapBudget[i] : heap.size;
        info->CurrentUsage += m_HasBudget ? budget.heapUsage[i] : 0;
    }
    // Must come before AvailableForReservation is worked out, so that the scripted budget is the
    // one halved. The non-local group keeps its real numbers.
    if (s_MemoryScripted && local)
    {
        info->Budget = s_MemoryScript.localBudget;
        info->CurrentUsage = s_MemoryScript.localUsage;
    }
    info->AvailableForReservation = info->Budget / 2;
    info->CurrentReservation = m_Reservation[group];
    return kD3D12Ok;
}

} // namespace

HRESULT STDMETHODCALLTYPE CreateSubstituteDXGIFactory2(UINT flags, REFIID iid, void** factory)
{
    if (!factory)
        return kD3D12InvalidArgument;
    *factory = nullptr;
    if (!LoadVulkanLibrary())
        return kD3D12Fail;
    Vkd3dInstanceRef instance;
    // From here on the instance must be given back on every path: by the factory's destructor once
    // a factory exists, or directly when its allocation fails.
    if (!CreateVkd3dInstance(reinterpret_cast<void*>(vk().vkGetInstanceProcAddr), instance))
        return kD3D12Fail;
    auto* made = new (std::nothrow) SubstituteFactory(flags, instance);
    if (!made)
    {
        ReleaseVkd3dInstance(instance);
        return kD3D12OutOfMemory;
    }
    // With an unsupported id the query fails, and the Release deletes the factory and with it the
    // instance.
    const HRESULT result = made->QueryInterface(iid, factory);
    made->Release();
    return result;
}

bool GetSubstituteAdapterDevice(IUnknown* adapter, void** vkd3dInstance, void** physicalDevice, LUID* luid)
{
    void* object = nullptr;
    // A foreign object does not know the private id and fails the query. The three outputs are
    // written only when the function returns true.
    if (!adapter || !D3D12Succeeded(adapter->QueryInterface(kSubstituteAdapterId, &object)) || !object)
        return false;
    // Follows the uncounted answer, so nothing is released here. The handles handed out are
    // borrowed as well and rely on the caller keeping the adapter.
    auto* ours = static_cast<SubstituteAdapter*>(static_cast<IDXGIAdapter3*>(object));
    *vkd3dInstance = ours->Instance();
    *physicalDevice = reinterpret_cast<void*>(ours->Device());
    *luid = ours->Luid();
    return true;
}

void SetSubstituteTearingSupported(bool supported)
{
    s_TearingSupported = supported;
}

void SetSubstituteAdapterScript(const SubstituteAdapterScript* script)
{
    // The script is copied, so the caller's structure need not outlive the call. A null pointer
    // also resets the stored values to zero.
    s_Scripted = script != nullptr;
    s_Script = script ? *script : SubstituteAdapterScript{};
}

void SetSubstituteMemoryScript(const SubstituteMemoryScript* script)
{
    s_MemoryScripted = script != nullptr;
    s_MemoryScript = script ? *script : SubstituteMemoryScript{};
}
