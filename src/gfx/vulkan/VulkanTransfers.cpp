/*
 * Records layout barriers, clears, copies, blits, resolves and mip generation for Vulkan images.
 * RecordImageBarrier is the base of them all and leaves the image object untouched.
 * TransitionImage builds on it for lasting changes and updates the layout and access stored in the
 * image. The transfer functions instead move an image away for one command and then back to its
 * stored layout, so they can take it as const. Work is only recorded here; it runs when the caller
 * submits the command buffer.
 */
#include "gfx/vulkan/VulkanTransfers.h"

#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanImages.h"
#include "platform/vulkan/VulkanLoader.h"

namespace
{

// Transfers, clears and blits write outside the graphics stages, so every
// barrier waits for all commands before it: a graphics-only source stage
// would let the next reader race the transfer.
constexpr VkFlags kBarrierSourceStages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
constexpr VkFlags kTransferDestinationStages = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;

// A layer of -1 selects the whole array. For an image with 6 layers, -1 gives base 0 and count 6,
// while 2 gives base 2 and count 1.
VkImageSubresourceLayers Layers(const VulkanImage& image, int32_t layer, uint32_t mip)
{
    return {image.aspectMask, mip, layer == -1 ? 0u : uint32_t(layer), layer == -1 ? image.arrayLayers : 1u};
}

// Blits take two corners where copies take an offset and an extent. The far corner is exclusive:
// offset (16, 8, 0) with extent (32, 32, 1) gives (48, 40, 1).
VkOffset3D Corner(VkOffset3D offset, VkExtent3D extent)
{
    return {offset.x + int32_t(extent.width), offset.y + int32_t(extent.height), offset.z + int32_t(extent.depth)};
}

// For a flat image the depth of 1 gives z = 1, so the box spans one slice as a blit requires.
VkOffset3D Corner(VkExtent3D extent)
{
    return Corner({0, 0, 0}, extent);
}

// The source in the transfer-read layout and the destination in the
// transfer-write layout for the command, then both back where they were.
class TransferScope
{
public:
    // The source is null for clears, which have nothing to read. Source and destination must be
    // different images, because both barriers start from the layout stored in the image and one
    // image cannot be in two layouts. Both images must outlive the scope.
    TransferScope(VkCommandBuffer commandBuffer, const VulkanImage* source, const VulkanImage& destination)
        : m_CommandBuffer(commandBuffer), m_Source(source), m_Destination(destination)
    {
        if (m_Source)
            RecordImageBarrier(commandBuffer, *m_Source, m_Source->accessMask, m_Source->layout,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kTransferDestinationStages);
        RecordImageBarrier(commandBuffer, destination, destination.accessMask, destination.layout,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kTransferDestinationStages);
    }
    ~TransferScope()
    {
        // The stored layout still names the starting point, as the constructor did not change it;
        // calling TransitionImage on either image within the scope would break this.
        RecordImageBarrier(m_CommandBuffer, m_Destination, VK_ACCESS_TRANSFER_WRITE_BIT,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, m_Destination.layout, kTransferDestinationStages);
        if (m_Source)
            RecordImageBarrier(m_CommandBuffer, *m_Source, VK_ACCESS_TRANSFER_READ_BIT,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_Source->layout, kTransferDestinationStages);
    }
    // A copy would record the restoring barriers a second time.
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    VkCommandBuffer m_CommandBuffer;
    const VulkanImage* m_Source;
    const VulkanImage& m_Destination;
};

void BlitRegions(VkCommandBuffer commandBuffer, const VulkanImage& source, const VulkanImage& destination,
                 const VkImageBlit* regions, uint32_t count, int32_t filter)
{
    TransferScope scope(commandBuffer, &source, destination);
    vk().vkCmdBlitImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count, regions, filter);
}

} // namespace

