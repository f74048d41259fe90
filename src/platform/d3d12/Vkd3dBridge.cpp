#include "platform/d3d12/Vkd3dBridge.h"

#include "platform/d3d12/D3D12Api.h"
#include "platform/d3d12/D3D12Library.h"
#include "platform/d3d12/DxgiSubstitute.h"

#include <vkd3d.h>

#include <dlfcn.h>

namespace
{

constexpr const char* kVkd3dLibraryName = "libvkd3d.so.1";

HRESULT SignalEvent(HANDLE event)
{
    SignalD3D12Event(event);
    return kD3D12Ok;
}

template <typename T> T Lookup(void* library, const char* name)
{
    return reinterpret_cast<T>(dlsym(library, name));
}

} // namespace

bool CreateVkd3dInstance(void* getInstanceProcAddr, Vkd3dInstanceRef& out)
{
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
    info.wchar_size = sizeof(WCHAR);
    info.pfn_vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(getInstanceProcAddr);
    vkd3d_instance* instance = nullptr;
    if (!D3D12Succeeded(create(&info, &instance)) || !instance)
    {
        dlclose(library);
        return false;
    }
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
    if (ref.library)
        dlclose(ref.library);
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
        result = create(&info, iid, device);
    }
    // The device holds the instance, and the instance the library's code.
    dlclose(library);
    return result;
}
