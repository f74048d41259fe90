/*
 * Keeps engine textures as Vulkan images with samplers, found by texture id in the native-texture
 * map. SetTextureData and the two render-texture functions replace a texture's image and sampler
 * together; later calls update a region, change the sampler or hand out descriptors and views.
 * Pixel data pass through a staging buffer and are converted or decompressed there when the device
 * lacks the requested format. Commands are recorded into the caller's command buffer, not
 * submitted, and resources are marked as used, which UpdateTextureRegion queries before it
 * overwrites an image.
 */
#include "gfx/vulkan/VulkanTextures.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "gfx/vulkan/VulkanImages.h"
#include "gfx/vulkan/VulkanTransfers.h"
#include "images/BlockDecoder.h"
#include "images/Image.h"
#include "images/ImageConversion.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr VkFlags kTransferStage = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;

// The default sampler belongs to the factory and is shared between textures, so it is skipped
// here; releasing it would take it away from the others as well.
void ReleaseSampler(VulkanTexture& texture)
{
    if (texture.sampler && texture.sampler != texture.factory->defaultSampler)
        ReleaseResource(texture.sampler);
    texture.sampler = texture.factory->defaultSampler;
}

void ReleaseImage(VulkanTexture& texture)
{
    ReleaseResource(texture.image);
    texture.image = nullptr;
}

// Callers take this copy before ReplaceSampler lets go of the old sampler, so its settings outlive
// a change of image. The sampler is null after ReleaseTextureResources.
SamplerDescription CurrentDescription(const VulkanTexture& texture)
{
    return texture.sampler ? texture.sampler->description : GetDefaultSamplerDescription();
}

// The mip count sits in bits 8 to 15 and the other bits pass through. With 10 mips, 0x12345
// becomes 0x10A45. Counts are cut to 8 bits, so 256 would be stored as 0.
SamplerDescription WithHighestMip(SamplerDescription description, uint32_t mips)
{
    return (description & ~uint64_t(0xFF00)) | (uint64_t(mips & 0xFF) << 8);
}

// The sampler for a new description; the default one when it cannot be had.
void ReplaceSampler(VulkanTexture& texture, SamplerDescription description)
{
    // The release also puts the default sampler in place, which is what remains if CreateSampler
    // returns null.
    ReleaseSampler(texture);
    if (VulkanSampler* sampler = CreateSampler(*texture.factory, description))
        texture.sampler = sampler;
}

// Decodes one slice of blocks into the chosen format's rows; the decoder
// writes whole blocks, so levels smaller than a block go through a scratch.
bool DecompressSlice(TextureFormat requested, TextureFormat chosen, uint32_t width, uint32_t height,
                     const uint8_t* source, uint32_t sourceSize, uint8_t* destination)
{
    // Both sides go up to the next multiple of 4: 5 becomes 8, while 4 stays 4. A 2 x 2 level at 4
    // bytes a texel thus gets a 64-byte scratch of 4 x 4 texels.
    const uint32_t roundedWidth = (width + 3) & ~3u;
    const uint32_t roundedHeight = (height + 3) & ~3u;
    const uint32_t texelBytes = uint32_t(std::max(1, GetDecodedTexelBytes(requested, chosen)));
    std::vector<uint8_t> scratch(size_t(roundedWidth) * roundedHeight * texelBytes);
    if (!DecompressTextureBlocks(requested, chosen, int32_t(width), int32_t(height), source, sourceSize,
                                 int32_t(roundedWidth), scratch.data(), scratch.size()))
        return false;
    // Drops the padding: destination rows are packed at the true width, scratch rows at the
    // rounded one. For that 2 x 2 level, 8 bytes each are read at 0 and 16 and written at 0 and 8.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(destination + size_t(row) * width * texelBytes, scratch.data() + size_t(row) * roundedWidth * texelBytes,
                    size_t(width) * texelBytes);
    return true;
}

} // namespace