VkFlags GetAccessMaskForLayout(VkImageLayout layout)
{
    switch (layout)
    {
    case VK_IMAGE_LAYOUT_GENERAL:
        return 0x19E0;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return 0x180;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        return 0x600;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
        return 0x200;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
        return VK_ACCESS_MEMORY_READ_BIT;
    default:
        // A layout without a case gets no access bits, so a barrier into it makes no memory
        // visible.
        return 0;
    }
}

// Returns the access mask that goes with the new layout. The caller has to pass it as oldAccess to
// the next barrier, or that barrier would not cover the accesses made in between.
VkFlags RecordImageBarrier(VkCommandBuffer commandBuffer, const VulkanImage& image, VkFlags oldAccess,
                           VkImageLayout oldLayout, VkImageLayout newLayout, VkFlags destinationStages)
{
    // An image recorded as undefined has no contents to keep: the API forbids
    // a transition into that layout, and the next transition out of it may
    // start from any layout.
    if (newLayout == VK_IMAGE_LAYOUT_UNDEFINED || newLayout == VK_IMAGE_LAYOUT_PREINITIALIZED)
        return 0;
    const VkFlags newAccess = GetAccessMaskForLayout(newLayout);
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = oldAccess;
    barrier.dstAccessMask = newAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    // No ownership transfer, whatever family records.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.image;
    // Covers the full mip chain and array, because an image stores one layout for the whole of
    // itself; moving a single level would make that record untrue.
    barrier.subresourceRange = {image.aspectMask, 0, image.mipLevels, 0, image.arrayLayers};
    vk().vkCmdPipelineBarrier(commandBuffer, kBarrierSourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, 1,
                              &barrier);
    return newAccess;
}

// The barrier has to be recorded before the layout is overwritten, since it reads the old one.
// There is no early exit for an unchanged layout: GetStorageImageInfo counts on getting a barrier
// from general to general.
void TransitionImage(VkCommandBuffer commandBuffer, VulkanImage& image, VkImageLayout newLayout,
                     VkFlags destinationStages)
{
    image.accessMask =
        RecordImageBarrier(commandBuffer, image, image.accessMask, image.layout, newLayout, destinationStages);
    image.layout = newLayout;
}

// Saves the layout and access at construction and goes back to those copies at the end, while the
// image object keeps its stored state throughout. The image should not be moved by TransitionImage
// meanwhile, as the destructor would return it to the older layout.
ScopedImageLayout::ScopedImageLayout(VkCommandBuffer commandBuffer, const VulkanImage& image,
                                     VkImageLayout temporaryLayout)
    : m_CommandBuffer(commandBuffer), m_Image(image), m_Layout(image.layout), m_Access(image.accessMask),
      m_TemporaryLayout(temporaryLayout)
{
    m_TemporaryAccess =
        RecordImageBarrier(commandBuffer, image, m_Access, m_Layout, temporaryLayout, kTransferDestinationStages);
}

ScopedImageLayout::~ScopedImageLayout()
{
    RecordImageBarrier(m_CommandBuffer, m_Image, m_TemporaryAccess, m_TemporaryLayout, m_Layout,
                       kTransferDestinationStages);
}

