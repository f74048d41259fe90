#pragma once

#include "gfx/vulkan/VulkanFrameClock.h"
#include "platform/vulkan/VulkanApi.h"

#include <cstdint>

struct VulkanResourceFactory;

// A sampler description packed into 64 bits: anisotropy in bits 0..7, the
// highest mip level in 8..15, the filter (0 point, 1 bilinear, 2 trilinear)
// in 16..17, the comparison field in 18..19 (0 = depth comparison on), clamp
// addressing in bit 20 and the mip bias as a float in bits 32..63.
using SamplerDescription = uint64_t;

SamplerDescription PackSamplerDescription(int32_t filter, bool clamp, int32_t anisotropy, float mipBias,
                                          int32_t highestMip, int32_t comparison);

struct UnpackedSamplerDescription
{
    uint32_t anisotropy;
    uint32_t highestMip;
    uint32_t filter;
    uint32_t comparison;
    bool clamp;
    float mipBias;
};
UnpackedSamplerDescription UnpackSamplerDescription(SamplerDescription description);

// The creation record the description stands for.
VkSamplerCreateInfo MakeSamplerCreateInfo(SamplerDescription description);

// Filter 1, repeat, anisotropy 1, highest mip 1, comparison off, no bias.
SamplerDescription GetDefaultSamplerDescription();

class VulkanSampler final : public VulkanResource
{
public:
    VulkanSampler(DeferredReleaseQueue* queue, VkDevice device, SamplerDescription description)
        : VulkanResource(queue), description(description), device(device)
    {
    }
    ~VulkanSampler() override;

    SamplerDescription description;
    VkSampler sampler = nullptr;
    VkDevice device;
};

// Null (logged) when the driver refuses the sampler.
VulkanSampler* CreateSampler(const VulkanResourceFactory& factory, SamplerDescription description);