// Sides halve per level and stop at 1, depth included. For 8 x 8 x 1 with 4 levels at 4 bytes a
// texel the sum is 256 + 64 + 16 + 4 = 340. Zero levels give 0.
uint64_t CalculateTextureLayerSize(VkExtent3D extent, TextureFormat format, uint32_t mipLevels)
{
    uint64_t size = 0;
    for (uint32_t level = 0; level < mipLevels; ++level)
    {
        const int32_t width = int32_t(std::max(extent.width >> level, 1u));
        const int32_t height = int32_t(std::max(extent.height >> level, 1u));
        const uint32_t depth = std::max(extent.depth >> level, 1u);
        size += uint64_t(std::max(0, CalculateImageByteSize(width, height, format))) * depth;
    }
    return size;
}

// CreateTextureImage and UpdateTextureRegion both apply this before they search for a supported
// format. They have to agree, or an update could arrive at another format than the image was made
// in.
bool FormatDropsSrgb(TextureFormat format)
{
    return format == 1 || format == 9 || (format >= 15 && format <= 20) || format == 23 || format == 24 ||
           (format >= 41 && format <= 44);
}

// Equality is tested first, so a compressed format the device takes as it is needs no decoding;
// mode 1 is for compressed data that must change format.
int32_t GetUploadConversionMode(TextureFormat requested, TextureFormat chosen)
{
    if (requested == chosen)
        return 0;
    return IsCompressedTextureFormat(requested) ? 1 : 2;
}