// Clears the whole image, levels and layers alike. The scope takes a null source, so just the
// destination changes layout.
void ClearColorImage(const VulkanImage& image, VkCommandBuffer commandBuffer, const VkClearColorValue& color)
{
    TransferScope scope(commandBuffer, nullptr, image);
    const VkImageSubresourceRange range = {image.aspectMask, 0, image.mipLevels, 0, image.arrayLayers};
    vk().vkCmdClearColorImage(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
}

// The range uses the image's own aspects, so an image with both depth and stencil has both cleared
// by the one command.
void ClearDepthStencilImage(const VulkanImage& image, VkCommandBuffer commandBuffer, float depth, uint32_t stencil)
{
    TransferScope scope(commandBuffer, nullptr, image);
    const VkImageSubresourceRange range = {image.aspectMask, 0, image.mipLevels, 0, image.arrayLayers};
    const VkClearDepthStencilValue value = {depth, stencil};
    vk().vkCmdClearDepthStencilImage(commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1,
                                     &range);
}

void CopyImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer,
                     uint32_t sourceMip, VkOffset3D sourceOffset, VkExtent3D extent, const VulkanImage& destination,
                     int32_t destinationLayer, uint32_t destinationMip, VkOffset3D destinationOffset)
{
    TransferScope scope(commandBuffer, &source, destination);
    const VkImageCopy region = {Layers(source, sourceLayer, sourceMip), sourceOffset,
                                Layers(destination, destinationLayer, destinationMip), destinationOffset, extent};
    vk().vkCmdCopyImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// Equal formats take the raw copy. Otherwise a blit converts the texels; both boxes have the same
// size, so nearest filtering picks texels one to one. False means that nothing was recorded and
// the caller needs another way.
bool CopyOrBlitImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer,
                           uint32_t sourceMip, VkOffset3D sourceOffset, VkExtent3D extent,
                           const VulkanImage& destination, int32_t destinationLayer, uint32_t destinationMip,
                           VkOffset3D destinationOffset)
{
    if (source.format == destination.format)
    {
        CopyImageRegion(commandBuffer, source, sourceLayer, sourceMip, sourceOffset, extent, destination,
                        destinationLayer, destinationMip, destinationOffset);
        return true;
    }
    if (!CanBlitBetweenFormats(source.format, destination.format))
        return false;
    const VkImageBlit region = {Layers(source, sourceLayer, sourceMip),
                                {sourceOffset, Corner(sourceOffset, extent)},
                                Layers(destination, destinationLayer, destinationMip),
                                {destinationOffset, Corner(destinationOffset, extent)}};
    BlitRegions(commandBuffer, source, destination, &region, 1, VK_FILTER_NEAREST);
    return true;
}

// The boxes may differ in size, hence the linear filter. Swapped corners mirror the picture, as
// Vulkan defines for blits. Formats are not tested here; depth and stencil images are ruled out,
// because Vulkan permits only nearest filtering for them.
void BlitImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer, uint32_t sourceMip,
                     VkOffset3D sourceCorner0, VkOffset3D sourceCorner1, const VulkanImage& destination,
                     int32_t destinationLayer, uint32_t destinationMip, VkOffset3D destinationCorner0,
                     VkOffset3D destinationCorner1)
{
    const VkImageBlit region = {Layers(source, sourceLayer, sourceMip),
                                {sourceCorner0, sourceCorner1},
                                Layers(destination, destinationLayer, destinationMip),
                                {destinationCorner0, destinationCorner1}};
    BlitRegions(commandBuffer, source, destination, &region, 1, VK_FILTER_LINEAR);
}

// Vulkan requires a multisampled source, a single-sampled destination and the same format on both
// sides; the caller has to see to that.
void ResolveImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer,
                        uint32_t sourceMip, VkOffset3D sourceOffset, VkExtent3D extent,
                        const VulkanImage& destination, int32_t destinationLayer, uint32_t destinationMip,
                        VkOffset3D destinationOffset)
{
    TransferScope scope(commandBuffer, &source, destination);
    const VkImageResolve region = {Layers(source, sourceLayer, sourceMip), sourceOffset,
                                   Layers(destination, destinationLayer, destinationMip), destinationOffset, extent};
    vk().vkCmdResolveImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// The size comes from the source's level, so the destination needs to be at least as large at that
// level. A layer of -1 resolves the whole array.
void ResolveImageLevel(VkCommandBuffer commandBuffer, const VulkanImage& source, const VulkanImage& destination,
                       int32_t layer, uint32_t mipLevel)
{
    ResolveImageRegion(commandBuffer, source, layer, mipLevel, {0, 0, 0},
                       GetMipExtent(source.extent, source.format, mipLevel), destination, layer, mipLevel, {0, 0, 0});
}

void CopyImageAllLevels(VkCommandBuffer commandBuffer, const VulkanImage& source, const VulkanImage& destination)
{
    // 32 is enough for a full chain, since a 32-bit side can be halved at most 31 times before it
    // reaches 1. A 256 x 256 image uses 9 entries.
    constexpr uint32_t kMaxLevels = 32;
    VkImageCopy regions[kMaxLevels];
    const uint32_t count = source.mipLevels < kMaxLevels ? source.mipLevels : kMaxLevels;
    for (uint32_t m = 0; m < count; ++m)
        regions[m] = {{source.aspectMask, m, 0, source.arrayLayers},
                      {0, 0, 0},
                      {destination.aspectMask, m, 0, destination.arrayLayers},
                      {0, 0, 0},
                      GetMipExtent(source.extent, source.format, m)};
    TransferScope scope(commandBuffer, &source, destination);
    vk().vkCmdCopyImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count, regions);
}

