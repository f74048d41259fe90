// A loader library for the tests: it forwards the six exported commands to
// the system's Vulkan loader and fails the call that GANNET_VK_FAIL names:
//   vkCreateInstance, vkCreateDevice      the creation answers an error
//   vkEnumeratePhysicalDevices            no physical device
//   vkGetPhysicalDeviceQueueFamilyProperties  families without graphics
//   vkEnumerateInstanceLayerProperties    the second call fails
//   missing:<name>                        the instance-level look-up is null
// It also keeps what the last instance creation asked for.
#include <vulkan/vulkan_core.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

// C linkage keeps the names unmangled so that dlsym finds them, and the attribute exports them
// even when the library is built with hidden visibility.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Opens the system's loader on first use and keeps it open for the life of the process. Looking up
// through that handle finds the system's command, not the export of the same name in this library.
// The result is null if the library or the symbol is not found.
void* Real(const char* name)
{
    static void* module = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    return module ? dlsym(module, name) : nullptr;
}

// The cast is unchecked, so F has to be the function pointer type that belongs to the name.
template <class F> F RealCommand(const char* name)
{
    return reinterpret_cast<F>(Real(name));
}

// Reads the environment on each call, so a test can change the failing command between calls. The
// whole value must match, so a "missing:" value never matches here.
bool Failing(const char* name)
{
    const char* what = std::getenv("GANNET_VK_FAIL");
    return what && std::strcmp(what, name) == 0;
}

uint32_t s_ApiVersion = 0;
// All bits set means that no instance creation has been seen yet, which keeps that case apart from
// a creation with zero layers.
uint32_t s_LayerCount = ~0u;
std::string s_Extensions;
int s_LayerCalls = 0;

VKAPI_ATTR void VKAPI_CALL QueueFamiliesWithoutGraphics(VkPhysicalDevice device, uint32_t* count,
                                                        VkQueueFamilyProperties* families)
{
    RealCommand<PFN_vkGetPhysicalDeviceQueueFamilyProperties>("vkGetPhysicalDeviceQueueFamilyProperties")(
        device, count, families);
    // The first call of the usual pair passes null to get the count and is left alone. The second
    // still gets every family, only without the graphics bit.
    if (families)
        for (uint32_t i = 0; i < *count; ++i)
            families[i].queueFlags &= ~VkQueueFlags(VK_QUEUE_GRAPHICS_BIT);
}

// Answers in place of the driver, which is never called, and leaves a null handle with the error.
VKAPI_ATTR VkResult VKAPI_CALL FailingCreateDevice(VkPhysicalDevice, const VkDeviceCreateInfo*,
                                                   const VkAllocationCallbacks*, VkDevice* device)
{
    *device = VK_NULL_HANDLE;
    return VK_ERROR_INITIALIZATION_FAILED;
}

} // namespace

EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance, const char* name)
{
    const char* what = std::getenv("GANNET_VK_FAIL");
    // The 8 is the length of "missing:". With missing:vkCreateDevice, the look-up of
    // vkCreateDevice gives null and other names go on to the checks below.
    if (what && std::strncmp(what, "missing:", 8) == 0 && std::strcmp(what + 8, name) == 0)
        return nullptr;
    if (std::strcmp(name, "vkGetPhysicalDeviceQueueFamilyProperties") == 0 && Failing(name))
        return reinterpret_cast<PFN_vkVoidFunction>(&QueueFamiliesWithoutGraphics);
    if (std::strcmp(name, "vkCreateDevice") == 0 && Failing(name))
        return reinterpret_cast<PFN_vkVoidFunction>(&FailingCreateDevice);
    // Other names get the system's own functions, so the exported wrappers below act only for
    // callers that took them from this library directly.
    return RealCommand<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr")(instance, name);
}

EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkCreateInstance(const VkInstanceCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkInstance* instance)
{
    // The request is noted before the failure check, so a creation that is made to fail can be
    // inspected too. The application info is optional, and 0 stands for its absence.
    s_ApiVersion = info->pApplicationInfo ? info->pApplicationInfo->apiVersion : 0;
    s_LayerCount = info->enabledLayerCount;
    s_Extensions.clear();
    // Each name is followed by a space, the last one included.
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
        s_Extensions += std::string(info->ppEnabledExtensionNames[i]) + " ";
    if (Failing("vkCreateInstance"))
        return VK_ERROR_INITIALIZATION_FAILED;
    return RealCommand<PFN_vkCreateInstance>("vkCreateInstance")(info, allocator, instance);
}

EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateInstanceExtensionProperties(const char* layer, uint32_t* count,
                                                                             VkExtensionProperties* records)
{
    return RealCommand<PFN_vkEnumerateInstanceExtensionProperties>("vkEnumerateInstanceExtensionProperties")(
        layer, count, records);
}

EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkEnumerateInstanceLayerProperties(uint32_t* count, VkLayerProperties* records)
{
    ++s_LayerCalls;
    // The count query passes null records and still succeeds, so the caller gets as far as the
    // second call before it fails.
    if (records && Failing("vkEnumerateInstanceLayerProperties"))
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    return RealCommand<PFN_vkEnumerateInstanceLayerProperties>("vkEnumerateInstanceLayerProperties")(count, records);
}

EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkEnumeratePhysicalDevices(VkInstance instance, uint32_t* count,
                                                                 VkPhysicalDevice* devices)
{
    // Success with a count of zero is not an error in Vulkan, so the caller has to notice the
    // empty list itself.
    if (Failing("vkEnumeratePhysicalDevices"))
    {
        *count = 0;
        return VK_SUCCESS;
    }
    return RealCommand<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices")(instance, count, devices);
}

EXPORT VKAPI_ATTR void VKAPI_CALL vkDestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator)
{
    RealCommand<PFN_vkDestroyInstance>("vkDestroyInstance")(instance, allocator);
}

EXPORT uint32_t FailingLoaderApiVersion()
{
    return s_ApiVersion;
}

EXPORT uint32_t FailingLoaderLayerCount()
{
    return s_LayerCount;
}

// The pointer goes into s_Extensions and holds only until the next vkCreateInstance changes that
// string.
EXPORT const char* FailingLoaderExtensions()
{
    return s_Extensions.c_str();
}
