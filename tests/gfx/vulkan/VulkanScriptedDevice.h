/*
 * Puts lambdas in place of the Vulkan table's physical-device queries for the lifetime of a
 * ScopedScriptedDevice. The lambdas capture nothing, as function pointers require, and find their
 * answers through the pointer in Current(). The scripted device must outlive the scope, and its
 * formats must be filled in beforehand because the constructor already queries them. Scopes must
 * not overlap, since the end of one clears the shared pointer.
 */
#pragma once

#include "gfx/vulkan/VulkanFormats.h"
#include "platform/vulkan/VulkanLoader.h"

#include <cstring>
#include <map>

// Physical-device answers a test writes: the table's query entries read
// them, so the format and capability code runs without a driver.
struct ScriptedDevice
{
    std::map<VkFormat, VkFormatProperties> formats;
    VkPhysicalDeviceProperties properties = {};
    VkPhysicalDeviceFeatures features = {};
    VkPhysicalDeviceMemoryProperties memory = {};
    // Sample count bits: 0x5 is 1 and 4 samples.
    uint32_t sampleCounts = 0x5;

    static ScriptedDevice*& Current()
    {
        static ScriptedDevice* current = nullptr;
        return current;
    }
};

class ScopedScriptedDevice
{
public:
    explicit ScopedScriptedDevice(ScriptedDevice& device) : m_Saved(vk())
    {
        ScriptedDevice::Current() = &device;
        vk().vkGetPhysicalDeviceFormatProperties = [](VkPhysicalDevice, VkFormat format, VkFormatProperties* out)
        {
            // A format that is not listed reports no features at all.
            auto found = ScriptedDevice::Current()->formats.find(format);
            *out = found != ScriptedDevice::Current()->formats.end() ? found->second : VkFormatProperties{};
        };
        vk().vkGetPhysicalDeviceProperties = [](VkPhysicalDevice, VkPhysicalDeviceProperties* out)
        { *out = ScriptedDevice::Current()->properties; };
        vk().vkGetPhysicalDeviceFeatures = [](VkPhysicalDevice, VkPhysicalDeviceFeatures* out)
        { *out = ScriptedDevice::Current()->features; };
        vk().vkGetPhysicalDeviceMemoryProperties = [](VkPhysicalDevice, VkPhysicalDeviceMemoryProperties* out)
        { *out = ScriptedDevice::Current()->memory; };
        vk().vkGetPhysicalDeviceImageFormatProperties = [](VkPhysicalDevice, VkFormat, VkImageType, VkImageTiling,
                                                           VkFlags, VkFlags, VkImageFormatProperties* out) -> VkResult
        {
            *out = {};
            out->sampleCounts = ScriptedDevice::Current()->sampleCounts;
            return VK_SUCCESS;
        };
        ForgetFormatFeatures();
        // The handle is a dummy the lambdas ignore. Earlier cached features are dropped first.
        QueryFormatFeatures(reinterpret_cast<VkPhysicalDevice>(1));
    }
    ~ScopedScriptedDevice()
    {
        vk() = m_Saved;
        ScriptedDevice::Current() = nullptr;
        // Keeps scripted features from reaching later tests.
        ForgetFormatFeatures();
    }
    // A copy would restore the table twice.
    ScopedScriptedDevice(const ScopedScriptedDevice&) = delete;
    ScopedScriptedDevice& operator=(const ScopedScriptedDevice&) = delete;

private:
    VulkanEntryPoints m_Saved;
};
