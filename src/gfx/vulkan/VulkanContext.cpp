/*
 * Builds the process's one Vulkan instance, device and queue, and takes them down again.
 * CreateVulkanGraphicsDevice is the way in from the device layer: it asks for a device factory
 * first, then runs InitVulkanContext, fills the capabilities and hands the context to the factory.
 * InitVulkanContext goes library, instance, instance entry points, logical device, then fences and
 * format data; each step uses what the one before it made. A step that fails after the library is
 * loaded goes through AbandonContext, which undoes the earlier ones. The results live in
 * file-level statics that the getters expose.
 */
#include "gfx/vulkan/VulkanContext.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanCaps.h"
#include "gfx/vulkan/VulkanDeviceFactory.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "platform/vulkan/VulkanLoader.h"
#include "platform/vulkan/VulkanXlibSurface.h"

#include <cstring>

namespace
{

constexpr MemoryCategory kVulkanListCategory = MemoryCategory(68);

VulkanContext s_Context;
// Set only as the last act of a successful InitVulkanContext. Until then s_Context may be half
// filled, and GetVulkanContext answers null.
bool s_ContextMade = false;
// Kept apart from s_Context.device: InitVulkanContext alone leaves it null, and
// CreateVulkanGraphicsDevice sets it through SetVulkanDeviceHandle.
VkDevice s_ProgramDevice = nullptr;
VulkanNameList s_EnabledLayers(kVulkanListCategory);
VulkanNameList s_EnabledInstanceExtensions(kVulkanListCategory);
VulkanNameList s_EnabledDeviceExtensions(kVulkanListCategory);
VkPhysicalDeviceFeatures s_EnabledFeatures = {};
const char* const kDeviceExtensions[1] = {kVulkanSwapchainExtension};

// The line passed to the log is a fixed constant instead of __LINE__, so moving code around does
// not change how the message is identified.
void LogCreationFailure(const char* what)
{
    LogMessage(FormatString("Vulkan device creation failed: %s.", what).c_str(), 0, __FILE__,
               kVulkanLogCreationFailedLine, 1);
}

// Adds the result's name and number to the text, for example "the instance could not be made
// (VK_ERROR_INITIALIZATION_FAILED, -3)". The formatted temporary lives until the inner call
// returns, so passing its c_str() is fine.
void LogCreationFailure(const char* what, VkResult result)
{
    LogCreationFailure(FormatString("%s (%s, %d)", what, VulkanResultName(result), result).c_str());
}

// One line for the list: how many the driver has and the ones taken (the
// log has no verbose level for the rest, a hundred and more on most drivers).
void SelectExtensions(const char* kind, const VulkanExtensionList& available, const char* const* wanted,
                      int wantedCount, VulkanNameList& out)
{
    // The output is replaced, not extended, so a second creation run does not inherit the names of
    // the first.
    out.ResizeUninitialized(0);
    String enabled;
    for (const VkExtensionProperties& record : available)
    {
        const char* name = record.extensionName;
        // The name is a fixed-size array, so the scan is bounded by that size instead of relying
        // on a terminator.
        const size_t length = strnlen(name, VK_MAX_EXTENSION_NAME_SIZE);
        bool already = false;
        // The available list can hold the same extension several times, since the implementation
        // and more than one layer may report it. A name already taken is skipped here. Lengths are
        // compared before bytes, so a name that is merely a prefix of another does not match.
        for (const char* taken : out)
            if (std::strlen(taken) == length && std::memcmp(taken, name, length) == 0)
                already = true;
        if (already)
            continue;
        for (int i = 0; i < wantedCount; ++i)
            if (std::strlen(wanted[i]) == length && std::memcmp(wanted[i], name, length) == 0)
            {
                // The wanted pointer is stored because the record belongs to the caller's local
                // list, which is gone when creation returns, while the output list is a static
                // read long afterwards.
                out.PushBack(wanted[i]);
                enabled.append(enabled.empty() ? "" : ", ").append(wanted[i]);
            }
    }
    // The count is of records, so an extension reported twice counts twice.
    LogFormat("Vulkan: %u %s extensions available; enabled: %s\n", available.size(), kind,
              enabled.empty() ? "none" : enabled.c_str());
}

void ClearLists()
{
    s_EnabledLayers.ResizeUninitialized(0);
    s_EnabledInstanceExtensions.ResizeUninitialized(0);
    s_EnabledDeviceExtensions.ResizeUninitialized(0);
    s_EnabledFeatures = {};
}

// What a failed run made so far goes again, so the device layer can fall
// back and a later run starts clean.
void AbandonContext()
{
    // The device goes before the instance, as Vulkan requires child objects to be destroyed before
    // their parent. The function pointers are tested as well as the handles, because a run can
    // stop with an instance made but its entry points not all loaded.
    if (s_Context.device && vk().vkDestroyDevice)
        vk().vkDestroyDevice(s_Context.device, nullptr);
    if (s_Context.instance && vk().vkDestroyInstance)
        vk().vkDestroyInstance(s_Context.instance, nullptr);
    // Clearing the handles keeps a second call from destroying the same objects again.
    s_Context = {};
    ClearLists();
    // Unloading comes last, since the destroy calls above run code from that library.
    UnloadVulkanLibrary();
}

} // namespace

