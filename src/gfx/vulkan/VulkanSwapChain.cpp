/*
 * Gives the renderer a set of colour images to draw to and show: those of a window's swap chain
 * or, when that cannot be had, off-screen ones. RecreateSwapChain stores the window parameters and
 * builds everything from them, and AcquireNextImage rebuilds from the same parameters when the
 * surface has changed. The headless flag tells which kind is in use; acquiring, presenting and
 * destroying all branch on it. Both kinds of image are wrapped in the same image objects, which do
 * not own the Vulkan images. Requests for a new screen mode or window size are passed on to
 * callbacks registered elsewhere.
 */
#include "gfx/vulkan/VulkanSwapChain.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanImages.h"
#include "platform/vulkan/VulkanLoader.h"
#include "platform/vulkan/VulkanXlibSurface.h"

#include <vector>

namespace
{

// Used both to create the swap chain and to describe its wrapped images, so the two cannot
// disagree about what an image may be used for.
constexpr VkFlags kSwapchainUsage =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

// The line logged is the one the caller passes, not the place of the call.
void LogFailure(int line, const char* what, VkResult result)
{
    LogMessage(FormatString("Vulkan: %s failed: %s (%d).", what, VulkanResultName(result), int(result)).c_str(), 0,
               __FILE__, line, 1);
}

bool UseHeadlessImages(VulkanSwapChain& chain)
{
    // Set before anything is made, because DestroySwapChainObjects releases the headless chain
    // only when this flag is on, and a failure below may leave parts of it behind.
    chain.headless = true;
    // An image needs at least one pixel each way, so a window of 0 by 600 gives images of 1 by
    // 600.
    const VkExtent2D extent = {uint32_t(chain.window.width > 0 ? chain.window.width : 1),
                               uint32_t(chain.window.height > 0 ? chain.window.height : 1)};
    // The same test as in ChooseSurfaceFormat, so off-screen frames get the same sRGB encoding, or
    // lack of it, that a window's would.
    const bool linear = GetColorSpace() == 1;
    chain.surfaceFormat = {linear ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM,
                           VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    if (!CreateVulkanHeadlessSwapchain(chain.device, chain.queue, chain.factory.memoryProperties,
                                       chain.surfaceFormat.format, extent, chain.headlessChain))
    {
        LogFailure(kVulkanLogSwapChainFailedLine, "making the off-screen images", VK_ERROR_OUT_OF_DEVICE_MEMORY);
        return false;
    }
    chain.extent = chain.headlessChain.extent;
    return WrapSwapchainImages(chain, chain.headlessChain.images, VulkanHeadlessSwapchain::kImageCount,
                               chain.surfaceFormat.format, chain.extent);
}

// A window's chain that cannot be had: nothing of it is kept, and frames go
// to the headless images.
bool FallBack(VulkanSwapChain& chain, const char* what, VkResult result)
{
    LogFailure(kVulkanLogSwapChainFailedLine, what, result);
    // Has to come before the headless images are made: it clears the headless flag and would
    // otherwise destroy the new images.
    DestroySwapChainObjects(chain);
    UseHeadlessImages(chain);
    return false;
}

} // namespace

// Only copies handles and settings. There is no surface and no image until RecreateSwapChain has
// run.
VulkanSwapChain* CreateVulkanSwapChain(const VulkanContext& context, const VulkanResourceFactory& factory)
{
    auto* chain = NewTagged<VulkanSwapChain>(kGraphicsDeviceCategory);
    if (!chain)
        return nullptr;
    chain->device = context.device;
    // Presents go to the separate present queue if the context has one, otherwise to the queue
    // that also takes the submits.
    chain->queue = context.presentQueue ? context.presentQueue : context.queue;
    chain->queueFamily = context.queueFamilyIndex;
    chain->instance = context.instance;
    chain->physicalDevice = context.physicalDevice;
    chain->factory = factory;
    // The chain's images belong to the chain, not to a memory allocator.
    chain->factory.allocator = nullptr;
    return chain;
}

void DestroyVulkanSwapChain(VulkanSwapChain* chain)
{
    if (!chain)
        return;
    DestroySwapChainObjects(*chain);
    chain->images.Free();
    DeleteTagged(chain, kGraphicsDeviceCategory);
}

// Does not wait for the device, so the caller makes sure that no submitted work or present still
// uses the old images.
void RecreateSwapChain(VulkanSwapChain& chain, const VulkanWindowParameters& parameters)
{
    // A chain that was never built has neither a surface nor the headless flag, and then there is
    // nothing to destroy.
    if (chain.surface || chain.headless)
        DestroySwapChainObjects(chain);
    chain.window = parameters;
    CreateSurfaceAndSwapChain(chain);
}

// Returns true only for a window's swap chain. False does not mean there is nothing to draw to:
// the headless images have then been tried, and the headless flag is set.
bool CreateSurfaceAndSwapChain(VulkanSwapChain& chain)
{
    chain.headless = false;
    if (!CreateVulkanWindowSurface(chain.instance, chain.window.window, &chain.surface))
    {
        // Cleared so that a later DestroySwapChainObjects does not try to destroy a surface that
        // was never made.
        chain.surface = nullptr;
        // A window of the display that refuses a surface is a failure; the
        // hidden window and window-less runs render off-screen by design.
        if (IsVulkanSurfaceWindow(chain.window.window))
            LogFailure(kVulkanLogSwapChainFailedLine, "vkCreateXlibSurfaceKHR", VK_ERROR_INITIALIZATION_FAILED);
        UseHeadlessImages(chain);
        return false;
    }
    VkSurfaceCapabilitiesKHR capabilities = {};
    VkResult result = vk().vkGetPhysicalDeviceSurfaceCapabilitiesKHR(chain.physicalDevice, chain.surface, &capabilities);
    if (result != VK_SUCCESS)
        return FallBack(chain, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", result);
    chain.extent = capabilities.currentExtent;
    // Some window systems leave the extent to the swap chain: the window's size then.
    if (chain.extent.width == ~0u)
        chain.extent = {uint32_t(chain.window.width), uint32_t(chain.window.height)};
    VkBool32 supported = 0;
    vk().vkGetPhysicalDeviceSurfaceSupportKHR(chain.physicalDevice, chain.queueFamily, chain.surface, &supported);
    chain.surfaceFormat = ChooseSurfaceFormat(chain.physicalDevice, chain.surface);
    if (chain.surfaceFormat.format == VK_FORMAT_UNDEFINED)
        return FallBack(chain, "vkGetPhysicalDeviceSurfaceFormatsKHR", VK_ERROR_FORMAT_NOT_SUPPORTED);
    const int32_t mode = ChoosePresentMode(chain.physicalDevice, chain.surface, chain.window.vsyncCount);
    chain.swapchain = CreateSwapchain(chain.device, chain.surfaceFormat, chain.surface, chain.extent, mode, capabilities);
    // CreateSwapchain has already logged its failure, so FallBack, which would log it a second
    // time, is not used.
    if (!chain.swapchain)
    {
        DestroySwapChainObjects(chain);
        UseHeadlessImages(chain);
        return false;
    }
    uint32_t count = 0;
    // The usual pair of calls: the first gets the number of images, the second fills in that many
    // handles.
    vk().vkGetSwapchainImagesKHR(chain.device, chain.swapchain, &count, nullptr);
    std::vector<VkImage> handles(count);
    result = vk().vkGetSwapchainImagesKHR(chain.device, chain.swapchain, &count, handles.data());
    if (result < 0 || count == 0)
        return FallBack(chain, "vkGetSwapchainImagesKHR", result);
    // Images wrapped before the failure are already in the chain's list, so FallBack frees them
    // too.
    if (!WrapSwapchainImages(chain, handles.data(), count, chain.surfaceFormat.format, chain.extent))
        return FallBack(chain, "wrapping the swap chain's images", VK_ERROR_OUT_OF_HOST_MEMORY);
    return true;
}

// Goes from the dependent objects to what they depend on: image wrappers, swap chain, surface.
// Vulkan wants a surface's swap chain gone before the surface itself. All handles end up null and
// the flag off, so a second call finds nothing to do.
void DestroySwapChainObjects(VulkanSwapChain& chain)
{
    for (VulkanImage* image : chain.images)
    {
        // The swap chain (or the headless chain) owns the VkImage.
        image->image = nullptr;
        DeleteTagged(image, kGraphicsDeviceCategory);
    }
    chain.images.ResizeUninitialized(0);
    if (chain.swapchain)
        vk().vkDestroySwapchainKHR(chain.device, chain.swapchain, nullptr);
    if (chain.surface)
        vk().vkDestroySurfaceKHR(chain.instance, chain.surface, nullptr);
    chain.swapchain = nullptr;
    chain.surface = nullptr;
    // The flag is read here and cleared only afterwards; clearing it sooner would leave the
    // off-screen images behind.
    if (chain.headless)
        DestroyVulkanHeadlessSwapchain(chain.headlessChain);
    chain.headless = false;
}

// Any format outside this list counts as not sRGB, so PickSurfaceFormat passes it over in linear
// colour space unless nothing better is offered.
bool IsSrgbSurfaceFormat(VkFormat format)
{
    switch (format)
    {
    case 15:
    case 22:
    case 29:
    case 36:
    case 43:
    case 50:
    case 57:
        return true;
    default:
        return false;
    }
}

// Takes the first format whose sRGB property matches the colour space. For a list of UNORM then
// SRGB, linear colour space picks the second entry and any other the first. Without a match the
// first entry is used, and an empty list gives the undefined format.
VkSurfaceFormatKHR PickSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32_t count, bool linearColorSpace)
{
    for (uint32_t i = 0; i < count; ++i)
        if (IsSrgbSurfaceFormat(formats[i].format) == linearColorSpace)
            return formats[i];
    return count ? formats[0] : VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, 0};
}

