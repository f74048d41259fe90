#pragma once

#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

class VulkanImage;

// The access a layout is entered with: what the image's next users do in it.
VkFlags GetAccessMaskForLayout(VkImageLayout layout);

// One barrier over the whole image from (old access, old layout) to the new
// layout; answers the new layout's access mask.
VkFlags RecordImageBarrier(VkCommandBuffer commandBuffer, const VulkanImage& image, VkFlags oldAccess,
                           VkImageLayout oldLayout, VkImageLayout newLayout, VkFlags destinationStages);
// The barrier from the image's recorded layout, which then becomes the new one.
void TransitionImage(VkCommandBuffer commandBuffer, VulkanImage& image, VkImageLayout newLayout,
                     VkFlags destinationStages);

// Moves an image into a layout for the commands recorded in its scope and
// back to its recorded layout at the end; the recorded values stay.
class ScopedImageLayout
{
public:
    ScopedImageLayout(VkCommandBuffer commandBuffer, const VulkanImage& image, VkImageLayout temporaryLayout);
    ~ScopedImageLayout();
    ScopedImageLayout(const ScopedImageLayout&) = delete;
    ScopedImageLayout& operator=(const ScopedImageLayout&) = delete;

private:
    VkCommandBuffer m_CommandBuffer;
    const VulkanImage& m_Image;
    VkImageLayout m_Layout;
    VkFlags m_Access;
    VkImageLayout m_TemporaryLayout;
    VkFlags m_TemporaryAccess;
};

// Whole-image clears: every level and layer.
void ClearColorImage(const VulkanImage& image, VkCommandBuffer commandBuffer, const VkClearColorValue& color);
void ClearDepthStencilImage(const VulkanImage& image, VkCommandBuffer commandBuffer, float depth, uint32_t stencil);

// A layer of -1 means every layer of the image.
void CopyImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer,
                     uint32_t sourceMip, VkOffset3D sourceOffset, VkExtent3D extent, const VulkanImage& destination,
                     int32_t destinationLayer, uint32_t destinationMip, VkOffset3D destinationOffset);
// Copies between equal formats, blits (nearest) between formats that can be
// blitted; false with nothing recorded otherwise.
bool CopyOrBlitImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer,
                           uint32_t sourceMip, VkOffset3D sourceOffset, VkExtent3D extent,
                           const VulkanImage& destination, int32_t destinationLayer, uint32_t destinationMip,
                           VkOffset3D destinationOffset);
void BlitImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer, uint32_t sourceMip,
                     VkOffset3D sourceCorner0, VkOffset3D sourceCorner1, const VulkanImage& destination,
                     int32_t destinationLayer, uint32_t destinationMip, VkOffset3D destinationCorner0,
                     VkOffset3D destinationCorner1);
void ResolveImageRegion(VkCommandBuffer commandBuffer, const VulkanImage& source, int32_t sourceLayer,
                        uint32_t sourceMip, VkOffset3D sourceOffset, VkExtent3D extent,
                        const VulkanImage& destination, int32_t destinationLayer, uint32_t destinationMip,
                        VkOffset3D destinationOffset);
void ResolveImageLevel(VkCommandBuffer commandBuffer, const VulkanImage& source, const VulkanImage& destination,
                       int32_t layer, uint32_t mipLevel);
// Every level of the source, all layers.
void CopyImageAllLevels(VkCommandBuffer commandBuffer, const VulkanImage& source, const VulkanImage& destination);
bool CopyOrBlitImageAllLevels(VkCommandBuffer commandBuffer, const VulkanImage& source,
                              const VulkanImage& destination);
// Each level from the one above by a linear blit; nothing below 2 levels.
void GenerateMipmaps(VkCommandBuffer commandBuffer, const VulkanImage& image, int32_t layer);
