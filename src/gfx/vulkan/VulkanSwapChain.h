#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "platform/vulkan/VulkanApi.h"
#include "platform/vulkan/VulkanHeadlessSwapchain.h"

#include <cstdint>

class VulkanImage;
struct VulkanContext;

// The display settings a swap chain is made for.
struct VulkanWindowParameters
{
    void* window = nullptr;
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved2 = 0;
    uint8_t flag0 = 0;
    uint8_t flag1 = 0;
    // 0 = vertical sync off.
    int32_t vsyncCount = 1;
    int32_t antiAliasing = 1;
};

// The window's surface and swap chain with its images wrapped as
// VulkanImages. Without a usable surface the images of a headless chain of
// our own stand in, so frames render off-screen.
struct VulkanSwapChain
{
    VkExtent2D extent = {0, 0};
    VkSwapchainKHR swapchain = nullptr;
    VkSurfaceKHR surface = nullptr;
    DynamicArray<VulkanImage*> images{MemoryCategory(68)};
    VkSurfaceFormatKHR surfaceFormat = {VK_FORMAT_UNDEFINED, 0};
    VkDevice device = nullptr;
    VkQueue queue = nullptr;
    uint32_t queueFamily = 0;
    VkInstance instance = nullptr;
    VkPhysicalDevice physicalDevice = nullptr;
    VulkanWindowParameters window;
    VulkanResourceFactory factory;
    bool headless = false;
    VulkanHeadlessSwapchain headlessChain;
};

VulkanSwapChain* CreateVulkanSwapChain(const VulkanContext& context, const VulkanResourceFactory& factory);
void DestroyVulkanSwapChain(VulkanSwapChain* chain);

// Drops what exists and makes the surface and swap chain for the parameters.
void RecreateSwapChain(VulkanSwapChain& chain, const VulkanWindowParameters& parameters);
// False when the window's swap chain could not be made (logged unless there
// is no display window at all); the headless images are used then.
bool CreateSurfaceAndSwapChain(VulkanSwapChain& chain);
void DestroySwapChainObjects(VulkanSwapChain& chain);

// The first listed sRGB format for a linear colour space, else the first
// other one; the first listed format when none is of that kind.
VkSurfaceFormatKHR PickSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t count, bool linearColorSpace);
bool IsSrgbSurfaceFormat(VkFormat format);
VkSurfaceFormatKHR ChooseSurfaceFormat(VkPhysicalDevice device, VkSurfaceKHR surface);
// Vertical sync off: IMMEDIATE, else MAILBOX, else FIFO. On: MAILBOX, else FIFO.
int32_t PickPresentMode(const int32_t* modes, uint32_t count, int32_t vsyncCount);
int32_t ChoosePresentMode(VkPhysicalDevice device, VkSurfaceKHR surface, int32_t vsyncCount);
VkSwapchainCreateInfoKHR MakeSwapchainCreateInfo(const VkSurfaceFormatKHR& format, VkSurfaceKHR surface,
                                                 VkExtent2D extent, int32_t presentMode,
                                                 const VkSurfaceCapabilitiesKHR& capabilities);
VkSwapchainKHR CreateSwapchain(VkDevice device, const VkSurfaceFormatKHR& format, VkSurfaceKHR surface,
                               VkExtent2D extent, int32_t presentMode, const VkSurfaceCapabilitiesKHR& capabilities);
bool WrapSwapchainImages(VulkanSwapChain& chain, const VkImage* handles, uint32_t count, VkFormat format,
                         VkExtent2D extent);

// Recreates the chain once after an out-of-date answer and acquires again.
// The off-screen images leave the semaphore unsignalled: nothing waits on it.
VkResult AcquireNextImage(VulkanSwapChain& chain, VkSemaphore semaphore, uint32_t* imageIndex);
VkResult PresentImage(VulkanSwapChain& chain, VkSemaphore waitSemaphore, uint32_t imageIndex);

// The device's reconfiguration: makes the swap chain for new window
// parameters (true when that worked) and answers the current ones. The device
// object fills it while it exists; left empty, a mode change is not available.
struct VulkanScreenReconfiguration
{
    bool (*changeScreenMode)(const VulkanWindowParameters& parameters) = nullptr;
    const VulkanWindowParameters* (*currentParameters)() = nullptr;
};
VulkanScreenReconfiguration& GetVulkanScreenReconfiguration();

// The display configuration's two entries for Vulkan: a new mode with all of
// its values (logged), and a new window size that keeps the other values.
// False when there is no Vulkan device to reconfigure.
bool VulkanSetScreenMode(void* window, int32_t displayWidth, int32_t displayHeight, int32_t width, int32_t height,
                         int32_t refreshRate, bool exclusive, bool stereo, int32_t vsyncCount, int32_t samples);
bool VulkanResizeWindow(int32_t width, int32_t height);

// Source lines of the log lines the tests tell apart.
constexpr int kVulkanLogSwapChainFailedLine = 4;
constexpr int kVulkanLogAcquireFailedLine = 5;
constexpr int kVulkanLogPresentFailedLine = 6;