const char* VulkanResultName(VkResult result)
{
    switch (result)
    {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_EVENT_SET: return "VK_EVENT_SET";
    case VK_EVENT_RESET: return "VK_EVENT_RESET";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_INCOMPATIBLE_DISPLAY_KHR: return "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR";
    case VK_ERROR_VALIDATION_FAILED_EXT: return "VK_ERROR_VALIDATION_FAILED_EXT";
    case VK_ERROR_INVALID_SHADER_NV: return "VK_ERROR_INVALID_SHADER_NV";
    default: return "unknown Vulkan result";
    }
}

// Uses Vulkan's two-call pattern: ask for the count, make room, then fill. New records go behind
// those already in the list, so CreateVulkanInstance can gather several sources into one list.
void AppendInstanceExtensions(const char* layerName, VulkanExtensionList& list)
{
    uint32_t count = 0;
    if (vk().vkEnumerateInstanceExtensionProperties(layerName, &count, nullptr) != VK_SUCCESS || count == 0)
        return;
    const uint32_t start = list.size();
    if (!list.ResizeInitialized(start + count))
        return;
    uint32_t filled = count;
    const VkResult result = vk().vkEnumerateInstanceExtensionProperties(layerName, &filled, list.data() + start);
    // VK_INCOMPLETE means the room was filled but more records exist, so the ones received are
    // kept. On any other failure the list shrinks back to its old length.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE)
        filled = 0;
    // Trims to what was really written. With 10 records before, 5 announced and 3 filled in, the
    // list ends at 13.
    list.ResizeUninitialized(start + (filled < count ? filled : count));
}

void SelectInstanceExtensions(const VulkanExtensionList& available, const char* const* wanted, int wantedCount,
                              VulkanNameList& out)
{
    SelectExtensions("instance", available, wanted, wantedCount, out);
}

void SelectDeviceExtensions(const VulkanExtensionList& available, const char* const* wanted, int wantedCount,
                            VulkanNameList& out)
{
    SelectExtensions("device", available, wanted, wantedCount, out);
}

// Gathers the available extensions, picks the wanted ones and creates the instance. It runs before
// LoadVulkanInstanceEntryPoints, so it may use only commands that Vulkan offers without an
// instance. Returns null after logging when creation fails; the caller owns the result.
VkInstance CreateVulkanInstance()
{
    const VkApplicationInfo application = {VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, kVulkanApplicationName, 1,
                                           kVulkanApplicationName, 1, kVulkanApiVersion};

    DynamicArray<VkLayerProperties> layers(kVulkanListCategory);
    uint32_t layerCount = 0;
    vk().vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
    if (layerCount && layers.ResizeInitialized(layerCount))
    {
        const VkResult result = vk().vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
        // A failed enumeration is logged but does not stop creation. VK_INCOMPLETE is logged too,
        // since the test is for anything but success.
        if (result != VK_SUCCESS)
            LogMessage(FormatString("Enumerating the Vulkan instance layers failed: %s (%d).",
                                    VulkanResultName(result), result)
                           .c_str(),
                       0, __FILE__, kVulkanLogLayerEnumerationLine, 1);
        layers.ResizeUninitialized(layerCount < layers.size() ? layerCount : layers.size());
    }
    else
        layers.ResizeUninitialized(0);
    // Layers are never enabled here; validation comes from the loader's
    // environment when it is wanted.
    s_EnabledLayers.ResizeUninitialized(0);

    VulkanExtensionList available(kVulkanListCategory);
    AppendInstanceExtensions(nullptr, available);
    for (const VkLayerProperties& layer : layers)
    {
        // One byte longer than the source array and zeroed, so the name stays terminated even if
        // the layer's name fills its whole field.
        char name[VK_MAX_EXTENSION_NAME_SIZE + 1] = {};
        std::memcpy(name, layer.layerName, VK_MAX_EXTENSION_NAME_SIZE);
        AppendInstanceExtensions(name, available);
    }
    SelectInstanceExtensions(available, kVulkanWantedInstanceExtensions, kVulkanWantedInstanceExtensionCount,
                             s_EnabledInstanceExtensions);

    // The structure only points at the application block and the name list, so both must stay
    // unchanged until vkCreateInstance returns.
    const VkInstanceCreateInfo info = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                       nullptr,
                                       0,
                                       &application,
                                       0,
                                       nullptr,
                                       s_EnabledInstanceExtensions.size(),
                                       s_EnabledInstanceExtensions.data()};
    VkInstance instance = nullptr;
    const VkResult result = vk().vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS)
    {
        LogCreationFailure("the instance could not be made", result);
        return nullptr;
    }
    return instance;
}

