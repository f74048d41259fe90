#pragma once

#include "core/memory/DynamicArray.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

class GraphicsDevice;

// The one Vulkan instance, physical device, logical device and queue of the
// process, made once by InitVulkanContext and kept until exit.
struct VulkanContext
{
    VkInstance instance = nullptr;
    VkPhysicalDevice physicalDevice = nullptr;
    VkDevice device = nullptr;
    VkQueue queue = nullptr;
    VkQueue presentQueue = nullptr;
    uint32_t queueFamilyIndex = ~0u;
};

// Frames the GPU may be behind the recording thread.
constexpr uint32_t kVulkanFramesInFlight = 2;
constexpr uint32_t kVulkanApiVersion = 0x400000;
constexpr const char* kVulkanApplicationName = "Gannet";
constexpr const char* kVulkanSwapchainExtension = "VK_KHR_swapchain";

// Source lines of the log lines the tests tell apart.
constexpr int kVulkanLogLayerEnumerationLine = 1;
constexpr int kVulkanLogCreationFailedLine = 2;

// The creation entry of device type 21; null makes the device layer fall back.
GraphicsDevice* CreateVulkanGraphicsDevice();

// Runs the creation sequence once; null after one log line when the library,
// a physical device, a graphics queue family, an instance-level command, the
// instance or the device is missing. A failed run can be repeated.
VulkanContext* InitVulkanContext();
// The context once made, else null.
VulkanContext* GetVulkanContext();
// Destroys what the sequence made and unloads the library, so a later
// InitVulkanContext starts again from nothing (tests, and a failed start).
void ShutdownVulkanContext();

VkInstance CreateVulkanInstance();
// Chooses the first physical device and its first graphics family, creates
// the device with one queue and fetches the queue into the context.
bool CreateVulkanLogicalDevice(VkInstance instance, VkDevice* device, VkPhysicalDevice* physicalDevice,
                               uint32_t* queueFamilyIndex);

using VulkanExtensionList = DynamicArray<VkExtensionProperties>;
using VulkanNameList = DynamicArray<const char*>;
// Appends the instance extensions the loader reports for the layer (or for
// the implementation when null).
void AppendInstanceExtensions(const char* layerName, VulkanExtensionList& list);
// The wanted names that some record carries, once each, in the order first
// found; the names stored are the wanted names' own pointers.
void SelectInstanceExtensions(const VulkanExtensionList& available, const char* const* wanted, int wantedCount,
                              VulkanNameList& out);
void SelectDeviceExtensions(const VulkanExtensionList& available, const char* const* wanted, int wantedCount,
                            VulkanNameList& out);

// What creation enabled, for the back end's later parts.
const VulkanNameList& GetEnabledInstanceLayers();
const VulkanNameList& GetEnabledInstanceExtensions();
const VulkanNameList& GetEnabledDeviceExtensions();
const VkPhysicalDeviceFeatures& GetEnabledDeviceFeatures();
// The supported features copied into the enabled block: the others stay off.
void CopyEnabledDeviceFeatures(const VkPhysicalDeviceFeatures& supported, VkPhysicalDeviceFeatures& enabled);

// The published name of a result code; one fixed text for any other.
const char* VulkanResultName(VkResult result);

// The device that GPU-program creation uses.
void SetVulkanDeviceHandle(VkDevice device);
VkDevice GetVulkanDeviceHandle();

// Offers type 21 to the device selection, with its start probe.
void InstallVulkanDeviceCreators();