VkSurfaceFormatKHR ChooseSurfaceFormat(VkPhysicalDevice device, VkSurfaceKHR surface)
{
    uint32_t count = 0;
    // The undefined format is the failure signal here; CreateSurfaceAndSwapChain answers it by
    // falling back to the off-screen images.
    if (vk().vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, nullptr) != VK_SUCCESS || count == 0)
        return {VK_FORMAT_UNDEFINED, 0};
    std::vector<VkSurfaceFormatKHR> formats(count);
    // Only negative results are errors. An incomplete list is a positive result and still usable,
    // as count then holds the number of entries written.
    if (vk().vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, formats.data()) < 0)
        return {VK_FORMAT_UNDEFINED, 0};
    return PickSurfaceFormat(formats.data(), count, GetColorSpace() == 1);
}

// With FIFO and IMMEDIATE on offer, a vsync count of 0 gives IMMEDIATE and a count of 1 gives
// FIFO. With FIFO and MAILBOX, both counts give MAILBOX.
int32_t PickPresentMode(const int32_t* modes, uint32_t count, int32_t vsyncCount)
{
    auto listed = [&](int32_t mode)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (modes[i] == mode)
                return true;
        return false;
    };
    if (vsyncCount == 0 && listed(VK_PRESENT_MODE_IMMEDIATE_KHR))
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (listed(VK_PRESENT_MODE_MAILBOX_KHR))
        return VK_PRESENT_MODE_MAILBOX_KHR;
    // Needs no look at the list, since Vulkan requires every presentable surface to support FIFO.
    return VK_PRESENT_MODE_FIFO_KHR;
}

