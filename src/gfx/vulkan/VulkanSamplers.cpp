/*
 * Packs sampler settings into a 64-bit description, unpacks them again and turns them into Vulkan
 * samplers. Creation goes from the description through the unpacked fields to the create info, so
 * the shifts and masks of packing and unpacking must change together.
 */
#include "gfx/vulkan/VulkanSamplers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanResourceFactory.h"
#include "platform/vulkan/VulkanLoader.h"

#include <bit>

SamplerDescription PackSamplerDescription(int32_t filter, bool clamp, int32_t anisotropy, float mipBias,
                                          int32_t highestMip, int32_t comparison)
{
    // Each integer is masked to its field, so out-of-range values wrap instead of spilling into a
    // neighbour: anisotropy 256 becomes 0 and highest mip -1 becomes 255. The bias keeps its exact
    // float bits, so 0.0 and -0.0 give different descriptions.
    return uint64_t(uint32_t(anisotropy) & 0xFF) | (uint64_t(uint32_t(highestMip) & 0xFF) << 8) |
           (uint64_t(uint32_t(filter) & 3) << 16) | (uint64_t(uint32_t(comparison) & 3) << 18) |
           (uint64_t(clamp ? 1 : 0) << 20) | (uint64_t(std::bit_cast<uint32_t>(mipBias)) << 32);
}

UnpackedSamplerDescription UnpackSamplerDescription(SamplerDescription description)
{
    UnpackedSamplerDescription out;
    out.anisotropy = uint32_t(description & 0xFF);
    out.highestMip = uint32_t(description >> 8) & 0xFF;
    out.filter = uint32_t(description >> 16) & 3;
    out.comparison = uint32_t(description >> 18) & 3;
    out.clamp = ((description >> 20) & 1) != 0;
    out.mipBias = std::bit_cast<float>(uint32_t(description >> 32));
    return out;
}

VkSamplerCreateInfo MakeSamplerCreateInfo(SamplerDescription description)
{
    const UnpackedSamplerDescription d = UnpackSamplerDescription(description);
    VkSamplerCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = d.filter == 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    info.minFilter = info.magFilter;
    // Only filter 2 blends between mip levels; filter 1 is linear within a level and picks the
    // nearest one.
    info.mipmapMode = d.filter == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    const int32_t address = d.clamp ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeU = address;
    info.addressModeV = address;
    info.addressModeW = address;
    info.mipLodBias = d.mipBias;
    // Anisotropy 0 or 1 leaves the feature off, and Vulkan then ignores maxAnisotropy.
    info.anisotropyEnable = d.anisotropy > 1 ? 1 : 0;
    info.maxAnisotropy = float(d.anisotropy);
    info.compareEnable = d.comparison == 0 ? 1 : 0;
    // With comparison on, a sample passes when the reference value is greater than the stored
    // depth. NEVER is just a filler, ignored while compareEnable is 0.
    info.compareOp = d.comparison == 0 ? VK_COMPARE_OP_GREATER : VK_COMPARE_OP_NEVER;
    info.minLod = 0.0f;
    // Highest mip 0 confines sampling to the base level.
    info.maxLod = float(d.highestMip);
    info.borderColor = 0;
    info.unnormalizedCoordinates = 0;
    return info;
}

SamplerDescription GetDefaultSamplerDescription()
{
    // Packs to 0x90101: anisotropy 1, highest mip 1 at bit 8, filter 1 at bit 16 and comparison 2
    // at bit 18.
    return PackSamplerDescription(1, false, 1, 0.0f, 1, 2);
}

VulkanSampler::~VulkanSampler()
{
    if (sampler)
        vk().vkDestroySampler(device, sampler, nullptr);
}

VulkanSampler* CreateSampler(const VulkanResourceFactory& factory, SamplerDescription description)
{
    auto* sampler = NewTagged<VulkanSampler>(kGraphicsDeviceCategory, factory.releaseQueue, factory.device, description);
    if (!sampler)
        return nullptr;
    const VkSamplerCreateInfo info = MakeSamplerCreateInfo(description);
    const VkResult result = vk().vkCreateSampler(factory.device, &info, nullptr, &sampler->sampler);
    if (result != VK_SUCCESS)
    {
        LogFormat("Vulkan: vkCreateSampler failed: %s (%d)\n", VulkanResultName(result), int(result));
        // Cleared so that the destructor run by the delete below does not destroy a handle the
        // failed call left undefined.
        sampler->sampler = nullptr;
        DeleteTagged(sampler, kGraphicsDeviceCategory);
        return nullptr;
    }
    return sampler;
}
