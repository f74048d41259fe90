/*
 * Copies pixels between render targets, textures and processor memory, and resolves multisampled
 * surfaces on the way. The operations check their arguments, suspend the render targets through a
 * SuspensionScope and record into the primary command buffer. When the scope ends, the targets
 * resume and the cached descriptor sets are dropped. Only the pixel readback waits for the GPU;
 * the other copies are just recorded. The resolve entries lead to CopySurface, and
 * CopyDepthToTexture checks its surfaces before it hands over to CopyDepthSurface.
 */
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
#include <cstring>

// Vulkan allows image copies, blits and resolves only outside a render pass, so the operations
// below hold a scope while they record them. m_Active keeps the answer of the suspension for the
// destructor to hand back.
VulkanGraphicsDevice::SuspensionScope::SuspensionScope(VulkanGraphicsDevice& device, bool enable) : m_Device(device)
{
    m_Active = SuspendRenderTargets(*device.m_RenderPassState, *device.m_CommandBuffer, enable);
}

// Runs on early returns too, so an operation that gives up halfway still resumes the targets.
VulkanGraphicsDevice::SuspensionScope::~SuspensionScope()
{
    ResumeRenderTargets(*m_Device.m_RenderPassState, m_Active);
    // The image behind a texture may have changed.
    m_Device.ForgetDescriptorSets();
}

// Drops the whole cache, while ForgetTexture takes out a single texture. Without render state or
// descriptors there is nothing to drop.
void VulkanGraphicsDevice::ForgetDescriptorSets()
{
    if (m_RenderState && m_RenderState->descriptors)
        DropCachedDescriptorSets(*m_RenderState->descriptors);
}

// Drawing and compute keep their bindings apart, and either may not exist yet, so each is tested
// on its own.
void VulkanGraphicsDevice::ForgetTexture(const VulkanTexture* texture)
{
    if (m_RenderState && m_RenderState->descriptors)
        UnbindTexture(*m_RenderState->descriptors, texture);
    if (m_ComputeDescriptors)
        UnbindTexture(*m_ComputeDescriptors, texture);
}

// The sRGB and the plain form share one engine format because their bytes are laid out alike.
// ReadPixelsToImage computes its row size from the result, so a change here also changes the
// layout of its readback buffer.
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

// Looks at the first colour target only; further ones of the same setup are not read by the
// readback or the grabs. Null when none is bound, so callers must test the result.
VulkanImage* VulkanGraphicsDevice::CurrentColorImage() const
{
    const VulkanRenderSetup& setup = m_RenderPassState->setup;
    if (setup.colorCount <= 0 || !setup.colors[0])
        return nullptr;
    return GetSurfaceImage(*setup.colors[0], m_CurrentImageIndex);
}