// A failed query counts as an empty list, so the result is then FIFO and never an error.
int32_t ChoosePresentMode(VkPhysicalDevice device, VkSurfaceKHR surface, int32_t vsyncCount)
{
    uint32_t count = 0;
    std::vector<int32_t> modes;
    if (vk().vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, nullptr) == VK_SUCCESS && count)
    {
        modes.resize(count);
        if (vk().vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface, &count, modes.data()) < 0)
            count = 0;
    }
    const int32_t mode = PickPresentMode(modes.data(), count, vsyncCount);
    LogFormat("Vulkan: present mode %d\n", mode);
    return mode;
}

VkSwapchainCreateInfoKHR MakeSwapchainCreateInfo(const VkSurfaceFormatKHR& format, VkSurfaceKHR surface,
                                                 VkExtent2D extent, int32_t presentMode,
                                                 const VkSurfaceCapabilitiesKHR& capabilities)
{
    VkSwapchainCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    // Two images, or the surface's least where it asks for more (the X11
    // surfaces of Mesa ask for three); fewer than that is invalid.
    info.minImageCount = capabilities.minImageCount > 2 ? capabilities.minImageCount : 2;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = kSwapchainUsage;
    // The images are used by one queue family at a time, with no sharing set up between families.
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    // Opaque makes the compositor ignore the alpha that rendering leaves in the image; where it is
    // not offered, the window system's own setting decides.
    info.compositeAlpha = (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = presentMode;
    // Lets the driver leave out pixels hidden behind other windows, so their content cannot be
    // relied on when the image is read back.
    info.clipped = 1;
    // No old chain is handed over, because rebuilding destroys the previous one, together with its
    // surface, before it gets here.
    info.oldSwapchain = nullptr;
    return info;
}

// Logs its own failure and returns null. A null handle counts as a failure even if the call
// reports success.
VkSwapchainKHR CreateSwapchain(VkDevice device, const VkSurfaceFormatKHR& format, VkSurfaceKHR surface,
                               VkExtent2D extent, int32_t presentMode, const VkSurfaceCapabilitiesKHR& capabilities)
{
    const VkSwapchainCreateInfoKHR info = MakeSwapchainCreateInfo(format, surface, extent, presentMode, capabilities);
    VkSwapchainKHR swapchain = nullptr;
    const VkResult result = vk().vkCreateSwapchainKHR(device, &info, nullptr, &swapchain);
    if (result != VK_SUCCESS || !swapchain)
    {
        LogFailure(kVulkanLogSwapChainFailedLine, "vkCreateSwapchainKHR", result);
        return nullptr;
    }
    return swapchain;
}

// Appends one wrapper per handle to the chain's list. On failure it returns with the list partly
// filled and leaves the clearing to DestroySwapChainObjects.
bool WrapSwapchainImages(VulkanSwapChain& chain, const VkImage* handles, uint32_t count, VkFormat format,
                         VkExtent2D extent)
{
    static constexpr VkComponentMapping kIdentity = {0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* image = NewTagged<VulkanImage>(kGraphicsDeviceCategory, chain.factory.releaseQueue, chain.device,
                                             chain.factory.framebufferCache, nullptr);
        if (!image)
            return false;
        image->aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        // A new image has no defined content or layout, so its first transition starts from
        // undefined.
        image->layout = VK_IMAGE_LAYOUT_UNDEFINED;
        image->image = handles[i];
        image->format = format;
        image->usage = kSwapchainUsage;
        image->extent = {extent.width, extent.height, 1};
        // Added before the views are made, so that an image whose views fail is still in the list
        // and gets freed with the others.
        chain.images.PushBack(image);
        if (!CreateImageViews(*image, chain.device, kTexDim2D, kIdentity))
            return false;
    }
    return true;
}

// May replace the whole chain, so image pointers, format and extent taken from it earlier have to
// be fetched again. The rebuild waits for the device and destroys the swap chain, so no other
// thread may be submitting or presenting meanwhile.
VkResult AcquireNextImage(VulkanSwapChain& chain, VkSemaphore semaphore, uint32_t* imageIndex)
{
    // Off-screen, the semaphore is left unsignalled, which is why SetAcquiredImage discards it for
    // a headless chain.
    if (chain.headless)
        return AcquireVulkanHeadlessImage(chain.headlessChain, imageIndex);
    VkResult result = vk().vkAcquireNextImageKHR(chain.device, chain.swapchain, UINT64_MAX, semaphore, nullptr,
                                                 imageIndex);
    if (result == VK_ERROR_OUT_OF_DATE_KHR)
    {
        // Frames still running may use the old images, which must not be destroyed before the
        // device is done with them.
        vk().vkDeviceWaitIdle(chain.device);
        DestroySwapChainObjects(chain);
        CreateSurfaceAndSwapChain(chain);
        // The rebuild can itself end off-screen, and then there is no swap chain to acquire from.
        if (chain.headless)
            return AcquireVulkanHeadlessImage(chain.headlessChain, imageIndex);
        // The same semaphore can be passed again, because a failed acquire does not signal it.
        // There is one retry only; a second failure is logged and returned.
        result = vk().vkAcquireNextImageKHR(chain.device, chain.swapchain, UINT64_MAX, semaphore, nullptr, imageIndex);
        if (result < 0)
            LogFailure(kVulkanLogAcquireFailedLine, "vkAcquireNextImageKHR after recreating the swap chain", result);
    }
    else if (result < 0)
        LogFailure(kVulkanLogAcquireFailedLine, "vkAcquireNextImageKHR", result);
    // A suboptimal swap chain gives a positive result: the image is acquired and usable, so
    // nothing is logged or rebuilt for it.
    return result;
}

// Called from the submission queue, on its worker if it has one. An out-of-date surface is only
// logged and returned here; the rebuild is left to the next AcquireNextImage.
VkResult PresentImage(VulkanSwapChain& chain, VkSemaphore waitSemaphore, uint32_t imageIndex)
{
    if (chain.headless)
        return PresentVulkanHeadlessImage(chain.headlessChain, waitSemaphore);
    VkPresentInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    // Always one semaphore, so a window's present needs a real handle that an earlier submit
    // signals. Null is passed only for a headless chain, which has returned above.
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &waitSemaphore;
    info.swapchainCount = 1;
    info.pSwapchains = &chain.swapchain;
    info.pImageIndices = &imageIndex;
    const VkResult result = vk().vkQueuePresentKHR(chain.queue, &info);
    if (result < 0)
        LogFailure(kVulkanLogPresentFailedLine, "vkQueuePresentKHR", result);
    return result;
}

// The one shared set of callbacks, made on the first call. It is returned by non-const reference
// so that its callbacks can be filled in.
VulkanScreenReconfiguration& GetVulkanScreenReconfiguration()
{
    static VulkanScreenReconfiguration reconfiguration;
    return reconfiguration;
}

bool VulkanSetScreenMode(void* window, int32_t displayWidth, int32_t displayHeight, int32_t width, int32_t height,
                         int32_t refreshRate, bool exclusive, bool stereo, int32_t vsyncCount, int32_t samples)
{
    LogFormat("Vulkan: screen mode %d x %d, %d samples\n", width, height, samples);
    const VulkanScreenReconfiguration& device = GetVulkanScreenReconfiguration();
    // Until a callback is registered, no mode can be set and the request is refused.
    if (!device.changeScreenMode)
        return false;
    VulkanWindowParameters parameters;
    parameters.window = window;
    parameters.reserved0 = displayWidth;
    parameters.reserved1 = displayHeight;
    parameters.width = width;
    parameters.height = height;
    parameters.reserved2 = refreshRate;
    parameters.flag0 = exclusive ? 1 : 0;
    parameters.flag1 = stereo ? 1 : 0;
    parameters.vsyncCount = vsyncCount;
    parameters.antiAliasing = samples;
    return device.changeScreenMode(parameters);
}

bool VulkanResizeWindow(int32_t width, int32_t height)
{
    const VulkanScreenReconfiguration& device = GetVulkanScreenReconfiguration();
    const VulkanWindowParameters* current = device.currentParameters ? device.currentParameters() : nullptr;
    if (!device.changeScreenMode || !current)
        return false;
    // Starts from a copy of the current parameters, so the window, vsync count and sample count
    // stay as they are and only the size differs.
    VulkanWindowParameters parameters = *current;
    parameters.width = width;
    parameters.height = height;
    return device.changeScreenMode(parameters);
}
