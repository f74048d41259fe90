#pragma once

#include "gfx/vulkan/VulkanResourceFactory.h"
#include "gfx/vulkan/VulkanSamplers.h"
#include "images/TextureFormat.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

class VulkanImage;

// An engine texture on the device: its image, its sampler and the layout
// shaders read it in. Registered in the device layer's native-texture map
// under the texture id.
struct VulkanTexture
{
    VulkanResourceFactory* factory = nullptr;
    VulkanSampler* sampler = nullptr;
    VulkanImage* image = nullptr;
    // -1 for render textures and released textures.
    TextureFormat engineFormat = -1;
    bool srgb = false;
    VkImageLayout samplingLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
};

// The bytes of every layer and level in the engine's order (each layer, its
// levels in order, each level one CalculateImageByteSize per depth slice).
struct TextureDataDescriptor
{
    const uint8_t* bytes = nullptr;
    uint32_t layerCount = 1;
};

// The bytes of one layer in that order: every level, each level one
// CalculateImageByteSize per depth slice.
uint64_t CalculateTextureLayerSize(VkExtent3D extent, TextureFormat format, uint32_t mipLevels);

// Tightly or loosely packed rows of one region.
struct ImageRegionData
{
    const uint8_t* bytes = nullptr;
    uint32_t rowPitch = 0;
    uint32_t rowCount = 0;
};

// How the data reach the chosen format: 0 copied, 1 decompressed from blocks,
// 2 converted texel by texel.
int32_t GetUploadConversionMode(TextureFormat requested, TextureFormat chosen);
// Formats that have no sRGB form: an sRGB request for them makes a linear image.
bool FormatDropsSrgb(TextureFormat format);

// Null when no format of the fallback chain can be sampled (logged with the
// engine format and the sRGB flag) or the image cannot be made. With data
// the image ends in SHADER_READ_ONLY_OPTIMAL.
VulkanImage* CreateTextureImage(VulkanResourceFactory& factory, VkCommandBuffer commandBuffer, int32_t dimension,
                                const TextureDataDescriptor* data, VkExtent3D extent, TextureFormat format, bool srgb,
                                uint32_t mipLevels, VkFlags usage);
// A copy of every level and layer, left in TRANSFER_DST_OPTIMAL.
VulkanImage* CloneImage(VulkanResourceFactory& factory, VkCommandBuffer commandBuffer, VulkanImage& image,
                        int32_t dimension, TextureFormat format, bool srgb);
void UploadImageRegion(VulkanResourceFactory& factory, VkCommandBuffer commandBuffer, VulkanImage& image,
                       const ImageRegionData& data, uint32_t mipLevel, VkOffset2D offset, VkExtent2D extent);

// The texture table.
VulkanTexture* FindVulkanTexture(int32_t textureId);
VulkanTexture* GetOrCreateVulkanTexture(VulkanResourceFactory& factory, int32_t textureId);
void DeleteVulkanTexture(int32_t textureId);

void SetTextureData(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t dimension,
                    const TextureDataDescriptor* data, VkExtent3D extent, TextureFormat format, bool srgb,
                    uint32_t mipLevels);
void CreateColorRenderTexture(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t dimension,
                              uint32_t arrayLayers, VkExtent3D extent, int32_t renderTextureFormat, bool srgb,
                              uint32_t mipLevels, bool randomWrite);
void CreateDepthRenderTexture(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t dimension,
                              uint32_t arrayLayers, VkExtent3D extent, int32_t depthFormat, int32_t comparison);
// False (one error line) for a region outside the image's level.
bool UpdateTextureRegion(VulkanTexture& texture, VkCommandBuffer commandBuffer, const ImageRegionData& data,
                         uint32_t mipLevel, VkOffset2D offset, VkExtent2D extent);
void SetTextureSampler(VulkanTexture& texture, int32_t filter, bool clamp, int32_t anisotropy, float mipBias,
                       int32_t comparison);
VkDescriptorImageInfo GetTextureImageInfo(VulkanTexture& texture, VkCommandBuffer commandBuffer, VkFlags stageMask,
                                          VkSampler samplerOverride);
VkDescriptorImageInfo GetStorageImageInfo(VulkanTexture& texture, VkCommandBuffer commandBuffer, VkFlags stageMask);
VkImageView GetRenderTextureView(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t face, int32_t layer,
                                 uint32_t mipLevel);
VulkanImage* GetTextureImage(VulkanTexture& texture);
void ReleaseTextureResources(VulkanTexture& texture);

// Source lines of the log lines the tests tell apart.
constexpr int kVulkanLogNoTextureFormatLine = 7;
constexpr int kVulkanLogBadRegionLine = 8;