// Blocks until the GPU has done the copy, as the pixels are needed on return. A rectangle wholly
// outside the target gives true with nothing written; false means that there was no colour image
// or that an image, buffer or mapping could not be had.
bool VulkanGraphicsDevice::ReadPixelsToImage(const ImageRef& destination, int32_t x, int32_t y, int32_t width,
                                             int32_t height, int32_t destinationX, int32_t destinationY)
{
    const VulkanRenderSetup& setup = m_RenderPassState->setup;
    if (setup.colorCount <= 0 || !setup.colors[0])
        return false;
    const int32_t samples = std::max(1, setup.colors[0]->samples);
    VulkanImage* source = nullptr;
    VulkanImage* temporary = nullptr;
    bool read = false;
    {
        SuspensionScope scope(*this, true);
        source = CurrentColorImage();
        if (!source)
            return false;
        const VkCommandBuffer commandBuffer = Primary();
        // Only the rectangle clipped to the target is read, and it lands at
        // the destination corner; engine rows count from the bottom, image
        // rows from the top.
        const int32_t targetWidth = int32_t(source->extent.width);
        const int32_t targetHeight = int32_t(source->extent.height);
        const int32_t left = std::max(x, 0), bottom = std::max(y, 0);
        // The sum is made in 64 bits so that a large width cannot wrap. On a target 64 wide, x =
        // -10 with width 100 gives left 0 and right 64, so 64 columns are read.
        const int32_t right = int32_t(std::min<int64_t>(int64_t(x) + width, targetWidth));
        const int32_t top = int32_t(std::min<int64_t>(int64_t(y) + height, targetHeight));
        if (right <= left || top <= bottom)
            return true;
        const uint32_t readWidth = uint32_t(right - left), readHeight = uint32_t(top - bottom);
        // A multisampled target is resolved first; drivers that cannot copy
        // the target itself read a blitted copy.
        if (samples > 1 || GetGraphicsCaps().vulkan.useBlitForReadback)
        {
            // The resolve and the blit below cover the whole target, not just the rectangle, so
            // the clipped coordinates hold for the temporary image as well.
            temporary = CreateReadbackImage(*m_Resources, *source, {0, 0, 0}, false);
            if (!temporary)
                return false;
            TransitionImage(commandBuffer, *temporary, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_PIPELINE_STAGE_TRANSFER_BIT);
            if (samples > 1)
                ResolveImageLevel(commandBuffer, *source, *temporary, 0, 0);
            else
            {
                const VkOffset3D end = {targetWidth, targetHeight, 1};
                BlitImageRegion(commandBuffer, *source, 0, 0, {0, 0, 0}, end, *temporary, 0, 0, {0, 0, 0}, end);
            }
            source = temporary;
        }
        // Asked after source may have been switched to the temporary, so that it describes the
        // image the bytes really come from.
        const TextureFormat format = VulkanFormatToEngineFormat(source->format);
        const uint32_t pixelBytes = uint32_t(GetTextureFormatBytesPerPixel(format));
        const uint64_t rowBytes = uint64_t(readWidth) * pixelBytes;
        VulkanBuffer* readback = m_CommandBuffer->ReserveReadback(*m_Resources, rowBytes * readHeight);
        if (readback)
        {
            {
                // One region per row, the bottom row first: the copy itself
                // turns the rows the engine's way up.
                ScopedImageLayout layout(commandBuffer, *source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
                m_ReadbackRegions.ResizeUninitialized(readHeight);
                for (uint32_t row = 0; row < readHeight; ++row)
                {
                    VkBufferImageCopy& region = m_ReadbackRegions.data()[row];
                    region = {};
                    region.bufferOffset = rowBytes * row;
                    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                    // With a target 100 high, bottom 10 and 20 rows, row 0 reads image row 89 and
                    // row 19 reads image row 70. Buffer offsets grow with row, so the bottom row
                    // comes first in memory.
                    region.imageOffset = {left, targetHeight - bottom - 1 - int32_t(row), 0};
                    region.imageExtent = {readWidth, 1, 1};
                }
                vk().vkCmdCopyImageToBuffer(commandBuffer, source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                            readback->buffer, readHeight, m_ReadbackRegions.data());
            }
            // The layout scope has closed by now, so what it records at its end belongs to the
            // same submission. Mapping before the wait would show memory the GPU has yet to write.
            FinishAndWait();
            if (auto* mapped = static_cast<uint8_t*>(
                    MapAllocationForRead(m_Context->device, readback->allocation, kMemoryAccessRead)))
            {
                // Describes the mapped bytes as an image of tightly packed rows. The single copy
                // below therefore needs a destination with the same row size; one with padded rows
                // takes the other branch. The row test adds in 64 bits so that a large
                // destinationY cannot wrap past it.
                const ImageRef rows(int32_t(readWidth), int32_t(readHeight), int32_t(rowBytes), format, mapped);
                // Whole rows of the destination's own format in one copy;
                // anything else converts row by row.
                if (destination.GetFormat() == format && destinationX == 0 && destinationY >= 0 &&
                    destination.GetWidth() == int32_t(readWidth) && destination.GetRowBytes() == int32_t(rowBytes) &&
                    int64_t(destinationY) + readHeight <= destination.GetHeight() && destination.HasData())
                    std::memcpy(destination.GetRowPtr(destinationY), mapped, size_t(rowBytes) * readHeight);
                else
                    destination.BlitAt(destinationX, destinationY, rows);
                read = true;
            }
        }
        // Still null when the target was read directly.
        ReleaseResource(temporary);
    }
    return read;
}

// The first argument is the address of an ImageRef carried as an integer, and zero gives false.
// The image is used only during the call, which returns after the pixels have been written.
bool VulkanGraphicsDevice::ReadPixels(intptr_t image, intptr_t x, intptr_t y, intptr_t width, intptr_t height)
{
    const auto* destination = reinterpret_cast<const ImageRef*>(image);
    return destination && ReadPixelsToImage(*destination, int32_t(x), int32_t(y), int32_t(width), int32_t(height), 0,
                                            0);
}

// The buffer must hold width times height pixels of four bytes without padding, 512 bytes for 16
// by 8, and receives the bottom row first. True does not mean that it was filled: a rectangle that
// misses the target leaves it as it was.
bool VulkanGraphicsDevice::ReadPixelsToBytes(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bytes)
{
    if (!bytes || width <= 0 || height <= 0)
        return false;
    const ImageRef destination(width, height, width * GetTextureFormatBytesPerPixel(kTexFormatR8G8B8A8), kTexFormatR8G8B8A8,
                               bytes);
    return ReadPixelsToImage(destination, x, y, width, height, 0, 0);
}

// Copies part of the first colour target into the destination without scaling. A missing or back
// buffer destination, no colour image or an empty rectangle ends the call silently.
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
    // The engine's rows run from the bottom of the target. Only what lies
    // inside the target and the destination is copied, where the
    // rectangle's corner meets the destination's: a copy may not reach past
    // either image.
    const int64_t top = int64_t(source->extent.height) - y - height;
    // What is cut off at the left or top moves the destination corner by the same amount, so the
    // rest keeps its place. With a source 100 high, y = 70 and height 50, top is -20, upper 0 and
    // to.y 20. A destination 50 high then gets 30 rows, from its row 20 on.
    const int64_t left = std::max<int64_t>(x, 0), upper = std::max<int64_t>(top, 0);
    const VkOffset3D to = {int32_t(left - x), int32_t(upper - top), 0};
    // The last term is the room the destination has to the right of to.x; the next statement does
    // the same for the rows below to.y.
    const int64_t right = std::min<int64_t>({int64_t(x) + width, source->extent.width, left + image->extent.width - to.x});
    const int64_t lower =
        std::min<int64_t>({top + height, source->extent.height, upper + image->extent.height - to.y});
    // Also covers a destination corner beyond the image, where the room left is zero or negative.
    if (right <= left || lower <= upper)
        return;
    const VkOffset3D origin = {int32_t(left), int32_t(upper), 0};
    const VkExtent3D extent = {uint32_t(right - left), uint32_t(lower - upper), 1};
    if (samples <= 1)
    {
        CopyOrBlitImageRegion(commandBuffer, *source, 0, 0, origin, extent, *image, 0, 0, to);
        return;
    }
    // A multisampled image cannot be blitted, and a resolve needs equal formats on both sides. So
    // the rectangle is resolved into an image of its own size first, at corner 0, 0, and the
    // second step may then copy or blit it to the destination.
    VulkanImage* resolved = CreateReadbackImage(*m_Resources, *source, extent, false);
    if (!resolved)
        return;
    TransitionImage(commandBuffer, *resolved, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT);
    ResolveImageRegion(commandBuffer, *source, 0, 0, origin, extent, *resolved, 0, 0, {0, 0, 0});
    CopyOrBlitImageRegion(commandBuffer, *resolved, 0, 0, {0, 0, 0}, extent, *image, 0, 0, to);
    // Nothing waits for the GPU here, unlike in the readback. The recorded commands still need the
    // temporary, so its use is marked before it is released.
    MarkResourceUsed(resolved->GetUseRecord());
    ReleaseResource(resolved);
}

