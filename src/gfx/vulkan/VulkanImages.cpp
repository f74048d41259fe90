/*
 * Creates Vulkan images with their memory and views, finds those views again, and takes everything
 * down when an image is destroyed. The creation functions choose usage, tiling and sample count
 * for CreateImage, which makes the handle, binds memory from the factory's allocator and records
 * the properties in the VulkanImage. Render-target and resolve images then pass through
 * CreateImageViews, which reads those recorded properties; plain and read-back images are returned
 * without views. A failed step destroys the half-made image and the caller gets null. GetImageView
 * relies on the exact order in which CreateImageViews stores the subresource views.
 */
#include "gfx/vulkan/VulkanImages.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "platform/vulkan/VulkanLoader.h"

namespace
{

// Vulkan requires the identity swizzle on views used as framebuffer attachments, so the images
// made here with views use this mapping.
constexpr VkComponentMapping kIdentityMapping = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                                 VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};

// The log entry carries a fixed line constant instead of the place of the call, so the text in
// what is the only thing that tells the failing steps apart.
void ReportFailure(const char* what, VkResult result)
{
    LogMessage(FormatString("Vulkan: %s failed: %s (%d); the image is not made.", what, VulkanResultName(result),
                            int(result))
                   .c_str(),
               0, __FILE__, kVulkanLogImageCreationLine, 1);
}

// On failure the output is set to null, which lets the VulkanImage destructor run over an image
// whose views were only partly made.
bool MakeView(VkDevice device, VkImage image, VkImageViewType type, VkFormat format,
              const VkComponentMapping& mapping, const VkImageSubresourceRange& range, VkImageView* view)
{
    const VkImageViewCreateInfo info = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO, nullptr, 0, image, type, format,
                                        mapping, range};
    const VkResult result = vk().vkCreateImageView(device, &info, nullptr, view);
    if (result != VK_SUCCESS)
    {
        *view = nullptr;
        ReportFailure("vkCreateImageView", result);
        return false;
    }
    return true;
}

// Framebuffers that name the view have to go before the view itself, hence the cache call comes
// first. Images without attachment usage skip it, since their views cannot be framebuffer
// attachments.
void DestroyView(VulkanImage& image, VkImageView view)
{
    if (!view)
        return;
    if (image.IsRenderTarget() && image.framebufferCache)
        image.framebufferCache->DestroyFramebuffersUsing(view);
    vk().vkDestroyImageView(image.device, view, nullptr);
}

// Releases an image that never became usable; nothing recorded can use it yet.
VulkanImage* Discard(VulkanImage* image)
{
    // The destructor tests each handle before releasing it, so this works at whatever stage
    // creation stopped: no VkImage, no memory, or only some of the views.
    DeleteTagged(image, kGraphicsDeviceCategory);
    return nullptr;
}

} // namespace

// Releases in the reverse order of creation: views refer to the image, and the image is bound to
// the memory, so the memory goes back to the allocator last.
VulkanImage::~VulkanImage()
{
    DestroyView(*this, view);
    if (depthView)
        vk().vkDestroyImageView(device, depthView, nullptr);
    // CreateImageViews adds a view to this list only after it was made, so a list cut short by a
    // failure holds valid handles and nothing else.
    for (VkImageView subresource : subresourceViews)
        DestroyView(*this, subresource);
    subresourceViews.Free();
    if (image)
        vk().vkDestroyImage(device, image, nullptr);
    if (!IsNullAllocation(allocation) && allocator)
        allocator->Free(device, allocation);
}

