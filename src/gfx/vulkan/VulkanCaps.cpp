/*
 * Describes a Vulkan physical device to the engine by filling the GraphicsCaps block.
 * FillVulkanCaps queries the device's features, properties and memory once, then derives memory
 * size, names, limits, depth formats, format support tables and sample counts, and ends with fixed
 * values and vendor switches. Order counts in places: the sample counts and the native depth flags
 * read support flags and the depth-stencil format chosen earlier in the same call. The helpers
 * turn format queries into yes-or-no answers and sample-count masks.
 */
#include "gfx/vulkan/VulkanCaps.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanFormats.h"
#include "platform/vulkan/VulkanLoader.h"

#include <algorithm>

namespace
{

struct VendorEntry
{
    // A PCI vendor id or one of the larger ids Vulkan assigns itself, such as 0x10005, so 16 bits
    // would not hold them all.
    uint32_t id;
    const char* name;
};
constexpr VendorEntry kVendors[] = {
    {0x1002, "ATI"},     {0x1010, "ImgTec"},   {0x10DE, "NVIDIA"},   {0x13B5, "ARM"},     {0x5143, "Qualcomm"},
    {0x8086, "Intel"},   {0x104A, "STMicro"},  {0x1AE0, "Google"},   {0x10005, "Mesa"},   {0x106B, "Apple"},
};

constexpr uint32_t kVendorQualcomm = 0x5143;
constexpr uint32_t kVendor104A = 0x104A;
constexpr uint32_t kVendorArm = 0x13B5;
constexpr uint32_t kVendorAmd = 0x1002;

// True if either tiling offers the features. Format 0 is VK_FORMAT_UNDEFINED, which stands for no
// matching Vulkan format and is never supported.
bool AnyTilingSupports(VkFormat format, uint32_t features)
{
    return format != 0 && (FormatSupportsFeatures(format, VK_IMAGE_TILING_LINEAR, features) ||
                           FormatSupportsFeatures(format, VK_IMAGE_TILING_OPTIMAL, features));
}

// The result is a bit mask in which each bit's value is a sample count: 7 is 1 + 2 + 4, so 1, 2
// and 4 samples work. A combination of format and usage that the device rejects gives 0. The
// answer holds for 2D images with optimal tiling.
uint32_t SampleCounts(VkPhysicalDevice device, VkFormat format, uint32_t usage)
{
    VkImageFormatProperties properties = {};
    if (vk().vkGetPhysicalDeviceImageFormatProperties(device, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                                      usage, 0, &properties) != VK_SUCCESS)
        return 0;
    return properties.sampleCounts;
}

} // namespace

const char* FindVulkanVendorName(uint32_t vendorId)
{
    for (const VendorEntry& entry : kVendors)
        if (entry.id == vendorId)
            return entry.name;
    // Callers must handle null for an id outside the table.
    return nullptr;
}

