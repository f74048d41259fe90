/*
 * Fills a GraphicsCaps block with FillVulkanCaps and compares it with what the device reported,
 * once on lavapipe and otherwise on a ScriptedDevice. A scripted test takes the baseline from
 * MakeScripted, changes the fields it is about, puts the device behind the entry points with
 * ScopedScriptedDevice and then fills the block. Those tests pass an empty VulkanContext, as the
 * answers come from the script. Where derived values are checked, ComputeDerivedFlags has to run
 * after the fill, and it changes some of the values the fill wrote.
 */
#include "gfx/vulkan/VulkanCaps.h"

#include "gfx/device/GraphicsCaps.h"

#include "support/LogCapture.h"
#include "VulkanScriptedDevice.h"
#include "VulkanTestFixture.h"

#include <algorithm>
#include <memory>
#include <string>

namespace
{

// The block is large and has no copy: each test fills a fresh one.
std::unique_ptr<GraphicsCaps> FreshCaps()
{
    return std::make_unique<GraphicsCaps>();
}

using VulkanCapsTest = LavapipeTest;

TEST_F(VulkanCapsTest, LavapipeReportsItsNameMemoryDepthFormatAndCompressedFormats)
{
    auto caps = FreshCaps();
    // Starts before the fill, so the three lines the fill prints are caught.
    PrintCapture lines;
    FillVulkanCaps(*caps, *m_Context);

    VkPhysicalDeviceProperties properties = {};
    // Asked from the driver directly, so the expectations follow the machine the test runs on
    // instead of fixed numbers.
    vk().vkGetPhysicalDeviceProperties(m_Context->physicalDevice, &properties);
    EXPECT_STREQ(caps->rendererName.c_str(), properties.deviceName);
    EXPECT_NE(std::string(caps->rendererName.c_str()).find("llvmpipe"), std::string::npos);
    EXPECT_STREQ(caps->apiVersionText.c_str(), caps->rendererName.c_str());
    EXPECT_EQ(caps->vendorId, int32_t(properties.vendorID));
    EXPECT_EQ(lines.Lines().size(), 3u);

    // lavapipe's heap is the process's memory, marked device-local: it is
    // not counted as video memory.
    EXPECT_EQ(properties.deviceType, VK_PHYSICAL_DEVICE_TYPE_CPU);
    EXPECT_FLOAT_EQ(caps->videoMemoryMB, 0.0f);
    EXPECT_TRUE(caps->vulkan.hasDeviceLocalHeap);

    EXPECT_TRUE(caps->vulkan.depthStencilFormat == VK_FORMAT_D24_UNORM_S8_UINT ||
                caps->vulkan.depthStencilFormat == VK_FORMAT_D32_SFLOAT_S8_UINT)
        << caps->vulkan.depthStencilFormat;
    for (TextureFormat bc : {kTexFormatBC1, kTexFormatBC3, kTexFormatBC4, kTexFormatBC5, kTexFormatBC7})
        EXPECT_TRUE(caps->textureFormatSupported[bc]) << bc;
    for (TextureFormat other : {kTexFormatCompressed45, kTexFormatCompressed47, kTexFormatASTC4x4RGB,
                                kTexFormatASTC12x12RGBA})
        EXPECT_FALSE(caps->textureFormatSupported[other]) << other;
    EXPECT_FALSE(caps->textureFormatSupported[kTexFormatPVRTC2RGB]) << "no Vulkan format";
    EXPECT_TRUE(caps->textureFormatSupported[kTexFormatR8G8B8A8]);
    EXPECT_TRUE(caps->renderTextureFormatSupported[kRTFormatDefault]);
    // The masks use Vulkan's sample-count bits; bit 0 is one sample, the least a usable target
    // offers.
    EXPECT_NE(caps->renderTextureSampleCounts[kRTFormatDefault] & 1u, 0u);
    // All bits set restricts nothing: combined with another mask by AND, it leaves that mask as it
    // was.
    EXPECT_EQ(caps->depthSampleCounts[0], ~0u);
    EXPECT_NE(caps->depthSampleCounts[1], 0u);
    EXPECT_NE(caps->depthSampleCounts[2], 0u);

    EXPECT_EQ(caps->sparseTextureTier, 0);
    EXPECT_EQ(caps->shaderLevel, 50);
    EXPECT_EQ(caps->requiredVertexChannels, 142u);
    EXPECT_TRUE(caps->usesReversedDepth);
    EXPECT_FALSE(caps->usesOpenGLConventions);
    EXPECT_EQ(caps->maxSwapInterval, 4);
    EXPECT_EQ(caps->maxRenderTargets, 8);
    EXPECT_EQ(caps->nonPowerOfTwoTextures, 2);
    EXPECT_TRUE(caps->supportsComputeShaders && caps->supports3DTextures && caps->supportsSRGBRendering);
    EXPECT_TRUE(caps->supportsVertexTextures);
    EXPECT_FALSE(caps->vulkan.debugMarkersEnabled);
    EXPECT_EQ(caps->maxTextureSize, int32_t(properties.limits.maxImageDimension2D));
    // Less or equal, because the array-layer limit can push the value below the 3D limit, as the
    // scripted limits test shows.
    EXPECT_LE(caps->max3DTextureSize, int32_t(properties.limits.maxImageDimension3D));
    EXPECT_EQ(caps->maxRandomWriteTargets, kVulkanRandomWriteSlots);

    // What the usage reports carry of lavapipe.
    caps->ComputeDerivedFlags();
    // Checked after ComputeDerivedFlags, which fills in the report values. The video memory had to
    // be checked before that call, because it raises a value below the floor.
    EXPECT_EQ(caps->reportCapabilityLevel, 2);
    // Most expectations are read from the block itself, so this holds the order of the flags and
    // not what lavapipe supports. Entries 2, 6 and 9 are true on this back end whatever the device
    // says, and entry 11 is false.
    const bool expected[GraphicsCaps::kReportCapabilityFlagCount] = {
        caps->supportsShadowSampling, caps->supportsCubeRenderTextures, true, caps->supports3DRenderTextures,
        caps->supports2DArrayTextures, caps->supportsCubeArrayTextures, true, caps->supportsInstancing,
        caps->supportsMultisampling, true, caps->supportsReadableDepth, false};
    for (int i = 0; i < GraphicsCaps::kReportCapabilityFlagCount; ++i)
        EXPECT_EQ(caps->reportCapabilityFlags[i], expected[i]) << "flag " << i;
    EXPECT_EQ(caps->reportProcessorFlags[0], caps->supportsGPUSkinning);
    EXPECT_EQ(caps->reportProcessorFlags[1], caps->supportsIndirectDraws);
}

// A small device the tests describe: vendor, limits, heaps and formats.
ScriptedDevice MakeScripted()
{
    // Anything a test does not set stays at the script's defaults, so a new capability check may
    // need its input added here.
    ScriptedDevice device;
    device.properties.vendorID = 0x1234;
    device.properties.deviceID = 7;
    std::strcpy(device.properties.deviceName, "Scripted GPU");
    device.properties.limits.maxImageDimension2D = 8192;
    device.properties.limits.maxImageDimensionCube = 4096;
    device.properties.limits.maxImageDimension3D = 256;
    device.properties.limits.maxImageArrayLayers = 2048;
    // Below the back end's own slot count, so the device's limit is the one that decides.
    device.properties.limits.maxPerStageDescriptorStorageBuffers = 4;
    // Not a whole number, so the conversion to an integer shows: 16.5 becomes 16.
    device.properties.limits.maxSamplerAnisotropy = 16.5f;
    device.memory.memoryHeapCount = 2;
    // A heap is its size in bytes and its flags. Only this one is device-local, so the video
    // memory comes to 512 MB and not 1536.
    device.memory.memoryHeaps[0] = {512ull << 20, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    device.memory.memoryHeaps[1] = {1024ull << 20, 0};
    device.memory.memoryTypeCount = 1;
    // The lazily-allocated bit is what hasLazilyAllocatedMemory is read from; the 0 is the heap
    // the type belongs to.
    device.memory.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, 0};
    // The three fields are the features for linear tiling, optimal tiling and buffers. Only the
    // optimal ones are given.
    device.formats[VK_FORMAT_R8G8B8A8_UNORM] = {0, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                                       VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, 0};
    // There is no sampled-image bit, which is why native depth sampling comes out false.
    device.formats[VK_FORMAT_D24_UNORM_S8_UINT] = {0, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, 0};
    return device;
}

TEST(VulkanScriptedCapsTest, LimitsAreClampedToWhatTheDeviceAndTheBackEndCanHold)
{
    ScriptedDevice device = MakeScripted();
    // Refers to the device and does not copy it: the limits changed further down are seen by the
    // second fill. The device therefore has to outlive this object.
    ScopedScriptedDevice scripted(device);
    auto caps = FreshCaps();
    FillVulkanCaps(*caps, VulkanContext{});
    EXPECT_EQ(caps->max3DTextureSize, 256) << "the smaller of the layer and the 3D limit";
    EXPECT_EQ(caps->maxRandomWriteTargets, 4) << "the device's storage-buffer limit is below 8";
    EXPECT_EQ(caps->maxAnisotropy, 16);
    EXPECT_FLOAT_EQ(caps->videoMemoryMB, 512.0f);
    EXPECT_TRUE(caps->vulkan.hasLazilyAllocatedMemory);
    // A vendor without a known name is shown by its id in hexadecimal.
    EXPECT_STREQ(caps->vendorName.c_str(), "0x1234");
    EXPECT_EQ(caps->vulkan.depthStencilFormat, VK_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_FALSE(caps->nativeDepthSampling) << "the depth format cannot be sampled";

    // The same block is filled again, so the first results must not stick. The 3D size becomes
    // min(256, 128) = 128, and the write targets rise from 4 to the back end's own limit, as the
    // device now allows far more.
    device.properties.limits.maxImageArrayLayers = 128;
    device.properties.limits.maxPerStageDescriptorStorageBuffers = 1u << 20;
    FillVulkanCaps(*caps, VulkanContext{});
    EXPECT_EQ(caps->max3DTextureSize, 128);
    EXPECT_EQ(caps->maxRandomWriteTargets, kVulkanRandomWriteSlots);
}

// Only a GPU's device-local heaps are video memory: the same 2 GB heap on a
// device that runs on the processor counts as none (then the capabilities'
// floor), as the OpenGL device on the same rasterizer has no video memory.
TEST(VulkanScriptedCapsTest, OnlyAGpusDeviceLocalHeapsCountAsVideoMemory)
{
    const struct
    {
        int32_t type;
        float megabytes;
    } cases[] = {{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 2048.0f},
                 {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 2048.0f},
                 {VK_PHYSICAL_DEVICE_TYPE_CPU, 0.0f}};
    for (const auto& c : cases)
    {
        // A new script and a new block per case, since the derived step below alters the block.
        ScriptedDevice device = MakeScripted();
        device.properties.deviceType = c.type;
        device.memory.memoryHeaps[0].size = 2048ull << 20;
        ScopedScriptedDevice scripted(device);
        auto caps = FreshCaps();
        FillVulkanCaps(*caps, VulkanContext{});
        EXPECT_FLOAT_EQ(caps->videoMemoryMB, c.megabytes) << c.type;
        // The heap flag stays true on a processor device as well: it describes the heaps the
        // device has, while videoMemoryMB leaves such a device's heaps out.
        EXPECT_TRUE(caps->vulkan.hasDeviceLocalHeap) << c.type;
        caps->ComputeDerivedFlags();
        // The floor is applied by ComputeDerivedFlags: 2048 stays, while the processor's 0 becomes
        // kMinimumVideoMemoryMB. The raw number has to be compared before that call.
        EXPECT_FLOAT_EQ(caps->videoMemoryMB, std::max(c.megabytes, kMinimumVideoMemoryMB)) << c.type;
    }
}

TEST(VulkanScriptedCapsTest, WithoutADepthStencilFormatOneErrorIsLoggedAndDepthTargetsStillCount)
{
    ScriptedDevice device = MakeScripted();
    // The baseline scripts a single depth-stencil format, so nothing is left to choose once it is
    // gone.
    device.formats.erase(VK_FORMAT_D24_UNORM_S8_UINT);
    // Without the flag neither heap is device-local, which gives the 0 MB and the false
    // hasDeviceLocalHeap below.
    device.memory.memoryHeaps[0].flags = 0;
    ScopedScriptedDevice scripted(device);
    auto caps = FreshCaps();
    LogCapture log;
    FillVulkanCaps(*caps, VulkanContext{});
    // 0 is VK_FORMAT_UNDEFINED.
    EXPECT_EQ(caps->vulkan.depthStencilFormat, 0);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].line, kVulkanLogNoDepthFormatLine);
    EXPECT_TRUE(caps->renderTextureFormatSupported[kRTFormatDepth]);
    EXPECT_TRUE(caps->renderTextureFormatSupported[kRTFormatShadowMap]);
    // The render-texture entries stay supported, but with no format to ask about, the sample mask
    // is empty.
    EXPECT_EQ(caps->depthSampleCounts[2], 0u);
    EXPECT_FLOAT_EQ(caps->videoMemoryMB, 0.0f);
    EXPECT_FALSE(caps->vulkan.hasDeviceLocalHeap);
}