// Everything is switched off first, then the listed features take the device's own value. A
// feature not listed stays off even where the hardware has it, so new code that needs one must add
// it here. Because values come from the supported block, the request never includes a feature the
// device lacks, which vkCreateDevice would refuse. The two arguments must be different objects:
// the first line clears the target before the source is read.
void CopyEnabledDeviceFeatures(const VkPhysicalDeviceFeatures& supported, VkPhysicalDeviceFeatures& enabled)
{
    enabled = {};
#define GANNET_VK_COPY(field) enabled.field = supported.field;
    GANNET_VK_COPY(robustBufferAccess)
    GANNET_VK_COPY(imageCubeArray)
    GANNET_VK_COPY(independentBlend)
    GANNET_VK_COPY(geometryShader)
    GANNET_VK_COPY(tessellationShader)
    GANNET_VK_COPY(logicOp)
    GANNET_VK_COPY(depthClamp)
    GANNET_VK_COPY(fillModeNonSolid)
    GANNET_VK_COPY(samplerAnisotropy)
    GANNET_VK_COPY(textureCompressionETC2)
    GANNET_VK_COPY(textureCompressionASTC_LDR)
    GANNET_VK_COPY(textureCompressionBC)
    GANNET_VK_COPY(fragmentStoresAndAtomics)
    GANNET_VK_COPY(shaderTessellationAndGeometryPointSize)
    GANNET_VK_COPY(shaderImageGatherExtended)
    GANNET_VK_COPY(shaderStorageImageExtendedFormats)
    GANNET_VK_COPY(shaderStorageImageMultisample)
    GANNET_VK_COPY(shaderStorageImageReadWithoutFormat)
    GANNET_VK_COPY(shaderStorageImageWriteWithoutFormat)
    GANNET_VK_COPY(shaderUniformBufferArrayDynamicIndexing)
    GANNET_VK_COPY(shaderSampledImageArrayDynamicIndexing)
    GANNET_VK_COPY(shaderStorageBufferArrayDynamicIndexing)
    GANNET_VK_COPY(shaderStorageImageArrayDynamicIndexing)
    GANNET_VK_COPY(shaderClipDistance)
    GANNET_VK_COPY(shaderCullDistance)
    GANNET_VK_COPY(shaderFloat64)
    GANNET_VK_COPY(shaderInt64)
    GANNET_VK_COPY(shaderResourceResidency)
    GANNET_VK_COPY(shaderResourceMinLod)
    GANNET_VK_COPY(sparseBinding)
    GANNET_VK_COPY(sparseResidencyBuffer)
    GANNET_VK_COPY(sparseResidencyImage2D)
    GANNET_VK_COPY(sparseResidencyImage3D)
    GANNET_VK_COPY(sparseResidency2Samples)
    GANNET_VK_COPY(sparseResidency4Samples)
    GANNET_VK_COPY(sparseResidency8Samples)
    GANNET_VK_COPY(sparseResidency16Samples)
    GANNET_VK_COPY(sparseResidencyAliased)
#undef GANNET_VK_COPY
}