void FillVulkanCaps(GraphicsCaps& caps, const VulkanContext& context)
{
    // The context must already hold the chosen physical device, since everything queried below
    // comes from it.
    VkPhysicalDevice device = context.physicalDevice;
    VkPhysicalDeviceFeatures features = {};
    VkPhysicalDeviceProperties properties = {};
    VkPhysicalDeviceMemoryProperties memory = {};
    vk().vkGetPhysicalDeviceFeatures(device, &features);
    vk().vkGetPhysicalDeviceProperties(device, &properties);
    vk().vkGetPhysicalDeviceMemoryProperties(device, &memory);
    const VkPhysicalDeviceLimits& limits = properties.limits;

    // Cleared first because the loops below only add to the size or set the flags to true, so
    // values from an earlier device would otherwise remain.
    caps.videoMemoryMB = 0.0f;
    caps.vulkan.hasDeviceLocalHeap = false;
    caps.vulkan.hasLazilyAllocatedMemory = false;
    // A device that runs on the processor (lavapipe) marks the process's own
    // memory device-local: it is no video memory, so such a device counts as
    // one without any, as the OpenGL device on the same rasterizer does.
    const bool onProcessor = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        {
            // Sizes of all device-local heaps add up: heaps of 8589934592 and 268435456 bytes give
            // 8192 + 256 = 8448 MB. The division runs in double so that large byte counts keep
            // their precision before the result becomes a float.
            if (!onProcessor)
                caps.videoMemoryMB += float(double(memory.memoryHeaps[i].size) / (1024.0 * 1024.0));
            // Set for a processor device as well, so its static buffers still take the
            // device-local path even though its video memory is reported as 0.
            caps.vulkan.hasDeviceLocalHeap = true;
        }
    for (uint32_t i = 0; i < memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i)
        if (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT)
            caps.vulkan.hasLazilyAllocatedMemory = true;

    // Guarantees a terminator within the fixed array before the name is read as a C string.
    properties.deviceName[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1] = '\0';
    caps.rendererName = properties.deviceName;
    const char* vendor = FindVulkanVendorName(properties.vendorID);
    // An id outside the table is shown as hex text, so 0x1234 becomes "0x1234". Testing first
    // avoids building a String from null.
    caps.vendorName = vendor ? String(vendor) : FormatString("0x%04X", properties.vendorID);
    caps.driverVersionText = FormatString("%u", properties.driverVersion);
    caps.apiDescription.clear();
    caps.vendorId = int32_t(properties.vendorID);
    caps.deviceId = int32_t(properties.deviceID);
    LogFormat("Vulkan vendor: %s [0x%04X]\n", caps.vendorName.c_str(), properties.vendorID);
    LogFormat("Vulkan renderer: %s [0x%04X]\n", caps.rendererName.c_str(), properties.deviceID);
    LogFormat("Vulkan driver version: %s [%u]\n", caps.driverVersionText.c_str(), properties.driverVersion);
    caps.apiVersionText = caps.rendererName;

    // Vulkan reports this limit as a float; the cast drops any fraction, so 16.0 becomes 16.
    caps.maxAnisotropy = int32_t(limits.maxSamplerAnisotropy);
    caps.maxTextureSize = int32_t(limits.maxImageDimension2D);
    caps.maxRenderTextureSize = int32_t(limits.maxImageDimension2D);
    caps.maxCubemapSize = int32_t(limits.maxImageDimensionCube);
    // A volume texture must fit both limits: the layer count alone can pass
    // the device's largest 3D image.
    caps.max3DTextureSize = int32_t(std::min(limits.maxImageArrayLayers, limits.maxImageDimension3D));
    // Only as many random-write targets as the binding tables hold.
    caps.maxRandomWriteTargets =
        int32_t(std::min<uint32_t>(kVulkanRandomWriteSlots, limits.maxPerStageDescriptorStorageBuffers));
    caps.supportsAnisotropicFiltering = features.samplerAnisotropy != 0;
    caps.supportsIndependentBlend = features.independentBlend != 0;
    caps.supportsLogicBlendOps = features.logicOp != 0;
    caps.vulkan.timestampPeriod = limits.timestampPeriod;
    caps.vulkan.uniformBufferOffsetAlignment = uint32_t(limits.minUniformBufferOffsetAlignment);

    // Depth formats: D16 for the 16-bit depth buffer, then the first of D24S8
    // and D32S8 that can be a depth-stencil target.
    caps.depthSampleCounts[0] = ~0u;
    // Entry 0 has every bit set and so rules out no sample count. Entries 1 and 2 start at 0,
    // which means no supported count, and stay there unless a query below succeeds.
    caps.depthSampleCounts[1] = 0;
    caps.depthSampleCounts[2] = 0;
    if (FormatSupportsFeatures(VK_FORMAT_D16_UNORM, VK_IMAGE_TILING_OPTIMAL,
                               VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        caps.depthSampleCounts[1] =
            SampleCounts(device, VK_FORMAT_D16_UNORM, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    // Reset to 0 so that the test after the loop can tell whether either candidate was accepted.
    caps.vulkan.depthStencilFormat = 0;
    // The order is the preference, and the loop stops at the first format accepted. On a device
    // without D24S8 but with optimally tiled D32S8, the first pass changes nothing, and the second
    // stores the D32S8 sample counts and format, then breaks.
    for (VkFormat format : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT})
    {
        if (FormatSupportsFeatures(format, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
            caps.depthSampleCounts[2] = SampleCounts(device, format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
        if (AnyTilingSupports(format, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        {
            caps.vulkan.depthStencilFormat = format;
            break;
        }
    }
    // A missing format is only logged. The remaining caps are still filled in, and
    // nativeDepthSampling then comes out false.
    if (caps.vulkan.depthStencilFormat == 0)
        LogMessage("The Vulkan device has no depth-stencil format.", 0, __FILE__, kVulkanLogNoDepthFormatLine, 1);

    // Either tiling is enough for a texture format to count as supported, and only the linear
    // variant is asked about, not the sRGB one.
    for (TextureFormat f = 0; f < kTextureFormatCount; ++f)
        caps.textureFormatSupported[f] =
            AnyTilingSupports(GetTextureFormatRow(f).linearFormat, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);

    for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
    {
        const VkFormat format = GetRenderTextureVulkanFormat(f, false);
        const bool depth = f == kRTFormatDepth || f == kRTFormatShadowMap;
        // The depth and shadow-map formats count as supported without a query, because asking for
        // color attachment support would wrongly reject them.
        caps.renderTextureFormatSupported[f] = depth || AnyTilingSupports(format, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT);
        caps.renderTextureFormatRandomWrite[f] = AnyTilingSupports(format, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT);
    }
    // Needs the support table to be complete from the loop above. Both counts are zeroed before
    // the skip, so an unsupported format never keeps values from an earlier fill.
    for (RenderTextureFormat f = 0; f < kRenderTextureFormatCount; ++f)
    {
        caps.renderTextureSampleCounts[f] = 0;
        caps.renderTextureSampleCountsAlt[f] = 0;
        if (!caps.renderTextureFormatSupported[f])
            continue;
        const bool depth = f == kRTFormatDepth || f == kRTFormatShadowMap;
        // The usage has to match the way the target is bound, because a device can allow different
        // sample counts for color and for depth attachments.
        const uint32_t usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        const VkFormat linear = GetRenderTextureVulkanFormat(f, false);
        const VkFormat srgb = GetRenderTextureVulkanFormat(f, true);
        // Linear and sRGB variants are queried separately, as their sample counts may differ. A
        // format without one of the variants gets 0 for it.
        caps.renderTextureSampleCounts[f] = linear ? SampleCounts(device, linear, usage) : 0;
        caps.renderTextureSampleCountsAlt[f] = srgb ? SampleCounts(device, srgb, usage) : 0;
    }
    caps.nativeDepthRenderTexture = caps.renderTextureFormatSupported[kRTFormatDepth];
    // The format is compared with 0 before the feature query, so an undefined format is never
    // passed on.
    caps.nativeDepthSampling = caps.renderTextureFormatSupported[kRTFormatDepth] &&
                               caps.vulkan.depthStencilFormat != 0 &&
                               FormatSupportsFeatures(caps.vulkan.depthStencilFormat, VK_IMAGE_TILING_OPTIMAL,
                                                      VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
    caps.nativeShadowMapRenderTexture = caps.renderTextureFormatSupported[kRTFormatShadowMap];

    // From here to the vendor switches the values are fixed for this back end, except for cube
    // arrays, which depend on a device feature.
    caps.shaderLevel = 50;
    caps.requiredVertexChannels = 142;
    caps.decodesSecondLightmapEncoding = true;
    caps.usesOpenGLConventions = false;
    caps.usesReversedDepth = true;
    caps.maxSwapInterval = 4;
    caps.maxSimultaneousTextures = 8;
    caps.maxTextureUnits = 32;
    caps.maxRenderTargets = 8;
    caps.supportsMRTIndependentBitDepths = true;
    caps.supportsMipBias = true;
    caps.supportsWindowedStereo = true;
    caps.supportsSeparateAlphaBlend = true;
    caps.supportsBlendSubtract = true;
    caps.supportsBlendMinMax = true;
    caps.supportsVertexTextures = true;
    caps.supportsTimerQueries = true;
    caps.supportsRenderTextureMipMaps = true;
    caps.supports3DTextures = true;
    caps.supports2DArrayTextures = true;
    // Cube-array views need the device feature, which the device enables
    // whenever it has it.
    caps.supportsCubeArrayTextures = features.imageCubeArray != 0;
    caps.nonPowerOfTwoTextures = 2;
    caps.nonPowerOfTwoRenderTextures = 2;
    caps.supportsSRGBRendering = true;
    caps.supportsComputeShaders = true;
    // Every draw passes its instance count.
    caps.supportsInstancing = true;
    caps.clearsSubRectangles = true;
    // Neither skinning on the device nor sparse textures exist in this back
    // end: said outright, whatever an earlier device left in the block, so
    // that skinned meshes skin on the processor and no sparse texture is made.
    caps.supportsGPUSkinning = false;
    caps.sparseTextureTier = 0;
    caps.vulkan.debugMarkersEnabled = false;

    const uint32_t id = properties.vendorID;
    // Each switch is assigned outright, so none survives from an earlier device. Vendor 0x13B5
    // turns on only this one, while 0x104A also turns on vendorIs104A and useBlitForReadback.
    caps.vulkan.vendorNeedsWorkaround = id == kVendorQualcomm || id == kVendor104A || id == kVendorArm;
    caps.vulkan.vendorIs104A = id == kVendor104A;
    caps.vulkan.useBlitForReadback = id == kVendor104A;
    caps.vulkan.vendorIs5143 = id == kVendorQualcomm;
    // This id sets its own flag only and is not among the vendors that turn on
    // vendorNeedsWorkaround.
    caps.vulkan.vendorIs1002 = id == kVendorAmd;
}