// Grabs colour only; the second surface is ignored.
void VulkanGraphicsDevice::GrabIntoSurface(RenderSurface* color, RenderSurface*, int32_t x, int32_t y,
                                           int32_t width, int32_t height)
{
    GrabIntoTexture(color, x, y, width, height);
}

// Does nothing unless both ids are known and both textures already have an image.
void VulkanGraphicsDevice::CopyTexture(int32_t sourceId, int32_t destinationId)
{
    VulkanTexture* source = FindVulkanTexture(sourceId);
    VulkanTexture* destination = FindVulkanTexture(destinationId);
    if (!source || !destination || !source->image || !destination->image)
        return;
    SuspensionScope scope(*this, true);
    CopyOrBlitImageAllLevels(Primary(), *source->image, *destination->image);
}

// Only empty rectangles and missing images are turned away here. Unlike GrabIntoTexture, nothing
// is clipped at this level, so the caller must give valid mips and a rectangle that lies inside
// both of them.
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

// Copies a run of mip levels from one element to another, the two runs starting at mips of their
// own.
void VulkanGraphicsDevice::CopyTextureElement(const TextureElementCopy& copy)
{
    VulkanTexture* source = FindVulkanTexture(copy.sourceId);
    VulkanTexture* destination = FindVulkanTexture(copy.destinationId);
    if (!source || !destination || !source->image || !destination->image || copy.sourceMip < 0 ||
        copy.destinationMip < 0)
        return;
    const VulkanImage& from = *source->image;
    const VulkanImage& to = *destination->image;
    const uint32_t sourceMip = uint32_t(copy.sourceMip);
    const uint32_t destinationMip = uint32_t(copy.destinationMip);
    if (sourceMip >= from.mipLevels || destinationMip >= to.mipLevels)
        return;
    // A count of zero or less means one level. Starting at mip 2 of 10 leaves 8 and at mip 0 of 6
    // leaves 6, so counts of 4 and 12 copy 4 levels. The check above keeps both subtractions from
    // wrapping.
    const uint32_t levels = std::min({uint32_t(std::max(copy.sourceMipCount, 1)),
                                      uint32_t(std::max(copy.destinationMipCount, 1)), from.mipLevels - sourceMip,
                                      to.mipLevels - destinationMip});
    SuspensionScope scope(*this, true);
    for (uint32_t level = 0; level < levels; ++level)
    {
        auto size = [](const VkExtent3D& extent, uint32_t mip)
        { return VkExtent3D{std::max(extent.width >> mip, 1u), std::max(extent.height >> mip, 1u), 1}; };
        // Each level halves the size but never goes below one: 256 by 64 is 2 by 1 at mip 7.
        const VkExtent3D a = size(from.extent, sourceMip + level);
        const VkExtent3D b = size(to.extent, destinationMip + level);
        // Levels of different size are not scaled: the smaller width and height are copied from
        // corner to corner, so 64 by 64 into 128 by 128 fills one quarter.
        CopyOrBlitImageRegion(Primary(), from, copy.sourceElement, sourceMip + level, {0, 0, 0},
                              {std::min(a.width, b.width), std::min(a.height, b.height), 1}, to,
                              copy.destinationElement, destinationMip + level, {0, 0, 0});
    }
}