// CreateImage stores this mask in the image, and CreateImageViews uses it for the main and
// subresource views. Only the separate depth view narrows it.
VkFlags GetFormatAspectMask(VkFormat format)
{
    if (FormatHasDepth(format))
        return FormatHasStencil(format) ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                        : VK_IMAGE_ASPECT_DEPTH_BIT;
    return FormatHasStencil(format) ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// FindMemoryType accepts a memory type only if it has every flag returned here, so adding a flag
// narrows the choice of memory and can make image creation fail. Linear images get host-visible,
// coherent memory so that the CPU can reach their texels without flushes.
uint32_t GetImageMemoryFlags(VkFlags usage, bool linear)
{
    if (usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT)
        return linear ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                            VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT
                      : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    return linear ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                  : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
}

VulkanImage* CreateImage(const VulkanResourceFactory& factory, int32_t dimension, uint32_t arrayLayers,
                         VkExtent3D extent, VkFormat format, uint32_t mipLevels, VkFlags usage,
                         VkSampleCountFlagBits samples, bool linear)
{
    // The device, framebuffer cache and allocator are handed over at construction because the
    // destructor needs them even when creation stops at the next step.
    auto* image = NewTagged<VulkanImage>(kGraphicsDeviceCategory, factory.releaseQueue, factory.device,
                                         factory.framebufferCache, factory.allocator);
    if (!image)
        return nullptr;
    VkImageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    // Cube views need the faces' layers made square and cube-compatible; a
    // cube array whose layers do not come in whole cubes is seen as an array.
    const bool cubeArray = dimension == kTexDimCubeArray && arrayLayers >= 6 && arrayLayers % 6 == 0 &&
                           extent.width == extent.height;
    // A cube array of 12 layers at 256x256 gets the flag and holds two cubes. With 10 layers, or
    // at 256x128, it goes without and cubeCompatible stays false, which keeps CreateImageViews
    // from asking for a cube-array view.
    info.flags = dimension == kTexDimCube || cubeArray ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = dimension == kTexDim3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = extent;
    info.mipLevels = mipLevels;
    info.arrayLayers = arrayLayers;
    info.samples = samples;
    info.tiling = linear ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Matches the layout a new VulkanImage starts with. The contents are undefined until a first
    // transition and write.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // An image without a handle or memory would hand 0 to every later call.
    const VkResult result = vk().vkCreateImage(factory.device, &info, nullptr, &image->image);
    if (result != VK_SUCCESS || !image->image)
    {
        // Clears whatever a failed call may have left in the output, so that the destructor does
        // not pass it to vkDestroyImage.
        image->image = nullptr;
        ReportFailure("vkCreateImage", result);
        return Discard(image);
    }
    // Without an allocator the allocation stays empty and the check below treats that as a
    // failure.
    if (factory.allocator)
        image->allocation = AllocateImageMemory(factory.device, factory.memoryProperties, *factory.allocator,
                                                image->image, GetImageMemoryFlags(usage, linear));
    if (IsNullAllocation(image->allocation))
    {
        ReportFailure("the image's memory", VK_ERROR_OUT_OF_DEVICE_MEMORY);
        return Discard(image);
    }
    // These have to be recorded before CreateImageViews runs: it takes the view ranges, format and
    // aspects from the image, and IsRenderTarget decides from usage whether subresource views are
    // made.
    image->usage = usage;
    image->cubeCompatible = (info.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != 0;
    image->arrayLayers = arrayLayers;
    image->mipLevels = mipLevels;
    image->format = format;
    image->extent = extent;
    image->aspectMask = GetFormatAspectMask(format);
    return image;
}

// Returning false leaves the views made so far in the image; WithViews then discards the image and
// the destructor releases them.
bool CreateImageViews(VulkanImage& image, VkDevice device, int32_t dimension, const VkComponentMapping& mapping)
{
    // GetImageView reads this later to decide whether the face or the layer selects the slice.
    image.dimension = dimension;
    const VkImageSubresourceRange whole = {image.aspectMask, 0, image.mipLevels, 0, image.arrayLayers};
    VkImageViewType wholeType = GetImageViewType(dimension, true);
    // A plain 2D view shows one layer only; images of several layers made
    // as two-dimensional (resolve and read-back copies of arrays) need the
    // array type to be seen whole.
    if (dimension == kTexDimCubeArray && image.cubeCompatible)
        wholeType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    else if (wholeType == VK_IMAGE_VIEW_TYPE_2D && image.arrayLayers > 1)
        wholeType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    if (!MakeView(device, image.image, wholeType, image.format, mapping, whole, &image.view))
        return false;
    // The combined depth-stencil formats have consecutive enum values: D16 with S8, D24 with S8,
    // D32 float with S8. They get an extra view of depth alone, because a view that is sampled may
    // name only one of the two aspects.
    if (image.format >= VK_FORMAT_D16_UNORM_S8_UINT && image.format <= VK_FORMAT_D32_SFLOAT_S8_UINT)
    {
        VkImageSubresourceRange depth = whole;
        depth.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
        if (!MakeView(device, image.image, wholeType, image.format, mapping, depth, &image.depthView))
            return false;
    }
    const uint32_t layers = image.arrayLayers;
    const uint32_t mips = image.mipLevels;
    // With one layer and one level the main view already covers the only subresource there is.
    if (!image.IsRenderTarget() || (layers <= 1 && mips <= 1))
        return true;
    const bool both = layers > 1 && mips > 1;
    // Room for one view per layer and level, plus one per level when there are several of both.
    // For 6 layers and 3 levels that is 18 + 3 = 21.
    if (!image.subresourceViews.Reserve(layers * mips + (both ? mips : 0)))
        return false;
    // The all-layer views come first, at indices 0 to mips - 1. GetImageView counts on this, so
    // the two loops must not be swapped.
    if (both)
        for (uint32_t m = 0; m < mips; ++m)
        {
            VkImageView view = nullptr;
            if (!MakeView(device, image.image, wholeType, image.format, mapping,
                          {image.aspectMask, m, 1, 0, layers}, &view))
                return false;
            image.subresourceViews.PushBack(view);
        }
    // Levels run fastest, so layer l, level m lands at l * mips + m, shifted by mips when the
    // all-layer views precede it.
    for (uint32_t l = 0; l < layers; ++l)
        for (uint32_t m = 0; m < mips; ++m)
        {
            VkImageView view = nullptr;
            if (!MakeView(device, image.image, VK_IMAGE_VIEW_TYPE_2D, image.format, mapping,
                          {image.aspectMask, m, 1, l, 1}, &view))
                return false;
            image.subresourceViews.PushBack(view);
        }
    return true;
}

VkImageView GetImageView(const VulkanImage& image, bool depthOnly, int32_t face, int32_t layer, uint32_t mipLevel)
{
    // Formats without a separate depth view fall back to the main one.
    if (depthOnly)
        return image.depthView ? image.depthView : image.view;
    const uint32_t layers = image.arrayLayers;
    const uint32_t mips = image.mipLevels;
    if ((layers > 1 || mips > 1) && !image.subresourceViews.empty())
    {
        // For dimensions not named below the slice stays 0, so face and layer are ignored.
        int32_t slice = 0;
        if (image.dimension == kTexDim3D || image.dimension == kTexDim2DArray || image.dimension == kTexDimCubeArray)
            slice = layer;
        else if (image.dimension == kTexDimCube)
            slice = face;
        // With 6 layers and 3 levels, slice 2 at level 1 gives 3 + 2 * 3 + 1 = 10, and slice -1 at
        // level 1 gives 1, the view over all layers. The initial ~0 lies beyond the list and leads
        // to the main view.
        uint32_t entry = ~0u;
        if (layers > 1 && mips > 1)
            entry = slice == -1 ? mipLevel : mips + uint32_t(slice) * mips + mipLevel;
        else if (slice != -1)
            entry = uint32_t(slice) * mips + mipLevel;
        // A slice or level outside the image names no view of its own.
        if (entry < image.subresourceViews.size())
            return image.subresourceViews[entry];
    }
    // Also reached for slice -1 on an image with several layers but one level, where the main view
    // is already the view over all layers of that level.
    return image.view;
}

namespace
{

// A null image passes straight through, so callers need not check the result of CreateImage first.
VulkanImage* WithViews(VulkanImage* image, VkDevice device, int32_t dimension)
{
    if (image && !CreateImageViews(*image, device, dimension, kIdentityMapping))
        return Discard(image);
    return image;
}

} // namespace

VulkanImage* CreateColorRenderTargetImage(const VulkanResourceFactory& factory, int32_t dimension,
                                          uint32_t arrayLayers, VkExtent3D extent, RenderTextureFormat format,
                                          bool srgb, uint32_t mipLevels, VkFlags extraUsage, int32_t samples)
{
    // The transfer bits are added whatever the caller asks for, so the target can be copied from
    // and to.
    const VkFlags usage = extraUsage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    VulkanImage* image = CreateImage(factory, dimension, arrayLayers, extent, GetRenderTextureVulkanFormat(format, srgb),
                                     mipLevels, usage, GetSampleCountFlag(samples), false);
    return WithViews(image, factory.device, dimension);
}

// Depth targets have a single level, so subresource views are made only when there are several
// layers.
VulkanImage* CreateDepthRenderTargetImage(const VulkanResourceFactory& factory, int32_t dimension,
                                          uint32_t arrayLayers, VkExtent3D extent, int32_t depthFormat,
                                          VkFlags extraUsage, int32_t samples)
{
    const VkFlags usage = extraUsage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                          VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    VulkanImage* image = CreateImage(factory, dimension, arrayLayers, extent,
                                     GetDepthRenderTextureVulkanFormat(depthFormat), 1, usage,
                                     GetSampleCountFlag(samples), false);
    return WithViews(image, factory.device, dimension);
}

VulkanImage* CreatePlainImage(const VulkanResourceFactory& factory, VkFormat format, int32_t dimension,
                              uint32_t arrayLayers, VkExtent3D extent, bool linear, VkFlags usage, int32_t samples)
{
    // No views are made, so GetImageView returns null for such an image.
    return CreateImage(factory, dimension, arrayLayers, extent, format, 1, usage, GetSampleCountFlag(samples), linear);
}

VulkanImage* CreateReadbackImage(const VulkanResourceFactory& factory, const VulkanImage& source, VkExtent3D extent,
                                 bool linear)
{
    if (!FormatSupportsFeatures(source.format, linear ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL,
                                VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
        return nullptr;
    // Only an extent of three zeros means the source's size; one with a single zero is passed on
    // unchanged.
    if (extent.width == 0 && extent.height == 0 && extent.depth == 0)
        extent = source.extent;
    return CreateImage(factory, kTexDim2D, source.arrayLayers, extent, source.format, source.mipLevels,
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_SAMPLE_COUNT_1_BIT,
                       linear);
}

VulkanImage* CreateResolveImage(const VulkanResourceFactory& factory, const VulkanImage& source, int32_t samples)
{
    VulkanImage* image = CreateImage(factory, kTexDim2D, source.arrayLayers, source.extent, source.format,
                                     source.mipLevels,
                                     VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                     GetSampleCountFlag(samples), false);
    // Seen as two-dimensional whatever the source was; CreateImageViews turns that into an array
    // view when the source has several layers.
    return WithViews(image, factory.device, kTexDim2D);
}

void* MapImageMemory(VkDevice device, const VulkanImage& image, int access)
{
    // Null when the image's memory is not host-visible. The pointer is the start of the image's
    // own memory, even inside a shared block.
    return MapAllocationForRead(device, image.allocation, access);
}

void FlushImageMemory(VkDevice device, const VulkanImage& image, int access)
{
    // Does nothing for coherent memory, which is what GetImageMemoryFlags asks for with linear
    // images.
    FlushAllocation(device, image.allocation, access);
}