// A device chosen after another one (a Direct3D 12 start that failed) must
// not inherit features this back end has not got: skinned meshes would ask
// it to skin, and sparse textures would be made on it.
TEST(VulkanScriptedCapsTest, FeaturesTheBackEndLacksAreStatedOverWhatTheBlockHeld)
{
    ScriptedDevice device = MakeScripted();
    // The device offers sparse images here, yet the tier must be 0: what the back end can do
    // decides, not the device alone.
    device.features.sparseBinding = 1;
    device.features.sparseResidencyImage2D = 1;
    ScopedScriptedDevice scripted(device);
    auto caps = FreshCaps();
    // Values left by an earlier device. A fill that wrote these fields only when a feature is
    // present would let them through.
    caps->supportsGPUSkinning = true;
    caps->sparseTextureTier = 2;
    FillVulkanCaps(*caps, VulkanContext{});
    EXPECT_FALSE(caps->supportsGPUSkinning);
    EXPECT_EQ(caps->sparseTextureTier, 0);
}

TEST(VulkanScriptedCapsTest, VendorFlags)
{
    const struct
    {
        uint32_t vendor;
        // The workaround flag and the vendor flags are separate: 0x13B5 needs the workaround but
        // has no flag of its own, and 0x1002 is the reverse. The last row is an unknown vendor,
        // which gets no flag and its id as the name.
        bool workaround, is104A, is5143, is1002;
        const char* name;
    } cases[] = {
        {0x5143, true, false, true, false, "Qualcomm"}, {0x104A, true, true, false, false, "STMicro"},
        {0x13B5, true, false, false, false, "ARM"},     {0x1002, false, false, false, true, "ATI"},
        {0x10DE, false, false, false, false, "NVIDIA"}, {0xBEEF, false, false, false, false, "0xBEEF"},
    };
    for (const auto& c : cases)
    {
        ScriptedDevice device = MakeScripted();
        device.properties.vendorID = c.vendor;
        ScopedScriptedDevice scripted(device);
        auto caps = FreshCaps();
        FillVulkanCaps(*caps, VulkanContext{});
        EXPECT_EQ(caps->vulkan.vendorNeedsWorkaround, c.workaround) << c.vendor;
        EXPECT_EQ(caps->vulkan.vendorIs104A, c.is104A) << c.vendor;
        // Blit read-back goes with vendor 0x104A alone, so it is compared with the same column.
        EXPECT_EQ(caps->vulkan.useBlitForReadback, c.is104A) << c.vendor;
        EXPECT_EQ(caps->vulkan.vendorIs5143, c.is5143) << c.vendor;
        EXPECT_EQ(caps->vulkan.vendorIs1002, c.is1002) << c.vendor;
        EXPECT_STREQ(caps->vendorName.c_str(), c.name);
    }
}

} // namespace