// Picks a format, makes the image, fills a staging buffer level by level, records the copy and
// makes the views last. If the views fail, the image is released here and the caller gets null.
// Without bytes the upload is skipped and the contents stay undefined until something writes them.
VulkanImage* CreateTextureImage(VulkanResourceFactory& factory, VkCommandBuffer commandBuffer, int32_t dimension,
                                const TextureDataDescriptor* data, VkExtent3D extent, TextureFormat format, bool srgb,
                                uint32_t mipLevels, VkFlags usage)
{
    if (srgb && FormatDropsSrgb(format))
        srgb = false;
    // Vulkan lets a transient attachment carry attachment usages only. SetTextureData passes 0 and
    // gets its usage flags from here.
    if (!(usage & VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT))
        usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // A view used as a framebuffer attachment must have the identity swizzle, so formats that rely
    // on reordered components are ruled out for attachments.
    const bool swizzles = (usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT)) == 0;
    const TextureFormat chosen = FindSupportedTextureFormat(format, srgb, VK_IMAGE_TILING_OPTIMAL,
                                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, swizzles);
    if (chosen == 0)
    {
        LogMessage(FormatString("Vulkan: no supported format for texture format %d (sRGB %d); the texture has no image.",
                                format, srgb ? 1 : 0)
                       .c_str(),
                   0, __FILE__, kVulkanLogNoTextureFormatLine, 1);
        return nullptr;
    }
    VulkanFormatAndMapping mapping = GetTextureFormatMapping(chosen, srgb);
    if (!swizzles)
        mapping = {GetTextureVulkanFormat(chosen, srgb), {}};
    const uint32_t layers = data ? std::max(1u, data->layerCount) : 1;
    VulkanImage* image = CreateImage(factory, dimension, layers, extent, mapping.format, mipLevels, usage,
                                     VK_SAMPLE_COUNT_1_BIT, false);
    if (!image)
        return nullptr;
    if (data && data->bytes)
    {
        const int32_t mode = GetUploadConversionMode(format, chosen);
        const uint64_t stagingSize = CalculateStagingSize(layers, extent, mipLevels, chosen, mapping.format);
        VulkanBuffer* staging = CreateHostBuffer(factory, stagingSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        if (staging)
        {
            auto* out = static_cast<uint8_t*>(staging->allocation.mapped);
            uint32_t blockWidth = 1, blockHeight = 1;
            GetFormatBlockSize(mapping.format, blockWidth, blockHeight);
            std::vector<VkBufferImageCopy> regions;
            regions.reserve(size_t(layers) * mipLevels);
            // The two offsets drift apart when the formats differ in size. A 4 x 4 image with 3
            // levels going from 3 to 4 packed bytes a texel reads at 0, 48 and 60 and writes at 0,
            // 64 and 80.
            uint64_t sourceOffset = 0, destinationOffset = 0;
            bool decoded = true;
            for (uint32_t layer = 0; layer < layers; ++layer)
                for (uint32_t level = 0; level < mipLevels; ++level)
                {
                    // A level smaller than a block still fills one block. With 4 x 4 blocks, an 8
                    // x 8 image has level widths of 8, 4, 2 and 1, but the byte sizes are worked
                    // out for 8, 4, 4 and 4.
                    const uint32_t width = std::max(extent.width >> level, blockWidth);
                    const uint32_t height = std::max(extent.height >> level, blockHeight);
                    const uint32_t depth = std::max(extent.depth >> level, 1u);
                    const uint32_t sourceSlice =
                        uint32_t(std::max(0, CalculateImageByteSize(int32_t(width), int32_t(height), format)));
                    const uint32_t destinationSlice =
                        uint32_t(std::max(0, CalculateImageByteSize(int32_t(width), int32_t(height), chosen)));
                    VkBufferImageCopy region = {};
                    region.bufferOffset = destinationOffset;
                    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
                    // The bytes hold whole blocks; the region ends at the
                    // level's edge, which a copy may not pass.
                    region.imageExtent = {std::max(extent.width >> level, 1u), std::max(extent.height >> level, 1u),
                                          depth};
                    regions.push_back(region);
                    const uint8_t* source = data->bytes + sourceOffset;
                    uint8_t* destination = out + destinationOffset;
                    if (mode == 0)
                        std::memcpy(destination, source, size_t(depth) * sourceSlice);
                    else
                        for (uint32_t slice = 0; slice < depth; ++slice)
                        {
                            const uint8_t* from = source + size_t(slice) * sourceSlice;
                            uint8_t* to = destination + size_t(slice) * destinationSlice;
                            if (mode == 2)
                                ConvertImage(ImageRef(int32_t(width), int32_t(height),
                                                      CalculateImageByteSize(int32_t(width), 1, format), format,
                                                      const_cast<uint8_t*>(from)),
                                             ImageRef(int32_t(width), int32_t(height),
                                                      CalculateImageByteSize(int32_t(width), 1, chosen), chosen, to),
                                             kImageScaleNone);
                            else if (!DecompressSlice(format, chosen, width, height, from, sourceSlice, to))
                            {
                                // The staging memory would otherwise keep whatever it held before.
                                // The loop goes on, so other slices still get decoded, and the
                                // flag yields a single log line for the texture.
                                std::memset(to, 0, destinationSlice);
                                decoded = false;
                            }
                        }
                    sourceOffset += uint64_t(depth) * sourceSlice;
                    destinationOffset += uint64_t(depth) * destinationSlice;
                }
            if (!decoded)
                LogFormat("Vulkan: the blocks of texture format %d cannot be decoded here; the texture stays black.\n",
                          format);
            FlushAllocation(factory.device, staging->allocation, kMemoryAccessWrite);
            TransitionImage(commandBuffer, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kTransferStage);
            vk().vkCmdCopyBufferToImage(commandBuffer, staging->buffer, image->image,
                                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()), regions.data());
            TransitionImage(commandBuffer, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kTransferStage);
            // The copy is merely recorded at this point and reads the buffer when the commands
            // run, so the use is marked before the release.
            MarkResourceUsed(staging->GetUseRecord());
            MarkResourceUsed(image->GetUseRecord());
            ReleaseResource(staging);
        }
    }
    if (!CreateImageViews(*image, factory.device, dimension, mapping.mapping))
    {
        ReleaseResource(image);
        return nullptr;
    }
    return image;
}