// The level count and box sizes come from the source, so the destination must have at least as
// many levels, each large enough, and the same number of layers.
bool CopyOrBlitImageAllLevels(VkCommandBuffer commandBuffer, const VulkanImage& source, const VulkanImage& destination)
{
    if (source.format == destination.format)
    {
        CopyImageAllLevels(commandBuffer, source, destination);
        return true;
    }
    if (!CanBlitBetweenFormats(source.format, destination.format))
        return false;
    constexpr uint32_t kMaxLevels = 32;
    VkImageBlit regions[kMaxLevels];
    const uint32_t count = source.mipLevels < kMaxLevels ? source.mipLevels : kMaxLevels;
    for (uint32_t m = 0; m < count; ++m)
    {
        const VkOffset3D corner = Corner(GetMipExtent(source.extent, source.format, m));
        regions[m] = {{source.aspectMask, m, 0, source.arrayLayers},
                      {{0, 0, 0}, corner},
                      {destination.aspectMask, m, 0, destination.arrayLayers},
                      {{0, 0, 0}, corner}};
    }
    BlitRegions(commandBuffer, source, destination, regions, count, VK_FILTER_NEAREST);
    return true;
}

// Level 0 must already hold the picture; the other levels are overwritten. A layer of -1 fills
// them for the whole array in the same blits.
void GenerateMipmaps(VkCommandBuffer commandBuffer, const VulkanImage& image, int32_t layer)
{
    if (image.mipLevels < 2)
        return;
    // The general layout serves here because the image is both source and destination of the
    // blits, while a barrier moves its levels together.
    VkFlags access = RecordImageBarrier(commandBuffer, image, image.accessMask, image.layout, VK_IMAGE_LAYOUT_GENERAL,
                                        kTransferDestinationStages);
    for (uint32_t m = 1; m < image.mipLevels; ++m)
    {
        // Each level is made from the one above it: 8 x 8 gives 4 x 4, then 2 x 2, then 1 x 1. At
        // exactly half size the linear filter averages 2 x 2 texels, which a jump straight from
        // level 0 would not do for the smaller levels.
        const VkImageBlit region = {Layers(image, layer, m - 1),
                                    {{0, 0, 0}, Corner(GetMipExtent(image.extent, image.format, m - 1))},
                                    Layers(image, layer, m),
                                    {{0, 0, 0}, Corner(GetMipExtent(image.extent, image.format, m))}};
        vk().vkCmdBlitImage(commandBuffer, image.image, VK_IMAGE_LAYOUT_GENERAL, image.image, VK_IMAGE_LAYOUT_GENERAL,
                            1, &region, VK_FILTER_LINEAR);
        // The next blit reads the level just written.
        access = RecordImageBarrier(commandBuffer, image, access, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                                    kTransferDestinationStages);
    }
    // Returns to the layout the image object still stores, which was not changed during the loop.
    RecordImageBarrier(commandBuffer, image, access, VK_IMAGE_LAYOUT_GENERAL, image.layout,
                       kTransferDestinationStages);
}
