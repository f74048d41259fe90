#include "core/log/LogMessage.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanCommandBuffers.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanPipelineState.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanTextures.h"
#include "gfx/vulkan/VulkanTransfers.h"
#include "images/Image.h"
#include "images/ImageFill.h"
#include "images/TextureFormat.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>

VulkanGraphicsDevice::SuspensionScope::SuspensionScope(VulkanGraphicsDevice& device, bool enable) : m_Device(device)
{
    m_Active = SuspendRenderTargets(*device.m_RenderPassState, *device.m_CommandBuffer, enable);
}

VulkanGraphicsDevice::SuspensionScope::~SuspensionScope()
{
    ResumeRenderTargets(*m_Device.m_RenderPassState, m_Active);
    // The image behind a texture may have changed.
    ForgetBoundDescriptorSets(*m_Device.m_RenderState->descriptors);
}

TextureFormat VulkanFormatToEngineFormat(VkFormat format)
{
    switch (format)
    {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
        return kTexFormatB8G8R8A8;
    case VkFormat(97):
        return TextureFormat(17);
    case VkFormat(109):
        return TextureFormat(20);
    default:
        return kTexFormatR8G8B8A8;
    }
}

VulkanImage* VulkanGraphicsDevice::CurrentColorImage() const
{
    const VulkanRenderSetup& setup = m_RenderPassState->setup;
    if (setup.colorCount <= 0 || !setup.colors[0])
        return nullptr;
    return GetSurfaceImage(*setup.colors[0], m_CurrentImageIndex);
}

bool VulkanGraphicsDevice::ReadPixelsToImage(const ImageRef& destination, int32_t x, int32_t y, int32_t width,
                                             int32_t height, int32_t destinationX, int32_t destinationY)
{
    const VulkanRenderSetup& setup = m_RenderPassState->setup;
    if (setup.colorCount <= 0 || !setup.colors[0])
        return false;
    const int32_t samples = std::max(1, setup.colors[0]->samples);
    const VkDevice device = m_Context->device;
    VulkanImage* source = nullptr;
    VulkanImage* resolved = nullptr;
    VulkanImage* readback = nullptr;
    bool read = false;
    {
        SuspensionScope scope(*this, true);
        source = CurrentColorImage();
        if (!source)
            return false;
        const VkCommandBuffer commandBuffer = Primary();
        if (samples > 1)
        {
            resolved = CreateReadbackImage(*m_Resources, *source, {0, 0, 0}, true);
            const bool linear = resolved != nullptr;
            if (!resolved)
                resolved = CreateReadbackImage(*m_Resources, *source, {0, 0, 0}, false);
            if (resolved)
            {
                TransitionImage(commandBuffer, *resolved, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_PIPELINE_STAGE_TRANSFER_BIT);
                ResolveImageLevel(commandBuffer, *source, *resolved, 0, 0);
                if (linear)
                    readback = resolved;
                else
                    source = resolved;
            }
        }
        if (!readback)
        {
            readback = CreatePlainImage(*m_Resources, source->format, kTexDim2D, 1, source->extent, true,
                                        VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1);
            if (readback)
            {
                TransitionImage(commandBuffer, *readback, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_PIPELINE_STAGE_TRANSFER_BIT);
                if (GetGraphicsCaps().vulkan.useBlitForReadback)
                {
                    const VkOffset3D end = {int32_t(source->extent.width), int32_t(source->extent.height), 1};
                    BlitImageRegion(commandBuffer, *source, 0, 0, {0, 0, 0}, end, *readback, 0, 0, {0, 0, 0}, end);
                }
                else
                    CopyImageAllLevels(commandBuffer, *source, *readback);
            }
        }
        if (readback)
        {
            TransitionImage(commandBuffer, *readback, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
            const VkImageSubresource subresource = {readback->aspectMask, 0, 0};
            VkSubresourceLayout layout = {};
            vk().vkGetImageSubresourceLayout(device, readback->image, &subresource, &layout);
            FinishAndWait();
            if (auto* mapped = static_cast<uint8_t*>(MapImageMemory(device, *readback, kMemoryAccessRead)))
            {
                const int32_t targetWidth = int32_t(readback->extent.width);
                const int32_t targetHeight = int32_t(readback->extent.height);
                // Rows from the bottom of the target upwards, as the engine reads them.
                Image whole(targetWidth, targetHeight, int32_t(layout.rowPitch),
                            VulkanFormatToEngineFormat(readback->format), mapped + layout.offset);
                FlipImageVertically(whole);
                const ImageRef part = whole.GetSubImage(x, y, width, height);
                if (part.HasData())
                    destination.BlitAt(destinationX, destinationY, part);
                FlushImageMemory(device, *readback, kMemoryAccessRead);
                read = true;
            }
        }
        if (resolved && resolved != readback)
            ReleaseResource(resolved);
        ReleaseResource(readback);
    }
    return read || readback != nullptr;
}

bool VulkanGraphicsDevice::ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height)
{
    const auto* destination = reinterpret_cast<const ImageRef*>(image);
    return destination && ReadPixelsToImage(*destination, int32_t(x), int32_t(y), int32_t(width), int32_t(height), 0,
                                            0);
}

bool VulkanGraphicsDevice::ReadPixelsToBytes(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bytes)
{
    if (!bytes || width <= 0 || height <= 0)
        return false;
    const ImageRef destination(width, height, width * GetTextureFormatBytesPerPixel(kTexFormatR8G8B8A8), kTexFormatR8G8B8A8,
                               bytes);
    return ReadPixelsToImage(destination, x, y, width, height, 0, 0);
}