// Needs the instance-level entry points loaded. Besides the three outputs it writes the enabled
// features, the enabled device extensions and the queues of s_Context. On failure the device
// output is null, but the physical device and family index may already be set; InitVulkanContext
// clears them through AbandonContext.
bool CreateVulkanLogicalDevice(VkInstance instance, VkDevice* device, VkPhysicalDevice* physicalDevice,
                               uint32_t* queueFamilyIndex)
{
    *device = nullptr;
    *physicalDevice = nullptr;
    *queueFamilyIndex = ~0u;

    uint32_t count = 0;
    vk().vkEnumeratePhysicalDevices(instance, &count, nullptr);
    DynamicArray<VkPhysicalDevice> devices(kVulkanListCategory);
    // Vulkan's error codes are negative, so testing below zero accepts VK_INCOMPLETE: a partial
    // list still has a first device. The count is tested again because the second call rewrites
    // it.
    if (count == 0 || !devices.ResizeInitialized(count) ||
        vk().vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0 || count == 0)
    {
        LogCreationFailure("no physical device");
        return false;
    }
    // The first device reported, whatever its type.
    *physicalDevice = devices[0];

    uint32_t familyCount = 0;
    vk().vkGetPhysicalDeviceQueueFamilyProperties(*physicalDevice, &familyCount, nullptr);
    DynamicArray<VkQueueFamilyProperties> families(kVulkanListCategory);
    if (familyCount && families.ResizeInitialized(familyCount))
        vk().vkGetPhysicalDeviceQueueFamilyProperties(*physicalDevice, &familyCount, families.data());
    else
        familyCount = 0;
    // Takes the lowest index that can draw. With families for transfer, graphics plus compute, and
    // graphics, in that order, the result is 1. If none matches, the index keeps the ~0u set at
    // the top, which the next test reads as not found.
    for (uint32_t i = 0; i < familyCount && i < families.size(); ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)
        {
            *queueFamilyIndex = i;
            break;
        }
    if (*queueFamilyIndex == ~0u)
    {
        LogCreationFailure("no queue family can draw");
        return false;
    }

    // Must be a named variable that outlives vkCreateDevice, because the queue structure stores
    // its address. With a single queue there is nothing for the priority to rank.
    const float priority = 0.0f;
    const VkDeviceQueueCreateInfo queue = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, *queueFamilyIndex,
                                           1, &priority};
    VkPhysicalDeviceFeatures supported = {};
    vk().vkGetPhysicalDeviceFeatures(*physicalDevice, &supported);
    CopyEnabledDeviceFeatures(supported, s_EnabledFeatures);

    // Device layers are enumerated as the loader expects, and never enabled.
    uint32_t layerCount = 0;
    vk().vkEnumerateDeviceLayerProperties(*physicalDevice, &layerCount, nullptr);
    DynamicArray<VkLayerProperties> layers(kVulkanListCategory);
    if (layerCount && layers.ResizeInitialized(layerCount))
        vk().vkEnumerateDeviceLayerProperties(*physicalDevice, &layerCount, layers.data());

    uint32_t extensionCount = 0;
    vk().vkEnumerateDeviceExtensionProperties(*physicalDevice, nullptr, &extensionCount, nullptr);
    VulkanExtensionList extensions(kVulkanListCategory);
    if (extensionCount && extensions.ResizeInitialized(extensionCount))
    {
        // Only a real error empties the list; an incomplete answer is used as far as it goes.
        if (vk().vkEnumerateDeviceExtensionProperties(*physicalDevice, nullptr, &extensionCount, extensions.data()) < 0)
            extensionCount = 0;
        extensions.ResizeUninitialized(extensionCount < extensions.size() ? extensionCount : extensions.size());
    }
    // The swapchain extension is requested only if the driver reports it, since naming an absent
    // one makes vkCreateDevice fail. GetEnabledDeviceExtensions shows whether it was taken.
    SelectDeviceExtensions(extensions, kDeviceExtensions, 1, s_EnabledDeviceExtensions);

    const VkDeviceCreateInfo info = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                     nullptr,
                                     0,
                                     1,
                                     &queue,
                                     s_EnabledLayers.size(),
                                     s_EnabledLayers.data(),
                                     s_EnabledDeviceExtensions.size(),
                                     s_EnabledDeviceExtensions.data(),
                                     &s_EnabledFeatures};
    const VkResult result = vk().vkCreateDevice(*physicalDevice, &info, nullptr, device);
    // A success code with a null handle also counts as failure, so the caller never gets true
    // without a device.
    if (result != VK_SUCCESS || !*device)
    {
        *device = nullptr;
        LogCreationFailure("the device could not be made", result);
        return false;
    }
    // Index 0 is the one queue requested above. Presenting shares it, so both context members hold
    // the same handle.
    vk().vkGetDeviceQueue(*device, *queueFamilyIndex, 0, &s_Context.queue);
    s_Context.presentQueue = s_Context.queue;
    return true;
}