// The format has to match the one the source was made in, because vkCmdCopyImage moves raw texels
// without converting them. Size, layers, levels and usage come from the source.
VulkanImage* CloneImage(VulkanResourceFactory& factory, VkCommandBuffer commandBuffer, VulkanImage& source,
                        int32_t dimension, TextureFormat format, bool srgb)
{
    const VulkanFormatAndMapping mapping = GetTextureFormatMapping(format, srgb);
    if (mapping.format == 0)
        return nullptr;
    VulkanImage* image = CreateImage(factory, dimension, source.arrayLayers, source.extent, mapping.format,
                                     source.mipLevels, source.usage, VK_SAMPLE_COUNT_1_BIT, false);
    if (!image)
        return nullptr;
    {
        // Holds the source in the transfer-read layout up to the closing brace, where the
        // destructor records the way back; the copy has to stay inside this block.
        ScopedImageLayout hold(commandBuffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        TransitionImage(commandBuffer, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT);
        std::vector<VkImageCopy> regions(source.mipLevels);
        for (uint32_t level = 0; level < source.mipLevels; ++level)
        {
            VkImageCopy& region = regions[level];
            region = {};
            region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, source.arrayLayers};
            region.dstSubresource = region.srcSubresource;
            region.extent = GetMipExtent(source.extent, source.format, level);
        }
        vk().vkCmdCopyImage(commandBuffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->image,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()), regions.data());
    }
    MarkResourceUsed(source.GetUseRecord());
    MarkResourceUsed(image->GetUseRecord());
    if (!CreateImageViews(*image, factory.device, dimension, mapping.mapping))
    {
        ReleaseResource(image);
        return nullptr;
    }
    return image;
}