void VulkanGraphicsDevice::GrabIntoTexture(RenderSurface* destination, int32_t x, int32_t y, int32_t width,
                                           int32_t height)
{
    auto* target = static_cast<VulkanRenderSurface*>(destination);
    if (!target || target->backBuffer || !CurrentColorImage() || width <= 0 || height <= 0)
        return;
    const int32_t samples = std::max(1, m_RenderPassState->setup.colors[0]->samples);
    SuspensionScope scope(*this, true);
    VulkanImage* source = CurrentColorImage();
    VulkanImage* image = GetSurfaceImage(*target, m_CurrentImageIndex);
    if (!source || !image)
        return;
    const VkCommandBuffer commandBuffer = Primary();
    // The engine's rows run from the bottom of the target.
    const VkOffset3D origin = {x, int32_t(source->extent.height) - y - height, 0};
    const VkExtent3D extent = {uint32_t(width), uint32_t(height), 1};
    if (samples <= 1)
    {
        CopyOrBlitImageRegion(commandBuffer, *source, 0, 0, origin, extent, *image, 0, 0, {0, 0, 0});
        return;
    }
    VulkanImage* resolved = CreateReadbackImage(*m_Resources, *source, extent, false);
    if (!resolved)
        return;
    TransitionImage(commandBuffer, *resolved, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT);
    ResolveImageRegion(commandBuffer, *source, 0, 0, origin, extent, *resolved, 0, 0, {0, 0, 0});
    CopyOrBlitImageRegion(commandBuffer, *resolved, 0, 0, {0, 0, 0}, extent, *image, 0, 0, {0, 0, 0});
    MarkResourceUsed(resolved->GetUseRecord());
    ReleaseResource(resolved);
}

void VulkanGraphicsDevice::GrabIntoSurface(RenderSurface* color, RenderSurface*, int32_t x, int32_t y,
                                           int32_t width, int32_t height)
{
    GrabIntoTexture(color, x, y, width, height);
}

void VulkanGraphicsDevice::CopyTexture(int32_t sourceId, int32_t destinationId)
{
    VulkanTexture* source = FindVulkanTexture(sourceId);
    VulkanTexture* destination = FindVulkanTexture(destinationId);
    if (!source || !destination || !source->image || !destination->image)
        return;
    SuspensionScope scope(*this, true);
    CopyOrBlitImageAllLevels(Primary(), *source->image, *destination->image);
}

void VulkanGraphicsDevice::CopyTextureRegion(const TextureRegionCopy& copy)
{
    VulkanTexture* source = FindVulkanTexture(copy.sourceId);
    VulkanTexture* destination = FindVulkanTexture(copy.destinationId);
    if (!source || !destination || !source->image || !destination->image || copy.width <= 0 || copy.height <= 0)
        return;
    SuspensionScope scope(*this, true);
    CopyOrBlitImageRegion(Primary(), *source->image, copy.sourceElement, uint32_t(copy.sourceMip),
                          {copy.sourceX, copy.sourceY, 0}, {uint32_t(copy.width), uint32_t(copy.height), 1},
                          *destination->image, copy.destinationElement, uint32_t(copy.destinationMip),
                          {copy.destinationX, copy.destinationY, 0});
}

void VulkanGraphicsDevice::CopySurface(RenderSurface* sourceSurface, RenderSurface* destinationSurface)
{
    auto* source = static_cast<VulkanRenderSurface*>(sourceSurface);
    auto* destination = static_cast<VulkanRenderSurface*>(destinationSurface);
    if (!source || !destination || source->kind != kRenderSurfaceColor || destination->kind != kRenderSurfaceColor)
        return;
    VulkanImage* from = GetSurfaceImage(*source, m_CurrentImageIndex);
    VulkanImage* to = GetSurfaceImage(*destination, m_CurrentImageIndex);
    if (!from || !to)
        return;
    SuspensionScope scope(*this, true);
    const VkCommandBuffer commandBuffer = Primary();
    if (source->samples > 1)
    {
        for (uint32_t level = 0; level < std::min(from->mipLevels, to->mipLevels); ++level)
            ResolveImageLevel(commandBuffer, *from, *to, 0, level);
        // Mipmaps made automatically follow the resolved top level.
        if ((destination->flags & 0x2u) && (destination->flags & 0x80u))
            GenerateMipmaps(commandBuffer, *to, 0);
    }
    else
        CopyImageAllLevels(commandBuffer, *from, *to);
}

void VulkanGraphicsDevice::ResolveSurface(RenderSurface* destination, RenderSurface* source)
{
    CopySurface(source, destination);
}

void VulkanGraphicsDevice::CopyDepthSurface(RenderSurface* destinationSurface)
{
    auto* destination = static_cast<VulkanRenderSurface*>(destinationSurface);
    VulkanRenderSurface* depth = m_RenderPassState->setup.depth;
    if (!destination || !depth || destination->kind == kRenderSurfaceColor || depth->kind == kRenderSurfaceColor)
        return;
    VulkanImage* from = GetSurfaceImage(*depth, m_CurrentImageIndex);
    VulkanImage* to = GetSurfaceImage(*destination, m_CurrentImageIndex);
    if (!from || !to)
        return;
    SuspensionScope scope(*this, true);
    CopyImageAllLevels(Primary(), *from, *to);
}