void VulkanGraphicsDevice::CopySurface(RenderSurface* sourceSurface, RenderSurface* destinationSurface)
{
    auto* source = static_cast<VulkanRenderSurface*>(sourceSurface);
    auto* destination = static_cast<VulkanRenderSurface*>(destinationSurface);
    // Depth surfaces go through CopyDepthSurface instead.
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
        // Stops at the shorter mip chain, as a level missing on either side cannot be resolved.
        for (uint32_t level = 0; level < std::min(from->mipLevels, to->mipLevels); ++level)
            ResolveImageLevel(commandBuffer, *from, *to, 0, level);
        // Mipmaps made automatically follow the resolved top level.
        if ((destination->flags & 0x2u) && (destination->flags & 0x80u))
            GenerateMipmaps(commandBuffer, *to, 0);
    }
    else
        CopyImageAllLevels(commandBuffer, *from, *to);
}

// Takes the destination first, while CopySurface takes the source first, hence the swap.
void VulkanGraphicsDevice::ResolveSurface(RenderSurface* destination, RenderSurface* source)
{
    CopySurface(source, destination);
}

// Here the source already comes first, so the order stays. A colour surface without multisampling
// is simply copied.
void VulkanGraphicsDevice::ResolveColorSurface(RenderSurface* color, RenderSurface* resolve)
{
    CopySurface(color, resolve);
}

// The source is the bound depth surface, so the call must come while that surface is still set.
// Sizes, formats and sample counts are not compared here; CopyDepthToTexture does that beforehand.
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

// The first surface is not used. A request that cannot be met is logged and dropped, and the
// destination keeps its contents.
void VulkanGraphicsDevice::CopyDepthToTexture(RenderSurface*, RenderSurface* depthSurface)
{
    auto* destination = static_cast<VulkanRenderSurface*>(depthSurface);
    VulkanRenderSurface* bound = m_RenderPassState ? m_RenderPassState->setup.depth : nullptr;
    const VulkanImage* from = bound ? GetSurfaceImage(*bound, m_CurrentImageIndex) : nullptr;
    const VulkanImage* to = destination ? GetSurfaceImage(*destination, m_CurrentImageIndex) : nullptr;
    const char* problem = nullptr;
    // The image tests have to come first: an image that is not null proves that its surface
    // exists, so kind can be read after them. The later branches rely on this too.
    if (!from || !to || bound->kind == kRenderSurfaceColor || destination->kind == kRenderSurfaceColor)
        problem = "no bound depth buffer or no depth surface to copy into";
    else if (from == to)
        problem = "a depth surface into itself";
    else if (from->extent.width != to->extent.width || from->extent.height != to->extent.height ||
             from->format != to->format || bound->samples != destination->samples)
        problem = "depth surfaces of two sizes or formats";
    if (problem)
    {
        LogFormat("Vulkan: cannot copy %s\n", problem);
        return;
    }
    // An image copy neither scales nor converts, and it needs equal sample counts; the tests above
    // have made sure of all three.
    CopyDepthSurface(depthSurface);
}
