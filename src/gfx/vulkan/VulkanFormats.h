#pragma once

#include "images/TextureFormat.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

// What the back end knows of each core VkFormat: its texel block, its depth
// and stencil aspects, and the device's format features (filled once).
struct VulkanFormatInfo
{
    uint8_t blockWidth;
    uint8_t blockHeight;
    // Bit 0 depth, bit 1 stencil.
    uint8_t aspects;
    uint32_t linearTilingFeatures;
    uint32_t optimalTilingFeatures;
    uint32_t bufferFeatures;
};
const VulkanFormatInfo& GetVulkanFormatInfo(VkFormat format);

// The engine texture format's Vulkan formats; a swizzle index >= 0 names the
// component mapping that makes the format read as the engine's layout.
struct TextureFormatMapping
{
    VkFormat linearFormat;
    VkFormat srgbFormat;
    TextureFormat fallback;
    int32_t swizzleIndex;
};
const TextureFormatMapping& GetTextureFormatRow(TextureFormat format);

struct VulkanFormatAndMapping
{
    VkFormat format;
    VkComponentMapping mapping;
};

// Once per process (by the first device): the device's features of every
// core format. Later calls do nothing.
void QueryFormatFeatures(VkPhysicalDevice physicalDevice);
bool HaveFormatFeaturesBeenQueried();
// Lets a later device (and the tests) query again.
void ForgetFormatFeatures();
// How many times the features were read from a device.
int GetFormatFeatureQueryCount();

bool FormatHasDepth(VkFormat format);
bool FormatHasStencil(VkFormat format);
void GetFormatBlockSize(VkFormat format, uint32_t& blockWidth, uint32_t& blockHeight);
// All the feature bits in the linear features when tiling is linear (1),
// else in the optimal ones.
bool FormatSupportsFeatures(VkFormat format, VkImageTiling tiling, uint32_t features);

// 0 for a row that only works with its component mapping.
VkFormat GetTextureVulkanFormat(TextureFormat format, bool srgb);
VulkanFormatAndMapping GetTextureFormatMapping(TextureFormat format, bool srgb);
// The first format of the fallback chain whose Vulkan format has the features;
// 0 when the chain ends without one. Rows with a swizzle count only when
// swizzles are allowed.
TextureFormat FindSupportedTextureFormat(TextureFormat format, bool srgb, VkImageTiling tiling, uint32_t features,
                                         bool swizzleAllowed);

// The render-texture formats the device's defaults stand for: 8-bit colour,
// and half floats for the high range.
constexpr RenderTextureFormat kVulkanDefaultRenderTextureFormat = 0;
constexpr RenderTextureFormat kVulkanHalfFloatRenderTextureFormat = 2;
// Format 1 is the device's depth-stencil format (a capability).
VkFormat GetRenderTextureVulkanFormat(RenderTextureFormat format, bool srgb);
VkFormat GetDepthRenderTextureVulkanFormat(int32_t depthFormat);

bool CanBlitBetweenFormats(VkFormat source, VkFormat destination);
VkExtent3D GetMipExtent(VkExtent3D extent, VkFormat format, uint32_t level);
uint64_t CalculateStagingSize(uint32_t layerCount, VkExtent3D extent, uint32_t levelCount, TextureFormat format,
                              VkFormat vulkanFormat);
VkImageViewType GetImageViewType(int32_t dimension, bool wholeImage);
void GetImageDepthAndLayers(int32_t dimension, uint32_t depthOrLayers, uint32_t& extentDepth,
                            uint32_t& arrayLayers);
VkSampleCountFlagBits GetSampleCountFlag(int32_t samples);
