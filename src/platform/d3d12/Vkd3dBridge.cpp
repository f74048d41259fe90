/*
 * Reaches libvkd3d at run time through dlopen and dlsym, so a system without the library gets a
 * failed result from each call here. Creating an instance or a device opens the library under a
 * handle of its own, while the interop calls for the swap chains share one handle that stays open
 * for the rest of the process. An instance has to exist before a device: the adapter passed to
 * device creation leads back to the instance and the physical device. Vulkan handles cross into
 * the rest of the folder as plain pointers or integers.
 */
#include "platform/d3d12/Vkd3dBridge.h"

#include "platform/d3d12/D3D12Api.h"
#include "platform/d3d12/D3D12Library.h"
#include "platform/d3d12/DxgiSubstitute.h"

#include <vkd3d.h>

#include <dlfcn.h>

namespace
{

constexpr const char* kVkd3dLibraryName = "libvkd3d.so.1";

// vkd3d calls this through pfn_signal_event for the events its fences signal. The handles are the
// engine's own, so only SignalD3D12Event knows how to wake their waiters.
HRESULT SignalEvent(HANDLE event)
{
    SignalD3D12Event(event);
    return kD3D12Ok;
}

// Null for a name the library lacks, so callers test the pointer before they call it. Nothing
// checks T against the real signature: it has to be the PFN type of that very name.
template <typename T> T Lookup(void* library, const char* name)
{
    return reinterpret_cast<T>(dlsym(library, name));
}

// The window-system extensions, asked for where the driver offers them: a
// headless run has none and still starts.
const char* const kOptionalInstanceExtensions[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
// The create infos pass the list lengths as plain numbers, 2 for the instance list and 1 for this
// one, so a name added to either needs its count raised as well.
const char* const kOptionalDeviceExtensions[] = {"VK_KHR_swapchain"};

// The library the interop calls go through, opened once for the process.
void* InteropLibrary()
{
    // The first caller opens the library and a failure is remembered as null, not tried again. The
    // handle is never closed, which keeps the looked-up functions valid.
    static void* const library = dlopen(kVkd3dLibraryName, RTLD_NOW | RTLD_LOCAL);
    return library;
}
template <typename T> T Interop(const char* name)
{
    void* library = InteropLibrary();
    return library ? Lookup<T>(library, name) : nullptr;
}

} // namespace

bool CreateVkd3dInstance(void* getInstanceProcAddr, Vkd3dInstanceRef& out)
{
    // Clearing releases nothing: a reference that still holds an instance has to go through
    // ReleaseVkd3dInstance first.
    out = {};
    void* library = dlopen(kVkd3dLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    auto create = Lookup<PFN_vkd3d_create_instance>(library, "vkd3d_create_instance");
    auto getVk = Lookup<PFN_vkd3d_instance_get_vk_instance>(library, "vkd3d_instance_get_vk_instance");
    if (!create || !getVk)
    {
        dlclose(library);
        return false;
    }
    vkd3d_instance_create_info info = {};
    info.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pfn_signal_event = SignalEvent;
    // vkd3d reads wide strings in units of this size, so it has to follow the WCHAR the calls are
    // compiled with, not the platform's wchar_t.
    info.wchar_size = sizeof(WCHAR);
    info.pfn_vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(getInstanceProcAddr);
    vkd3d_optional_instance_extensions_info optional = {};
    optional.type = VKD3D_STRUCTURE_TYPE_OPTIONAL_INSTANCE_EXTENSIONS_INFO;
    optional.extensions = kOptionalInstanceExtensions;
    optional.extension_count = 2;
    // Only a pointer is chained, so optional has to outlive the create call.
    info.next = &optional;
    vkd3d_instance* instance = nullptr;
    if (!D3D12Succeeded(create(&info, &instance)) || !instance)
    {
        dlclose(library);
        return false;
    }
    // From here the reference owns the library handle; the failure paths above closed it
    // themselves.
    out.library = library;
    out.instance = instance;
    out.vkInstance = reinterpret_cast<void*>(getVk(instance));
    return true;
}

void ReleaseVkd3dInstance(Vkd3dInstanceRef& ref)
{
    if (ref.instance)
    {
        if (auto decref = Lookup<PFN_vkd3d_instance_decref>(ref.library, "vkd3d_instance_decref"))
            decref(static_cast<vkd3d_instance*>(ref.instance));
    }
    // Closed after the decref, whose code lives in the library.
    if (ref.library)
        dlclose(ref.library);
    // A second release finds only nulls and does nothing.
    ref = {};
}

HRESULT STDMETHODCALLTYPE CreateD3D12DeviceOnAdapter(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID iid,
                                                     void** device)
{
    void* instance = nullptr;
    void* physicalDevice = nullptr;
    LUID luid = {};
    // Without an adapter of ours there is no physical device to choose.
    if (!adapter || !GetSubstituteAdapterDevice(adapter, &instance, &physicalDevice, &luid))
        return kD3D12InvalidArgument;
    void* library = dlopen(kVkd3dLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return kD3D12Fail;
    auto create = Lookup<PFN_vkd3d_create_device>(library, "vkd3d_create_device");
    // Stands as the answer when the library has no device creation call.
    HRESULT result = kD3D12Fail;
    if (create)
    {
        vkd3d_device_create_info info = {};
        info.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        info.minimum_feature_level = minimumLevel;
        info.instance = static_cast<vkd3d_instance*>(instance);
        info.vk_physical_device = static_cast<VkPhysicalDevice>(physicalDevice);
        info.parent = adapter;
        info.adapter_luid = luid;
        vkd3d_optional_device_extensions_info optional = {};
        optional.type = VKD3D_STRUCTURE_TYPE_OPTIONAL_DEVICE_EXTENSIONS_INFO;
        optional.extensions = kOptionalDeviceExtensions;
        optional.extension_count = 1;
        info.next = &optional;
        result = create(&info, iid, device);
    }
    // The device holds the instance, and the instance the library's code.
    dlclose(library);
    return result;
}

bool GetVkd3dDeviceHandles(ID3D12Device* device, Vkd3dDeviceHandles& out)
{
    out = {};
    auto getDevice = Interop<PFN_vkd3d_get_vk_device>("vkd3d_get_vk_device");
    auto getPhysical = Interop<PFN_vkd3d_get_vk_physical_device>("vkd3d_get_vk_physical_device");
    auto fromDevice = Interop<PFN_vkd3d_instance_from_device>("vkd3d_instance_from_device");
    auto getInstance = Interop<PFN_vkd3d_instance_get_vk_instance>("vkd3d_instance_get_vk_instance");
    // The calls are checked together before the first is used. This path leaves out empty, but a
    // false from the last line can leave some handles set, so go by the result.
    if (!device || !getDevice || !getPhysical || !fromDevice || !getInstance)
        return false;
    out.device = getDevice(device);
    out.physicalDevice = getPhysical(device);
    vkd3d_instance* instance = fromDevice(device);
    out.instance = instance ? getInstance(instance) : nullptr;
    return out.device && out.physicalDevice && out.instance;
}

uint32_t GetVkd3dQueueFamily(ID3D12CommandQueue* queue)
{
    auto call = Interop<PFN_vkd3d_get_vk_queue_family_index>("vkd3d_get_vk_queue_family_index");
    // 0 is also a real family index, so the result alone does not tell that the library was
    // missing.
    return call && queue ? call(queue) : 0;
}

// A queue that came back non-null has to be given back with ReleaseVkd3dQueue on the same command
// queue, or later submissions to it wait for good.
void* AcquireVkd3dQueue(ID3D12CommandQueue* queue)
{
    auto call = Interop<PFN_vkd3d_acquire_vk_queue>("vkd3d_acquire_vk_queue");
    return call && queue ? static_cast<void*>(call(queue)) : nullptr;
}

void ReleaseVkd3dQueue(ID3D12CommandQueue* queue)
{
    if (auto call = Interop<PFN_vkd3d_release_vk_queue>("vkd3d_release_vk_queue"); call && queue)
        call(queue);
}

int32_t CreateVkd3dImageResource(ID3D12Device* device, uint64_t image, const D3D12_RESOURCE_DESC& desc,
                                 uint32_t presentState, ID3D12Resource** resource)
{
    *resource = nullptr;
    auto call = Interop<PFN_vkd3d_create_image_resource>("vkd3d_create_image_resource");
    if (!call || !device)
        return kD3D12Fail;
    vkd3d_image_resource_create_info info = {};
    info.type = VKD3D_STRUCTURE_TYPE_IMAGE_RESOURCE_CREATE_INFO;
    // VkImage is a pointer type on 64-bit platforms; the header passes it as an integer to stay
    // free of Vulkan's types.
    info.vk_image = reinterpret_cast<VkImage>(image);
    info.desc = desc;
    info.flags = VKD3D_RESOURCE_PRESENT_STATE_TRANSITION;
    info.present_state = D3D12_RESOURCE_STATES(presentState);
    return call(device, &info, resource);
}
