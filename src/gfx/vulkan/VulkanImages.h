#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanFrameClock.h"
#include "gfx/vulkan/VulkanMemory.h"
#include "images/TextureFormat.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

struct VulkanResourceFactory;

// Framebuffers name image views; a render-target view that goes away first
// takes every framebuffer made with it along.
class VulkanFramebufferCache
{
public:
    virtual ~VulkanFramebufferCache() = default;
    virtual void DestroyFramebuffersUsing(VkImageView view) = 0;
};

// A VkImage with its memory, its views, and the layout and access mask of its
// last transition. Destroyed through ReleaseResource.
class VulkanImage final : public VulkanResource
{
public:
    VulkanImage(DeferredReleaseQueue* queue, VkDevice device, VulkanFramebufferCache* framebuffers,
                DeviceMemoryAllocator* allocator)
        : VulkanResource(queue), device(device), framebufferCache(framebuffers), allocator(allocator)
    {
    }
    ~VulkanImage() override;

    bool IsRenderTarget() const
    {
        return (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;
    }

    VkDevice device;
    VkImage image = nullptr;
    MemoryAllocation allocation;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkFlags aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    VkFlags usage = 0;
    VkFlags accessMask = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent3D extent = {0, 0, 0};
    uint32_t arrayLayers = 1;
    uint32_t mipLevels = 1;
    // Made with the cube-compatible flag: its layers can be seen as cubes.
    bool cubeCompatible = false;
    VkImageView view = nullptr;
    VkImageView depthView = nullptr;
    int32_t dimension = -1;
    DynamicArray<VkImageView> subresourceViews{kGraphicsDeviceCategory};
    VulkanFramebufferCache* framebufferCache;
    DeviceMemoryAllocator* allocator;
};

// The aspects of a format: colour 1; depth 2, with stencil 6; stencil alone 4.
VkFlags GetFormatAspectMask(VkFormat format);
// Memory properties for an image's usage and tiling.
uint32_t GetImageMemoryFlags(VkFlags usage, bool linear);

// Null when the image, its memory or its binding cannot be had (logged).
VulkanImage* CreateImage(const VulkanResourceFactory& factory, int32_t dimension, uint32_t arrayLayers,
                         VkExtent3D extent, VkFormat format, uint32_t mipLevels, VkFlags usage,
                         VkSampleCountFlagBits samples, bool linear);
// The main view, the depth view of depth-stencil formats, and for render
// targets with several layers or levels one view per level over all layers
// and one per layer and level. False (logged) when a view cannot be made.
bool CreateImageViews(VulkanImage& image, VkDevice device, int32_t dimension, const VkComponentMapping& mapping);
// A layer of -1 names the view over all layers of the level.
VkImageView GetImageView(const VulkanImage& image, bool depthOnly, int32_t face, int32_t layer, uint32_t mipLevel);

VulkanImage* CreateColorRenderTargetImage(const VulkanResourceFactory& factory, int32_t dimension,
                                          uint32_t arrayLayers, VkExtent3D extent, RenderTextureFormat format,
                                          bool srgb, uint32_t mipLevels, VkFlags extraUsage, int32_t samples);
VulkanImage* CreateDepthRenderTargetImage(const VulkanResourceFactory& factory, int32_t dimension,
                                          uint32_t arrayLayers, VkExtent3D extent, int32_t depthFormat,
                                          VkFlags extraUsage, int32_t samples);
VulkanImage* CreatePlainImage(const VulkanResourceFactory& factory, VkFormat format, int32_t dimension,
                              uint32_t arrayLayers, VkExtent3D extent, bool linear, VkFlags usage, int32_t samples);
// Null unless the source's format can be a colour attachment with that tiling.
// An all-zero extent takes the source's.
VulkanImage* CreateReadbackImage(const VulkanResourceFactory& factory, const VulkanImage& source, VkExtent3D extent,
                                 bool linear);
VulkanImage* CreateResolveImage(const VulkanResourceFactory& factory, const VulkanImage& source, int32_t samples);

void* MapImageMemory(VkDevice device, const VulkanImage& image, int access);
void FlushImageMemory(VkDevice device, const VulkanImage& image, int access);

// Source line of the log line of a failed image or view creation.
constexpr int kVulkanLogImageCreationLine = 3;