// Writes to layer 0 of one level. The bytes are copied to staging memory before the call returns,
// so the caller may free them at once. Without a staging buffer nothing is recorded.
void UploadImageRegion(VulkanResourceFactory& factory, VkCommandBuffer commandBuffer, VulkanImage& image,
                       const ImageRegionData& data, uint32_t mipLevel, VkOffset2D offset, VkExtent2D extent)
{
    const uint64_t size = uint64_t(data.rowPitch) * data.rowCount;
    VulkanBuffer* staging = CreateHostBuffer(factory, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (!staging)
        return;
    std::memcpy(staging->allocation.mapped, data.bytes, size_t(size));
    FlushAllocation(factory.device, staging->allocation, kMemoryAccessWrite);
    {
        ScopedImageLayout hold(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy region = {};
        region.imageSubresource = {image.aspectMask, mipLevel, 0, 1};
        region.imageOffset = {offset.x, offset.y, 0};
        region.imageExtent = {extent.width, extent.height, 1};
        vk().vkCmdCopyBufferToImage(commandBuffer, staging->buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                    1, &region);
    }
    MarkResourceUsed(staging->GetUseRecord());
    MarkResourceUsed(image.GetUseRecord());
    ReleaseResource(staging);
}

VulkanTexture* FindVulkanTexture(int32_t textureId)
{
    return static_cast<VulkanTexture*>(FindNativeTexture(textureId));
}

// An id already in the map gets its existing texture, and the factory argument plays no part then.
// A new texture starts with the shared default sampler and no image.
VulkanTexture* GetOrCreateVulkanTexture(VulkanResourceFactory& factory, int32_t textureId)
{
    if (VulkanTexture* texture = FindVulkanTexture(textureId))
        return texture;
    auto* texture = NewTagged<VulkanTexture>(kGraphicsDeviceCategory);
    if (!texture)
        return nullptr;
    texture->factory = &factory;
    texture->sampler = factory.defaultSampler;
    if (!RegisterNativeTexture(NativeTextureEntry{textureId, texture}))
    {
        DeleteTagged(texture, kGraphicsDeviceCategory);
        return nullptr;
    }
    return texture;
}

// The entry leaves the map first, so a lookup cannot return a texture that is being taken apart.
// The resources go before the object because releasing them reads its factory pointer.
void DeleteVulkanTexture(int32_t textureId)
{
    VulkanTexture* texture = FindVulkanTexture(textureId);
    if (!texture)
        return;
    RemoveNativeTexture(textureId);
    ReleaseTextureResources(*texture);
    DeleteTagged(texture, kGraphicsDeviceCategory);
}

// Makes a new image, so size, format and level count may change. The sampler is replaced too,
// because its description carries the mip count. On failure the texture stays registered with a
// null image.
void SetTextureData(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t dimension,
                    const TextureDataDescriptor* data, VkExtent3D extent, TextureFormat format, bool srgb,
                    uint32_t mipLevels)
{
    const SamplerDescription description = WithHighestMip(CurrentDescription(texture), mipLevels);
    // The requested format is kept, not the fall-back: UpdateTextureRegion receives rows in this
    // format and repeats the search from it.
    texture.engineFormat = format;
    texture.srgb = srgb;
    ReleaseImage(texture);
    ReplaceSampler(texture, description);
    texture.samplingLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    texture.image =
        CreateTextureImage(*texture.factory, commandBuffer, dimension, data, extent, format, srgb, mipLevels, 0);
}

void CreateColorRenderTexture(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t dimension,
                              uint32_t arrayLayers, VkExtent3D extent, int32_t renderTextureFormat, bool srgb,
                              uint32_t mipLevels, bool randomWrite)
{
    const SamplerDescription description = WithHighestMip(CurrentDescription(texture), mipLevels);
    // With this value UpdateTextureRegion returns true without writing, so pixel updates leave a
    // render texture alone.
    texture.engineFormat = -1;
    texture.srgb = srgb;
    ReleaseImage(texture);
    ReplaceSampler(texture, description);
    texture.image = CreateColorRenderTargetImage(*texture.factory, dimension, arrayLayers, extent,
                                                 RenderTextureFormat(renderTextureFormat), srgb, mipLevels,
                                                 randomWrite ? 0xE : 0x6, 1);
    // GetRenderTextureView and GetStorageImageInfo use the general layout too, so the texture can
    // be drawn to, written by shaders and sampled without changing layout.
    texture.samplingLayout = VK_IMAGE_LAYOUT_GENERAL;
    if (texture.image)
    {
        TransitionImage(commandBuffer, *texture.image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        MarkResourceUsed(texture.image->GetUseRecord());
    }
}

void CreateDepthRenderTexture(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t dimension,
                              uint32_t arrayLayers, VkExtent3D extent, int32_t depthFormat, int32_t comparison)
{
    // The comparison takes bits 18 and 19 and the rest is kept. A comparison of 2 puts 0x80000
    // there; larger values wrap, so 5 is stored as 1.
    const SamplerDescription description =
        (CurrentDescription(texture) & ~(uint64_t(3) << 18)) | (uint64_t(uint32_t(comparison) & 3) << 18);
    texture.engineFormat = -1;
    texture.srgb = false;
    ReleaseImage(texture);
    ReplaceSampler(texture, description);
    texture.image = CreateDepthRenderTargetImage(*texture.factory, dimension, arrayLayers, extent, depthFormat,
                                                 VK_IMAGE_USAGE_SAMPLED_BIT, 1);
    texture.samplingLayout = VK_IMAGE_LAYOUT_GENERAL;
    if (texture.image)
    {
        TransitionImage(commandBuffer, *texture.image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        MarkResourceUsed(texture.image->GetUseRecord());
    }
}

// An idle image is written in place. A busy one with a single level gets a fresh image when the
// region covers it whole; otherwise it is cloned and the clone is written, since overwriting a
// busy image could alter what earlier work still reads.
bool UpdateTextureRegion(VulkanTexture& texture, VkCommandBuffer commandBuffer, const ImageRegionData& data,
                         uint32_t mipLevel, VkOffset2D offset, VkExtent2D extent)
{
    if (!texture.image || texture.engineFormat == -1)
        return true;
    VulkanImage& image = *texture.image;
    // A region outside the level would make the copy invalid in the driver.
    const VkExtent3D level = GetMipExtent(image.extent, image.format, mipLevel);
    // The sums are 64-bit so that a huge extent cannot wrap round and pass. On a 32 x 32 level,
    // offset 16 with extent 16 reaches 32 and is accepted; extent 17 is refused.
    if (mipLevel >= image.mipLevels || offset.x < 0 || offset.y < 0 || extent.width == 0 || extent.height == 0 ||
        uint64_t(offset.x) + extent.width > level.width || uint64_t(offset.y) + extent.height > level.height)
    {
        LogMessage(FormatString("Vulkan: the region (%d, %d) %u x %u of level %u lies outside the texture's %u x %u; "
                                "nothing is updated.",
                                offset.x, offset.y, extent.width, extent.height, mipLevel, level.width, level.height)
                       .c_str(),
                   0, __FILE__, kVulkanLogBadRegionLine, 1);
        return false;
    }
    if (IsResourceInUse(image.GetUseRecord()))
    {
        if (offset.x == 0 && offset.y == 0 && extent.width == image.extent.width &&
            extent.height == image.extent.height && image.mipLevels == 1)
        {
            const TextureDataDescriptor whole = {data.bytes, 1};
            // This releases the image that the local reference names, so the function returns
            // without touching the reference again.
            SetTextureData(texture, commandBuffer, kTexDim2D, &whole, {extent.width, extent.height, 1},
                           texture.engineFormat, texture.srgb, 1);
            return true;
        }
    }
    // An image made in a fall-back format takes the rows in that format: the
    // copy reads the image's texel size from the staging bytes.
    const bool srgb = texture.srgb && !FormatDropsSrgb(texture.engineFormat);
    // Repeats the search CreateTextureImage made for this texture. The last argument is true
    // because SetTextureData asks for no attachment usage, which leaves swizzled formats open.
    const TextureFormat chosen = FindSupportedTextureFormat(texture.engineFormat, srgb, VK_IMAGE_TILING_OPTIMAL,
                                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, true);
    DynamicArray<uint8_t> converted{kGraphicsDeviceCategory};
    ImageRegionData rows = data;
    if (chosen != 0 && chosen != texture.engineFormat)
    {
        if (IsCompressedTextureFormat(texture.engineFormat) || IsCompressedTextureFormat(chosen))
        {
            LogFormat("Vulkan: a region of texture format %d cannot be written into its fall-back format %d; "
                      "nothing is updated.\n",
                      texture.engineFormat, chosen);
            return false;
        }
        const int32_t width = int32_t(extent.width), height = int32_t(extent.height);
        const int32_t pitch = CalculateImageByteSize(width, 1, chosen);
        // The buffer is declared outside this branch because rows points into it until
        // UploadImageRegion has copied the bytes.
        if (pitch <= 0 || !converted.ResizeUninitialized(uint32_t(pitch) * extent.height))
            return false;
        ConvertImage(ImageRef(width, height, int32_t(data.rowPitch), texture.engineFormat,
                              const_cast<uint8_t*>(data.bytes)),
                     ImageRef(width, height, pitch, chosen, converted.data()), kImageScaleNone);
        rows = {converted.data(), uint32_t(pitch), extent.height};
    }
    // The copy keeps the format the image was made in.
    if (IsResourceInUse(image.GetUseRecord()))
        if (VulkanImage* clone = CloneImage(*texture.factory, commandBuffer, image, kTexDim2D,
                                            chosen != 0 ? chosen : texture.engineFormat, srgb))
        {
            // The local reference is stale once the old image is released, so the lines below go
            // through texture.image. If cloning fails, they write to the current image.
            ReleaseImage(texture);
            texture.image = clone;
        }
    UploadImageRegion(*texture.factory, commandBuffer, *texture.image, rows, mipLevel, offset, extent);
    TransitionImage(commandBuffer, *texture.image, texture.samplingLayout, kTransferStage);
    return true;
}

void SetTextureSampler(VulkanTexture& texture, int32_t filter, bool clamp, int32_t anisotropy, float mipBias,
                       int32_t comparison)
{
    const int32_t mips = texture.image ? int32_t(texture.image->mipLevels) : 1;
    const SamplerDescription description = PackSamplerDescription(filter, clamp, anisotropy, mipBias, mips, comparison);
    // Setting the same state again costs no new sampler. After a failed creation the default's
    // description is compared, so a repeated call tries again unless it asks for the default.
    if (texture.sampler && texture.sampler->description == description)
        return;
    ReplaceSampler(texture, description);
}

// May record a layout change, which Vulkan does not allow inside a render pass, so it has to run
// before the pass begins. Without an image the returned handles are null, and the caller has to
// check for that. An override sampler is not marked as used here; that stays with its owner.
VkDescriptorImageInfo GetTextureImageInfo(VulkanTexture& texture, VkCommandBuffer commandBuffer, VkFlags stageMask,
                                          VkSampler samplerOverride)
{
    VkDescriptorImageInfo info = {};
    if (!texture.image)
        return info;
    VulkanImage& image = *texture.image;
    if (image.layout != texture.samplingLayout)
        TransitionImage(commandBuffer, image, texture.samplingLayout, stageMask);
    info.sampler = samplerOverride ? samplerOverride : (texture.sampler ? texture.sampler->sampler : nullptr);
    info.imageView = GetImageView(image, true, -1, -1, 0);
    info.imageLayout = image.layout;
    MarkResourceUsed(image.GetUseRecord());
    if (texture.sampler)
        MarkResourceUsed(texture.sampler->GetUseRecord());
    return info;
}

// Unlike GetTextureImageInfo, this records a barrier even when the layout is already general,
// which separates an earlier shader write from the coming access. The info carries no sampler.
VkDescriptorImageInfo GetStorageImageInfo(VulkanTexture& texture, VkCommandBuffer commandBuffer, VkFlags stageMask)
{
    VkDescriptorImageInfo info = {};
    if (!texture.image)
        return info;
    TransitionImage(commandBuffer, *texture.image, VK_IMAGE_LAYOUT_GENERAL, stageMask);
    info.imageView = GetImageView(*texture.image, true, -1, -1, 0);
    info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    MarkResourceUsed(texture.image->GetUseRecord());
    return info;
}

VkImageView GetRenderTextureView(VulkanTexture& texture, VkCommandBuffer commandBuffer, int32_t face, int32_t layer,
                                 uint32_t mipLevel)
{
    if (!texture.image)
        return nullptr;
    VulkanImage& image = *texture.image;
    // The general layout is entered for every kind of later access, which
    // the attachment stages alone do not cover.
    if (image.layout != VK_IMAGE_LAYOUT_GENERAL)
        TransitionImage(commandBuffer, image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    MarkResourceUsed(image.GetUseRecord());
    return GetImageView(image, false, face, layer, mipLevel);
}

VulkanImage* GetTextureImage(VulkanTexture& texture)
{
    if (texture.image)
        MarkResourceUsed(texture.image->GetUseRecord());
    return texture.image;
}

// Leaves the sampler null, where ReleaseSampler would put the default; CurrentDescription and
// GetTextureImageInfo test for that. The object itself survives and can be filled again.
void ReleaseTextureResources(VulkanTexture& texture)
{
    texture.engineFormat = -1;
    texture.srgb = false;
    ReleaseImage(texture);
    if (texture.sampler && texture.sampler != texture.factory->defaultSampler)
        ReleaseResource(texture.sampler);
    texture.sampler = nullptr;
}