// Repeated calls return the same context. The checks run in dependency order, and every failure
// after the library load ends in AbandonContext so that the next call starts from an empty state.
VulkanContext* InitVulkanContext()
{
    if (s_ContextMade)
        return &s_Context;
    if (!LoadVulkanLibrary())
        return nullptr;
    s_Context = {};
    s_Context.instance = CreateVulkanInstance();
    if (!s_Context.instance)
    {
        AbandonContext();
        return nullptr;
    }
    const char* missing = nullptr;
    // Has to sit between the instance and the device: the commands are looked up for this
    // instance, and CreateVulkanLogicalDevice calls them at once.
    if (!LoadVulkanInstanceEntryPoints(s_Context.instance, &missing))
    {
        LogCreationFailure(FormatString("the entry point %s is missing", missing ? missing : "?").c_str());
        AbandonContext();
        return nullptr;
    }
    if (!CreateVulkanLogicalDevice(s_Context.instance, &s_Context.device, &s_Context.physicalDevice,
                                   &s_Context.queueFamilyIndex))
    {
        AbandonContext();
        return nullptr;
    }
    // From here on there is no failure path; these steps only need the device and physical device
    // chosen above.
    CreateFrameFences(s_Context.device, kVulkanFramesInFlight);
    QueryFormatFeatures(s_Context.physicalDevice);
    VkPhysicalDeviceProperties properties = {};
    vk().vkGetPhysicalDeviceProperties(s_Context.physicalDevice, &properties);
    // Vulkan wants flushed ranges of non-coherent mapped memory aligned to this size, so the
    // memory code needs it before such memory is used.
    SetNonCoherentAtomSize(properties.limits.nonCoherentAtomSize);
    s_ContextMade = true;
    return &s_Context;
}

VulkanContext* GetVulkanContext()
{
    return s_ContextMade ? &s_Context : nullptr;
}

// With no device made, the wait and the fences are skipped and only the reset remains.
void ShutdownVulkanContext()
{
    if (s_Context.device)
    {
        // The GPU must have finished before the fences and the device it may still be using are
        // destroyed.
        vk().vkDeviceWaitIdle(s_Context.device);
        DestroyFrameFences(s_Context.device);
    }
    s_ContextMade = false;
    s_ProgramDevice = nullptr;
    AbandonContext();
    ForgetFormatFeatures();
}

// This and the next three getters return references to the live statics, not snapshots: a shutdown
// or failed run empties them, and a new run refills them.
const VulkanNameList& GetEnabledInstanceLayers()
{
    return s_EnabledLayers;
}

const VulkanNameList& GetEnabledInstanceExtensions()
{
    return s_EnabledInstanceExtensions;
}

const VulkanNameList& GetEnabledDeviceExtensions()
{
    return s_EnabledDeviceExtensions;
}

const VkPhysicalDeviceFeatures& GetEnabledDeviceFeatures()
{
    return s_EnabledFeatures;
}

void SetVulkanDeviceHandle(VkDevice device)
{
    s_ProgramDevice = device;
}

VkDevice GetVulkanDeviceHandle()
{
    return s_ProgramDevice;
}

GraphicsDevice* CreateVulkanGraphicsDevice()
{
    VulkanDeviceFactory factory = GetVulkanDeviceFactory();
    if (!factory)
    {
        // Without the device object the run falls back before the context
        // would change the capabilities the fall-back fills.
        LogFormat("The Vulkan device object is not part of this player; trying the next device.\n");
        return nullptr;
    }
    VulkanContext* context = InitVulkanContext();
    if (!context)
        return nullptr;
    // Capabilities and device handle are both set before the factory runs, so code it calls can
    // already read them.
    FillVulkanCaps(GetGraphicsCaps(), *context);
    SetVulkanDeviceHandle(context->device);
    const ApplicationSettings* settings = GetApplicationSettings();
    // Missing settings count as render jobs off.
    const bool recordOnJobs = settings && settings->renderJobsEnabled;
    return factory(*context, recordOnJobs);
}
